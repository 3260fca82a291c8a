#!/bin/sh
# The real programs on input that never ends (/dev/zero): standard input of
# decode, a capture, a bus file for --sim and for mbus-sim, and Quorvel.ini.
# Each stops at once with its error instead of reading on.
# Usage: bounded_input.sh MBUS_SIM QUORVEL_CLI
set -u
sim=$(realpath "$1")
cli=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

# expect NAME EXIT MESSAGE command...: the command ends within 20 s with the
# exit code, and its standard error holds the message.
expect() {
  name=$1 code=$2 message=$3
  shift 3
  timeout 20 "$@" > "$dir/out" 2> "$dir/err" < "${input:-/dev/null}"
  status=$?
  if [ "$status" -ne "$code" ]; then
    echo "FAIL $name: exit code $status (expected $code): $(cat "$dir/err")"
    failures=$((failures + 1))
  elif ! grep -qF -- "$message" "$dir/err" "$dir/out"; then
    echo "FAIL $name: no \"$message\" in: $(cat "$dir/err" "$dir/out")"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

input=/dev/zero expect "decode from standard input" 2 "quorvel-cli decode: more than 1 MB of hex input, no frame" \
  "$cli" decode
input=/dev/zero expect "decode --file -" 2 "more than 1 MB without a line end, no capture: decoding stops here" \
  "$cli" decode --file -
expect "decode --file /dev/zero" 2 "more than 1 MB without a line end, no capture: decoding stops here" \
  "$cli" decode --file /dev/zero
expect "scan --sim=/dev/zero" 2 "quorvel-cli scan: bus file /dev/zero: larger than 1 MB, not a bus file" \
  "$cli" scan --sim=/dev/zero
expect "mbus-sim --bus /dev/zero" 2 "mbus-sim: /dev/zero: larger than 1 MB, not a bus file" \
  "$sim" --link "$dir/tty" --bus /dev/zero
(
  cd "$dir" || exit 1
  ln -s /dev/zero Quorvel.ini
  expect "Quorvel.ini from /dev/zero" 2 \
    "quorvel-cli scan: Quorvel.ini is larger than 1 MB, not a settings file; give --baud and --port" \
    "$cli" scan --sim
  # With the rate given nothing is read from it.
  expect "Quorvel.ini not needed" 0 "" "$cli" scan --sim --baud 9600
  exit "$failures"
) || failures=$((failures + $?))

[ "$failures" -eq 0 ] || exit 1
