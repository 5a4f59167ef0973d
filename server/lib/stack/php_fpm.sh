# shellcheck shell=bash
# Sourced by bin/qtr-production, with its settings: the PHP-FPM pool of node N, its scripts'
# settings passed in by name, since FPM clears the environment.

# write_fpm_conf N: DIR/conf/nodeN-php-fpm.conf.
write_fpm_conf() {
  local node=$1
  cat > "$dir/conf/node$node-php-fpm.conf" << EOF
[global]
pid = $dir/run/node$node-php-fpm.pid
error_log = $dir/log/node$node-php-fpm.log
daemonize = yes

[qtr5800]
listen = $dir/run/node$node-php-fpm.sock
; Room for every device of a burst to wait for a worker, rather than be refused.
listen.backlog = 4096
pm = static
pm.max_children = $fpm_workers
clear_env = yes
catch_workers_output = yes
env[QTR5800_DATA] = "$QTR5800_DATA"
env[QTR5800_DSN] = "$QTR5800_DSN"
env[QTR5800_DB_USER] = "$QTR5800_DB_USER"
env[QTR5800_DB_PASSWORD_FILE] = "$QTR5800_DB_PASSWORD_FILE"
env[QTR5800_LOG_UPLOAD_LIMIT] = "$log_upload_limit"
env[QTR5800_ACCEL_PREFIX] = "/.qtr5800-data/"
env[QTR5800_ACCEL_RESUME_LOCATION] = "/.qtr5800-resume"
env[QTR5800_DOWNLOAD_ORIGIN] = "http://$stack_address:$http_port"
env[QTR5800_LINK_SECRET_FILE] = "$dir/conf/link-secret"
; The scripts read bodies themselves, byte for byte, as under qtr-serve.
php_admin_value[enable_post_data_reading] = 0
; Errors go to the node's error log, never into an answer.
php_admin_value[display_errors] = 0
php_admin_value[log_errors] = 1
php_admin_value[error_log] = $dir/log/node$node-php-errors.log
php_admin_value[opcache.enable] = 1
EOF
  # FPM takes no empty value.
  local setting
  for setting in QTR5800_PASSWORD_COST QTR5800_ADMIN_NETWORKS; do
    if [[ -n ${!setting:-} ]]; then
      printf 'env[%s] = "%s"\n' "$setting" "${!setting}" >> "$dir/conf/node$node-php-fpm.conf"
    fi
  done
}
