#!/usr/bin/env bash
# Speaks the update protocol to the reference server on loopback and checks every answer byte for
# byte, what the server stores, and what its request log records. The stack is "embedded" (php -S
# and SQLite, over http) or "production" (the load balancer and two nodes of nginx and PHP-FPM,
# PostgreSQL, over https).
#   server_protocol.sh [embedded|production]

stack=${1:-embedded}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=harness.sh
source "$here/harness.sh"

answer=$work/answer
requests=0

# --- start ------------------------------------------------------------------------------------

export QTR5800_LOG_UPLOAD_LIMIT=300000
if [[ $stack == production ]]; then
  # Two nodes take the requests in turn, so each session's requests meet both.
  start_stack production "$work/server" 2
  # nginx refuses a body over a location's limit before PHP, and so the request log, sees it.
  refused_unread_logged=0
else
  start_stack embedded "$work/server"
  refused_unread_logged=1
fi
log=$QTR5800_DATA/requests.log

# post JAR PATH BODY: a form post as the updater sends it (unescaped body, its user agent, a
# cookie jar per session); the answer lands in $answer.
# The answer's headers land in $work/headers; with $header set, the request carries that header line.
post() {
  requests=$((requests + 1))
  curl -sS --max-time 10 -A 'qvs-updater/1.0' -c "$work/$1.jar" -b "$work/$1.jar" ${header:+-H "$header"} \
    -D "$work/headers" --data-binary "$3" -o "$answer" "$base$2"
}

# header_is NAME VALUE WHAT: the last answer carried the header with that value; an empty VALUE: none.
header_is() {
  local value
  value=$(tr -d '\r' < "$work/headers" | sed -n "s/^$1: *//Ip" | tail -1)
  [[ $value == "$2" ]] || fail "$3: header $1 is '$value' instead of '$2'"
}

# upload JAR FILE NAME: the log upload's two parts, "file" then "name".
upload() {
  requests=$((requests + 1))
  curl -sS --max-time 10 -A 'qvs-updater/1.0' -c "$work/$1.jar" -b "$work/$1.jar" \
    -F "file=@$2" -F "name=$3" -o "$answer" "$base/script/logupload.php"
}

# status_is STATUS PATH FILE: a form post of FILE's bytes gets that HTTP status.
status_is() {
  if [[ $1 != 413 || $refused_unread_logged -eq 1 ]]; then requests=$((requests + 1)); fi
  local status
  status=$(curl -sS --max-time 30 -A 'qvs-updater/1.0' -H 'Expect:' --data-binary "@$3" -o "$answer" \
    -w '%{http_code}' "$base$2")
  [[ $status == "$1" ]] || fail "$2 answered $status to a body of $(stat -c %s "$3") bytes"
}

# post_from PLATFORM JAR PATH BODY: a form post from the updater of PLATFORM, which names it.
post_from() {
  requests=$((requests + 1))
  curl -sS --max-time 10 -A 'qvs-updater/1.0' -H "X-QTR5800-Platform: $1" -c "$work/$2.jar" -b "$work/$2.jar" \
    --data-binary "$4" -o "$answer" "$base$3"
}

# fetch URL: a plain GET on no session, as the download session does.
fetch() {
  requests=$((requests + 1))
  curl -sS --max-time 10 -A 'qvs-updater/1.0' -o "$answer" "$1"
}

answer_is() {
  if ! printf '%s' "$1" | cmp -s - "$answer"; then
    fail "$2: answer $(od -An -c "$answer" | head -3 | tr -s ' ') instead of '$1'"
  fi
}

answer_starts() {
  if [[ $(head -c "${#1}" "$answer") != "$1" ]]; then
    fail "$2: answer $(head -c 40 "$answer" | od -An -c | tr -s ' ') does not begin with '$1'"
  fi
}

answer_not_starts() {
  if [[ $(head -c "${#1}" "$answer") == "$1" ]]; then
    fail "$2: answer begins with '$1'"
  fi
}

# answer_refuses LETTER WHAT: the letter and one more byte, as the refusals are laid out.
answer_refuses() {
  if [[ $(stat -c %s "$answer") -ne 2 || $(head -c 1 "$answer") != "$1" ]]; then
    fail "$2: answer $(od -An -c "$answer" | tr -s ' ') is not '$1' and one byte"
  fi
}

answer_is_file() {
  if ! cmp -s "$1" "$answer"; then fail "$2: answer differs from $1"; fi
}

answer_is_bf() {
  if ! { printf 'BF'; cat "$1"; } | cmp -s - "$answer"; then fail "$2: answer is not BF and the bytes of $1"; fi
}

answer_is_list() {
  php "$here/expect.php" list "$answer" "$@" || fail "file list"
}

# logged JSON: the request just made has these keys in its line of the request log (checked at the end).
logged() {
  printf '%s' "$1" > "$work/expect/$requests.json"
}

# --- data to serve --------------------------------------------------------------------------

catalogue=$work/catalogue
mkdir -p "$catalogue/sys" "$catalogue/doc"
head -c 70000 /dev/urandom > "$catalogue/big.bin"
printf 'engine data\n' > "$catalogue/sys/data.bin"
printf '\xe6\x97\xa5\xe6\x9c\xac' > "$catalogue/doc/日本.txt"
: > "$catalogue/doc/empty.dat"
printf 'sys\\data.bin\t1\tV1.2\ndoc/日本.txt\t0\tjp-15-bytes-max\n' > "$catalogue/manifest.tsv"

