#!/usr/bin/env bash
# What the reference server keeps to itself: no password reaches its data folder (or, on the
# production stack, any of its folders) in any body encoding that it accepts, and no PHP error
# reaches an answer. Every secret below holds the token that the folders are searched for.
#   secrets_and_errors.sh [embedded|production]

stack=${1:-embedded}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=harness.sh
source "$here/harness.sh"

token=Zq8Tok
# A form splits at the first "&", so a device's password may hold "=" but not "&".
password="${token}=right"
start_stack "$stack" "$work/server"
mkdir -p "$work/catalogue"
printf 'engine data' > "$work/catalogue/data.bin"
admin device-add S100 "$password"
# The wrong passwords below hold S100 back; the errors are provoked with a device of their own.
admin device-add E100 "$password"
admin publish "$work/catalogue"

answer=$work/answer
# Expectations for the request log, one line per request that reached a script: "hidden" when
# the line must show a hidden secret, "-" when it need not.
logged=()

# send WHAT LOGGED CURL_ARGS...: one request on the session jar; the answer lands in $answer.
send() {
  local what=$1
  logged+=("$2")
  shift 2
  curl -sS --max-time 30 -A 'qvs-updater/1.0' -H 'Expect:' -c "$work/jar" -b "$work/jar" -o "$answer" "$@" \
    || fail "$what: no answer"
}

# multipart BOUNDARY NAME=VALUE...: a multipart body of text parts, on standard output.
multipart() {
  local boundary=$1 field
  shift
  for field in "$@"; do
    printf -- '--%s\r\nContent-Disposition: form-data; name="%s"\r\n\r\n%s\r\n' "$boundary" "${field%%=*}" "${field#*=}"
  done
  printf -- '--%s--\r\n' "$boundary"
}

check=$base/script/update.php
# --- secrets in every shape of body -----------------------------------------------------------

send 'the right password, holding "=", urlencoded' hidden \
  --data-binary "serial=S100&pwd=$password&notify=1&clientversion=306" "$check"
[[ $(head -c 1 "$answer") == L ]] || fail "the right password was not taken: $(head -c 20 "$answer")"
cp "$answer" "$work/list"
send 'a wrong password holding "&" and "="' hidden \
  --data-binary "serial=S100&pwd=${token}a&${token}b=${token}c=d&clientversion=306" "$check"
send 'a repeated password' hidden \
  --data-binary "pwd=${token}1&serial=S100&pwd=${token}2&clientversion=306" "$check"
send 'names with "pass" or "pwd" in any case' hidden \
  --data-binary "serial=S100&PASSWORD=${token}1&newPwd=${token}2&Passwd=${token}3&clientversion=306" "$check"
send 'percent-encoded names' hidden \
  --data-binary "serial=S100&p%77d=${token}1&%50ass=${token}2&clientversion=306" "$check"
# The log keeps a body's first 4 KiB: here the password's first bytes fall before that mark.
pad=$(head -c 4070 /dev/zero | tr '\0' 'a')
send 'a password across the 4 KiB mark' - \
  --data-binary "serial=S100&pad=$pad&pwd=$(printf "${token}%.0s" $(seq 20))&clientversion=306" "$check"
send 'a password longer than the 4 KiB kept' hidden \
  --data-binary "serial=S100&pwd=$(printf "${token}%.0s" $(seq 700))" "$check"
send 'a registration body of 8 KiB that starts with a password' hidden \
  --data-binary "pwd=${token}&name=00&pad=$pad$pad&lang=en" "$base/script/register.php"

send 'multipart, the right password' hidden \
  --form-string serial=S100 --form-string "pwd=$password" --form-string clientversion=306 "$check"
cmp -s "$answer" "$work/list" || fail "the right password in a multipart body was not taken"
printf 'log\n' > "$work/a.log"
send 'a log upload with a password field' hidden -F "file=@$work/a.log" -F name=a.log --form-string "pwd=${token}" \
  "$base/script/logupload.php"
[[ $(cat "$answer") == OK ]] || fail "the upload beside a password field was refused: $(cat "$answer")"
for boundary in 'plain' '"quoted boundary; with=signs"' "$(printf 'x%.0s' $(seq 70))"; do
  bare=${boundary//\"/}
  multipart "$bare" serial=S100 "pwd=${token}1&x=y" "Password=${token}2" "pwd=${token}3" "p%77d=${token}4" \
    clientversion=306 > "$work/body"
  send "multipart with the boundary $boundary" hidden \
    -H "Content-Type: multipart/form-data; boundary=$boundary" --data-binary "@$work/body" "$check"
done
printf '%s' "$token file" > "$work/secret.txt"
send 'multipart with a file part named "password"' - -F "password=@$work/secret.txt" --form-string serial=S100 "$check"
multipart cut "pwd=${token}" | head -c 60 > "$work/body"
send 'multipart cut inside the password' - -H 'Content-Type: multipart/form-data; boundary=cut' \
  --data-binary "@$work/body" "$check"
over=$(head -c 9000 /dev/zero | tr '\0' 'b')
send 'a body over the limit' - --data-binary "serial=S100&pwd=${token}&pad=$over" "$check"
# nginx refuses it before any script sees it.
if [[ $stack == production ]]; then unset 'logged[-1]'; fi

found=$(grep -rlaF "$token" "$work/server" || true)
[[ -z $found ]] || fail "the secret is in: $found"
mapfile -t lines < "$QTR5800_DATA/requests.log"
((${#lines[@]} == ${#logged[@]})) || fail "${#lines[@]} requests logged for ${#logged[@]} sent"
for i in "${!logged[@]}"; do
  if [[ ${logged[i]} == hidden && ${lines[i]:-} != *'[hidden]'* ]]; then
    fail "request $((i + 1)) is logged without its hidden password: ${lines[i]:0:200}"
  fi
done

# --- errors never in answers ------------------------------------------------------------------

# A folder where the server's lock files go makes PHP warn: before the answer (the request log's
# lock), and after it (the answer log's lock, written once the answer is out).
rm "$QTR5800_DATA/requests.log.lock" "$QTR5800_DATA/answers.log.lock"
mkdir "$QTR5800_DATA/requests.log.lock"
status=$(curl -sS --max-time 30 -o "$answer" -w '%{http_code}' --data-binary "serial=E100&pwd=$password" "$check")
[[ $status == 500 && $(cat "$answer") == ERR ]] || fail "a warning before the answer gave $status '$(head -c 200 "$answer")'"
rmdir "$QTR5800_DATA/requests.log.lock"
mkdir "$QTR5800_DATA/answers.log.lock"
status=$(curl -sS --max-time 30 -o "$answer" -w '%{http_code}' \
  --data-binary "serial=E100&pwd=$password&notify=1&clientversion=306" "$check")
[[ $status == 200 ]] && cmp -s "$answer" "$work/list" || fail "a warning after the answer gave $status '$(head -c 200 "$answer")'"
rmdir "$QTR5800_DATA/answers.log.lock"
server_errors | grep -q 'Is a directory' || fail "the warnings are not in the server's error log: $(server_errors | head -5)"

finish "secrets and errors ($stack): no secret stored, no error answered"
