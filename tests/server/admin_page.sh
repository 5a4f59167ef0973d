#!/usr/bin/env bash
# The operators' page, /admin/, in headless Chromium through its WebDriver (admin_page_test.php),
# on a fleet of devices that checked, reported, uploaded logs and registered: refused without a
# login, the login and its throttle, a change without its token refused, a rollout widened from
# the page and seen by the next device's check, the fleet view in English and Japanese (pictures
# in QTR5800_SCREENSHOT_DIR when it names a folder); the login cookie's flags; and, on the embedded
# stack, QTR5800_ADMIN_NETWORKS. The stack is "embedded" (php -S and SQLite, over http) or
# "production" (the load balancer, two nodes, PostgreSQL, over https).
#   admin_page.sh [embedded|production]

stack=${1:-embedded}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=harness.sh
source "$here/harness.sh"

export QTR5800_PASSWORD_COST=4
start_test_stack "$stack"
driver_pid=
trap '[[ -z $driver_pid ]] || kill -- "-$driver_pid" 2> /dev/null; stop_stack; rm -rf "$work"' EXIT

# --- a fleet to look at -----------------------------------------------------------------------

for name in release-1 release-2; do
  mkdir -p "$work/$name/sys"
  printf '%s\n' "$name" > "$work/$name/sys/$name.bin"
done
for n in $(seq -w 1 12); do printf 'QTR0000%s\tpw\n' "$n"; done > "$work/devices.tsv"
admin device-import "$work/devices.tsv"
admin device-add QTR000099 pw --unregistered
admin publish "$work/release-1"
admin publish "$work/release-2" --rollout 0 --halt-at 50 --halt-after 20
printf 'right-1\nright-1\n' | admin operator-add alice
printf 'right-2\nright-2\n' | admin operator-add bob
printf 'one\ntwo\n' | admin operator-add carol 2> /dev/null && fail "operator-add took two passwords that differ"

# device SERIAL BODY...: a check of the device, then each BODY posted on its session.
device() {
  local serial=$1 body
  shift
  curl -sS -A 'qvs-updater/1.0' -c "$work/$serial.jar" -b "$work/$serial.jar" -H 'X-QTR5800-Features: resume, report' \
    --data-binary "serial=$serial&pwd=pw&clientversion=306" -o "$work/answer" "$base/script/update.php"
  for body in "$@"; do
    curl -sS -c "$work/$serial.jar" -b "$work/$serial.jar" --data-binary "$body" -o /dev/null "$base/script/get.php"
  done
}
codes=(0 0 0 0 0 6 0 11 0 5 130)
for n in $(seq 0 10); do device "$(printf 'QTR%06d' $((n + 1)))" 'f=0' "f=-1&r=${codes[n]}"; done
device QTR000012 'f=0'
head -c 2000 /dev/urandom > "$work/engine.log"
curl -sS -b "$work/QTR000006.jar" --data-binary 'dir=2027-01' -o /dev/null "$base/script/logsetdir.php"
curl -sS -b "$work/QTR000006.jar" -F "file=@$work/engine.log" -F name=engine.log -o /dev/null "$base/script/logupload.php"
hex() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n' | tr a-f A-F; printf '00'; }
curl -sS -c "$work/reg.jar" -b "$work/reg.jar" --data-binary 'serial=QTR000099&pwd=pw&clientversion=306' -o /dev/null \
  "$base/script/update.php"
curl -sS -b "$work/reg.jar" -o /dev/null --data-binary "name=$(hex '山田 花子')&company=$(hex 'Garage <Yamada>')&distributor=00&zip=$(hex 100-0001)&address1=$(hex '東京都千代田区')&address2=00&phone=$(hex 03-1234-5678)&fax=00&email=$(hex hanako@example.com)" \
  "$base/script/register.php"
if [[ $stack == embedded ]]; then
  # Three days of passes for the chart, as a fleet of this size would have made them.
  php "$here/admin_history.php" "$QTR5800_DATA"
fi

# --- the login cookie's flags -----------------------------------------------------------------

