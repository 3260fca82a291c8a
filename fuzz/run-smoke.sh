#!/usr/bin/env bash
# Runs every fuzz target briefly over its committed seed corpus and the
# decoder's frame corpus (tests/decode/corpus/*.hex, turned into binary seeds).
# Usage: fuzz/run-smoke.sh <fuzz build folder> [seconds per target, default 10]
# Builds nothing: configure and build the fuzz preset first
# (cmake --preset fuzz -B <folder> && cmake --build <folder>).
# New inputs go to a scratch folder, so the committed corpus stays as it is.
set -euo pipefail

build=${1:?usage: run-smoke.sh <fuzz build folder> [seconds]}
seconds=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The decoder's frame corpus as binary seeds, shared by every target.
frames="$scratch/frames"
mkdir -p "$frames"
for hex in "$here"/../tests/decode/corpus/*.hex; do
  printf '%b' "$(tr -d ' \n' <"$hex" | sed 's/\(..\)/\\x\1/g')" >"$frames/$(basename "$hex" .hex)"
done

status=0
for corpus in "$here"/corpus/*/; do
  target=$(basename "$corpus")
  binary=$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)
  if [ -z "$binary" ]; then
    echo "run-smoke: $target not built in $build" >&2
    status=1
    continue
  fi
  mkdir -p "$scratch/$target"
  echo "run-smoke: $target for ${seconds}s"
  if ! "$binary" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$scratch/$target-" \
      "$scratch/$target" "$corpus" "$frames" >"$scratch/$target.log" 2>&1; then
    tail -n 40 "$scratch/$target.log" >&2
    for crash in "$scratch/$target"-crash-* "$scratch/$target"-leak-* "$scratch/$target"-timeout-*; do
      [ -e "$crash" ] && { echo "run-smoke: finding kept as $build/$(basename "$crash")" >&2; cp "$crash" "$build/"; }
    done
    status=1
  else
    grep -E 'stat::number_of_executed_units' "$scratch/$target.log" || true
  fi
done
exit $status
