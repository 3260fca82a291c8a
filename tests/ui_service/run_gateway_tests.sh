#!/usr/bin/env bash
# Serves the demo bus with mbus-sim over TCP on a free loopback port, then
# runs the gateway UI tests under Wine against it; mbus-sim is stopped by its
# process id. Exit code: the tests'; 77 when mbus-sim has not been built.
set -euo pipefail
sim=$1
runner=$2
tests=$3
if [ ! -x "$sim" ]; then
  echo "mbus-sim not built ($sim): build the native preset first" >&2
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-gateway.XXXXXX")
"$sim" --tcp 127.0.0.1:0 --ready-file "$work/ready" --quiet >"$work/mbus-sim.log" 2>&1 &
sim_pid=$!
cleanup() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/ready" ] && break; sleep 0.05; done
[ -s "$work/ready" ] || { echo "mbus-sim did not start" >&2; cat "$work/mbus-sim.log" >&2; exit 1; }
QUORVEL_TEST_GATEWAY=$(cat "$work/ready")
export QUORVEL_TEST_GATEWAY
"$runner" "$tests" --gtest_color=no
