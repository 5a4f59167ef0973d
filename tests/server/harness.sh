# Sourced by the server's test scripts: a temporary folder $work, removed at the end with the server
# the script started; fail and finish to count and report failed checks; and the reference server
# on loopback, "embedded" (php -S and SQLite, over http) or "production" (the load balancer, NODES
# nodes of nginx and PHP-FPM, PostgreSQL; over https with the stack's test CA).
#
#   fail WHAT                          notes a failed check
#   finish SUMMARY                     exits: 1 after any failed check, else 0 with SUMMARY printed
#   start_stack STACK FOLDER [NODES]   starts it; sets base (where the scripts are reached),
#                                      download_base (the http origin that download URLs name),
#                                      QTR5800_DATA and, for production, CURL_CA_BUNDLE
#   start_test_stack STACK             start_stack in $work/server, production with two nodes
#   admin ARGS                         qtr-admin on its data folder and database
#   stop_stack                         stops it, by process id
#   server_errors                      what PHP logged as errors
#   readers_of PATH CMD...             runs CMD with the server's processes traced; sets readers to
#                                      the names of the programs that read bytes of a file below
#                                      PATH meanwhile (php under php -S; nginx, php-fpm… behind it)

set -euo pipefail
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy

stack_server=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../server" && pwd)
stack_kind=
stack_folder=
stack_pid=
work=$(mktemp -d)
trap 'stop_stack; rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

finish() {
  if [[ $failures -ne 0 ]]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$1"
  exit 0
}

stack_free_port() {
  php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo substr(strrchr(stream_socket_get_name($s, false), ":"), 1);'
}

start_stack() {
  stack_kind=$1
  stack_folder=$2
  mkdir -p "$stack_folder"
  if [[ $stack_kind == production ]]; then
    # The stack's own user must reach its folder, and what the test publishes beside it.
    chmod 755 "$(dirname "$stack_folder")" "$stack_folder"
    read -r download_base base <<< "$("$stack_server/bin/qtr-production" start "$stack_folder/stack" "${3:-1}")"
    export QTR5800_DATA=$stack_folder/stack/data
    # Every request goes over TLS, verified against the stack's test CA.
    export CURL_CA_BUNDLE=$stack_folder/stack/tls/ca.pem
    return
  fi
  export QTR5800_DATA=$stack_folder/data
  local port
  port=$(stack_free_port)
  base=http://127.0.0.1:$port
  download_base=$base
  "$stack_server/bin/qtr-serve" "$port" > "$stack_folder/serve.out" 2> "$stack_folder/serve.err" &
  stack_pid=$!
  for _ in $(seq 100); do
    if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then return 0; fi
    sleep 0.1
  done
  echo "FAIL: the server did not start on port $port" >&2
  cat "$stack_folder/serve.err" >&2
  return 1
}

# start_test_stack STACK: the stack that a test's command line names, in $work/server; production
# with two nodes, which a session's requests meet in turn.
start_test_stack() {
  if [[ $1 == production ]]; then
    start_stack production "$work/server" 2
  else
    start_stack embedded "$work/server"
  fi
}

admin() {
  if [[ $stack_kind == production ]]; then
    "$stack_server/bin/qtr-production" admin "$stack_folder/stack" "$@"
  else
    "$stack_server/bin/qtr-admin" "$@"
  fi
}

stop_stack() {
  [[ -n $stack_kind ]] || return 0
  if [[ -n $stack_pid ]]; then
    kill "$stack_pid" 2> /dev/null || true
    wait "$stack_pid" 2> /dev/null || true
    stack_pid=
  fi
  if [[ $stack_kind == production ]]; then "$stack_server/bin/qtr-production" stop "$stack_folder/stack"; fi
}

server_errors() {
  if [[ $stack_kind == production ]]; then
    cat "$stack_folder"/stack/log/node*-php-errors.log 2> /dev/null || true
  else
    grep -v 'Development Server .* started' "$stack_folder/serve.err" || true
  fi
}

# The processes that serve requests: php -S, or each node's nginx and PHP-FPM workers.
stack_servers() {
  local pidfile
  if [[ $stack_kind == production ]]; then
    for pidfile in "$stack_folder"/stack/run/node*-nginx.pid "$stack_folder"/stack/run/node*-php-fpm.pid; do
      cat "/proc/$(cat "$pidfile")/task/$(cat "$pidfile")/children"
    done | tr ' ' '\n' | grep .
  else
    tr ' ' '\n' < "/proc/$stack_pid/task/$stack_pid/children" | grep .
  fi
}

readers_of() {
  local path=$1 pid trace tracer log
  shift
  local -a pids
  readarray -t pids < <(stack_servers)
  trace=$work/trace
  rm -f "$trace".*
  # Every call that can take a file's bytes into a process or send them on; -y names each
  # descriptor's file.
  strace -qq -y -ff -o "$trace" -e trace=read,readv,pread64,preadv,preadv2,mmap,sendfile,splice,copy_file_range \
    "${pids[@]/#/-p}" &
  tracer=$!
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do
      [[ $(sed -n 's/^TracerPid:\s*//p' "/proc/$pid/status") == "$tracer" ]] && continue 2
      sleep 0.1
    done
    fail "strace did not attach to $(cat "/proc/$pid/comm") ($pid)"
  done
  "$@"
  kill -INT "$tracer"
  wait "$tracer" || true
  readers=$(for log in "$trace".*; do
    if [[ -e $log ]] && grep -qF "<$path" "$log"; then cat "/proc/${log##*.}/comm"; fi
  done | sort -u | tr '\n' ' ')
  readers=${readers% }
}
