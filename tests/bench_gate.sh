#!/bin/sh
# Runs the benchmark script $1 with its figures going to $2, its standard
# output thrown away, and exits with its status; or with 99 if it wrote
# results.json all the same. The expected output is the switch build's
# own (BENCH_SWITCH), so that only the other build's can differ.
mkdir -p "$2"
"$BENCH_SWITCH" > "$2/switch.out" || exit 98
BENCH_EXPECTED="$2/switch.out" "$1" > /dev/null
status=$?
if [ -e "$2/results.json" ]; then
    exit 99
fi
exit $status
