#!/bin/sh
# quorvel-cli against mbus-sim on a pseudo-terminal, in real time: the
# connection test and a reading of a T/M-Converter through the POSIX driver.
# Usage: run_realtime.sh MBUS_SIM QUORVEL_CLI
set -u
sim=$1
cli=$2
dir=$(mktemp -d)
cat > "$dir/one.bus" <<'BUS'
device temperature-converter id=26120005 address=3 baud=9600 sensor=3 resistance=1083.1
BUS
"$sim" --link "$dir/tty" --bus "$dir/one.bus" --ready-file "$dir/ready" --quiet > "$dir/sim.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$dir"' EXIT

tries=0
while [ ! -s "$dir/ready" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "mbus-sim did not come up:"; cat "$dir/sim.log"; exit 1
  fi
  sleep 0.1
done

fail() { echo "FAIL: $*"; exit 1; }

cd "$dir" || exit 1
out=$("$cli" hello --device "$dir/tty" --baud 9600 2> "$dir/err")
status=$?
[ "$status" -eq 0 ] || fail "hello exit code $status: $(cat "$dir/err")"
[ "$out" = "OK" ] || fail "hello printed '$out'"

out=$("$cli" read 26120005-QLM-63-0 --device "$dir/tty" --baud 9600 --csv 2> "$dir/err")
status=$?
[ "$status" -eq 0 ] || fail "read exit code $status: $(cat "$dir/err")"
echo "$out" | grep -q '^1,4,Typ,3,' || fail "read: no sensor-type record 3 in
$out"

out=$("$cli" read 26120005-QLM-63-0 --device "$dir/tty" --baud 9600 2> "$dir/err")
status=$?
[ "$status" -eq 0 ] || fail "read exit code $status: $(cat "$dir/err")"
printf '%s\n' "$out" | grep -q '^sensor type  *PT1000 (-30...+130°C)$' || fail "read: no sensor type row in
$out"
printf '%s\n' "$out" | grep -q '^primary address  *3$' || fail "read: no primary address row in
$out"

# A device that is not there: silence within the read window, exit code 1.
"$cli" read 26120009-QLM-63-0 --device "$dir/tty" --baud 9600 > /dev/null 2>&1
status=$?
[ "$status" -eq 1 ] || fail "read of an absent device: exit code $status"
echo "hello and read over the pty passed"