mkdir -p "$work/logs" "$work/expect"
printf 'first log\n' > "$work/logs/a.log"
# Bytes that look like a multipart delimiter must arrive unchanged.
{ printf 'line\r\n--\r\n--------------------------x\r\n'; head -c 200000 /dev/urandom; printf '\r\n--'; } > "$work/logs/b.log"
printf 'third\n' > "$work/logs/c.log"

printf '%%PDF-1.4 manual\n' > "$work/QTR5800_manual.pdf"
head -c 5000 /dev/urandom > "$work/new_qtr5800.exe"
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" > /dev/null
minisign -G -W -p "$work/other.pub" -s "$work/other.sec" > /dev/null
minisign -S -s "$work/key.sec" -m "$work/new_qtr5800.exe" > /dev/null
head -c 6000 /dev/urandom > "$work/qtr5800-linux"
minisign -S -s "$work/key.sec" -m "$work/qtr5800-linux" > /dev/null
printf 'unsigned\n' > "$work/unsigned.exe"
printf 'other key\n' > "$work/other.exe"
minisign -S -s "$work/other.sec" -m "$work/other.exe" > /dev/null
printf 'changed after signing\n' > "$work/changed.exe"
minisign -S -s "$work/key.sec" -m "$work/changed.exe" > /dev/null
printf 'changed\n' >> "$work/changed.exe"
# The devices' public key line, which publishing checks a new updater against.
QTR5800_UPDATE_PUBKEY=$(tail -1 "$work/key.pub")
export QTR5800_UPDATE_PUBKEY

# --- admin commands ---------------------------------------------------------------------------

admin device-add S100 'pa=ss'
admin device-add U200 secret --unregistered
admin device-add P300 secret --pending
admin publish "$catalogue"
admin publish "$work/missing" 2> /dev/null && fail "publish of a missing folder succeeded"
admin device-add 'a/b' x 2> /dev/null && fail "a serial with / was accepted"
admin manual "$work/new_qtr5800.exe" 2> /dev/null && fail "a manual without .pdf was accepted"
status=0; admin frobnicate 2> /dev/null || status=$?
[[ $status -ne 0 ]] || fail "an unknown command succeeded"

# --- update check -----------------------------------------------------------------------------

post none /script/update.php 'serial=NOPE&pwd=x&clientversion=306'
answer_refuses I "unknown serial"
logged '{"method":"POST","path":"/script/update.php","query":"","user_agent":"qvs-updater/1.0","cookie":null,
  "content_type":"application/x-www-form-urlencoded","body":"serial=NOPE&pwd=[hidden]&clientversion=306",
  "body_size":35,"body_sha256":"'"$(printf 'serial=NOPE&pwd=[hidden]&clientversion=306' | sha256sum | cut -c1-64)"'",
  "parts":[]}'

post none /script/update.php 'serial=S100&pwd=pa=sx&clientversion=306'
answer_refuses I "wrong password"
post none /script/update.php 'serial=S100&clientversion=306'
answer_refuses I "no password"
post u /script/update.php 'serial=U200&pwd=secret&clientversion=306'
answer_refuses U "unregistered device"
post p /script/update.php 'serial=P300&pwd=secret&notify=1&clientversion=306'
answer_refuses P "pending device"

post s /script/update.php 'serial=S100&pwd=pa=ss&notify=1&batch=1&clientversion=306'
answer_is_list "$catalogue" 'big.bin' 0 '' 'doc\empty.dat' 0 '' 'doc\日本.txt' 0 'jp-15-bytes-max' 'sys\data.bin' 1 'V1.2'
logged '{"body":"serial=S100&pwd=[hidden]&notify=1&batch=1&clientversion=306"}'
[[ $(head -c 8 "$answer" | tail -c 4 | od -An -tx1 | tr -d ' ') == 6269672e ]] || fail "first name is not big.bin"
[[ $(tail -c +253 "$answer" | head -c 4 | od -An -tx1 | tr -d ' ') == 00011170 ]] || fail "size 70000 is not big-endian"
header_is X-QTR5800-Features '' "update check without the features header"
# An updater that names the words it understands learns those of them that the server offers.
header='X-QTR5800-Features: Resume , catalogue,,frobnicate' post s /script/update.php 'serial=S100&pwd=pa=ss&notify=1&batch=1&clientversion=306'
answer_is_list "$catalogue" 'big.bin' 0 '' 'doc\empty.dat' 0 '' 'doc\日本.txt' 0 'jp-15-bytes-max' 'sys\data.bin' 1 'V1.2'
header_is X-QTR5800-Features resume "update check that asks for features"
header='X-QTR5800-Features: frobnicate' post none /script/update.php 'serial=NOPE&pwd=x&clientversion=306'
header_is X-QTR5800-Features '' "update check that asks for no word the server offers"
# A password that holds "&" is hidden up to the next field that devices send.
post none /script/update.php 'serial=S100&pwd=a&b=c&notify=1&clientversion=306'
logged '{"body":"serial=S100&pwd=[hidden]&notify=1&clientversion=306"}'

# --- file requests ----------------------------------------------------------------------------

