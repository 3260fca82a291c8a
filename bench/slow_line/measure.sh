#!/bin/sh
# Readings and a search over a slow line, timed from outside: mbus-sim as a
# TCP gateway (the demo bus at 9600 Bd and a three-telegram meter) behind
# mbus-relay at round trips of 0, 5, 30, 100 and 250 ms (jitter a tenth of
# it). For each: a reading of the one-telegram water meter and of the
# three-telegram meter with the
# learned allowance (no --latency), with the old default (--latency 150),
# and with the allowance set to the round trip itself (the floor: the least
# that holds every answer); a search with the learned allowance and with
# --latency 0. Prints one line per round trip with the times in ms and the
# ratios learned / floor.
# Usage: bench/slow_line/measure.sh [BUILD_DIR]   (default build/native)
set -u
build=${1:-build/native}
sim=$build/sim/mbus-sim
relay=$build/sim/mbus-relay
cli=$build/cli/quorvel-cli
dir=$(mktemp -d)
pids=""
trap 'for p in $pids; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$dir"' EXIT

ms() { date +%s%3N; }
timed() {  # command... -> prints ms
  start=$(ms)
  "$@" > /dev/null 2>&1
  echo $(( $(ms) - start ))
}

cat > "$dir/line.bus" <<'BUS'
default
device meter id=33333333 manufacturer=ABC version=1 medium=7 address=30 baud=9600
telegram 0C 13 11 11 11 11 04 6D 1E 09 54 3C
telegram 0C 13 22 22 22 22 04 6D 1E 09 54 3C
telegram 0C 13 33 33 33 33 04 6D 1E 09 54 3C
BUS
"$sim" --tcp 127.0.0.1:0 --baud 9600 --bus "$dir/line.bus" --ready-file "$dir/sim.ready" --quiet > /dev/null 2>&1 &
pids="$!"
while [ ! -s "$dir/sim.ready" ]; do sleep 0.1; done
gateway=$(cat "$dir/sim.ready")

echo "rtt  water:learned/150/floor  3-telegram:learned/150/floor  search:learned/latency0  ratios water heat search"
for rtt in 0 5 30 100 250; do
  rm -f "$dir/relay.ready"
  "$relay" --listen 127.0.0.1:0 --to "$gateway" --round-trip "$rtt" --jitter $((rtt / 10)) \
    --ready-file "$dir/relay.ready" > /dev/null 2>&1 &
  relayPid=$!
  while [ ! -s "$dir/relay.ready" ]; do sleep 0.1; done
  line="127.0.0.1:$(cat "$dir/relay.ready")"
  floor=$((rtt + rtt / 10 + 2))
  wl=$(timed "$cli" read 71543298-WMX-2-7 --tcp "$line" --baud 9600)
  wd=$(timed "$cli" read 71543298-WMX-2-7 --tcp "$line" --baud 9600 --latency 150)
  wf=$(timed "$cli" read 71543298-WMX-2-7 --tcp "$line" --baud 9600 --latency "$floor")
  hl=$(timed "$cli" read 33333333-ABC-1-7 --tcp "$line" --baud 9600)
  hd=$(timed "$cli" read 33333333-ABC-1-7 --tcp "$line" --baud 9600 --latency 150)
  hf=$(timed "$cli" read 33333333-ABC-1-7 --tcp "$line" --baud 9600 --latency "$floor")
  sl=$(timed "$cli" scan --tcp "$line" --baud 9600)
  s0=$(timed "$cli" scan --tcp "$line" --baud 9600 --latency 0)
  kill "$relayPid"; wait "$relayPid" 2>/dev/null
  printf '%4d  %5d/%5d/%5d  %5d/%5d/%5d  %6d/%6d  %s %s %s\n' "$rtt" "$wl" "$wd" "$wf" "$hl" "$hd" "$hf" "$sl" "$s0" \
    "$(awk "BEGIN{printf \"%.2f\", $wl/$wf}")" "$(awk "BEGIN{printf \"%.2f\", $hl/$hf}")" \
    "$(awk "BEGIN{printf \"%.2f\", $sl/$s0}")"
done
