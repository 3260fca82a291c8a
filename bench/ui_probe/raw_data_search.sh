#!/usr/bin/env bash
# The main window's answers during a fast search with the raw-data window
# open, several runs in one session: Quorvel.exe under Wine searches the
# 250-device bus at 9600 Bd with "Schnelle Buszeiten (EN 13757-2)" on, to the
# search's end, while ui_probe.exe sends WM_NULL every 10 ms (see
# bench/README.md, item 2). Prints each run's RESULT lines and the load
# average before and after it.
#
#   bench/ui_probe/raw_data_search.sh [--runs N] [--readings K] [--native DIR] [BUILD_WIN...]
#
# Each BUILD_WIN holds app/Quorvel.exe and bench/ui_probe/ui_probe.exe
# (default build/windows); with several, each round runs them one after the
# other, so two builds are compared in the same minutes. DIR holds
# sim/mbus-sim (default build/native). It uses a display of its own, its own
# Wine prefix (build/probe-wine), leaves the logs in build/probe-results/ and
# stops everything it starts by process id.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
source scripts/lib/quorvel.sh

runs=3 readings=1 native=build/native
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --readings) readings=$2; shift 2 ;;
    --native) native=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || set -- build/windows
builds=()
for b in "$@"; do builds+=("$(realpath "$b")"); done
native=$(realpath "$native")
for f in "$native/sim/mbus-sim" "${builds[@]/%//app/Quorvel.exe}" "${builds[@]/%//bench/ui_probe/ui_probe.exe}"; do
  [ -f "$f" ] || q_die "missing $f (build the presets windows and native first)"
done

work=$root/build/probe-results/$(date -u +%Y%m%d-%H%M%S)
mkdir -p "$work"
echo "logs in $work"
trap q_cleanup EXIT
trap 'exit 130' INT TERM

bus=$work/bus250.bus
{
  types=(heat-meter water-meter temperature-converter pulse-converter)
  for i in $(seq 0 249); do
    printf 'device %s id=%08d address=%d baud=9600\n' "${types[$((i % 4))]}" "$i" "$i"
  done
} >"$bus"

display=$(q_free_display 200 260) || q_die "no free X display"
q_start_xvfb "$display"
q_wine_prefix "$root/build/probe-wine"
q_wine_desktop 1280x1000

run=0
for round in $(seq "$runs"); do
 for windows in "${builds[@]}"; do
  run=$((run + 1))
  q_start_sim "$native/sim/mbus-sim" "$work/tty$run" "$work/sim$run.log" --quiet --bus "$bus"
  sim_pid=$q_sim_pid
  q_wine_map_com 1 "$q_sim_device"
  mkdir -p "$work/run$run"
  q_write_ini "$work/run$run" 1 9600
  printf 'fasttiming=1\r\n' >>"$work/run$run/Quorvel.ini"
  (cd "$work/run$run" && exec wine "$windows/app/Quorvel.exe" >"$work/quorvel$run.log" 2>&1) &
  quorvel_pid=$!
  q_track_pid "$quorvel_pid"
  echo "run $run: $windows, load before $(cut -d' ' -f1-3 /proc/loadavg)"
  set +e
  (cd "$work/run$run" && exec timeout --kill-after=10 900 wine "$windows/bench/ui_probe/ui_probe.exe" \
    --search-seconds 0 --readings "$readings" --windows 1) >"$work/probe$run.raw" 2>&1
  set -e
  tr -d '\r' <"$work/probe$run.raw" | sed "s/^/run $run: /"
  echo "run $run: load after $(cut -d' ' -f1-3 /proc/loadavg)"
  for _ in $(seq 100); do kill -0 "$quorvel_pid" 2>/dev/null || break; sleep 0.1; done
  q_stop_pid "$quorvel_pid"
  q_stop_pid "$sim_pid"
 done
done