post s /script/get.php 'f=0'
answer_is_bf "$catalogue/big.bin" "f=0"
grep -q 'PHPSESSID=' <<< "$(sed -n "${requests}p" "$log")" || fail "get.php went out without the session cookie"
header_is X-QTR5800-Offset '' "f=0"
# From an offset inside the file: "BF" and the bytes from there on, with the offset named.
for offset in 0 1 65536 69999; do
  post s /script/get.php "f=0&o=$offset"
  tail -c +$((offset + 1)) "$catalogue/big.bin" > "$work/rest.bin"
  answer_is_bf "$work/rest.bin" "f=0&o=$offset"
  header_is X-QTR5800-Offset "$offset" "f=0&o=$offset"
done
logged '{"path":"/script/get.php","body":"f=0&o=69999"}'
# An offset that is none within the file is ignored: the whole file, without the header.
for offset in 70000 99999999 -1 x 1e3 ''; do
  post s /script/get.php "f=0&o=$offset"
  answer_is_bf "$catalogue/big.bin" "f=0&o=$offset"
  header_is X-QTR5800-Offset '' "f=0&o=$offset"
done
post s /script/get.php 'f=1&o=0'
answer_is_bf "$catalogue/doc/empty.dat" "f=1&o=0 (empty file)"
post s /script/get.php 'f=1'
answer_is_bf "$catalogue/doc/empty.dat" "f=1 (empty file)"
post s /script/get.php 'f=2'
answer_is_bf "$catalogue/doc/日本.txt" "f=2"
post s /script/get.php 'f=3'
answer_is_bf "$catalogue/sys/data.bin" "f=3"
post s /script/get.php 'f=4'
answer_not_starts BF "index past the list"
post s /script/get.php 'f=x'
answer_not_starts BF "index that is no number"
post fresh /script/get.php 'f=0'
answer_not_starts BF "file request without a session"
post u /script/get.php 'f=0'
answer_not_starts BF "file request of a session that got no list"

# --- log upload -------------------------------------------------------------------------------

upload s "$work/logs/a.log" a.log
answer_is OK "upload without announcement"
logged '{"body":"","parts":[{"name":"file","filename":"a.log","size":10,"value":null},
  {"name":"name","filename":null,"size":5,"value":"a.log"}]}'
post s /script/logsetdir.php 'dir=sub/deeper'
answer_is OK "announcement"
upload s "$work/logs/b.log" b.log
answer_is OK "upload after announcement"
logged "{\"parts\":[{\"name\":\"file\",\"filename\":\"b.log\",\"size\":$(stat -c %s "$work/logs/b.log"),\"value\":null},
  {\"name\":\"name\",\"filename\":null,\"size\":5,\"value\":\"b.log\"}]}"
cmp -s "$work/logs/b.log" "$QTR5800_DATA/logs/S100/sub/deeper/b.log" || fail "b.log was not stored unchanged"

for dir in '../x' 'a/../../b' '/abs' 'a//b' '.' 'a\..\..\b'; do
  post s /script/logsetdir.php "dir=$dir"
  answer_not_starts OK "announcement of $dir"
done
upload s "$work/logs/c.log" c.log
answer_is OK "upload after a refused announcement"
for name in '../evil' '..' 'x\evil' '..\..\evil' 'a/b'; do
  upload s "$work/logs/c.log" "$name"
  answer_not_starts OK "upload named $name"
done
upload fresh "$work/logs/c.log" nosession.log
answer_not_starts OK "upload without a session"

expected_uploads=$'S100/a.log\nS100/c.log\nS100/sub/deeper/b.log'
[[ $(admin uploads) == "$expected_uploads" ]] || fail "uploads: $(admin uploads | tr '\n' ' ')"
[[ -z $(find "$work" -name '*evil*' -not -path "$catalogue/*") ]] || fail "an upload escaped its folder"

post s /script/get.php 'f=-1'
answer_not_starts BF "end of the pass"
logged '{"path":"/script/get.php","body":"f=-1"}'
post s /script/get.php 'f=0'
answer_not_starts BF "file request after the pass ended"

# --- registration -----------------------------------------------------------------------------

hex() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n' | tr a-f A-F; printf '00'; }
form="name=$(hex Ann)&company=$(hex "<b>'; DROP TABLE devices;--")&distributor=00&zip=$(hex 1234567)"
form+="&address1=$(hex 山田)&address2=00&phone=$(hex '03-1234')&fax=00&email=$(hex ann@example.com)"

post u /script/register.php "$form&lang=en"
answer_is ' Done' "registration"
post u /script/update.php 'serial=U200&pwd=secret&clientversion=306'
answer_refuses P "device after registration"
post fresh /script/register.php "$form"
answer_not_starts ' Done' "registration without a session"
for broken in "${form/name=416E6E00/name=416E6E}" "${form/name=416E6E00/name=41006E00}" \
  "${form/name=416E6E00/name=416E6E0}" "${form/name=416E6E00/name=XY00}" "${form/&fax=00/}"; do
  post p /script/register.php "$broken"
  answer_not_starts ' Done' "malformed registration"
done
post p /script/register.php "$form"
answer_is ' Done' "registration without lang"

expected_fields=$'U200\tAnn\t<b>\'; DROP TABLE devices;--\t\t1234567\t山田\t\t03-1234\t\tann@example.com\ten'
[[ $(admin registrations | head -1 | cut -f2-) == "$expected_fields" ]] || fail "registrations: $(admin registrations)"
[[ $(admin registrations | wc -l) -eq 2 ]] || fail "two registrations expected"
admin confirm U200
admin confirm NOPE 2> /dev/null && fail "confirm of an unknown device succeeded"
post u /script/update.php 'serial=U200&pwd=secret&clientversion=306'
answer_starts L "confirmed device"

# --- user manual ------------------------------------------------------------------------------

post none /script/manual.php 'serial=S100&pwd=pa=ss'
answer_not_starts 'PDF AT: http://' "manual before one is published"
admin manual "$work/QTR5800_manual.pdf"
post none /script/manual.php 'serial=P300&pwd=secret'
answer_is "PDF AT: $download_base/download.php/manual/QTR5800_manual.pdf" "manual of a pending device"
post none /script/manual.php 'serial=S100&pwd=wrong'
answer_not_starts 'PDF AT: http://' "manual with a wrong password"
fetch "$base/download.php/manual/QTR5800_manual.pdf"
answer_is_file "$work/QTR5800_manual.pdf" "manual download"
logged '{"method":"GET","path":"/download.php/manual/QTR5800_manual.pdf","query":"","cookie":null,
  "content_type":null,"body":"","parts":[]}'

