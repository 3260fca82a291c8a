#!/usr/bin/env bash
# quorvel-cli decode and read with keys: decrypted with --key-file, "decryption
# failed" and exit 1 with a wrong key, exit 2 for a key file others may read,
# and the key in no output, the debug protocol and the raw lines included.
# usage: cli_keys.sh QUORVEL_CLI SOURCE_DIR
set -euo pipefail
cli=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

key=5165AE6B0E2A4C1D93F7B8C2D4E6A019
umask 077
printf '# the demo bus'"'"'s encrypted meter\n71543301-ABC-1-7;%s\n' "$key" >"$work/keys.txt"
printf '71543301-ABC-1-7;000102030405060708090A0B0C0D0E0F\n' >"$work/wrong.txt"
printf '12;%s\n' "${key,,}" >"$work/primary.txt"

# read by secondary address, all protocol and raw lines on standard error
set +e
"$cli" read 71543301-ABC-1-7 --sim "$src/sim/demo.bus" --key-file "$work/keys.txt" --protocol --raw \
  >"$work/out" 2>"$work/err"
rc=$?
set -e
[ "$rc" -eq 0 ] || fail "read with the key: exit $rc"
grep -q "Volume *12345" "$work/out" || fail "read with the key: no volume"
grep -q "decrypted with the key of slave 71543301-ABC-1-7" "$work/err" || fail "no protocol line naming the device"
if grep -qi "${key:0:12}" "$work/out" "$work/err"; then fail "the key shows in the output"; fi

# by primary address from a key file line by primary address
set +e
"$cli" read --primary 12 --sim "$src/sim/demo.bus" --key-file "$work/primary.txt" --json >"$work/out" 2>"$work/err"
rc=$?
set -e
[ "$rc" -eq 0 ] || fail "read --primary with the key: exit $rc"
grep -q '"value": "12345"' "$work/out" || fail "read --primary: no volume"

# a wrong key: decryption failed, the plain trailer only, exit 1
set +e
"$cli" read 71543301-ABC-1-7 --sim "$src/sim/demo.bus" --key-file "$work/wrong.txt" >"$work/out" 2>"$work/err"
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "read with a wrong key: exit $rc"
grep -q "result: telegram 1: decryption failed" "$work/out" || fail "no 'decryption failed'"
if grep -q "Volume" "$work/out"; then fail "records from a wrong key"; fi
grep -q "Error Flags" "$work/out" || fail "the plain trailer is not shown"

# a key file that others may read: exit 2, nothing read
chmod 644 "$work/keys.txt"
set +e
"$cli" read 71543301-ABC-1-7 --sim "$src/sim/demo.bus" --key-file "$work/keys.txt" >"$work/out" 2>"$work/err"
rc=$?
set -e
[ "$rc" -eq 2 ] || fail "key file open to others: exit $rc"
grep -q "may be read by others" "$work/err" || fail "no message about the key file's rights"

# decode of a frame from the openssl vectors, --key with its note
frame=$(grep '^mode7_long_mac_trailer|' "$src/tests/crypto/vectors.txt" | cut -d'|' -f4)
set +e
"$cli" decode --key 000102030405060708090A0B0C0D0E0F "$frame" >"$work/out" 2>"$work/err"
rc=$?
set -e
[ "$rc" -eq 0 ] || fail "decode with the key: exit $rc"
grep -q "security mode 7, decrypted" "$work/out" || fail "decode: not decrypted"
grep -q "process list" "$work/err" || fail "decode --key: no note about the process list"
set +e
"$cli" decode --key 0F0E0D0C0B0A09080706050403020100 "$frame" >"$work/out" 2>"$work/err"
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "decode with a wrong key: exit $rc"
grep -q "MAC does not match" "$work/out" || fail "decode: no MAC fault"
echo "ok"
