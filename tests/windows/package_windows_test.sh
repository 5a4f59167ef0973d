#!/usr/bin/env bash
# Makes the owners' release zip with scripts/package-windows in BUILD_DIR,
# without a code-signing certificate, and checks what it holds: the program as
# built, how to put it on the card, the licence texts, and what relinking
# against another Qt needs.
# Usage: package_windows_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
zip_file="$(QTR5800_WINDOWS_BUILD="$build_dir" "$source_dir/scripts/package-windows" 2>"$work/package.err")"
unzip -q "$zip_file" -d "$work"
release=("$work"/qtr5800-windows-*)
status=0
for entry in qtr5800.exe README.txt licenses/README.txt licenses/curl.txt licenses/libsodium.txt \
  licenses/qtbase/LICENSES/LGPL-3.0-only.txt licenses/qtbase-3rdparty/freetype/FTL.TXT \
  licenses/qtbase-3rdparty/zlib/LICENSE licenses/mingw-w64-common.copyright.txt \
  relink/link-command.txt relink/qt-source.txt relink/setup-windows relink/libqtr5800_app.a \
  relink/app/CMakeFiles/qtr5800.dir/main.cpp.obj; do
  if [ ! -s "$release/$entry" ]; then
    echo "the zip lacks $entry" >&2
    status=1
  fi
done
if ! cmp -s "$release/qtr5800.exe" "$build_dir/qtr5800.exe"; then
  echo "the zip's qtr5800.exe is not the one built" >&2
  status=1
fi
# Without a certificate the maker is told that the program is unsigned.
if ! grep -q "qtr5800.exe is unsigned" "$work/package.err"; then
  echo "package-windows does not say that qtr5800.exe is unsigned" >&2
  status=1
fi
if ! cmp -s "$build_dir/release/qtr5800.exe" "$build_dir/qtr5800.exe" || [ -e "$build_dir/release/qtr5800.exe.minisig" ]; then
  echo "the unsigned release beside the zip is not the program built, alone" >&2
  status=1
fi
if ! grep -q "^qt6-base " "$release/relink/qt-source.txt"; then
  echo "qt-source.txt names no qt6-base version" >&2
  status=1
fi
exit "$status"