# --- newer updater ----------------------------------------------------------------------------

admin client-update 307 "$work/new_qtr5800.exe"
updater_url=$download_base/download.php/updater/new_qtr5800.exe
post s /script/update.php 'serial=S100&pwd=pa=ss&clientversion=306'
answer_is "Client Update: $updater_url" "older updater"
post s /script/update.php 'serial=S100&pwd=nope&clientversion=306'
answer_refuses I "wrong password while an updater is offered"
post s /script/update.php 'serial=S100&pwd=pa=ss&clientversion=307'
answer_starts L "current updater"
fetch "$updater_url"
answer_is_file "$work/new_qtr5800.exe" "updater download"
fetch "$updater_url.minisig?probe=1"
answer_is_file "$work/new_qtr5800.exe.minisig" "signature download"
logged '{"method":"GET","path":"/download.php/updater/new_qtr5800.exe.minisig","query":"probe=1"}'
cp "$answer" "$work/fetched.minisig"
fetch "$updater_url"
minisign -V -q -p "$work/key.pub" -x "$work/fetched.minisig" -m "$answer" || fail "signature does not verify"

# Each platform is offered its own updater; a check that names none is a Windows updater's.
post_from windows-x86_64 s /script/update.php 'serial=S100&pwd=pa=ss&clientversion=306'
answer_is "Client Update: $updater_url" "older Windows updater"
post_from linux-x86_64 s /script/update.php 'serial=S100&pwd=pa=ss&clientversion=306'
answer_starts L "Linux updater offered the Windows one"
admin client-update 309 "$work/qtr5800-linux" --platform linux-x86_64
post_from linux-x86_64 s /script/update.php 'serial=S100&pwd=pa=ss&clientversion=308'
answer_is "Client Update: $download_base/download.php/updater-linux/qtr5800-linux" "older Linux updater"
post s /script/update.php 'serial=S100&pwd=pa=ss&clientversion=308'
answer_starts L "Windows updater offered the Linux one"
post_from beos-ppc s /script/update.php 'serial=S100&pwd=pa=ss&clientversion=306'
answer_starts L "updater of an unknown platform offered one"
fetch "$download_base/download.php/updater-linux/qtr5800-linux"
answer_is_file "$work/qtr5800-linux" "Linux updater download"
admin client-update 309 "$work/qtr5800-linux" --platform beos-ppc 2> /dev/null \
  && fail "client-update for an unknown platform succeeded"
admin client-update none --platform linux-x86_64
post_from linux-x86_64 s /script/update.php 'serial=S100&pwd=pa=ss&clientversion=308'
answer_starts L "withdrawn Linux updater offered"
post s /script/update.php 'serial=S100&pwd=pa=ss&clientversion=306'
answer_is "Client Update: $updater_url" "Windows updater after the Linux one was withdrawn"

# Devices would refuse each of these updaters, so publishing refuses it and keeps the one offered.
for refused in unsigned other changed; do
  admin client-update 308 "$work/$refused.exe" 2> "$work/refusal" && fail "client-update of the $refused updater succeeded"
  [[ -s $work/refusal ]] || fail "client-update of the $refused updater said nothing"
done
QTR5800_UPDATE_PUBKEY= admin client-update 308 "$work/new_qtr5800.exe" 2> /dev/null \
  && fail "client-update without the devices' public key succeeded"
post s /script/update.php 'serial=S100&pwd=pa=ss&clientversion=307'
answer_starts L "updater 307 still offered after refused publishing"
fetch "$base/download.php/updater/unsigned.exe"
answer_not_starts 'unsigned' "refused updater served"
admin client-update none
fetch "$base/download.php/updater/new_qtr5800.exe"
answer_not_starts "$(head -c 10 "$work/new_qtr5800.exe")" "withdrawn updater"
post s /script/update.php 'serial=S100&pwd=pa=ss&clientversion=306'
answer_starts L "no updater offered"

# --- a new catalogue retires the old list -----------------------------------------------------

