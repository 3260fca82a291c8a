#!/bin/sh
# Instructions per frame of `quorvel-cli decode --file` (JSON, text, CSV) on
# a capture of real-meter telegrams, by valgrind --tool=callgrind: the run
# of LOW frames is subtracted from the run of HIGH frames, which leaves out
# the start-up, and the difference divided by HIGH - LOW.
#
#   bench/decoder_capture/measure.sh BUILD_DIR [LOW HIGH]
set -eu
build=${1:?usage: measure.sh BUILD_DIR [LOW HIGH]}
low=${2:-1000}
high=${3:-11000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/decoder_capture/capture_writer" "$low" "$work/low.txt"
"$build/bench/decoder_capture/capture_writer" "$high" "$work/high.txt"
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/out.$1.$2" \
        "$build/cli/quorvel-cli" decode $1 --file "$work/$2.txt" >/dev/null 2>"$work/log" || true
    grep -m1 '^summary:' "$work/out.$1.$2" | awk '{print $2}'
}
for form in --json --csv ""; do
    a=$(instructions "$form" low)
    b=$(instructions "$form" high)
    echo "decode ${form:-(text)} --file: $(( (b - a) / (high - low) )) instructions per frame"
done
