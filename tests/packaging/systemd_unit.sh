#!/bin/sh
# usage: systemd_unit.sh UNIT QUORVEL_CLI EXAMPLE_CONFIG
# systemd-analyze verify must accept the unit without a word (it names
# unknown keys, bad values and commands that are not there), and
# systemd-analyze security must rate it below 4 ("OK"). The unit's commands
# name the installed /usr/local/bin/quorvel-cli; the check runs on a copy
# that names the one just built.
set -eu
unit=$1
cli=$2
example=$3
# The example configuration beside the unit is one the poller takes.
if ! "$cli" poll "$example" --check; then
  echo "the example configuration $example does not pass poll --check"; exit 1
fi
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "systemd-analyze is not installed (package systemd): the unit is not checked"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s#/usr/local/bin/quorvel-cli#$cli#g" "$unit" > "$work/quorvel-poll.service"

if ! systemd-analyze verify "$work/quorvel-poll.service" > "$work/verify.txt" 2>&1; then
  echo "systemd-analyze verify refuses the unit:"; cat "$work/verify.txt"; exit 1
fi
if [ -s "$work/verify.txt" ]; then
  echo "systemd-analyze verify has remarks on the unit:"; cat "$work/verify.txt"; exit 1
fi

# --threshold is on the scale of 0 to 100: 39 is an exposure of 3.9.
if ! systemd-analyze security --offline=yes --threshold=39 "$work/quorvel-poll.service" > "$work/security.txt" 2>&1
then
  echo "systemd-analyze security rates the unit at 4 or above:"; cat "$work/security.txt"; exit 1
fi
grep "Overall exposure level" "$work/security.txt"
echo "unit verified"
