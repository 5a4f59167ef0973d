#!/usr/bin/env bash
# Builds the Windows program for the Wine tests, in BUILD_DIR, against the
# library cache; without the cache it fails and says how to make it.
# Usage: build_windows_program.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2

if ! "$source_dir/scripts/setup-windows" --print >/dev/null; then
  echo "The Windows library cache is missing: scripts/setup-windows builds it." >&2
  exit 1
fi
QTR5800_WINDOWS_BUILD="$build_dir" "$source_dir/scripts/build-windows" >/dev/null
