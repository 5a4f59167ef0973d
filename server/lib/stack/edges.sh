# Sourced by bin/qtr-production: the secret that the origin's nodes and the edges share, the nginx
# location that answers signed links (the extension "links"), and the edge caches in front of it.

# Each slice of a file that an edge asks of the origin and keeps.
edge_slice=1m
edge_workers=${QTR5800_EDGE_WORKERS:-4}
edge_cache_size=${QTR5800_EDGE_CACHE_SIZE:-10g}
# The CAs that an https origin's certificate must come from.
edge_ca_file=${QTR5800_EDGE_CA_FILE:-/etc/ssl/certs/ca-certificates.crt}

# write_link_secret: DIR/conf/link-secret, the scripts' QTR5800_LINK_SECRET_FILE, made once for the
# stack, and the same secret as nginx reads it, DIR/conf/link-secret.nginx (both the owner's alone).
write_link_secret() {
  [[ -s $dir/conf/link-secret ]] || openssl rand -hex 32 > "$dir/conf/link-secret"
  printf 'map "" $qtr5800_link_secret { default "%s"; }\n' "$(head -1 "$dir/conf/link-secret")" \
    > "$dir/conf/link-secret.nginx"
}

# link_http: what the http block of an nginx that answers signed links holds: the secret, and
# whether a request asks for more than one range.
link_http() {
  cat << EOF
  include $dir/conf/link-secret.nginx;
  map \$http_range \$qtr5800_ranges { ~, many; default one; }
EOF
}

# link_location LINE...: the files under their content names. nginx judges the link itself
# (secure_link_md5 over the expiry, the path and the secret: another path's token, another
# secret's or none is refused with 403, an expired one with 410) and refuses more than one range a
# request (416), so that every cache in front sees one range an answer; the LINEs say where the
# bytes come from.
link_location() {
  cat << EOF
    location ~ "^/c/(?<content_name>[0-9a-f]{32}|[0-9a-f]{64})\$" {
      secure_link \$arg_md5,\$arg_expires;
      secure_link_md5 "\$secure_link_expires\$uri \$qtr5800_link_secret";
      if (\$secure_link = "") { return 403; }
      if (\$secure_link = "0") { return 410; }
      if (\$qtr5800_ranges = many) { return 416; }
      types { }
      default_type application/octet-stream;
      sendfile on;
EOF
  printf '      %s\n' "$@"
  printf '    }\n'
}

# write_edge_conf N ADDRESS PORT SCHEME HOST: edge N, a cache in front of the origin at
# SCHEME://HOST. It asks the origin for each file in slices of 1 MiB, keeps every slice (200 and
# 206 answers) under the file's path and the slice's range, whatever the link's token and expiry,
# and lets one request fetch a slice while the others that want it wait for it. An https origin's
# certificate must name HOST and come from QTR5800_EDGE_CA_FILE's CAs (the system's).
write_edge_conf() {
  local edge=$1 address=$2 port=$3 scheme=$4 host=$5 tls=()
  if [[ $scheme == https ]]; then
    tls=("proxy_ssl_verify on;" "proxy_ssl_verify_depth 4;" "proxy_ssl_trusted_certificate $edge_ca_file;"
      "proxy_ssl_server_name on;" "proxy_ssl_name ${host%:*};")
  fi
  {
    nginx_head "edge$edge" 4096 "$edge_workers"
    cat << EOF
  log_format edge '\$remote_addr [\$time_local] "\$request" \$status \$body_bytes_sent "\$http_range" '
                  'cache=\$upstream_cache_status';
  access_log $dir/log/edge$edge-access.log edge;
  sendfile on;
  tcp_nopush on;
EOF
    link_http
    cat << EOF
  proxy_cache_path $dir/cache/edge$edge levels=1:2 keys_zone=edge$edge:16m max_size=$edge_cache_size
                   inactive=30d use_temp_path=off;
  upstream origin {
    server $host;
    keepalive 32;
  }
  server {
    listen $address:$port;
EOF
    link_location "slice $edge_slice;" "proxy_cache edge$edge;" "proxy_cache_key \$uri\$slice_range;" \
      "proxy_set_header Range \$slice_range;" "proxy_cache_valid 200 206 30d;" "proxy_cache_lock on;" \
      "proxy_cache_lock_timeout 60s;" "proxy_cache_lock_age 60s;" "proxy_http_version 1.1;" \
      'proxy_set_header Connection "";' "proxy_set_header Host $host;" "${tls[@]}" "proxy_pass $scheme://origin;"
    printf '    location / { return 404; }\n  }\n}\n'
  } > "$dir/conf/edge$edge-nginx.conf"
}

# start_edge N ORIGIN [ADDRESS[:PORT]]: starts edge N in front of the origin at ORIGIN
# (http://HOST:PORT, or https), listening on ADDRESS (127.0.1.N unless given) and PORT (a free one
# unless given); prints its base URL.
start_edge() {
  local edge=$1 origin=$2 listen=${3:-127.0.1.$1} address port
  if [[ ! $origin =~ ^(https?)://([A-Za-z0-9.-]+)(:[0-9]{1,5})?$ ]]; then
    echo "qtr-production: the origin is http://HOST:PORT or https://HOST:PORT, not $origin" >&2
    exit 2
  fi
  local scheme=${BASH_REMATCH[1]} host=${BASH_REMATCH[2]}${BASH_REMATCH[3]}
  if [[ -z ${BASH_REMATCH[3]} ]]; then host+=$([[ $scheme == https ]] && echo :443 || echo :80); fi
  address=${listen%:*}
  port=$([[ $listen == *:* ]] && echo "${listen##*:}" || free_port "$address")
  local modules
  modules=$(/usr/sbin/nginx -V 2>&1)
  if [[ $modules != *--with-http_slice_module* || $modules != *--with-http_secure_link_module* ]]; then
    echo "qtr-production: this nginx lacks the slice or the secure_link module (Debian's nginx has both)" >&2
    exit 1
  fi
  if [[ ! -s $dir/conf/link-secret.nginx ]]; then
    echo "qtr-production: $dir holds no link secret: start the stack there first" >&2
    exit 1
  fi
  mkdir -p "$dir/cache/edge$edge"
  write_edge_conf "$edge" "$address" "$port" "$scheme" "$host"
  if [[ $(id -u) -eq 0 ]]; then chown -R "$stack_user:" "$dir/cache" "$dir/conf" "$dir/tmp"; fi
  as_owner /usr/sbin/nginx -e "$dir/log/edge$edge-error.log" -p "$dir" -c "$dir/conf/edge$edge-nginx.conf"
  wait_for_port "$port" "$address"
  echo "http://$address:$port"
}

stop_edge() {
  stop_pid "$dir/run/edge$1-nginx.pid"
}

stop_edges() {
  local pid_file
  for pid_file in "$dir"/run/edge*-nginx.pid; do stop_pid "$pid_file"; done
}
