#!/usr/bin/env bash
# The production stack as an operator runs it for a fleet, with two nodes behind the load
# balancer: devices' passes spread over both nodes and survive a node stopped in the middle of a
# pass; the login throttle holds under a burst and counts devices by their own address; the
# stack keeps to itself: its own user, folders and files that no one else reads, a database that
# asks for a password and a role that owns its database and nothing more; and the scripts work on
# after the database restarts, and answer their error while it is down.
#   production_stack.sh

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=harness.sh
source "$here/harness.sh"

start_stack production "$work/server" 2
dir=$work/server/stack
# shellcheck disable=SC1091
source "$dir/ports"
stack_user=qtr5800
balancer_log=$dir/log/balancer-access.log

mkdir -p "$work/catalogue"
for n in 0 1 2; do head -c $((5000 * n + 10)) /dev/urandom > "$work/catalogue/file$n.bin"; done
admin publish "$work/catalogue"
for device in D1 D2 D3 D4 D5 T100; do admin device-add "$device" right; done

answer=$work/answer
# post JAR PATH BODY: a request of the device whose session is in JAR, through the balancer.
post() {
  curl -sS --max-time 30 -A 'qvs-updater/1.0' -c "$work/$1.jar" -b "$work/$1.jar" --data-binary "$3" -o "$answer" \
    "$base$2" || fail "$1 $2 $3: no answer"
}

# file_answered N WHAT: the answer is "BF" and the bytes of catalogue file N.
file_answered() {
  { printf 'BF'; cat "$work/catalogue/file$1.bin"; } | cmp -s - "$answer" || fail "$2: not the bytes of file$1.bin"
}

# upstreams FROM: the node ports that served the balancer's log lines from line FROM on, one a line.
upstreams() {
  tail -n "+$1" "$balancer_log" | sed -n 's/.*upstream=//p' | tr ',' '\n' | sed 's/.*://'
}

# --- passes spread over both nodes -------------------------------------------------------------

for device in D1 D2 D3; do
  from=$(($(wc -l < "$balancer_log") + 1))
  post "$device" /script/update.php "serial=$device&pwd=right&clientversion=306"
  [[ $(head -c 1 "$answer") == L ]] || fail "$device: the check answered $(head -c 20 "$answer")"
  for n in 0 1 2; do
    post "$device" /script/get.php "f=$n"
    file_answered "$n" "$device f=$n"
  done
  post "$device" /script/get.php 'f=-1'
  [[ $(cat "$answer") == OK ]] || fail "$device: the pass did not end"
  [[ $(upstreams "$from" | sort -u | wc -l) -eq 2 ]] || fail "$device: its requests did not meet both nodes"
done

# --- a node stopped in the middle of a pass ----------------------------------------------------

post D4 /script/update.php 'serial=D4&pwd=right&clientversion=306'
post D4 /script/get.php 'f=0'
file_answered 0 "D4 f=0"
from=$(($(wc -l < "$balancer_log") + 1))
"$stack_server/bin/qtr-production" stop-node "$dir" 1
! (exec 3<> "/dev/tcp/127.0.0.1/${node_ports[0]}") 2> /dev/null || fail "node 1 still answers"
for n in 1 2; do
  post D4 /script/get.php "f=$n"
  file_answered "$n" "D4 f=$n, node 1 stopped"
done
post D4 /script/get.php 'f=-1'
[[ $(cat "$answer") == OK ]] || fail "D4: the pass did not end with node 1 stopped"
# A request that node 1 refused went on to node 2 ("upstream=A, B").
tail -n "+$from" "$balancer_log" | grep -q "upstream=127.0.0.1:${node_ports[0]}, 127.0.0.1:${node_ports[1]}" \
  || fail "no request was passed on from the stopped node: $(tail -n "+$from" "$balancer_log")"
post D5 /script/update.php 'serial=D5&pwd=right&clientversion=306'
post D5 /script/get.php 'f=2'
file_answered 2 "D5 f=2, node 1 stopped"

# --- the login throttle under a burst, by the device's own address ------------------------------

burst=60
mapfile -t urls < <(for _ in $(seq "$burst"); do echo "$base/script/update.php"; done)
curl -sS --no-progress-meter --max-time 60 -Z --parallel-immediate --parallel-max "$burst" \
  --data-binary 'serial=T100&pwd=wrong&clientversion=306' "${urls[@]}" > "$work/burst"
[[ $(cat "$work/burst") == "$(printf 'I0%.0s' $(seq "$burst"))" ]] || fail "the burst was not answered I0 each: $(head -c 200 "$work/burst")"
# Every wrong password is either checked or held back, and only the checked ones are not noted.
held=$(grep -c '"event":"held back","serial":"T100"' "$QTR5800_DATA/events.log")
[[ $((burst - held)) -eq 10 ]] || fail "$((burst - held)) of $burst wrong passwords at once reached the check, not 10"
post T1 /script/update.php 'serial=T100&pwd=right&clientversion=306'
[[ $(cat "$answer") == I0 ]] || fail "the right password from the held address was checked"
curl -sS --max-time 30 --interface 127.0.0.2 --data-binary 'serial=T100&pwd=right&clientversion=306' -o "$answer" \
  "$base/script/update.php"
[[ $(head -c 1 "$answer") == L ]] || fail "the right password from another device's address was held back"
# A node believes the balancer's word for the address, and no one else's.
curl -sS --max-time 30 -H 'X-Real-IP: 127.0.0.2' --data-binary 'serial=T100&pwd=right&clientversion=306' \
  -o "$answer" "http://127.0.0.1:${node_ports[1]}/script/update.php"
