#!/usr/bin/env bash
# The maker's Authenticode signature, made by scripts/package-windows with a
# code-signing certificate under a test CA: from a PKCS#12 file with a time
# stamp from a test time-stamp authority on loopback, and from a key on a
# PKCS#11 token (SoftHSM). osslsigncode verify accepts each against that CA
# and refuses it without; the minisign signature covers the signed file; the
# signed program runs under Wine and is the built one plus its signature; a
# file changed after signing fails both checks.
# Usage: signed_program_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2

work=$(mktemp -d)
tsa=
export WINEPREFIX=$work/prefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  if [ -n "$tsa" ]; then kill "$tsa" 2>/dev/null || true; fi
  if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
status=0
failed() {
  echo "$*" >&2
  status=1
}

# The test CA, the maker's code-signing certificate and the time-stamp authority's.
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=QTR5800 test code-signing CA' \
  -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign' \
  -keyout ca.key -out ca.pem 2>/dev/null
issue() { # name, subject, extended key usage
  openssl req -newkey rsa:2048 -nodes -subj "$2" -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf 'basicConstraints = critical, CA:FALSE\nkeyUsage = critical, digitalSignature\nextendedKeyUsage = critical, %s\n' \
    "$3" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile "$1.ext" \
    -out "$1.pem" 2>/dev/null
}
issue maker '/O=QTR5800 test maker/CN=QTR5800 test maker' codeSigning
issue tsa '/CN=QTR5800 test time-stamp authority' timeStamping
cat maker.pem ca.pem >chain.pem
printf 'p12-password\n' >p12-password.txt
openssl pkcs12 -export -inkey maker.key -in maker.pem -certfile ca.pem -passout file:p12-password.txt -out maker.p12
minisign -G -W -p release.pub -s release.key >/dev/null

# The maker's key on a token: SoftHSM with a store in this folder.
export SOFTHSM2_CONF=$work/softhsm2.conf
mkdir tokens
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$work" >"$SOFTHSM2_CONF"
softhsm2-util --init-token --free --label qtr5800-maker --pin 2468 --so-pin 1357 >/dev/null
openssl pkcs8 -topk8 -nocrypt -in maker.key -out maker.p8
softhsm2-util --import maker.p8 --token qtr5800-maker --label code-signing --id 01 --pin 2468 >/dev/null
printf '2468\n' >pin.txt
token_module=/usr/lib/softhsm/libsofthsm2.so

# An RFC 3161 time-stamp authority: openssl ts answers each query.
cat >tsa.cnf <<CONFIG
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = $work/tsa.serial
signer_cert = $work/tsa.pem
certs = $work/ca.pem
signer_key = $work/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
CONFIG
mkdir tsa-root
cat >tsa-root/index.php <<'PHP'
<?php
$query = tempnam(sys_get_temp_dir(), 'tsq');
$reply = tempnam(sys_get_temp_dir(), 'tsr');
file_put_contents($query, file_get_contents('php://input'));
exec('openssl ts -reply -config ' . escapeshellarg(getenv('TSA_CONFIG')) . ' -queryfile ' . escapeshellarg($query)
     . ' -out ' . escapeshellarg($reply) . ' 2>/dev/null');
