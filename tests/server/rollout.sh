#!/usr/bin/env bash
# A release that reaches the fleet in steps, as the operators run it with qtr-admin and devices see
# it in their checks: the staged list and its signed document go to the devices of the share and
# the others keep the list before; widening, pausing, halting and completing do what they say; the
# closing request's report counts per publication and halts a rollout past its failure threshold;
# a staged newer updater per platform. The stack is "embedded" (php -S and SQLite, over http) or
# "production" (the load balancer and two nodes of nginx and PHP-FPM, PostgreSQL, over https).
#   rollout.sh [embedded|production]

stack=${1:-embedded}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=harness.sh
source "$here/harness.sh"

# The cheapest hash: forty devices check many times.
export QTR5800_PASSWORD_COST=4
start_test_stack "$stack"
answer=$work/answer
asks='X-QTR5800-Features: resume, catalogue, report'

# folder NAME: a catalogue folder whose one file, NAME.txt, tells its list from the others.
folder() {
  mkdir -p "$work/$1"
  printf '%s\n' "$1" > "$work/$1/$1.txt"
}

# check DEVICE [HEADER]: the device's update check, asking for every extension (or HEADER's
# words); $got is then the folder of the list it got, or the answer's first bytes.
check() {
  curl -sS --max-time 30 -A 'qvs-updater/1.0' -c "$work/$1.jar" -b "$work/$1.jar" -H "${2-$asks}" \
    -D "$work/headers" --data-binary "serial=$1&pwd=pw&clientversion=${version:-306}" -o "$answer" \
    "$base/script/update.php" || fail "$1: no answer to the check"
  if [[ $(head -c 1 "$answer") == L ]]; then
    got=$(tail -c +5 "$answer" | head -c 248 | tr -d '\0')
    got=${got%.txt}
  else
    got=$(head -c 300 "$answer")
  fi
}

# post DEVICE PATH BODY: a later request on the device's session.
post() {
  curl -sS --max-time 30 -A 'qvs-updater/1.0' -c "$work/$1.jar" -b "$work/$1.jar" --data-binary "$3" \
    -o "$answer" "$base$2" || fail "$1 $2: no answer"
}

# lists DEVICES...: each device checks; prints "DEVICE LIST" a line.
lists() {
  local device
  for device in "$@"; do
    check "$device"
    printf '%s %s\n' "$device" "$got"
  done
}

# release_field NUMBER COLUMN: a column of publication NUMBER in qtr-admin releases.
release_field() {
  admin releases | awk -F'\t' -v n="$1" -v c="$2" 'NR > 1 && $1 == n { print $c }'
}

refused() {
  admin "$@" 2> "$work/refusal" && fail "qtr-admin $* succeeded"
  [[ -s $work/refusal ]] || fail "qtr-admin $* said nothing"
}

serials=()
for n in $(seq -w 1 40); do serials+=("S$n"); done
for serial in "${serials[@]}" S41 R1 R2 R3 R4 R5 R6 R7 R8 R9 R10; do printf '%s\tpw\n' "$serial"; done > "$work/devices.tsv"
admin device-import "$work/devices.tsv"
admin migrate
for name in old new fix wide whole; do folder "$name"; done

# --- a staged list goes to its share, which only grows ------------------------------------------

refused publish "$work/new" --rollout 30
admin publish "$work/old"
refused publish "$work/new" --rollout 101
refused publish "$work/new" --rollout 30 --halt-at 5
admin publish "$work/new" --rollout 30
refused publish "$work/wide" --rollout 10
lists "${serials[@]}" > "$work/at30"
in30=$(grep -c ' new$' "$work/at30" || true)
[[ $(grep -vc ' \(new\|old\)$' "$work/at30") -eq 0 ]] || fail "lists at 30 %: $(grep -v ' \(new\|old\)$' "$work/at30")"
((in30 > 0 && in30 < 40)) || fail "$in30 of 40 devices got the list staged at 30 %"
header=$(tr -d '\r' < "$work/headers" | sed -n 's/^X-QTR5800-Features: *//Ip')
[[ $header == 'resume, report' ]] || fail "features of a check that asks for all: '$header'"
lists "${serials[@]}" | cmp -s - "$work/at30" || fail "the devices' lists changed at the same share"

admin rollout 70 > /dev/null
lists "${serials[@]:0:20}" > "$work/at70"
while read -r device list; do
  [[ $list != new || $(grep "^$device " "$work/at70") == "$device new" ]] \
    || fail "$device got the list at 30 % but not at 70 %"
done < <(head -20 "$work/at30")
((in30 < $(grep -c ' new$' "$work/at70") + $(tail -20 "$work/at30" | grep -c ' new$'))) \
  || fail "70 % reached no device more than 30 %"
