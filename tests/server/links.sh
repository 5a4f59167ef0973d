#!/usr/bin/env bash
# Signed links (the extension "links"): link.php's answer to a session that agreed to it and its
# refusals, the file under its content name with one range a request, and every link that a cache
# must refuse (expired, another path's, a wrong token, another secret's). The origin answers them
# under php -S (public/c/index.php) and, on the production stack, in nginx, where edge caches stand
# in front of it: an edge fetches each slice of a file from the origin once for many clients at
# once, judges links by itself, and a second edge serves what a stopped first one did not. A
# session that did not agree is served through get.php as before.
#   links.sh [embedded|production]

stack=${1:-embedded}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=harness.sh
source "$here/harness.sh"

if [[ $stack == production ]]; then
  start_stack production "$work/server"
  dir=$work/server/stack
  secret_file=$dir/conf/link-secret
  logs=("$dir/log" "$dir/data")
else
  export QTR5800_LINK_SECRET_FILE=$work/link-secret
  openssl rand -hex 24 > "$QTR5800_LINK_SECRET_FILE"
  start_stack embedded "$work/server"
  secret_file=$QTR5800_LINK_SECRET_FILE
  logs=("$QTR5800_DATA" "$work/server")
fi
secret=$(head -1 "$secret_file")
answer=$work/answer
catalogue=$work/catalogue
# Four slices of an edge's 1 MiB, the last one short.
mkdir -p "$catalogue/sys"
head -c $((3 * 1048576 + 12345)) /dev/urandom > "$catalogue/sys/map.bin"
printf 'readme\n' > "$catalogue/readme.txt"
: > "$catalogue/sys/empty.dat"
chmod -R a+rX "$catalogue"
admin device-add L100 right
admin device-add O100 right
admin publish "$catalogue"
# List order: readme.txt, sys\empty.dat, sys\map.bin.
files=("$catalogue/readme.txt" "$catalogue/sys/empty.dat" "$catalogue/sys/map.bin")
map_name=$(md5sum < "$catalogue/sys/map.bin" | cut -c1-32)

# post JAR PATH BODY [HEADER]: a form post on the session in JAR; the answer in $answer, its headers
# in $work/headers.
post() {
  curl -sS --max-time 30 -A 'qvs-updater/1.0' -c "$work/$1.jar" -b "$work/$1.jar" ${4:+-H "$4"} -D "$work/headers" \
    --data-binary "$3" -o "$answer" "$base$2" || fail "$1 $2 $3: no answer"
}

# get URL [CURL_ARGS...]: a GET as the download session makes it; prints the status (000 for no
# answer), the answer in $answer.
get() {
  local url=$1
  shift
  curl -s --max-time 30 -A 'qvs-updater/1.0' -D "$work/headers" -o "$answer" -w '%{http_code}' "$@" "$url" || true
}

# token EXPIRES PATH SECRET: a link's token as nginx's secure_link_md5 checks it.
token() {
  php -r 'echo rtrim(strtr(base64_encode(md5($argv[1] . $argv[2] . " " . $argv[3], true)), "+/", "-_"), "=");' "$@"
}

# bytes FILE FIRST LAST: bytes FIRST to LAST of FILE.
bytes() { dd if="$1" bs=1M iflag=skip_bytes,count_bytes skip="$2" count="$(($3 - $2 + 1))" status=none; }

features() { tr -d '\r' < "$work/headers" | sed -n 's/^X-QTR5800-Features: *//Ip'; }

# --- a session that agreed, and one that did not ------------------------------------------------

post old /script/update.php 'serial=O100&pwd=right&clientversion=306' 'X-QTR5800-Features: resume, catalogue'
[[ $(features) == resume ]] || fail "a check without links was offered '$(features)'"
for index in 0 1 2; do
  post old /script/get.php "f=$index"
  { printf 'BF'; cat "${files[index]}"; } | cmp -s - "$answer" || fail "get.php f=$index of an old session"
done
post old /script/link.php 'f=2'
[[ $(cat "$answer") == ERR ]] || fail "link.php answered a session that did not agree to links: $(head -c 80 "$answer")"

post new /script/update.php 'serial=L100&pwd=right&clientversion=306' 'X-QTR5800-Features: resume, links'
[[ $(features) == 'resume, links' ]] || fail "a check with links was offered '$(features)'"
before=$(date +%s)
post new /script/link.php 'f=2'
expires=$(sed -n '2s/^expires //p' "$answer")
[[ $expires =~ ^[0-9]+$ ]] && ((expires >= before + 3600 && expires <= $(date +%s) + 3600)) \
  || fail "the link does not expire an hour from now: $(head -c 200 "$answer")"
link=$download_base/c/$map_name?md5=$(token "$expires" "/c/$map_name" "$secret")\&expires=$expires
printf 'LK\nexpires %s\nurl %s\n' "$expires" "$link" | cmp -s - "$answer" \
  || fail "link answer: $(cat "$answer") instead of LK, expires $expires, url $link"
