#!/bin/sh
# Runs the benchmark script $1, with the arguments after $2, its figures
# going to $2, its standard output thrown away, and exits with its status; or
# with 99 if it wrote any file of figures all the same. The expected output
# is the switch build's own (BENCH_SWITCH), so that only the other build's
# can differ.
script=$1
out=$2
shift 2
mkdir -p "$out"
"$BENCH_SWITCH" > "$out/switch.out" || exit 98
BENCH_EXPECTED="$out/switch.out" "$script" "$@" > /dev/null
status=$?
for figures in results.json results.csv times.txt compare.json compare.csv; do
    if [ -e "$out/$figures" ]; then
        exit 99
    fi
done
exit $status