refused rollout 50

# Paused, the list goes on to the devices that took it, and to no other.
admin rollout pause > /dev/null
lists "${serials[@]:20}" > "$work/paused"
tail -20 "$work/at30" | cmp -s - "$work/paused" || fail "paused: $(diff <(tail -20 "$work/at30") "$work/paused")"
admin rollout 100 > /dev/null
lists "${serials[@]}" | grep -v ' new$' > "$work/at100" && fail "at 100 %: $(cat "$work/at100")"

# Halted, it goes on to the devices that took it; the next publication ends it.
admin rollout halt > "$work/rollout"
[[ $(tail -1 "$work/rollout" | cut -f4) == halted ]] || fail "rollout after halt: $(cat "$work/rollout")"
[[ $(tail -1 "$work/rollout" | cut -f12) =~ ^[0-9T:-]+Z\ by\ qtr-admin$ ]] || fail "halt: $(cat "$work/rollout")"
check S41
[[ $got == old ]] || fail "a device new to a halted list got $got"
check S01
[[ $got == new ]] || fail "a device that took a halted list got $got"
refused rollout 100
refused rollout pause
admin publish "$work/fix" --rollout 0
lists S01 S41 | grep -v ' old$' > "$work/at0" && fail "at 0 %: $(cat "$work/at0")"
admin rollout complete > /dev/null
lists "${serials[@]}" S41 | grep -v ' fix$' > "$work/completed" && fail "completed: $(cat "$work/completed")"
refused rollout 100
admin publish "$work/wide" --rollout 10
admin publish "$work/whole"
lists S01 S02 S03 | grep -v ' whole$' > "$work/whole.got" && fail "after a publish: $(cat "$work/whole.got")"
admin releases > "$work/releases"
[[ $(cut -f1,3,4 "$work/releases" | tail -n +2 | tr '\t\n' ' |') == \
  '5 whole complete|4 wide replaced|3 fix replaced|2 new replaced|1 old replaced|' ]] \
  || fail "releases: $(cat "$work/releases")"
[[ $(release_field 2 6) -eq 40 ]] || fail "publication 2 was offered to $(release_field 2 6) devices, not 40"

# --- each list with its own signed document ---------------------------------------------------

minisign -G -W -p "$work/key.pub" -s "$work/key.sec" > /dev/null
QTR5800_UPDATE_PUBKEY=$(tail -1 "$work/key.pub")
export QTR5800_UPDATE_PUBKEY
# sign FOLDER SERIAL: the maker's document of FOLDER, signed, as $work/FOLDER-SERIAL.txt.
sign() {
  "$stack_server/bin/qtr-admin" catalogue "$work/$1" --serial "$2" --expires 30 > "$work/$1-$2.txt"
  minisign -S -s "$work/key.sec" -m "$work/$1-$2.txt" > /dev/null
}
folder signed-old
folder signed-new
sign signed-old 5
sign signed-new 5
sign signed-new 6
sign signed-old 4
admin publish "$work/signed-old" --catalogue "$work/signed-old-5.txt"
refused publish "$work/signed-new" --rollout 50 --catalogue "$work/signed-new-5.txt"
admin publish "$work/signed-new" --rollout 50 --catalogue "$work/signed-new-6.txt"
seen=
for device in "${serials[@]}"; do
  check "$device"
  post "$device" /script/catalogue.php 'what=document'
  cmp -s "$answer" "$work/$got-$([[ $got == signed-new ]] && echo 6 || echo 5).txt" \
    || fail "$device got the list of $got and another document"
  seen+=" $got"
done
[[ $seen == *signed-new* && $seen == *signed-old* ]] || fail "signed lists: $seen"
# Devices that took the staged document would refuse a lower serial.
refused publish "$work/signed-old" --catalogue "$work/signed-old-5.txt"
admin rollout complete > /dev/null
check S41
post S41 /script/catalogue.php 'what=document'
[[ $got == signed-new ]] && cmp -s "$answer" "$work/signed-new-6.txt" || fail "completed signed list: $got"

# --- reports: counted per publication, and a threshold that halts ------------------------------

