#!/usr/bin/env bash
# Builds the Windows core and its tests with MinGW-w64 and runs them under
# Wine in a prefix of their own, with a loopback peer that serves the
# automatic configuration script. A Wine that cannot start fails the run.
# Usage: run_windows_core_tests.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2

cmake -S "$source_dir/tests/windows/core" -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" >/dev/null

work=$(mktemp -d)
peer=
export WINEPREFIX=$work/prefix
# No Mono or Gecko offers, no display, no proxy from the environment.
export WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY
cleanup() {
  if [ -n "$peer" ]; then kill "$peer" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The script answers with a proxy for the update server's root URL only.
mkdir "$work/pac"
cat >"$work/pac/proxy.pac" <<'PAC'
function FindProxyForURL(url, host) {
  return url == "http://updates.invalid/" ? "PROXY script.invalid:3128" : "DIRECT";
}
PAC
port=$(php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo parse_url("tcp://" . stream_socket_get_name($s, false), PHP_URL_PORT);')
php -S "127.0.0.1:$port" -t "$work/pac" >"$work/peer.log" 2>&1 &
peer=$!
for _ in $(seq 50); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.1
done

if ! timeout 120 wine wineboot --init >"$work/wineboot.log" 2>&1; then
  cat "$work/wineboot.log" >&2
  echo "Wine could not set up its prefix" >&2
  exit 1
fi

QTR5800_PAC_URL="http://127.0.0.1:$port/proxy.pac" timeout 240 wine "$build_dir/windows_core_test.exe"
