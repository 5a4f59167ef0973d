#!/usr/bin/env bash
# Two builds of one source give the same qtr5800.exe, byte for byte: the one
# that the Windows tests built in BUILD_DIR, and one built now from a copy of
# the source in another folder, its files dated now.
# Usage: reproducible_build_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files of the tree as they are now, tracked or new, without their dates.
copy="$work/another-checkout/of-the-source"
mkdir -p "$copy"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard \
  | while IFS= read -r -d '' file; do [ -f "$file" ] && printf '%s\0' "$file"; done \
  | tar --null -T - -cf -) | tar -xmf - -C "$copy"

# The date that build-windows took from the source's commit for the first build.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$source_dir" log -1 --format=%ct)"
  export SOURCE_DATE_EPOCH
fi
QTR5800_WINDOWS_BUILD="$work/elsewhere" "$copy/scripts/build-windows" >/dev/null

if ! cmp "$build_dir/qtr5800.exe" "$work/elsewhere/qtr5800.exe"; then
  echo "the two builds differ at $(cmp -l "$build_dir/qtr5800.exe" "$work/elsewhere/qtr5800.exe" | wc -l) bytes:" >&2
  cmp -l "$build_dir/qtr5800.exe" "$work/elsewhere/qtr5800.exe" | head -20 >&2
  exit 1
fi
echo "both builds: $(sha256sum <"$build_dir/qtr5800.exe" | cut -d' ' -f1)"
