#!/usr/bin/env bash
# End-to-end run of the real Quorvel.exe under Wine against mbus-sim:
#   mbus-sim serves the bus on a new pty, COM1 of a private Wine prefix is
#   mapped to it, Quorvel.ini in a fresh working folder names COM1 and the
#   bus's rate, Quorvel.exe starts there and quorvel_driver.exe works it.
# Screenshots and logs go to the artefacts folder. Every process started
# here is stopped by its id at the end, also on failure or time-out.
#
# --port-loss search|reading: mbus-sim is ended while the search or a
# reading runs (see the driver).
# Uses $DISPLAY when it is set and reachable, else an Xvfb of its own.
# Exit code: the driver's (0 = every check held), 77 when mbus-sim is
# missing, 1 on any other failure.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../../scripts/lib/quorvel.sh
source "$root/scripts/lib/quorvel.sh"

quorvel="" driver="" sim="" notice="" work="" prefix="" artifacts=""
bus="" rate=9600 limit=600 tour=0 port_loss=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quorvel) quorvel=$2; shift 2 ;;
    --driver) driver=$2; shift 2 ;;
    --sim) sim=$2; shift 2 ;;
    --notice) notice=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --prefix) prefix=$2; shift 2 ;;
    --artifacts) artifacts=$2; shift 2 ;;
    --bus) bus=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --tour) tour=1; shift ;;
    --port-loss) port_loss=$2; shift 2 ;;
    *) q_die "unknown option $1" ;;
  esac
done
for name in quorvel driver work prefix artifacts; do
  [ -n "${!name}" ] || q_die "--$name is required"
  printf -v "$name" '%s' "$(realpath -m "${!name}")"
done
[ -z "$bus" ] || bus=$(realpath -m "$bus")
[ -f "$quorvel" ] || q_die "no $quorvel"
[ -f "$driver" ] || q_die "no $driver"
if [ ! -x "$sim" ]; then
  echo "mbus-sim not built ($sim): build the native preset first" >&2
  exit 77
fi

trap q_cleanup EXIT
trap 'exit 130' INT TERM

rm -rf "$work" "$artifacts"
mkdir -p "$work" "$artifacts"

# A display: the caller's, or an Xvfb of our own.
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  display=$(q_free_display 200 260) || q_die "no free X display number"
  q_start_xvfb "$display"
fi
q_log "display $DISPLAY"

q_wine_prefix "$prefix"
q_wine_desktop 1280x1000

sim_args=()
[ -n "$bus" ] && sim_args+=(--bus "$bus")
q_start_sim "$sim" "$work/ttyMBUS" "$artifacts/mbus-sim.log" "${sim_args[@]}"
q_log "mbus-sim serves the bus on $q_sim_device"
q_wine_map_com 1 "$q_sim_device"

# --port-loss: the driver writes end-the-bus into the artefacts folder when
# the bus is to go away; mbus-sim is then ended, as if the converter were
# pulled out.
if [ -n "$port_loss" ]; then
  (
    while [ ! -e "$artifacts/end-the-bus" ]; do sleep 0.05; done
    kill -TERM "$q_sim_pid" 2>/dev/null || true
  ) &
  q_track_pid $!
fi

q_write_ini "$work" 1 "$rate"
if [ -n "$notice" ] && [ -f "$notice" ]; then cp "$notice" "$work/"; fi

(cd "$work" && exec wine "$quorvel" >"$artifacts/quorvel.log" 2>&1) &
q_track_pid $!

driver_args=(--artifacts "$(winepath -w "$artifacts" 2>/dev/null)" --rate "$rate")
[ "$tour" -eq 1 ] && driver_args+=(--tour)
[ -n "$port_loss" ] && driver_args+=(--port-loss "$port_loss")
[ -n "$bus" ] && driver_args+=(--bus "$(winepath -w "$bus" 2>/dev/null)")
set +e
# The driver prints CP1252 (the program's texts); the log and the terminal
# get UTF-8.
(cd "$work" && exec timeout --kill-after=10 "$limit" wine "$driver" "${driver_args[@]}") 2>&1 |
  iconv -f CP1252 -t UTF-8 | tee "$artifacts/driver.log"
status=${PIPESTATUS[0]}
set -e
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "the driver did not finish within $limit s" >&2
fi

# The bus side of the baud-rate change: after the journey switched the
# T/M-Converter to 2400 Bd, its data were requested at 2400 Bd on the line.
q_stop_pid "$q_sim_pid"
if [ "$tour" -eq 0 ] && [ -z "$port_loss" ] && [ "$rate" != 2400 ] && [ "$status" -eq 0 ]; then
  if grep -Eq '^ *[0-9.]+ +RX +2400 Bd +10 [57]B FD ' "$artifacts/mbus-sim.log"; then
    echo "  ok   mbus-sim saw REQ_UD2 at 2400 Bd after the baud-rate change"
  else
    echo "  FAIL mbus-sim saw no REQ_UD2 at 2400 Bd after the baud-rate change"
    status=1
  fi
fi

# The screen as the driver left it, when something went wrong.
[ "$status" -eq 0 ] || q_screenshot "$artifacts/99-at-failure.png" || true
# The driver saves BMP pictures; keep PNG copies beside them.
for picture in "$artifacts"/*.bmp; do
  [ -e "$picture" ] || continue
  if convert "$picture" "${picture%.bmp}.png" 2>/dev/null; then rm -f "$picture"; fi
done
q_log "artefacts in $artifacts"
exit "$status"