rm "$catalogue/big.bin"
admin publish "$catalogue"
post s /script/get.php 'f=0'
answer_not_starts BF "file of a list that a later publish replaced"
post s /script/update.php 'serial=S100&pwd=pa=ss&clientversion=306'
answer_is_list "$catalogue" 'doc\empty.dat' 0 '' 'doc\日本.txt' 0 'jp-15-bytes-max' 'sys\data.bin' 1 'V1.2'

# --- bodies larger than a script takes are refused unread ---------------------------------------

sized() { head -c "$2" /dev/zero | tr '\0' 'a' > "$work/$1"; }
sized form-limit 8192; sized form-over 8193; sized register-over 65537
for script in update get logsetdir manual; do
  status_is 413 "/script/$script.php" "$work/form-over"
done
if [[ $refused_unread_logged -eq 1 ]]; then
  logged '{"path":"/script/manual.php","body":"","body_size":8193,"body_sha256":null}'
fi
status_is 200 /script/update.php "$work/form-limit"
answer_refuses I "a check of 8 KiB"
status_is 413 /script/register.php "$work/register-over"
status_is 200 /script/register.php "$work/form-over"
head -c 300001 /dev/urandom > "$work/logs/over.log"
requests=$((requests + refused_unread_logged))
status=$(curl -sS --max-time 30 -b "$work/s.jar" -H 'Expect:' -F "file=@$work/logs/over.log" -F name=over.log \
  -o "$answer" -w '%{http_code}' "$base/script/logupload.php")
[[ $status == 413 ]] || fail "logupload.php answered $status to a body over its limit"
[[ -z $(find "$QTR5800_DATA" -name 'over.log*') ]] || fail "an upload over the limit was stored"
long_body="serial=S100&clientversion=306&pad=$(head -c 6000 /dev/zero | tr '\0' 'b')"
post none /script/update.php "$long_body"
logged "{\"body\":\"${long_body:0:4096}\",\"body_size\":${#long_body},
  \"body_sha256\":\"$(printf '%s' "$long_body" | sha256sum | cut -c1-64)\"}"
grep -q 'pa=ss' "$log" && fail "the request log holds a password"

# --- failed logins: ten wrong passwords hold that serial back from that address ---------------

admin device-add T400 right
for _ in $(seq 10); do
  post throttle /script/update.php 'serial=T400&pwd=wrong&clientversion=306'
  answer_refuses I "wrong password"
done
post throttle /script/update.php 'serial=T400&pwd=right&clientversion=306'
answer_refuses I "right password after ten wrong ones"
post throttle /script/manual.php 'serial=T400&pwd=right'
answer_is ERR "manual request after ten wrong passwords"
grep -q '"event":"held back","serial":"T400","address":"127.0.0.1"' "$QTR5800_DATA/events.log" \
  || fail "the held-back check was not logged"
requests=$((requests + 1))
curl -sS --max-time 10 --interface 127.0.0.2 --data-binary 'serial=T400&pwd=right&clientversion=306' \
  -o "$answer" "$base/script/update.php"
answer_starts L "right password from another address"

# --- operator commands --------------------------------------------------------------------------

admin devices > "$work/devices"
[[ $(cut -f1,2 "$work/devices" | tr '\t\n' ' |') == 'P300 pending|S100 registered|T400 registered|U200 registered|' ]] \
  || fail "devices: $(cat "$work/devices")"
grep -qP '^S100\tregistered\t\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$' "$work/devices" || fail "S100 has no last check"
grep -qP '^P300\tpending\t\d{4}-' "$work/devices" || fail "P300 has no last check"
admin device-add T500 old
admin device-password T500 'n e w'
post none /script/manual.php 'serial=T500&pwd=old'
answer_is ERR "old password after a new one was set"
post none /script/manual.php 'serial=T500&pwd=n e w'
answer_starts 'PDF AT: ' "new password"
admin device-password NOPE x 2> /dev/null && fail "device-password of an unknown device succeeded"
admin device-remove T500
post none /script/manual.php 'serial=T500&pwd=n e w'
answer_is ERR "removed device"
[[ -z $(admin devices | grep T500) ]] || fail "a removed device is still listed"
admin device-remove T500 2> /dev/null && fail "device-remove of an unknown device succeeded"
admin summary > "$work/summary"
[[ $(head -1 "$work/summary") == $'hour\tchecks\tfailures\tbytes' ]] || fail "summary header: $(head -1 "$work/summary")"
awk -F'\t' 'NR > 1 { checks += $2; failures += $3; bytes += $4 }
  END { exit !(checks >= 20 && failures >= 20 && bytes > 70000) }' "$work/summary" \
  || fail "summary: $(cat "$work/summary")"

# --- publishing refuses what devices would refuse, and changes nothing -------------------------

refuse_publish() {
  local folder=$work/refused
  rm -rf "$folder"
  mkdir -p "$folder"
  if [[ -n $1 ]]; then
    mkdir -p "$(dirname "$folder/$1")"
    if [[ -n ${2:-} ]]; then truncate -s "$2" "$folder/$1"; else printf 'x' > "$folder/$1"; fi
  fi
  admin publish "$folder" 2> "$work/refusal" && fail "publish of '$1' ${2:-} succeeded"
  [[ -s $work/refusal ]] || fail "publish of '$1' said nothing"
}
refuse_publish ''
refuse_publish huge.bin 4G
for name in qtr5800.exe QTR5800.EXE new_qtr5800.exe old_qtr5800.exe ver.dat Pass.ini qtr5800.cat sys/data.qtrtmp \
  'C:x' 'a:b/c.bin'; do
  refuse_publish "$name"