post new /script/link.php 'f=0'
readme=$(sed -n 's/^url //p' "$answer")
for body in 'f=3' 'f=x' 'f=-1' 'f=' 'g=0'; do
  post new /script/link.php "$body"
  [[ $(cat "$answer") == ERR ]] || fail "link.php $body: $(head -c 80 "$answer")"
done
post none /script/link.php 'f=0'
[[ $(cat "$answer") == ERR ]] || fail "link.php without a session: $(head -c 80 "$answer")"

# --- the file by link, one range a request, and the links a cache refuses ------------------------

past=$(($(date +%s) - 60))
other=$(openssl rand -hex 24)
map=$catalogue/sys/map.bin
size=$(stat -c %s "$map")
# check WHAT URL STATUS [FILE FIRST LAST] [CURL_ARGS...]: URL answers STATUS, with bytes FIRST to
# LAST of FILE where given.
check() {
  local what=$1 url=$2 status=$3 file='' first='' last='' got
  shift 3
  if [[ $# -ge 3 && $1 != -* ]]; then
    file=$1 first=$2 last=$3
    shift 3
  fi
  got=$(get "$url" "$@")
  [[ $got == "$status" ]] || fail "$what: $got instead of $status"
  if [[ -n $file ]] && ! bytes "$file" "$first" "$last" | cmp -s - "$answer"; then fail "$what: not the bytes asked"; fi
}
# The cases that every server of links answers alike, at BASE.
link_cases() {
  local base=$1 where=$2 url=$1/c/$map_name?md5=${link#*md5=}
  check "$where: whole file" "$url" 200 "$map" 0 $((size - 1))
  check "$where: a range" "$url" 206 "$map" 1048570 2097160 -r 1048570-2097160
  tr -d '\r' < "$work/headers" | grep -qx "Content-Range: bytes 1048570-2097160/$size" \
    || fail "$where: the range's Content-Range: $(grep -i content-range "$work/headers")"
  check "$where: from an offset to the end" "$url" 206 "$map" 3000000 $((size - 1)) -r 3000000-
  check "$where: the last bytes" "$url" 206 "$map" $((size - 100)) $((size - 1)) -r -100
  check "$where: two ranges" "$url" 416 -r 0-9,20-29
  check "$where: a range past the end" "$url" 416 -r "$size-"
  check "$where: the small file" "$base/c/${readme#*/c/}" 200 "$catalogue/readme.txt" 0 6
  check "$where: an expired link" "$base/c/$map_name?md5=$(token "$past" "/c/$map_name" "$secret")&expires=$past" 410
  check "$where: another path's token" "$base/c/$map_name?md5=${readme#*md5=}" 403
  check "$where: a changed expiry" "${url%expires=*}expires=$((expires + 1))" 403
  check "$where: a wrong token" "$base/c/$map_name?md5=AAAAAAAAAAAAAAAAAAAAAA&expires=$expires" 403
  check "$where: another secret's token" \
    "$base/c/$map_name?md5=$(token "$expires" "/c/$map_name" "$other")&expires=$expires" 403
  check "$where: no token" "$base/c/$map_name" 403
  check "$where: a name that is no content" "$base/c/${map_name:0:31}?md5=${link#*md5=}" 404
}
link_cases "$download_base" origin

# --- edges in front of the origin ----------------------------------------------------------------

# origin_sent FROM: the bytes of sys/map.bin that the balancer sent by link from its log's line FROM on.
origin_sent() {
  tail -n "+$1" "$dir/log/balancer-access.log" \
    | awk -v path="/c/$map_name?" 'index($5, path) == 1 && $7 ~ /^20[06]$/ { n += $8 } END { print n + 0 }'
}
if [[ $stack == production ]]; then
  edge1=$("$stack_server/bin/qtr-production" edge "$dir" 1 "$download_base")
  edge2=$("$stack_server/bin/qtr-production" edge "$dir" 2 "$download_base")
  admin edges "$edge1" "$edge2"
  [[ $(admin edges | tr '\n' ' ') == "$edge1 $edge2 " ]] || fail "edges: $(admin edges)"
  admin edges "$edge1/" 2> /dev/null && fail "an edge with a trailing / was taken"
  admin edges 'ftp://edge' 2> /dev/null && fail "an ftp edge was taken"
  post new /script/link.php 'f=2'
  # Each device starts at an edge by its serial and goes round the list.
  first=$(php -r 'echo crc32("L100") % 2;')
  bases=("$edge1" "$edge2")
  expires=$(sed -n '2s/^expires //p' "$answer")
  link=${bases[first]}/c/$map_name?md5=$(token "$expires" "/c/$map_name" "$secret")\&expires=$expires
  printf 'LK\nexpires %s\nurl %s\nurl %s\n' "$expires" "$link" "${bases[1 - first]}${link#"${bases[first]}"}" \
    | cmp -s - "$answer" || fail "link answer with two edges: $(cat "$answer")"

  # A cold edge and several clients at once: the origin sends each slice once.
  from=$(($(wc -l < "$dir/log/balancer-access.log") + 1))
  for i in 1 2 3 4 5; do
    curl -sS --max-time 60 -o "$work/edge$i.bin" "$edge1/c/$map_name?md5=${link#*md5=}" &
  done
  wait
  for i in 1 2 3 4 5; do cmp -s "$map" "$work/edge$i.bin" || fail "client $i through edge 1: not the file"; done
  [[ $(origin_sent "$from") == "$size" ]] || fail "the origin sent $(origin_sent "$from") bytes for five clients of edge 1"
  from=$(($(wc -l < "$dir/log/balancer-access.log") + 1))
  link_cases "$edge1" "edge 1"
  [[ $(origin_sent "$from") == 0 ]] || fail "edge 1 asked the origin again: $(origin_sent "$from") bytes"

  # Edge 1 stops: the same link, from where it stopped, from edge 2.
  "$stack_server/bin/qtr-production" stop-edge "$dir" 1
  [[ $(get "$edge1/c/$map_name?md5=${link#*md5=}" -r 0-9) == 000 ]] || fail "edge 1 still answers"
  check "edge 2 after edge 1 stopped" "$edge2/c/$map_name?md5=${link#*md5=}" 206 "$map" 2000000 $((size - 1)) \
    -r 2000000-
  # Over https, the origin's certificate is checked: the stack's CA trusted, another refused.
  https_origin=https://localhost:${base##*:}
  edge3=$(QTR5800_EDGE_CA_FILE=$dir/tls/ca.pem "$stack_server/bin/qtr-production" edge "$dir" 3 "$https_origin")
  check "an edge in front of the https origin" "$edge3/c/$map_name?md5=${link#*md5=}" 206 "$map" 0 99 -r 0-99
  edge4=$("$stack_server/bin/qtr-production" edge "$dir" 4 "$https_origin")
  check "an edge that does not trust the origin's CA" "$edge4/c/$map_name?md5=${link#*md5=}" 502 -r 0-99
  admin edges none
  post new /script/link.php 'f=2'
  [[ $(sed -n '3p' "$answer") == "url $download_base/c/$map_name?"* ]] || fail "no edges: $(cat "$answer")"
fi

# --- under the maker's signed catalogue, the content name is the SHA-256 ------------------------

minisign -G -W -p "$work/maker.pub" -s "$work/maker.key" > /dev/null
QTR5800_CATALOGUE_PUBKEY=$(tail -1 "$work/maker.pub")
export QTR5800_CATALOGUE_PUBKEY
"$stack_server/bin/qtr-admin" catalogue "$catalogue" --serial 1 --expires 30 > "$work/catalogue.txt"
minisign -S -s "$work/maker.key" -m "$work/catalogue.txt" > /dev/null
chmod a+r "$work/catalogue.txt" "$work/catalogue.txt.minisig"
admin publish "$catalogue" --catalogue "$work/catalogue.txt"
post new /script/update.php 'serial=L100&pwd=right&clientversion=306' 'X-QTR5800-Features: resume, catalogue, links'
[[ $(features) == 'resume, catalogue, links' ]] || fail "a signed list's check was offered '$(features)'"
post new /script/link.php 'f=2'
map_sha=$(sha256sum < "$map" | cut -c1-64)
url=$(sed -n 's/^url //p' "$answer")
[[ $url == "$download_base/c/$map_sha?"* ]] || fail "a signed list's link: $(cat "$answer")"
check "the file under its SHA-256" "$url" 206 "$map" 5 10 -r 5-10
check "the MD5 name after the signed publish" "$download_base/c/$map_name?md5=${link#*md5=}" 404
[[ -z $(find "$QTR5800_DATA/content" -name "$map_name") ]] || fail "the unsigned list's content was kept"

# --- the secret stays in its file ----------------------------------------------------------------

found=$(grep -rlaF "$secret" "${logs[@]}" || true)
[[ -z $found ]] || fail "the link secret is in: $found"
# A secret that nginx could not carry is no secret: links are not offered, and the log says why.
cp "$secret_file" "$work/secret.saved"
printf 'short\n' > "$secret_file"
post new /script/update.php 'serial=L100&pwd=right&clientversion=306' 'X-QTR5800-Features: resume, links'
[[ $(features) == resume ]] || fail "links were offered with an unusable secret: '$(features)'"
server_errors | grep -q 'links are not offered' || fail "the unusable secret is not in the error log"
cat "$work/secret.saved" > "$secret_file"

finish "links ($stack): link answers, ranges and refusals checked"
