#!/bin/sh
# quorvel-cli over a slow line in real time: mbus-sim as a TCP gateway
# (the demo bus at 9600 Bd) behind mbus-relay with a 100 ms round trip and
# jitter. A reading of the two-telegram heat meter with no allowance
# (--latency 0) and with the learned one keeps each telegram once; a
# search with no allowance still finds the four devices.
# Usage: relay_line.sh MBUS_SIM MBUS_RELAY QUORVEL_CLI
set -u
sim=$1
relay=$2
cli=$3
dir=$(mktemp -d)
pids=""
trap 'for p in $pids; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$dir"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

waitFor() {  # file pid what
  tries=0
  while [ ! -s "$1" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$2" 2>/dev/null; then fail "$3 did not come up"; fi
    sleep 0.1
  done
}

"$sim" --tcp 127.0.0.1:0 --baud 9600 --ready-file "$dir/sim.ready" --quiet > "$dir/sim.log" 2>&1 &
simPid=$!
pids="$simPid"
waitFor "$dir/sim.ready" "$simPid" mbus-sim
gateway=$(cat "$dir/sim.ready")

"$relay" --listen 127.0.0.1:0 --to "$gateway" --round-trip 100 --jitter 10 --ready-file "$dir/relay.ready" \
  > "$dir/relay.log" 2>&1 &
relayPid=$!
pids="$relayPid $pids"
waitFor "$dir/relay.ready" "$relayPid" mbus-relay
line="127.0.0.1:$(cat "$dir/relay.ready")"

# With no allowance the reading may fail (exit 1, incomplete); when it says
# it succeeded, every telegram is there once. With the learned allowance it
# succeeds.
for latency in "--latency 0" ""; do
  # shellcheck disable=SC2086
  out=$("$cli" read 71543210-HMX-20-4 --tcp "$line" --baud 9600 $latency --csv 2> "$dir/err")
  status=$?
  if [ -n "$latency" ] && [ "$status" -eq 1 ]; then continue; fi
  [ "$status" -eq 0 ] || fail "read $latency: exit code $status: $(cat "$dir/err")"
  rows=$(printf '%s\n' "$out" | grep -c '^[12],')
  firsts=$(printf '%s\n' "$out" | grep -c '^1,1,')
  [ "$firsts" -eq 1 ] || fail "read $latency: telegram 1 taken $firsts times
$out"
  [ "$rows" -ge 20 ] || fail "read $latency: only $rows records
$out"
done

out=$("$cli" scan --tcp "$line" --baud 9600 --latency 0 --csv 2> "$dir/err")
status=$?
[ "$status" -eq 0 ] || fail "scan: exit code $status: $(cat "$dir/err")"
found=$(printf '%s\n' "$out" | grep -c -- '-[0-9]*,[0-9]*,')
[ "$found" -eq 4 ] || fail "scan found $found of 4 devices:
$out
$(cat "$dir/err")"
echo "relay line: reading and search correct at 100 ms round trip"
