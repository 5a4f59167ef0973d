#!/usr/bin/env bash
# bench/run-fleet-test at a small size (four devices, two files of 2 MiB) on the production stack,
# with the updater given: both passes print their line and the edges' lines, every device ends its
# pass, and the bytes add up, whether the devices fetch through get.php (the edges carry nothing,
# the origin sends every device's files) or by link (the devices' bytes come from the edges, and
# the origin sends each file about once per edge); nothing of the fleet stays behind.
#   fleet_test.sh UPDATER
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
devices=4
release=$((2 * (2 << 20)))
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The fleet's folders go below a folder of this test, so that what stays behind shows.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
TMPDIR=$tmp QTR5800=$1 QTR5800_PASSWORD_COST=4 "$root/bench/run-fleet-test" "$devices" 2 2 > "$tmp/out" 2> "$tmp/err" \
  || fail "bench/run-fleet-test ended with $?: $(tail -5 "$tmp/err")"
cat "$tmp/out"

# pass PREFIX MOST: the pass's line, and its bytes: at most MOST releases from the origin by link.
# The transfers that the stopped edge was cut in are in no log, so only the first pass's bytes add
# up to every device's release.
pass() {
  local line numbers origin edges
  line=$(grep "^$1: " "$tmp/out") || { fail "no line '$1: …'"; return; }
  numbers='([0-9]+) complete, ([0-9]+) failed; origin sent ([0-9]+) file bytes; edges sent ([0-9]+) bytes; release ([0-9]+) bytes$'
  [[ $line =~ ^"$1: $devices devices, "$numbers ]] || { fail "the line is not as it should be: $line"; return; }
  [[ ${BASH_REMATCH[1]} == "$devices" && ${BASH_REMATCH[2]} == 0 ]] || fail "$1: not every device ended its pass"
  [[ ${BASH_REMATCH[5]} == "$release" ]] || fail "$1: a release of ${BASH_REMATCH[5]} bytes, not $release"
  origin=${BASH_REMATCH[3]}
  edges=${BASH_REMATCH[4]}
  if ((edges == 0)); then
    ((origin == devices * release)) || fail "$1: through get.php the origin sent $origin bytes, not $((devices * release))"
  else
    [[ $1 != fleet ]] || ((edges + origin >= devices * release)) \
      || fail "$1: $origin + $edges bytes sent for $devices devices' releases"
    ((origin <= $2 * release)) || fail "$1: the origin sent $origin bytes by link, more than $2 releases"
  fi
}
pass fleet 2
pass 'fleet, an edge stopped' 3
[[ $(grep -cE '^  edge [12]: [0-9]+ bytes in [0-9.]+ s, [0-9.]+ MB/s; CPU [0-9.]+ s' "$tmp/out") == 4 ]] \
  || fail "not two edge lines a pass"
grep -q '^  edge 1 stopped when the devices had received [0-9]* % ' "$tmp/out" || fail "the second pass does not say when edge 1 stopped"

# Nothing of the fleet stays: its folder, its namespaces, a process that names its folder.
[[ -z $(ls -A "$tmp" | grep -v -e '^out$' -e '^err$') ]] || fail "left in TMPDIR: $(ls "$tmp")"
[[ -z $(ip netns list | grep '^qfleet') ]] || fail "namespaces left: $(ip netns list | grep '^qfleet')"
for process in /proc/[0-9]*; do
  command=$(tr '\0' ' ' 2> /dev/null < "$process/cmdline") || continue
  if [[ $command == *"$tmp/"* ]]; then fail "process ${process#/proc/} left: $command"; fi
done

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "fleet test: both passes checked"
