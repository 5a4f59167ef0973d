#!/usr/bin/env bash
# Builds the Debian package, checks what it holds and what lintian says of
# it, then runs the packaged program from an extracted copy on a card
# against the reference server, checks that dpkg would install it, and runs
# the program where the package installs it.
set -euo pipefail
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$1
work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

deb=$("$source_dir/scripts/package" "$build")
echo "package: $deb"
version=$(sed -n 's/^project(qtr5800 VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") == "qtr5800_${version}_${arch}.deb" ]] || fail "package named $(basename "$deb")"

# --- what the package holds ---------------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$work/contents"
expected=(
  /usr/bin/qtr5800
  /usr/share/applications/qtr5800.desktop
  /usr/share/icons/hicolor/256x256/apps/qtr5800.png
  /usr/share/doc/qtr5800/copyright
  /usr/share/doc/qtr5800/changelog.gz
  /usr/share/doc/qtr5800/privacy-policy.en.html
  /usr/share/doc/qtr5800/privacy-policy.ja.html
  /usr/share/man/man1/qtr5800.1.gz
)
for path in "${expected[@]}"; do
  grep -qx "$path" "$work/contents" || fail "the package lacks $path"
done
# Only the program's own files: nothing of the reference server, of the
# tests or outside /usr.
grep -vE '^/usr/(bin|share/(applications|icons|doc|man)(/|$))|^/usr/(share/)?$|^/$' "$work/contents" \
  | sed 's/^/unexpected: /' | tee "$work/unexpected" >&2 || true
[[ ! -s $work/unexpected ]] || fail "the package holds files it should not"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libcurl4 libsodium23; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

# --- lintian: no error --------------------------------------------------------------------------
if ! lintian --fail-on error --tag-display-limit 0 "$deb" > "$work/lintian" 2>&1; then
  fail "lintian reports errors"
fi
cat "$work/lintian"

# --- the packaged program on a card -------------------------------------------------------------
dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/qtr5800
# It tells its installation by the folder it was built for (a UTF-16 literal).
strings -e l "$program" | grep -qx /usr/bin || fail "the program does not know its installation folder"

export QTR5800_DATA=$work/data
admin() { "$source_dir/server/bin/qtr-admin" "$@" > /dev/null; }
admin device-add QTR000001 pkg-pass
mkdir -p "$work/catalogue/sys"
printf 'firmware 3\n' > "$work/catalogue/sys/firmware.bin"
printf 'readme\r\n' > "$work/catalogue/readme.txt"
admin publish "$work/catalogue"

port=$(php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo substr(strrchr(stream_socket_get_name($s, false), ":"), 1);')
"$source_dir/server/bin/qtr-serve" "$port" > "$work/serve.out" 2> "$work/serve.err" &
pid=$!
for _ in $(seq 100); do
  if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then break; fi
  sleep 0.1
done

card=$work/card
mkdir -p "$card/logs" "$work/elsewhere"
printf 'serial=QTR000001\r\npass=pkg-pass\r\n' > "$card/pass.ini"
printf 'engine start\n' > "$card/logs/run.log"
status=0
(cd "$work/elsewhere" && env -u DISPLAY -u QT_QPA_PLATFORM QTR5800_SERVER_URL="http://127.0.0.1:$port" \
  timeout 120 "$program" --cli --card "$card") > "$work/run.out" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "the packaged program ended with $status: $(cat "$work/run.out")"
cmp -s "$work/catalogue/sys/firmware.bin" "$card/sys/firmware.bin" || fail "sys/firmware.bin not on the card"
cmp -s "$work/catalogue/readme.txt" "$card/readme.txt" || fail "readme.txt not on the card"
[[ -s $card/ver.dat ]] || fail "no ver.dat on the card"
[[ ! -e $card/logs ]] || fail "the card's logs were not sent"
[[ -z $(ls -A "$work/elsewhere") ]] || fail "the program wrote into its working directory"
[[ $(find "$work/root" -newer "$deb" -type f | wc -l) -eq 0 ]] || fail "the program wrote into its installation"

# --- installing it ------------------------------------------------------------------------------
# Simulated, so that this machine is not changed: apt resolves the
# dependencies and conflicts as a real installation would.
apt-get install --simulate --no-install-recommends "$deb" > "$work/apt.out" 2>&1 \
  && grep -q '^Conf qtr5800 ' "$work/apt.out" || fail "apt would not install the package: $(cat "$work/apt.out")"

# --- the program where the package puts it ------------------------------------------------------
# The packaged program seen at /usr/bin/qtr5800 in a mount namespace of its
# own, so that it knows itself installed; the system's /usr/bin is untouched.
installed_run() {
  status=0
  (cd "$work/elsewhere" && env -u DISPLAY -u QT_QPA_PLATFORM QTR5800_SERVER_URL="http://127.0.0.1:$port" \
    timeout 120 unshare --mount --propagation private \
    bash -c 'mount --bind "$1" /usr/bin && shift && exec /usr/bin/qtr5800 --cli "$@"' installed \
    "$work/root/usr/bin" "$@") > "$work/installed.out" 2>&1 || status=$?
}
installed_run
[[ $status -eq 1 ]] || fail "an installed program without --card ended with $status: $(cat "$work/installed.out")"
grep -q -- "--card DIR" "$work/installed.out" || fail "an installed program did not ask for --card: $(cat "$work/installed.out")"

# A newer updater on the server: the installed program says so and ends
# with 9, and the card gets no updater and no software.
minisign -G -W -p "$work/release.pub" -s "$work/release.key" > /dev/null
export QTR5800_UPDATE_PUBKEY=$(sed -n 2p "$work/release.pub")
cp "$program" "$work/qtr5800-307.exe"
minisign -S -s "$work/release.key" -m "$work/qtr5800-307.exe" > /dev/null
admin client-update 307 "$work/qtr5800-307.exe" --platform linux-x86_64
second=$work/second-card
mkdir -p "$second"
printf 'serial=QTR000001\r\npass=pkg-pass\r\n' > "$second/pass.ini"
installed_run --card "$second"
[[ $status -eq 9 ]] || fail "an installed program offered a newer updater ended with $status: $(cat "$work/installed.out")"
grep -q "A newer version of this program is available." "$work/installed.out" \
  || fail "an installed program did not tell of the newer version: $(cat "$work/installed.out")"
# The lock that every run takes stays behind, empty.
[[ $(ls -A "$second" | grep -vx qtr5800.lock) == pass.ini ]] || fail "an installed program wrote to the card: $(ls -A "$second")"
[[ -z $(ls -A "$work/elsewhere") ]] || fail "an installed program wrote into its working directory"

if [[ $failures -ne 0 ]]; then
  echo "debian package: $failures failures" >&2
  exit 1
fi
echo "debian package: contents, lintian, a run on a card, installation and the installed program checked"
