#!/bin/sh
# How `quorvel-cli assign --plan` grows with the plan: instructions
# (valgrind --tool=callgrind) and lines on standard error for a plan of LOW
# and of HIGH devices the simulated demo bus does not hold, on 251
# addresses, so every line is a conflict and nothing is sent. Linear work
# gives a ratio near HIGH / LOW; the number of lines stays the same.
#
#   bench/assign_plan/measure.sh BUILD_DIR [LOW HIGH]
set -eu
build=${1:?usage: measure.sh BUILD_DIR [LOW HIGH]}
low=${2:-2000}
high=${3:-20000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
plan() {
    i=0
    while [ "$i" -lt "$1" ]; do
        printf '%08d-ABC-1-7; %d\n' $((10000000 + i)) $((i % 251))
        i=$((i + 1))
    done >"$work/plan.$1.csv"
}
run() {
    plan "$1"
    valgrind --tool=callgrind --callgrind-out-file="$work/out.$1" \
        "$build/cli/quorvel-cli" assign --sim --plan "$work/plan.$1.csv" >/dev/null 2>"$work/err.$1" || true
    grep -v '^==' "$work/err.$1" | wc -l >"$work/lines.$1"
    grep -m1 '^summary:' "$work/out.$1" | awk '{print $2}'
}
a=$(run "$low")
b=$(run "$high")
echo "assign --plan: $low lines $a instructions, $(cat "$work/lines.$low") message lines;" \
    "$high lines $b instructions, $(cat "$work/lines.$high") message lines;" \
    "ratio $(awk "BEGIN { printf \"%.1f\", $b / $a }") for $(( high / low ))x the plan"