cookie_of() {
  curl -sS -D - -o /dev/null --data-binary 'do=login&name=alice&password=right-1' "$1/admin/" | tr -d '\r' \
    | sed -n 's/^Set-Cookie: qtr5800_admin=[^;]*; //Ip'
}
if [[ $stack == production ]]; then
  [[ $(cookie_of "$base") == 'path=/admin/; secure; HttpOnly; SameSite=Strict' ]] || fail "https cookie: $(cookie_of "$base")"
  [[ $(cookie_of "$download_base") == 'path=/admin/; HttpOnly; SameSite=Strict' ]] \
    || fail "http cookie: $(cookie_of "$download_base")"
  spki=$(openssl x509 -in "$work/server/stack/tls/server.pem" -pubkey -noout | openssl pkey -pubin -outform der \
    | openssl dgst -sha256 -binary | base64)
else
  [[ $(cookie_of "$base") == 'path=/admin/; HttpOnly; SameSite=Strict' ]] || fail "cookie: $(cookie_of "$base")"
  spki=
fi

# --- the page in the browser ------------------------------------------------------------------

port=$(stack_free_port)
# In a process group of its own, which ends with it, the browsers included; their files in $work.
mkdir -p "$work/home"
HOME=$work/home setsid chromedriver --port="$port" > "$work/chromedriver.log" 2>&1 &
driver_pid=$!
for _ in $(seq 100); do
  if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then break; fi
  sleep 0.1
done
printf '#!/usr/bin/env bash\n' > "$work/admin"
declare -f admin >> "$work/admin"
printf 'stack_kind=%q stack_folder=%q stack_server=%q QTR5800_DATA=%q\nadmin "$@"\n' \
  "$stack_kind" "$stack_folder" "$stack_server" "$QTR5800_DATA" >> "$work/admin"
chmod +x "$work/admin"
pictures=${QTR5800_SCREENSHOT_DIR:-$work/screenshots}
mkdir -p "$pictures"
[[ $stack == embedded ]] || pictures=$work/screenshots
php "$here/admin_page_test.php" "http://127.0.0.1:$port" "$base" "$work/admin" "$work" "$pictures" "$spki" \
  || fail "the page in the browser"
[[ -s $pictures/admin-fleet-en.png && -s $pictures/admin-fleet-ja.png ]] || fail "no pictures of the fleet view"
grep -q 'qtr5800_admin=[^[;"]' "$QTR5800_DATA/requests.log" && fail "the request log holds a login cookie"
grep -q 'right-1\|csrf=[0-9a-f]' "$QTR5800_DATA/requests.log" && fail "the request log holds a password or a token"

# --- the page answers only the operators' networks ----------------------------------------------

if [[ $stack == embedded ]]; then
  for setting in '127.0.0.2/32' '10.0.0.0/8, 127.0.0.2' 'nonsense'; do
    port=$(stack_free_port)
    QTR5800_ADMIN_NETWORKS=$setting "$stack_server/bin/qtr-serve" "$port" > /dev/null 2> "$work/networks.err" &
    networks_pid=$!
    for _ in $(seq 100); do
      if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then break; fi
      sleep 0.1
    done
    status=$(curl -sS -o "$work/answer" -w '%{http_code}' "http://127.0.0.1:$port/admin/")
    [[ $status == 403 && $(cat "$work/answer") == Forbidden ]] || fail "$setting: 127.0.0.1 got $status"
    status=$(curl -sS --interface 127.0.0.2 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/admin/")
    expected=200
    [[ $setting == nonsense ]] && expected=403
    [[ $status == "$expected" ]] || fail "$setting: 127.0.0.2 got $status"
    # The devices' scripts do not ask.
    curl -sS --data-binary 'serial=QTR000001&pwd=pw&clientversion=306' -o "$work/answer" "http://127.0.0.1:$port/script/update.php"
    [[ $(head -c 1 "$work/answer") == L ]] || fail "$setting: a device's check got $(head -c 20 "$work/answer")"
    kill "$networks_pid"
    wait "$networks_pid" 2> /dev/null || true
  done
fi

[[ -z $(server_errors) ]] || fail "the server logged errors: $(server_errors)"
finish "admin page ($stack): login, throttle, token, widening, fleet view"
