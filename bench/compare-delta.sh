# shellcheck shell=bash
# Sourced by bench/compare, with its settings and functions: one file of delta_mib MiB changed on a
# card that holds its old version, which a first run brought current, in four kinds of change (1 %
# of its 64 KiB stretches, the same and 1 MiB inserted at a third, 10 %, nothing in common). For
# each: the updater's second run on that card, the updater fetching the new file whole onto a fresh
# card, and zsync (zsyncmake's default block size) building it from a copy of the old file on the
# card, against a private nginx that serves the file and its control file. The bytes counted are
# those of every answer's body, HTTP headers left out on both sides: for the updater the reference
# server's answer log (the list, the block index, every stretch or the whole file), for zsync
# nginx's $body_bytes_sent (its control file, and its multi-range answers with their part headers).
# In the SD-speed mode both servers send at the delta link's rate, a second reference server on the
# same data folder and nginx's limit_rate. delta_large_mib, when not 0, adds the second run of a
# mostly sparse file of that size, 1 % changed, for its memory.

delta_dir=$work/delta
mkdir -p "$delta_dir/www" "$delta_dir/nginx-tmp"
delta_rate=0
delta_url=$url
delta_link_note=""
if [[ $speed == sd ]]; then
  delta_rate=$((${COMPARE_DELTA_LINK_MBS:-2} * 1000000))
  delta_url=http://127.0.0.1:$(free_port)
  serve "$delta_url" "$delta_rate"
  delta_link_note=", link ${COMPARE_DELTA_LINK_MBS:-2} MB/s"
fi

zsync_url=http://127.0.0.1:$(free_port)
{
  # Its workers read this script's private folder.
  [[ $(id -u) != 0 ]] || echo 'user root;'
  cat << EOF
worker_processes 1;
pid $delta_dir/nginx.pid;
events { worker_connections 64; }
http {
  client_body_temp_path $delta_dir/nginx-tmp/body;
  fastcgi_temp_path $delta_dir/nginx-tmp/fastcgi;
  proxy_temp_path $delta_dir/nginx-tmp/proxy;
  uwsgi_temp_path $delta_dir/nginx-tmp/uwsgi;
  scgi_temp_path $delta_dir/nginx-tmp/scgi;
  log_format body_bytes '\$body_bytes_sent';
  access_log $delta_dir/access.log body_bytes;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:${zsync_url##*:};
    root $delta_dir/www;
    limit_rate $delta_rate;
  }
}
EOF
} > "$delta_dir/nginx.conf"
/usr/sbin/nginx -e "$delta_dir/nginx-error.log" -p "$delta_dir" -c "$delta_dir/nginx.conf" -g 'daemon off;' &
pids+=($!)
for _ in $(seq 100); do curl -s -o /dev/null "$zsync_url/" && break; sleep 0.05; done

# change_stretches FILE PERCENT: that share of FILE's whole 64 KiB stretches (at least one), chosen
# at random, become new random bytes; prints how many of how many.
change_stretches() {
  local stretches count s
  stretches=$(($(stat -c %s "$1") >> 16))
  count=$(((stretches * $2 + 50) / 100))
  ((count > 0)) || count=1
  for s in $(shuf -i 0-$((stretches - 1)) -n "$count"); do
    dd if=/dev/urandom of="$1" bs=64K seek="$s" count=1 iflag=fullblock conv=notrunc status=none
  done
  echo "$count of $stretches"
}

# publish_delta FILE: FILE published as the list's one file f0.bin (hard-linked, not copied).
publish_delta() {
  rm -rf "$work/catalogue"
  mkdir -p "$work/catalogue"
  ln "$1" "$work/catalogue/f0.bin"
  publish_catalogue
}

lines() { wc -l < "$1"; }
log_marks() { echo "$(lines "$work/data/requests.log") $(lines "$work/data/answers.log")"; }

# answered_since REQUESTS ANSWERS: the bytes and the number of the answers logged after that many
# lines of the request and answer logs, once every request logged since has its answer logged (the
# server logs an answer after it has gone out).
answered_since() {
  local _
  for _ in $(seq 500); do
    (($(lines "$work/data/answers.log") - $2 >= $(lines "$work/data/requests.log") - $1)) && break
    sleep 0.01
  done
  tail -n +$(($2 + 1)) "$work/data/answers.log" |
    awk 'match($0, /"bytes":[0-9]+/) { s += substr($0, RSTART + 8, RLENGTH - 8); n++ } END { printf "%.0f %d", s, n }'
}

# The updater on the card as it is: seconds, bytes and answers, peak RSS in KiB.
updater_run() {
  local seconds mark
  read -r -a mark <<< "$(log_marks)"
  seconds=$(updater /usr/bin/time -f %M -o "$delta_dir/rss")
  echo "$seconds $(answered_since "${mark[@]}") $(cat "$delta_dir/rss")"
}

# zsync building the published file on a fresh card from a copy of OLD there: the same four figures.
zsync_run() {
  local start seconds marked
  fresh_card
  cp "$1" "$card/old.bin"
  drop_cache "$card/old.bin"
  marked=$(lines "$delta_dir/access.log")
  start=$(now)
  (cd "$card" && /usr/bin/time -f %M -o "$delta_dir/rss" zsync -q -i old.bin -o f0.bin "$zsync_url/f0.bin.zsync" >/dev/null)
  seconds=$(since "$start")
  echo "$seconds $(tail -n +$((marked + 1)) "$delta_dir/access.log" | awk '{ s += $1; n++ } END { printf "%.0f %d", s, n }') $(cat "$delta_dir/rss")"
}

