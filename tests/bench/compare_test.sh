#!/usr/bin/env bash
# bench/compare at its quick sizes, in the mode given (fast or sd): it must end well and print
# every row, whatever its figures, so that the script cannot break unnoticed.
# Usage: compare_test.sh SOURCE_DIR BUILD_DIR MODE
set -euo pipefail
source_dir=$1
build_dir=$2
mode=$3

if [[ $mode == sd && ! -d /sys/fs/cgroup/blkio ]]; then
  echo "no cgroup v1 blkio controller on this machine: the SD-speed mode cannot run"
  exit 77
fi
output=$(COMPARE_SPEED=$mode COMPARE_FILES=2 COMPARE_FILE_MIB=1 COMPARE_BIG_MIB=4 COMPARE_ROUNDS=1 \
  QTR5800="$build_dir/app/qtr5800" BARE_DIALOG="$build_dir/bench/bare_dialog" "$source_dir/bench/compare" 2>&1) || {
  echo "$output"
  echo "bench/compare ended with $?" >&2
  exit 1
}
echo "$output"
missing=0
for row in "Fresh card, 2 x 1 MiB:" "ratio to curl + sync + drop cache + md5sum:" "Current card, one file of 4 MiB" \
  "Peak RSS downloading 4 MiB:" "the first run ended by SIGINT at 90 %:" "second run transferred" \
  "ratio to one run:" "Run with nothing to do" "last answer to exit" "Start to window shown" \
  "ratio to the bare dialog:"; do
  if ! grep -qF -- "$row" <<<"$output"; then
    echo "missing row: $row" >&2
    missing=1
  fi
done
exit "$missing"
