#!/bin/sh
# quorvel-cli scan --poll-config against mbus-sim on a pseudo-terminal, in
# real time: the configuration it writes passes `poll --check`, and the
# poller started on it reads every meter the scan found. A second scan does
# not overwrite the file.
# Usage: scan_poll_config.sh MBUS_SIM QUORVEL_CLI
set -u
sim=$1
cli=$2
dir=$(mktemp -d)
poll_pid=
"$sim" --link "$dir/tty" --ready-file "$dir/ready" --quiet > "$dir/sim.log" 2>&1 &
sim_pid=$!
cleanup() {
  [ -n "$poll_pid" ] && kill "$poll_pid" 2>/dev/null && wait "$poll_pid" 2>/dev/null
  kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; rm -rf "$dir"
}
trap cleanup EXIT

tries=0
while [ ! -s "$dir/ready" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "mbus-sim did not come up:"; cat "$dir/sim.log"; exit 1
  fi
  sleep 0.1
done

fail() { echo "FAIL: $*"; exit 1; }
cd "$dir" || exit 1

"$cli" scan --device "$dir/tty" --baud 9600 --poll-config "$dir/poll.toml" > "$dir/scan.out" 2> "$dir/scan.err"
status=$?
[ "$status" -eq 0 ] || fail "scan exit code $status: $(cat "$dir/scan.err")"
found=$(grep -c '^found ' "$dir/scan.out")
[ "$found" -ge 1 ] || fail "scan found no device: $(cat "$dir/scan.out")"
meters=$(grep -c '^\[\[meter\]\]$' "$dir/poll.toml")
[ "$meters" -eq "$found" ] || fail "$found devices found, $meters meters written:
$(cat "$dir/poll.toml")"
grep -q "written to $dir/poll.toml" "$dir/scan.err" || fail "scan did not say where the configuration went"

"$cli" poll "$dir/poll.toml" --check > "$dir/check.out" 2>&1 || fail "poll --check refuses the configuration:
$(cat "$dir/check.out")
$(cat "$dir/poll.toml")"

# Every meter is due at the start: the poller reads each one once.
"$cli" poll "$dir/poll.toml" > "$dir/readings.jsonl" 2> "$dir/poll.err" &
poll_pid=$!
tries=0
while [ "$(grep -c '"complete": *true' "$dir/readings.jsonl")" -lt "$found" ]; do
  tries=$((tries + 1))
  [ "$tries" -le 600 ] || fail "the poller did not read all $found meters in 60 s:
$(cat "$dir/readings.jsonl") $(cat "$dir/poll.err")"
  sleep 0.1
done
kill -TERM "$poll_pid"
wait "$poll_pid"
status=$?
poll_pid=
[ "$status" -eq 0 ] || fail "poll ended with $status after SIGTERM: $(cat "$dir/poll.err")"
for secondary in $(sed -n 's/^secondary = "\(.*\)"$/\1/p' "$dir/poll.toml"); do
  grep -q "\"secondaryAddress\": *\"$secondary\"" "$dir/readings.jsonl" || fail "no reading of $secondary"
done

# The file exists now: a second scan refuses before it searches.
cp "$dir/poll.toml" "$dir/before.toml"
"$cli" scan --device "$dir/tty" --baud 9600 --poll-config "$dir/poll.toml" > /dev/null 2> "$dir/again.err"
status=$?
[ "$status" -eq 2 ] || fail "a scan onto an existing configuration: exit code $status"
grep -q "exists; it is not overwritten" "$dir/again.err" || fail "no word on the existing file: $(cat "$dir/again.err")"
cmp -s "$dir/poll.toml" "$dir/before.toml" || fail "the existing configuration was changed"
echo "scan --poll-config: $found meters, poll --check passed, each meter read"
