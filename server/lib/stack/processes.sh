# Sourced by bin/qtr-production: the stack's user, and the ports and processes of its daemons.

# A system user of the stack's own; two stacks started at once may both try to make it.
make_stack_user() {
  for _ in $(seq 20); do
    if id -u "$stack_user" > /dev/null 2>&1; then return 0; fi
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
      --comment 'QTR5800 update server' "$stack_user" 2> /dev/null || sleep 0.1
  done
  id -u "$stack_user" > /dev/null
}

# free_port [ADDRESS]: a TCP port on which nothing listens at ADDRESS (127.0.0.1 unless given).
free_port() {
  php -r '$s = stream_socket_server("tcp://" . $argv[1] . ":0"); echo substr(strrchr(stream_socket_get_name($s, false), ":"), 1);' \
    "${1:-127.0.0.1}"
}

# wait_for_port PORT [ADDRESS]: waits until something answers there, ten seconds at most.
wait_for_port() {
  for _ in $(seq 100); do
    if (exec 3<> "/dev/tcp/${2:-127.0.0.1}/$1") 2> /dev/null; then return 0; fi
    sleep 0.1
  done
  echo "qtr-production: nothing answers on ${2:-127.0.0.1} port $1" >&2
  return 1
}

# stop_pid FILE: ends the process whose pid FILE holds and waits for it.
stop_pid() {
  [[ -s $1 ]] || return 0
  local pid
  pid=$(cat "$1")
  kill "$pid" 2> /dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$pid" 2> /dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2> /dev/null || true
}
