#!/usr/bin/env bash
# Hostile requests against the reference server under php -S: path escapes in folders and names,
# oversized and malformed bodies, SQL-like values and sessions that do not exist. Each request
# gets a clean refusal (its status and its exact body); afterwards nothing was written outside the
# data folder, the data folder and the request log grew by a bounded amount, the server still
# serves its device, and it never printed a PHP error.
#   hostile_requests.sh
set -euo pipefail
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
server=$(cd "$here/../../server" && pwd)
work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]]; then
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The client's files stay in $client; the server may write in $QTR5800_DATA only.
client=$work/client
mkdir -p "$client" "$work/outside"
printf 'keep\n' > "$work/outside/keep.txt"
export QTR5800_DATA=$work/data
export QTR5800_LOG_UPLOAD_LIMIT=300000
port=$(php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo substr(strrchr(stream_socket_get_name($s, false), ":"), 1);')
base=http://127.0.0.1:$port
"$server/bin/qtr-serve" "$port" > "$client/serve.out" 2> "$client/serve.err" &
pid=$!
started=$SECONDS
for _ in $(seq 100); do
  if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then break; fi
  sleep 0.1
done

mkdir -p "$client/catalogue"
printf 'engine data' > "$client/catalogue/data.bin"
"$server/bin/qtr-admin" device-add S100 secret
"$server/bin/qtr-admin" publish "$client/catalogue"

answer=$client/answer
# request JAR EXPECTED_STATUS EXPECTED_BODY WHAT CURL_ARGS...: one request on a cookie jar, whose
# answer must be that status and exactly that body ("*": any body).
request() {
  local jar=$1 status=$2 body=$3 what=$4
  shift 4
  local got
  got=$(curl -sS --max-time 30 -A 'qvs-updater/1.0' -H 'Expect:' -c "$client/$jar.jar" -b "$client/$jar.jar" \
    -o "$answer" -w '%{http_code}' "$@") || { fail "$what: no answer"; return; }
  [[ $got == "$status" ]] || fail "$what: status $got instead of $status"
  [[ $body == '*' ]] || printf '%s' "$body" | cmp -s - "$answer" || fail "$what: answer '$(head -c 80 "$answer")' instead of '$body'"
}

# A device session that passed its check: the jar "dev".
curl -sS -A 'qvs-updater/1.0' -c "$client/dev.jar" -b "$client/dev.jar" -o /dev/null \
  --data-binary 'serial=S100&pwd=secret&clientversion=306' "$base/script/update.php"

before_data=$(du -sb "$QTR5800_DATA" | cut -f1)

# --- folders and names that point out of the device's log folder -----------------------------

# Devices send form fields unescaped, so the bodies go as they are.
for dir in '../../../outside' '/tmp/escape' '..' 'a/../../b' 'a\..\..\b' '....//escape' \
  "$(printf 'a\nb')" 'a/./b'; do
  request dev 200 ERR "logsetdir $dir" --data-binary "dir=$dir" "$base/script/logsetdir.php"
done
printf 'log\n' > "$client/a.log"
for name in '../escape.log' '../../../outside/keep.txt' '/tmp/escape.log' '..' '.' 'a/b.log' '..\escape.log' \
  '' "$(printf 'a\001b')"; do
  request dev 400 ERR "logupload named '$name'" -F "file=@$client/a.log" -F "name=$name" "$base/script/logupload.php"
done
for path in 'manual/..%5c..%5clib%5cServer.php' 'catalogue/data.bin' 'updater/' \
  'updater/%00' 'logs/S100'; do
  request none 404 'Not found' "download.php/$path" "$base/download.php/$path"
done
# Dot segments the web server resolves itself, before any script: never a file of the data folder.
for path in 'updater/../../data/server.db' 'updater/..%2f..%2fdata%2fserver.db' '../lib/Server.php' 'updater/%2e%2e/%2e%2e/lib/Server.php'; do
  request none 404 '*' "download.php/$path" --path-as-is "$base/download.php/$path"
done

# --- bodies too big or malformed --------------------------------------------------------------

head -c 400000 /dev/zero > "$client/over.log"
request dev 413 'Request Entity Too Large' 'log upload over its limit' -F "file=@$client/over.log" -F name=over.log \
  "$base/script/logupload.php"
head -c 100000 /dev/zero | tr '\0' 'a' > "$client/form"
request none 413 'Request Entity Too Large' 'form post over its limit' --data-binary "@$client/form" \
  "$base/script/update.php"
printf -- '--b\r\nContent-Disposition: form-data; name="file"; filename="x.log"\r\n\r\nno end' > "$client/open"
printf -- '--b\r\nno headers\r\n--b--\r\n' > "$client/headless"
printf 'no boundary at all' > "$client/plain"
# PHP's built-in server fails on a stated length that memory cannot hold; the server is up again
# for the next request. qtr-serve takes an end within its first second for a failed start, so the
# request comes later than that whatever the speed of this machine.
while ((SECONDS - started < 2)); do sleep 0.2; done
curl -sS --max-time 10 -H 'Expect:' -H 'Content-Length: 99999999999' --data-binary 'serial=S100' -o /dev/null \
  "$base/script/update.php" 2> /dev/null || true
for _ in $(seq 50); do
  if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then break; fi
  sleep 0.1
done
for body in open headless plain; do
  request dev 400 ERR "multipart body '$body'" -H 'Content-Type: multipart/form-data; boundary=b' \
    --data-binary "@$client/$body" "$base/script/logupload.php"
done
request dev 400 ERR 'multipart without a boundary' -H 'Content-Type: multipart/form-data' \
  --data-binary "@$client/open" "$base/script/logupload.php"
request dev 400 ERR 'a boundary of 500 bytes' -H "Content-Type: multipart/form-data; boundary=$(printf 'x%.0s' $(seq 500))" \
  --data-binary "@$client/open" "$base/script/logupload.php"

# --- SQL-like values --------------------------------------------------------------------------

for serial in "S100' OR '1'='1" "S100'; DROP TABLE devices; --" 'S100" OR ""="' '%' '_100'; do
  request none 200 "$(printf 'I0')" "check of serial $serial" \
    --data-binary "serial=$serial&pwd=' OR 1=1 --&clientversion=306" "$base/script/update.php"
  request none 200 ERR "manual of serial $serial" --data-binary "serial=$serial&pwd=x' OR 'x'='x" \
    "$base/script/manual.php"
done
request none 200 "$(printf 'I0')" 'the right serial with an SQL-like password' \
  --data-binary "serial=S100&pwd=secret' OR '1'='1" "$base/script/update.php"

# --- sessions that do not exist ---------------------------------------------------------------

for cookie in 'PHPSESSID=0123456789abcdef0123456789' 'PHPSESSID=../../../outside/keep' 'PHPSESSID=' \
  "PHPSESSID=$(printf 'x%.0s' $(seq 300))"; do
  request none 200 ERR "get.php with $cookie" -H "Cookie: $cookie" --data-binary 'f=0' "$base/script/get.php"
  request none 200 ERR "blocks.php with $cookie" -H "Cookie: $cookie" --data-binary 'f=0' "$base/script/blocks.php"
  request none 200 ERR "logsetdir with $cookie" -H "Cookie: $cookie" --data-binary 'dir=x' "$base/script/logsetdir.php"
  request none 403 ERR "logupload with $cookie" -H "Cookie: $cookie" -F "file=@$client/a.log" -F name=a.log \
    "$base/script/logupload.php"
done

# --- afterwards -------------------------------------------------------------------------------

# The device that passed its check before all of this is still served.
request dev 200 "$(printf 'BF'; cat "$client/catalogue/data.bin")" 'the device after the hostile requests' \
  --data-binary 'f=0' "$base/script/get.php"

outside=$(find "$work" -mindepth 1 -not -path "$client*" -not -path "$QTR5800_DATA*" -not -path "$work/outside" \
  -not -path "$work/outside/keep.txt")
[[ -z $outside ]] || fail "written outside the data folder: $outside"
[[ $(cat "$work/outside/keep.txt") == keep ]] || fail "a file outside the data folder changed"
[[ -z $(find /tmp -maxdepth 1 -name 'escape*' -newer "$client/a.log") ]] || fail "a file escaped to /tmp"
[[ -z $(find "$QTR5800_DATA/logs" -type f 2> /dev/null) ]] || fail "a refused upload was stored: $(find "$QTR5800_DATA/logs" -type f)"
# Refused bodies are not kept: what the data folder gained is the request log and small records.
grown=$(($(du -sb "$QTR5800_DATA" | cut -f1) - before_data))
((grown < 256 * 1024)) || fail "the data folder grew by $grown bytes"
log=$QTR5800_DATA/requests.log
lines=$(wc -l < "$log")
# Bodies are cut to their first 4 KiB in the log, so no line comes near the bodies sent.
longest=$(awk '{ if (length($0) > max) max = length($0) } END { print max }' "$log")
((longest < 16 * 1024)) || fail "a request log line of $longest bytes"
((lines > 50)) || fail "only $lines requests logged"
if grep -v 'Out of memory' "$client/serve.err" | grep -qiE 'fatal|warning|notice|deprecated|exception'; then
  fail "PHP complained: $(grep -iE 'fatal|warning|notice|deprecated|exception' "$client/serve.err" | head -3)"
fi
restarts=$(($(grep -c 'Development Server .* started' "$client/serve.err") - 1))
((restarts == 1)) || fail "the server started again $restarts times for one oversized stated length"
kill -0 "$pid" 2> /dev/null || fail "the server is gone"
[[ ! -s $client/serve.out ]] || fail "the server wrote to stdout: $(head -3 "$client/serve.out")"

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "hostile requests: refused cleanly, nothing outside the data folder"