[[ $(cat "$answer") == I0 ]] || fail "a node took a device's address from a header that the balancer did not send"
if grep -q "^$(sed -n 's/^balancer_address=//p' "$stack_server/bin/qtr-production") " "$dir"/log/node*-access.log; then
  fail "a node logged the balancer's address for a device"
fi

# --- what the stack keeps to itself --------------------------------------------------------------

getent passwd "$stack_user" | grep -q ':/usr/sbin/nologin$' || fail "no system user $stack_user of the stack's own"
for pidfile in "$dir"/run/*.pid "$dir/pg/postmaster.pid"; do
  owner=$(ps -o user= -p "$(head -1 "$pidfile")")
  [[ $owner == "$stack_user" ]] || fail "$(basename "$pidfile") belongs to a process of $owner"
done
for folder in data run log conf pg tmp; do
  [[ $(stat -c '%a %U' "$dir/$folder") == "700 $stack_user" ]] || fail "$folder is $(stat -c '%a %U' "$dir/$folder")"
done
open=$(find "$dir"/{data,run,log,conf,tmp} "$dir"/tls/*.key \( -type d ! -perm 700 \) -o \( -type f \( -perm /077 -o ! -user "$stack_user" \) \))
[[ -z $open ]] || fail "open to others: $open"

# A probe under a uid that nothing on this machine uses reads what others may read, and no more.
uid=60000
while getent passwd "$uid" > /dev/null || getent group "$uid" > /dev/null; do uid=$((uid + 1)); done
probe() { setpriv --reuid="$uid" --regid="$uid" --clear-groups -- "$@"; }
probe cat "$dir/tls/ca.pem" > /dev/null || fail "the probe cannot read the public CA"
for file in data/requests.log data/events.log log/balancer-access.log log/node2-access.log log/postgresql.log \
  conf/db-password tls/server.key; do
  [[ -s $dir/$file ]] || fail "$file is missing or empty"
  if probe cat "$dir/$file" > /dev/null 2>&1; then fail "another user reads $file"; fi
done
# sql [USER [PASSWORD]]: runs standard input's query on the stack's database; prints the result.
sql() {
  php -r '$db = new PDO($argv[1], $argv[2], $argv[3] === "-" ? null : $argv[3]);
    echo implode(" ", $db->query(stream_get_contents(STDIN))->fetch(PDO::FETCH_NUM)), "\n";' \
    "pgsql:host=$dir/run;port=$pg_port;dbname=qtr5800" "${1:-qtr5800}" "${2:--}" 2>&1
}
password=$(cat "$dir/conf/db-password")
# Even with the password, the database's socket is out of the probe's reach.
if probe php -r '$db = new PDO($argv[1], "qtr5800", $argv[2]);' "pgsql:host=$dir/run;port=$pg_port;dbname=qtr5800" \
  "$password" > /dev/null 2>&1; then
  fail "another user connects to the database"
fi
[[ $(sql qtr5800 <<< 'SELECT 1') != 1 ]] || fail "the database lets the scripts' role in without its password"
[[ $(sql qtr5800 wrong <<< 'SELECT 1') != 1 ]] || fail "the database lets the scripts' role in with a wrong password"
[[ $(sql qtr5800 "$password" <<< 'SELECT rolsuper::int, rolcreaterole::int, rolcreatedb::int FROM pg_roles
  WHERE rolname = current_user') == '0 0 0' ]] || fail "the scripts' role may do more than use its database"
owned=$(sql qtr5800 "$password" <<< "SELECT string_agg(datname, ',') FROM pg_database
  WHERE datdba = (SELECT oid FROM pg_roles WHERE rolname = current_user)")
[[ $owned == qtr5800 ]] || fail "the scripts' role owns $owned"
[[ -z $(grep -vE '^\s*(#|$)' "$dir/pg/pg_hba.conf" | grep -v 'scram-sha-256$') ]] \
  || fail "the cluster lets someone in without a password: $(grep -vE '^\s*(#|$)' "$dir/pg/pg_hba.conf")"

# --- the database restarted, then down ----------------------------------------------------------

# The PHP workers keep their connections; after a restart each opens its connection anew.
pg_ctl=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)/pg_ctl
runuser -u "$stack_user" -- "$pg_ctl" -D "$dir/pg" -m fast -w restart > /dev/null
for n in $(seq 40); do
  post R1 /script/update.php 'serial=D1&pwd=right&clientversion=306'
  [[ $(head -c 1 "$answer") == L ]] || fail "check $n after the database restarted: $(head -c 100 "$answer")"
done

post D1 /script/update.php 'serial=D1&pwd=right&clientversion=306'
kill -INT "$(head -1 "$dir/pg/postmaster.pid")"
while [[ -e $dir/pg/postmaster.pid ]]; do sleep 0.1; done
for request in '/script/update.php serial=D1&pwd=right&clientversion=306' '/script/get.php f=0'; do
  status=$(curl -sS --max-time 30 -b "$work/D1.jar" -o "$answer" -w '%{http_code}' --data-binary "${request#* }" \
    "$base${request%% *}")
  [[ $status == 500 && $(cat "$answer") == ERR ]] || fail "${request%% *} without the database: $status $(head -c 100 "$answer")"
done

finish "production stack: two nodes, a stopped node passed over, the throttle held, the stack kept to itself"