done
[[ -z $(find "$QTR5800_DATA/catalogue" -path '*refused*') ]] || fail "a refused publish left files behind"
post s /script/update.php 'serial=S100&pwd=pa=ss&clientversion=306'
answer_is_list "$catalogue" 'doc\empty.dat' 0 '' 'doc\日本.txt' 0 'jp-15-bytes-max' 'sys\data.bin' 1 'V1.2'
mkdir -p "$work/sub-reserved/sub"
printf 'x' > "$work/sub-reserved/sub/qtr5800.exe"
admin publish "$work/sub-reserved" || fail "a subfolder's qtr5800.exe was refused"

# --- the maker's signed catalogue -------------------------------------------------------------

signed=$work/signed
mkdir -p "$signed/sys"
printf 'firmware\n' > "$signed/sys/fw.bin"
printf 'readme\n' > "$signed/readme.txt"
printf 'sys/fw.bin\t1\tV2\n' > "$signed/manifest.tsv"
# sign_catalogue SERIAL DAYS KEY FILE: the maker's steps, into FILE and FILE.minisig.
sign_catalogue() {
  "$stack_server/bin/qtr-admin" catalogue "$signed" --serial "$1" --expires "$2" > "$4"
  rm -f "$4.minisig"
  minisign -S -s "$3" -m "$4" > /dev/null
}
document=$work/catalogue.txt
"$stack_server/bin/qtr-admin" catalogue "$signed" --serial 5 --expires 30 > "$document"
digests() { printf '%s\t%s' "$(sha256sum < "$1" | cut -c1-64)" "$(md5sum < "$1" | cut -c1-32)"; }
{
  printf 'qtr5800-catalogue 1\nserial 5\n'
  sed -n 3p "$document"
  printf 'readme.txt\t7\t%s\t0\t%030d\n' "$(digests "$signed/readme.txt")" 0
  printf 'sys\\fw.bin\t9\t%s\t1\t5632%026d\n' "$(digests "$signed/sys/fw.bin")" 0
} > "$work/expected.txt"
cmp -s "$work/expected.txt" "$document" || fail "catalogue document: $(diff "$work/expected.txt" "$document")"
[[ $(sed -n 3p "$document") =~ ^expires\ [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$ ]] \
  || fail "expiry line: $(sed -n 3p "$document")"
"$stack_server/bin/qtr-admin" catalogue "$signed" --serial x --expires 30 2> /dev/null > /dev/null \
  && fail "a serial that is no number was taken"

# refuse_signed FILE WHAT: publish with FILE is refused, and says so.
refuse_signed() {
  admin publish "$signed" --catalogue "$1" 2> "$work/refusal" && fail "publish with $2 succeeded"
  [[ -s $work/refusal ]] || fail "publish with $2 said nothing"
}
refuse_signed "$document" "no signature"
minisign -S -s "$work/other.sec" -m "$document" > /dev/null
refuse_signed "$document" "another key's signature"
sign_catalogue 5 30 "$work/key.sec" "$document"
admin publish "$signed" --catalogue "$document" || fail "publish with the maker's document was refused"

asks='X-QTR5800-Features: resume, catalogue'
post plain /script/update.php 'serial=S100&pwd=pa=ss&clientversion=306'
header_is X-QTR5800-Features '' "check without features, signed catalogue published"
header="$asks" post signed /script/update.php 'serial=S100&pwd=pa=ss&clientversion=306'
header_is X-QTR5800-Features 'resume, catalogue' "check that asks for the catalogue"
answer_is_list "$signed" 'readme.txt' 0 '' 'sys\fw.bin' 1 'V2'
post signed /script/catalogue.php 'what=document'
answer_is_file "$document" "what=document"
logged '{"path":"/script/catalogue.php","body":"what=document"}'
post signed /script/catalogue.php 'what=signature'
answer_is_file "$document.minisig" "what=signature"
post signed /script/catalogue.php 'what=list'
answer_is ERR "what=list"
post plain /script/catalogue.php 'what=document'
answer_is ERR "catalogue on a session whose check did not ask for it"
post none /script/catalogue.php 'what=document'
answer_is ERR "catalogue without a session"

# What the maker's publishing refuses: a folder that the document does not describe, an expired
# document, one older than the published one.
cp "$document" "$work/signed-5.txt"
cp "$document.minisig" "$work/signed-5.txt.minisig"
printf 'firmware 2\n' > "$signed/sys/fw.bin"
refuse_signed "$work/signed-5.txt" "a file changed after signing"
sign_catalogue 4 30 "$work/key.sec" "$work/signed-4.txt"
refuse_signed "$work/signed-4.txt" "a lower serial than the published one"
sed 's/^expires .*/expires 2020-01-01T00:00:00Z/' "$work/signed-5.txt" > "$work/expired.txt"
minisign -S -s "$work/key.sec" -m "$work/expired.txt" > /dev/null
refuse_signed "$work/expired.txt" "an expired document"
printf 'extra\n' > "$signed/extra.bin"
sign_catalogue 6 30 "$work/key.sec" "$work/signed-6.txt"
rm "$signed/extra.bin"
refuse_signed "$work/signed-6.txt" "a document that names a file the folder lacks"
header="$asks" post signed /script/update.php 'serial=S100&pwd=pa=ss&clientversion=306'
post signed /script/catalogue.php 'what=document'
answer_is_file "$document" "the published document after refused publishes"
# Published without a document, the list is served as before and the catalogue no longer offered.
admin publish "$signed"
header="$asks" post signed /script/update.php 'serial=S100&pwd=pa=ss&clientversion=306'
header_is X-QTR5800-Features resume "check once the list is published without a document"
post signed /script/catalogue.php 'what=document'
answer_is ERR "catalogue once the list is published without a document"

# --- the delta transfer: a block index per large file, stretches of a file -------------------

delta=$work/delta
mkdir -p "$delta/sys"
# One byte short of the smallest file that gets an index, that smallest file, and a larger one.
head -c 1048575 /dev/urandom > "$delta/a.bin"
head -c 1048576 /dev/urandom > "$delta/b.bin"
head -c 3000000 /dev/urandom > "$delta/sys/map.bin"
map=$delta/sys/map.bin
admin publish "$delta"
data=$(realpath "$QTR5800_DATA")
indexes() { find "$data/catalogue" -name '*.blocks' | sort; }
indexes > "$work/indexes"
[[ $(wc -l < "$work/indexes") -eq 2 ]] \
  || fail "publishing made $(wc -l < "$work/indexes") block indexes for two files of 1 MiB or more"

header='X-QTR5800-Features: resume, delta' post d /script/update.php 'serial=S100&pwd=pa=ss&clientversion=306'
header_is X-QTR5800-Features 'resume, delta' "check that asks for delta"
answer_is_list "$delta" 'a.bin' 0 '' 'b.bin' 0 '' 'sys\map.bin' 0 ''
# Today's updater asks for resume alone; an old one asks for nothing.
header='X-QTR5800-Features: resume' post r /script/update.php 'serial=S100&pwd=pa=ss&clientversion=306'
post old /script/update.php 'serial=S100&pwd=pa=ss&clientversion=306'

# answer_is_index FILE WHAT: the answer is "BI" and the signature of FILE as rdiff makes it with
# 4 KiB blocks and 8-byte strong sums (its default hash and rolling sum).
answer_is_index() {
  rdiff signature --force --block-size=4096 --sum-size=8 "$1" "$work/expected.sig"
  if ! { printf 'BI'; cat "$work/expected.sig"; } | cmp -s - "$answer"; then
    fail "$2: answer is not BI and the block index of $1"
  fi
}
post d /script/blocks.php 'f=2'
answer_is_index "$map" "blocks f=2"
logged '{"path":"/script/blocks.php","body":"f=2"}'
[[ $(od -An -tx1 -j2 -N12 "$answer" | tr -d ' \n') == 727301470000100000000008 ]] \
  || fail "the index does not begin with librsync's RabinKarp-BLAKE2 magic, 4096 and 8"
post d /script/blocks.php 'f=1'
answer_is_index "$delta/b.bin" "blocks f=1 (1 MiB)"
post d /script/blocks.php 'f=0'
answer_is '' "blocks f=0 (1 MiB less a byte)"
for session in r old; do
  post "$session" /script/blocks.php 'f=2'
  answer_is '' "blocks on a session of a check that did not agree to delta ($session)"
done
post nosession /script/blocks.php 'f=2'
answer_is ERR "blocks without a session"
for index in 3 x -1 ''; do
  post d /script/blocks.php "f=$index"
  answer_is ERR "blocks f=$index"
done

# The index as a device uses it: librsync matches it against an old file that holds the new one's
# blocks shifted and with changes between them, and the delta takes those blocks from the file
# served: it rebuilds the old file from the served one while carrying little more than the changes.
post d /script/blocks.php 'f=2'
tail -c +3 "$answer" > "$work/map.sig"
post d /script/get.php 'f=2'
tail -c +3 "$answer" > "$work/map.served"
{ head -c 1000 /dev/urandom; head -c 1000000 "$map"; head -c 5000 /dev/urandom; tail -c +1000001 "$map"; } \
  > "$work/map.old"
rdiff --force delta "$work/map.sig" "$work/map.old" "$work/map.delta"
rdiff --force patch "$work/map.served" "$work/map.delta" "$work/map.rebuilt"
cmp -s "$work/map.old" "$work/map.rebuilt" || fail "the delta against the served index does not rebuild the old file"
[[ $(stat -c %s "$work/map.delta") -lt 30000 ]] \
  || fail "the delta carries $(stat -c %s "$work/map.delta") bytes: the index did not find the old file's blocks"

# stretch_is FILE OFFSET LENGTH WHAT: "BF" and LENGTH bytes of FILE from OFFSET, and the headers.
stretch_is() {
  dd if="$1" of="$work/stretch.bin" iflag=skip_bytes,count_bytes skip=$((10#$2)) count="$3" status=none
  answer_is_bf "$work/stretch.bin" "$4"
  header_is X-QTR5800-Offset "$((10#$2))" "$4"
  header_is X-QTR5800-Length "$3" "$4"
}
for stretch in 0:1 0:3000000 2999999:1 4096:65536 123:4567 007:9; do
  post d /script/get.php "f=2&o=${stretch%:*}&n=${stretch#*:}"
  stretch_is "$map" "${stretch%:*}" "${stretch#*:}" "stretch f=2&o=${stretch%:*}&n=${stretch#*:}"
done
logged '{"path":"/script/get.php","body":"f=2&o=007&n=9"}'
post d /script/get.php 'f=0&o=5&n=10'
stretch_is "$delta/a.bin" 5 10 "stretch of a file without an index"
# A stretch that is none within the file is refused: a device that asked for one never takes
# another answer for it.
for stretch in 'o=0&n=0' 'o=2999999&n=2' 'o=3000000&n=1' 'o=0&n=3000001' 'o=x&n=1' 'o=1&n=x' 'o=&n=1' 'n=1' \
  'o=-1&n=2' 'o=1&n=-1' 'o=1&n=' 'o=0&n=1000000000000' 'o=1e3&n=1'; do
  post d /script/get.php "f=2&$stretch"
  answer_is ERR "stretch f=2&$stretch"
done
# Without n= a delta session's file requests are answered as ever.
post d /script/get.php 'f=2&o=2000000'
tail -c +2000001 "$map" > "$work/rest.bin"
answer_is_bf "$work/rest.bin" "f=2&o=2000000 on a delta session"
header_is X-QTR5800-Offset 2000000 "f=2&o=2000000 on a delta session"
header_is X-QTR5800-Length '' "f=2&o=2000000 on a delta session"
post d /script/get.php 'f=2'
answer_is_bf "$map" "f=2 on a delta session"
header_is X-QTR5800-Offset '' "f=2 on a delta session"
# On a session that did not agree to delta, n= is ignored as it always was.
for session in r old; do
  post "$session" /script/get.php 'f=2&o=100&n=10'
  tail -c +101 "$map" > "$work/rest.bin"
  answer_is_bf "$work/rest.bin" "f=2&o=100&n=10 without delta ($session)"
  header_is X-QTR5800-Offset 100 "f=2&o=100&n=10 without delta ($session)"
  header_is X-QTR5800-Length '' "f=2&o=100&n=10 without delta ($session)"
  post "$session" /script/get.php 'f=2&o=3000000&n=1'
  answer_is_bf "$map" "f=2&o=3000000&n=1 without delta ($session)"
  header_is X-QTR5800-Offset '' "f=2&o=3000000&n=1 without delta ($session)"
done

# Who reads the file's bytes: under php -S the script; behind nginx, nginx alone (PHP only names
# the file and the bytes), for a stretch, a resumed file and an index alike.
if [[ $stack == production ]]; then file_reader=nginx; else file_reader=php; fi
readers_of "$data/catalogue/" post d /script/get.php 'f=2&o=4096&n=65536'
stretch_is "$map" 4096 65536 "traced stretch"
[[ $readers == "$file_reader" ]] || fail "a stretch's bytes were read by '$readers', not by $file_reader alone"
readers_of "$data/catalogue/" post d /script/get.php 'f=2&o=2999000'
tail -c 1000 "$map" > "$work/rest.bin"
answer_is_bf "$work/rest.bin" "traced resumed file"
[[ $readers == "$file_reader" ]] || fail "a resumed file's bytes were read by '$readers', not by $file_reader alone"
readers_of "$data/catalogue/" post d /script/blocks.php 'f=2'
answer_is_index "$map" "traced blocks f=2"
[[ $readers == "$file_reader" ]] || fail "an index was read by '$readers', not by $file_reader alone"

# A publish that is refused after its indexes were made leaves none behind and changes nothing;
# one that succeeds retires the old list's indexes with its files.
mkdir -p "$work/delta2"
head -c 2000000 /dev/urandom > "$work/delta2/new.bin"
admin publish "$work/delta2" --catalogue "$work/nowhere.txt" 2> "$work/refusal" \
  && fail "publish with a missing document succeeded"
[[ $(indexes) == "$(cat "$work/indexes")" ]] || fail "a refused publish changed the block indexes: $(indexes)"
post d /script/blocks.php 'f=2'
answer_is_index "$map" "blocks f=2 after a refused publish"
admin publish "$work/delta2"
[[ $(indexes | wc -l) -eq 1 && $(indexes) != "$(head -1 "$work/indexes")" ]] \
  || fail "after a new publish the block indexes are: $(indexes)"
post d /script/blocks.php 'f=0'
answer_is ERR "blocks of a list that a later publish replaced"
post d /script/get.php 'f=0&o=0&n=1'
answer_is ERR "stretch of a list that a later publish replaced"

# --- the log covers every request, PHP logged no error, the server wrote nothing to stdout ------

php "$here/expect.php" log "$log" "$work/expect" || fail "request log"
[[ $(wc -l < "$log") -eq $requests ]] || fail "request log has $(wc -l < "$log") lines for $requests requests"
[[ -z $(server_errors) ]] || fail "PHP logged errors: $(server_errors | head -5)"
if [[ $stack == embedded && -s $work/server/serve.out ]]; then
  fail "the server wrote to stdout: $(head -3 "$work/server/serve.out")"
fi

finish "server protocol ($stack): $requests requests checked"
