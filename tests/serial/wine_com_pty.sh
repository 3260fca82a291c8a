#!/usr/bin/env bash
# Runs the Win32 driver test that needs a real COM port: a pseudo-terminal
# whose far side echoes every byte (socat into cat) is mapped to COM9 in a
# private Wine prefix, then the test program opens, writes and reads it.
# usage: wine_com_pty.sh <test.exe> <wine-run> <work folder>
set -euo pipefail
program=$1
wine_run=$2
work=$3
port=9

command -v socat >/dev/null || { echo "socat missing: skipped"; exit 77; }
mkdir -p "$work"
export QUORVEL_WINEPREFIX="$work/prefix"
export WINEPREFIX="$QUORVEL_WINEPREFIX"

socat_pid=""
cleanup() {
  if [ -n "$socat_pid" ]; then kill "$socat_pid" 2>/dev/null || true; fi
  wineserver -k >/dev/null 2>&1 || true
}
trap cleanup EXIT

# Starts socat on a new pseudo-terminal that echoes every byte and maps
# COM$port to it; sets socat_pid.
map_echoing_pty() {
  rm -f "$work/tty"
  socat PTY,link="$work/tty",raw,echo=0 SYSTEM:cat &
  socat_pid=$!
  for _ in $(seq 100); do [ -e "$work/tty" ] && break; sleep 0.05; done
  device=$(readlink -f "$work/tty")
  [ -c "$device" ] || { echo "no pseudo-terminal from socat"; exit 1; }

  # The prefix exists after a first run of any program in it.
  "$wine_run" cmd /c exit >/dev/null 2>&1 || true
  cat > "$work/ports.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]
"COM$port"="$device"
REG
  wine regedit "$work/ports.reg" >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}

map_echoing_pty
QUORVEL_TEST_COM_PORT=$port "$wine_run" "$program" --gtest_color=no \
  --gtest_filter='SerialPortWin32.OpensWritesAndReadsAMappedPort'

# The far side hangs up while the port is open, as a pulled USB converter
# does: socat (which holds the pseudo-terminal) is ended once the program
# has written the signal file.
kill "$socat_pid" 2>/dev/null || true
wait "$socat_pid" 2>/dev/null || true
map_echoing_pty
signal="$work/hangup"
rm -f "$signal"
QUORVEL_TEST_COM_PORT=$port QUORVEL_TEST_HANGUP_FILE=$(winepath -w "$signal" 2>/dev/null) \
  "$wine_run" "$program" --gtest_color=no --gtest_filter='SerialPortWin32.APortWhoseFarSideHangsUpIsGone' &
test_pid=$!
for _ in $(seq 600); do
  [ -e "$signal" ] && break
  kill -0 "$test_pid" 2>/dev/null || break
  sleep 0.05
done
kill "$socat_pid" 2>/dev/null || true
wait "$socat_pid" 2>/dev/null || true
socat_pid=""
wait "$test_pid"