header('Content-Type: application/timestamp-reply');
readfile($reply);
unlink($query);
unlink($reply);
PHP
port=$(php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo parse_url("tcp://" . stream_socket_get_name($s, false), PHP_URL_PORT);')
TSA_CONFIG=$work/tsa.cnf php -S "127.0.0.1:$port" -t tsa-root >tsa.log 2>&1 &
tsa=$!
for _ in $(seq 50); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.1
done

package() { # name, then the signing options
  local name=$1
  shift
  if ! QTR5800_WINDOWS_BUILD="$build_dir" "$source_dir/scripts/package-windows" "$@" >"$name.zip-path" 2>"$name.err"; then
    cat "$name.err" >&2
    failed "$name: package-windows failed"
    return 0
  fi
  grep -q 'is signed with Authenticode' "$name.err" || failed "$name: package-windows does not say that it signed"
  cp "$build_dir/release/qtr5800.exe" "$name.exe"
  if [ -f "$build_dir/release/qtr5800.exe.minisig" ]; then
    cp "$build_dir/release/qtr5800.exe.minisig" "$name.exe.minisig"
  fi
  unzip -p "$(cat "$name.zip-path")" 'qtr5800-windows-*/qtr5800.exe' | cmp -s - "$name.exe" \
    || failed "$name: the zip's program is not the one signed"
}
verify() { # program, then extra options of osslsigncode verify
  local program=$1
  shift
  osslsigncode verify -CAfile ca.pem "$@" -in "$program" >"$program.verify" 2>&1
}

package pkcs12 --pkcs12 maker.p12 --password-file p12-password.txt \
  --timestamp "http://127.0.0.1:$port/" --minisign-key release.key
package pkcs11 --pkcs11-module "$token_module" --pkcs11-key 'pkcs11:token=qtr5800-maker;object=code-signing;type=private' \
  --certificate chain.pem --password-file pin.txt

for signed in pkcs12 pkcs11; do
  [ -f "$signed.exe" ] || continue
  if ! verify "$signed.exe" -TSA-CAfile ca.pem || ! grep -q '^Signature verification: ok' "$signed.exe.verify"; then
    cat "$signed.exe.verify" >&2
    failed "$signed: osslsigncode verify refuses the signed program"
  fi
  grep -q 'Subject: /O=QTR5800 test maker/CN=QTR5800 test maker' "$signed.exe.verify" \
    || failed "$signed: the signature does not name the maker"
  # Only the test CA vouches for the maker.
  if osslsigncode verify -in "$signed.exe" >/dev/null 2>&1; then
    failed "$signed: the signature verifies without the test CA"
  fi
  "$source_dir/scripts/check-windows-release" "$signed.exe" "$build_dir/qtr5800.exe" >/dev/null \
    || failed "$signed: the signed program is not the built one plus its signature"
  # A byte of the program's code changed after signing.
  cp "$signed.exe" "$signed-changed.exe"
  printf '\xcc' | dd of="$signed-changed.exe" bs=1 seek=8192 conv=notrunc status=none
  if verify "$signed-changed.exe" -TSA-CAfile ca.pem; then
    failed "$signed: a program changed after signing passes osslsigncode verify"
  fi
  if "$source_dir/scripts/check-windows-release" "$signed-changed.exe" "$build_dir/qtr5800.exe" 2>/dev/null; then
    failed "$signed: a program changed after signing passes as built from this source"
  fi
done

if [ -f pkcs12.exe ]; then
  grep -q 'Timestamp Server Signature verification: ok' pkcs12.exe.verify \
    || failed "pkcs12: the signature carries no verified time stamp"
  # The minisign signature covers the file as signed, which the self-replacement checks.
  minisign -V -q -p release.pub -m pkcs12.exe || failed "pkcs12: the minisign signature does not cover the signed program"
fi
if [ -f pkcs11.exe ]; then
  grep -q 'Timestamp is not available' pkcs11.exe.verify \
    || failed "pkcs11: a signature made without a time-stamp server carries a time stamp"
  [ ! -e pkcs11.exe.minisig ] || failed "pkcs11: a release without a minisign key kept the last one's signature"
fi

# The signed program starts under Wine and answers as the built one does.
if [ -f pkcs12.exe ]; then
  mkdir wine-card
  cp pkcs12.exe wine-card/qtr5800.exe
  if ! timeout 120 wine wineboot --init >wineboot.log 2>&1; then
    cat wineboot.log >&2
    failed "Wine could not set up its prefix"
  else
    version=$(timeout 120 wine wine-card/qtr5800.exe --version 2>wine.err | tr -d '\r') || {
      cat wine.err >&2
      failed "the signed program does not run under Wine"
    }
    expected="qtr5800 $(sed -n 's/^project(qtr5800 VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")"
    [ "$version" = "$expected" ] || failed "the signed program under Wine says \"$version\", not \"$expected\""
  fi
fi
exit "$status"