# summary FILE: the median of each of the first three columns of FILE's lines, and the largest of
# the fourth (a peak).
summary() {
  echo "$(median $(cut -d' ' -f1 "$1")) $(median $(cut -d' ' -f2 "$1")) $(median $(cut -d' ' -f3 "$1"))" \
    "$(cut -d' ' -f4 "$1" | sort -n | tail -1)"
}

# delta_line LABEL SECONDS BYTES ANSWERS RSS_KIB
delta_line() {
  awk -v l="$1" -v s="$2" -v b="$3" -v n="$4" -v m="$5" \
    'BEGIN { printf "    %-26s %9.2f MB in %4d answers %9.3f s, peak RSS %6.1f MiB\n", l, b / 1e6, n, s, m / 1024 }'
}

rss_goal() { awk -v m="$1" 'BEGIN { printf "    peak RSS of the second run: %.1f MiB (goal < 64)\n", m / 1024 }'; }

# The old version, and a card that a first run brought current with it, kept aside. The first run
# goes to the main server: it only sets the card up.
delta_bytes=$((delta_mib << 20))
head -c "$delta_bytes" /dev/urandom > "$delta_dir/old.bin"
publish_delta "$delta_dir/old.bin"
fresh_card
updater >/dev/null
cp -a "$card" "$delta_dir/old-card"

echo "One file of $delta_mib MiB changed, on a card holding its old version$delta_link_note:"
for kind in 1 insertion 10 none; do
  new=$delta_dir/new-$kind.bin
  case $kind in
    1 | 10)
      cp "$delta_dir/old.bin" "$new"
      title="$kind % of its 64 KiB stretches changed ($(change_stretches "$new" "$kind"))"
      ;;
    insertion)
      third=$((delta_bytes / 3))
      { head -c "$third" "$delta_dir/new-1.bin"; head -c 1M /dev/urandom; tail -c +$((third + 1)) "$delta_dir/new-1.bin"; } > "$new"
      title="the same and 1 MiB inserted at a third"
      ;;
    none)
      head -c "$delta_bytes" /dev/urandom > "$new"
      title="nothing in common"
      ;;
  esac
  publish_delta "$new"
  index_bytes=$(cat "$work"/data/catalogue/*/*.blocks 2>/dev/null | wc -c)
  ln -f "$new" "$delta_dir/www/f0.bin"
  (cd "$delta_dir/www" && zsyncmake -u f0.bin -o f0.bin.zsync f0.bin)
  rm -f "$delta_dir"/{second,whole,zsync}.runs
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$card"
    cp -a "$delta_dir/old-card" "$card"
    drop_cache "$card/f0.bin"
    url=$delta_url updater_run >> "$delta_dir/second.runs"
    fresh_card
    url=$delta_url updater_run >> "$delta_dir/whole.runs"
    zsync_run "$delta_dir/old.bin" >> "$delta_dir/zsync.runs"
  done
  read -r second_s second_b second_n second_m <<< "$(summary "$delta_dir/second.runs")"
  read -r whole_s whole_b whole_n whole_m <<< "$(summary "$delta_dir/whole.runs")"
  read -r zsync_s zsync_b zsync_n zsync_m <<< "$(summary "$delta_dir/zsync.runs")"
  echo "  $title:"
  delta_line "updater, second run" "$second_s" "$second_b" "$second_n" "$second_m"
  delta_line "updater, whole, fresh card" "$whole_s" "$whole_b" "$whole_n" "$whole_m"
  delta_line "zsync -i, copy of old file" "$zsync_s" "$zsync_b" "$zsync_n" "$zsync_m"
  echo "    bytes to zsync's: $(ratio "$second_b" "$zsync_b") (goal <= 1.00)"
  if [[ $kind == none ]]; then
    beyond=$(awk -v b="$second_b" -v s="$(stat -c %s "$new")" -v i="$index_bytes" 'BEGIN { printf "%.2f", (b - s - i) * 100 / s }')
    echo "    bytes beyond the file and its index: $beyond % of the file (goal <= 1 %)"
  fi
  time_goal=
  [[ $kind != 1 ]] || time_goal=" (goal <= $([[ $speed == sd ]] && echo 0.30 || echo 1.20))"
  echo "    time to the whole file: $(ratio "$second_s" "$whole_s")$time_goal"
  rss_goal "$second_m"
  [[ $kind == 1 ]] || rm -f "$new"
done
rm -rf "$delta_dir"/*.bin "$delta_dir/old-card" "$delta_dir/www/f0.bin"*

if ((delta_large_mib > 0)); then
  # Mostly holes: the index and the matching are the work, the random stretches keep some of both.
  truncate -s "${delta_large_mib}M" "$delta_dir/large-old.bin"
  change_stretches "$delta_dir/large-old.bin" 1 >/dev/null
  publish_delta "$delta_dir/large-old.bin"
  fresh_card
  updater >/dev/null
  cp --sparse=always "$delta_dir/large-old.bin" "$delta_dir/large-new.bin"
  changed=$(change_stretches "$delta_dir/large-new.bin" 1)
  publish_delta "$delta_dir/large-new.bin"
  drop_cache "$card/f0.bin"
  read -r large_s large_b large_n large_m <<< "$(url=$delta_url updater_run)"
  echo "One file of $delta_large_mib MiB changed, mostly holes, on a card holding its old version$delta_link_note:"
  echo "  1 % of its 64 KiB stretches changed ($changed):"
  delta_line "updater, second run" "$large_s" "$large_b" "$large_n" "$large_m"
  rss_goal "$large_m"
  rm -f "$delta_dir"/large-*.bin
fi