folder report-old
folder report-new
admin publish "$work/report-old"
admin publish "$work/report-new" --rollout 100 --halt-at 40 --halt-after 4
for device in R1 R2 R3 R4 R5 R6 R7 R8 R9; do check "$device"; done
check R10 'X-QTR5800-Features: resume'
number=$(admin rollout | awk -F'\t' 'NR == 2 { print $1 }')
# report DEVICE BODY STATE: the closing request, after which the rollout is in STATE.
report() {
  post "$1" /script/get.php "$2"
  [[ $(cat "$answer") == OK ]] || fail "$1 $2: answer $(cat "$answer")"
  [[ $(release_field "$number" 4) == "$3" ]] || fail "after $1 $2 the rollout is $(release_field "$number" 4), not $3"
}
# The owner's own stops and a complete pass are no failure; then 1 of 5, 2 of 6, 3 of 7 (> 40 %).
report R1 'f=-1&r=130' staged
report R2 'f=-1&r=143' staged
report R3 'f=-1&r=10' staged
report R4 'f=-1&r=0' staged
report R5 'f=-1&r=6' staged
report R6 'f=-1&r=11' staged
report R1 'f=-1&r=5' staged
report R7 'f=-1&r=5' halted
[[ $(release_field "$number" 12) =~ by\ its\ failure\ threshold:\ 3\ of\ 7\ reports\ failed\ \(42.85\ %\),\ over\ 40\ %$ ]] \
  || fail "threshold halt: $(release_field "$number" 12)"
# Only a whole number counts, and only on a session that agreed to report.
for body in 'f=-1&r=x' 'f=-1&r=1.5' 'f=-1&r=-1' 'f=-1&r=256' 'f=-1&r=' 'f=-1'; do
  check R8
  report R8 "$body" halted
done
report R10 'f=-1&r=0' halted
[[ $(release_field "$number" 7) == 1 && $(release_field "$number" 8) == '5:1,6:1,10:1,11:1,130:1,143:1' ]] \
  || fail "counts: complete $(release_field "$number" 7), failed $(release_field "$number" 8)"
[[ $(release_field "$number" 6) == 10 && $(release_field "$number" 9) == 3 ]] \
  || fail "offered $(release_field "$number" 6), unknown $(release_field "$number" 9)"
check R9 'X-QTR5800-Features: report'
post R9 /script/get.php 'f=0'
[[ $(head -c 2 "$answer") == BF ]] || fail "R9's file: $(head -c 20 "$answer")"

# --- a staged newer updater, per platform ------------------------------------------------------

for release in 307 308 309; do
  head -c 3000 /dev/urandom > "$work/qtr5800-$release.exe"
  minisign -S -s "$work/key.sec" -m "$work/qtr5800-$release.exe" > /dev/null
done
admin client-update 307 "$work/qtr5800-307.exe"
refused client-update 307 "$work/qtr5800-307.exe" --rollout 50
admin client-update 308 "$work/qtr5800-308.exe" --rollout 50
fleet="Client Update: $download_base/download.php/updater/qtr5800-307.exe"
staged="Client Update: $download_base/download.php/staged/updater/qtr5800-308.exe"
lists "${serials[@]}" | cut -d' ' -f2- > "$work/updaters"
fleet_offers=$(grep -cxF "$fleet" "$work/updaters" || true)
staged_offers=$(grep -cxF "$staged" "$work/updaters" || true)
((fleet_offers > 0 && staged_offers > 0 && fleet_offers + staged_offers == 40)) \
  || fail "updaters offered: $(sort "$work/updaters" | uniq -c)"
curl -sS -o "$answer" "$download_base/download.php/staged/updater/qtr5800-308.exe"
cmp -s "$answer" "$work/qtr5800-308.exe" || fail "the staged updater's download"
curl -sS -o "$answer" "$download_base/download.php/staged/updater/qtr5800-308.exe.minisig"
cmp -s "$answer" "$work/qtr5800-308.exe.minisig" || fail "the staged updater's signature"
curl -sS -H 'X-QTR5800-Platform: linux-x86_64' --data-binary 'serial=S01&pwd=pw&clientversion=306' -o "$answer" \
  "$base/script/update.php"
[[ $(head -c 1 "$answer") == L ]] || fail "a Linux updater was offered $(head -c 60 "$answer")"
admin client-update 309 "$work/qtr5800-309.exe" --platform linux-x86_64 --rollout 100
check S01
[[ $got == "$fleet" || $got == "$staged" ]] || fail "a Linux rollout changed the Windows offer: $got"
admin rollout complete --updater windows-x86_64 > /dev/null
lists "${serials[@]}" | grep -v "Client Update: $download_base/download.php/updater/qtr5800-308.exe$" > "$work/completed" \
  && fail "completed updater: $(cat "$work/completed")"
refused rollout complete --updater windows-x86_64
version=308 check S01
[[ $got == report-old ]] || fail "the updater of 308 got $got"

[[ -z $(server_errors) ]] || fail "the server logged errors: $(server_errors)"
finish "rollout ($stack): staged lists, documents, reports and updaters"
