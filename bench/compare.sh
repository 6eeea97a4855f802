#!/usr/bin/env bash
# usage: bench/compare.sh A B
# Two builds of mandelbrot side by side, run by `make compare A=DIR B=DIR`:
# the program of each build directory, a cross build's under its emulator,
# run in turn A B A B, a round each pair, every output checked once the
# clock has stopped. Prints each side's provenance, each round's times, and
# the median of the rounds' ratios B / A with their range, warning when the
# range is wider than the difference it measures; writes them to
# OUT/compare.json and, a row a round, OUT/compare.csv, and where gnuplot is
# installed a chart of the two sides to OUT/compare.svg.
#
# Settings, from the environment:
#   BENCH_RUNS      rounds (default 5)
#   BENCH_OUT       where the figures go (default build/compare)
#   EMULATOR_A, EMULATOR_B  the command, with its arguments, that runs that
#                   side's program in place of the build's own emulator (its
#                   emulator.txt), or before a native program
#   BENCH_EXPECTED  a file with the output both must print (default: the one
#                   whose SHA-256 src/sizes.txt gives for the builds' size)
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: bench/compare.sh A B (two build directories)" >&2; exit 2; }
side_a=$1
side_b=$2
cd "$(dirname "$0")/.."
. bench/lib.sh
tool=compare

runs=${BENCH_RUNS:-5}
out=${BENCH_OUT:-build/compare}

# A side's program, emulator (empty for none) and size.
program_of() { echo "$1/mandelbrot"; }
emulator_of() {
    if [ -n "$2" ]; then
        echo "$2"
    elif [ -e "$1/emulator.txt" ]; then
        cat "$1/emulator.txt"
    fi
}
size_of() {
    local size
    size=$(sed -n 's/^MANDELBROT_SIZE:[A-Z]*=//p' "$1/CMakeCache.txt" 2> /dev/null) || true
    echo "${size:-default}"
}
for dir in "$side_a" "$side_b"; do
    [ -x "$(program_of "$dir")" ] || {
        echo "compare: no program $(program_of "$dir"): build it first (make build-PRESET, or" \
            "cmake --build DIR --target mandelbrot)" >&2
        exit 2
    }
done
size=$(size_of "$side_a")
[ "$(size_of "$side_b")" = "$size" ] || {
    echo "compare: A ($side_a) runs the $size size, B ($side_b) the $(size_of "$side_b"): they must do the same work" >&2
    exit 2
}
emulator_a=$(emulator_of "$side_a" "${EMULATOR_A:-}")
emulator_b=$(emulator_of "$side_b" "${EMULATOR_B:-}")

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out/compare.json" "$out/compare.csv" "$out/compare.svg"
if [ -n "${BENCH_EXPECTED:-}" ]; then
    want=$(digest "$BENCH_EXPECTED")
else
    want=$(awk -v s="$size" '$1 == s { print $4 }' src/sizes.txt)
fi

echo
machine_lines
echo "size: $size; every output checked: SHA-256 $want"
echo "A: $side_a: $(build_line "$(program_of "$side_a")" "$emulator_a")"
echo "B: $side_b: $(build_line "$(program_of "$side_b")" "$emulator_b")"
echo

# A, then B, each round: a line of the round, both times and B / A.
partial=$out/compare.partial
begin_rounds
for round in $(seq "$runs"); do
    round_start=$(now)
    # shellcheck disable=SC2086 # the emulator is a command and its arguments
    a=$(seconds "A ($side_a)" "$round" "$want" $emulator_a "$(program_of "$side_a")")
    # shellcheck disable=SC2086
    b=$(seconds "B ($side_b)" "$round" "$want" $emulator_b "$(program_of "$side_b")")
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", b / a }')
    echo "$round $a $b $ratio" >> "$partial"
    echo "round $round of $runs: A $(fixed 3 "$a") s, B $(fixed 3 "$b") s, B / A $(fixed 3 "$ratio")"
    end_round "$round_start"
done
column_figures() { awk -v k="$1" '{ print $k }' "$partial" | figures; }
read -r median_a least_a greatest_a spread_a <<< "$(column_figures 2)"
read -r median_b least_b greatest_b spread_b <<< "$(column_figures 3)"
read -r median least greatest _ <<< "$(column_figures 4)"
# The ratios are noisy when their range is wider than the difference from 1
# that their median measures.
noise=$(awk -v m="$median" -v lo="$least" -v hi="$greatest" \
    'BEGIN { d = m - 1; if (d < 0) d = -d; print (hi - lo > d) ? "true" : "false" }')

# A side's median, range and spread, and a warning if that is over 5%.
side_line() {
    echo "$1: median $(fixed 3 "$2") s ($(fixed 3 "$3")-$(fixed 3 "$4"), spread $(percent "$5"))"
    ! noisy "$5" || echo "warning: $1 varied $(percent "$5"), over 5%: its times are noisy"
}
range="$(fixed 3 "$least")-$(fixed 3 "$greatest")"
echo
side_line A "$median_a" "$least_a" "$greatest_a" "$spread_a"
side_line B "$median_b" "$least_b" "$greatest_b" "$spread_b"
echo "B / A: $(fixed 3 "$median"), the median of $runs rounds' ratios (range $range)"
! "$noise" || echo "warning: the ratios' range, $range, is wider than the difference it measures," \
    "$(awk -v m="$median" 'BEGIN { printf "%+.3f", m - 1 }'): run more rounds (BENCH_RUNS), or on a quieter machine"

side_json() {
    local column=$2 median least greatest spread
    read -r median least greatest spread <<< "$(column_figures "$column")"
    printf '{"dir": %s, %s,\n    "rounds_s": %s, "median_s": %s, "min_s": %s, "max_s": %s, "relative_spread": %s}' \
        "$(json "$1")" "$(build_json "$(program_of "$1")" "$3")" "$(awk -v k="$column" '{ print $k }' "$partial" |
        json_array)" "$median" "$least" "$greatest" "$spread"
}
cat > "$out/compare.json" << JSON
{
  "provenance": {
$(machine_json),
    "size": $(json "$size"), "output_sha256": $(json "$want")
  },
  "runs": $runs,
  "a": $(side_json "$side_a" 2 "$emulator_a"),
  "b": $(side_json "$side_b" 3 "$emulator_b"),
  "b_over_a": {"rounds": $(awk '{ print $4 }' "$partial" | json_array), "median": $median, "min": $least,
    "max": $greatest, "noisy": $noise}
}
JSON
{ echo "round,a_s,b_s,b_over_a"; tr ' ' , < "$partial"; } > "$out/compare.csv"
rm -f "$partial"
echo "written to $out/compare.json and $out/compare.csv"
printf 'A: %s\t%s\t%s\t%s\nB: %s\t%s\t%s\t%s\n' "$side_a" "$median_a" "$least_a" "$greatest_a" \
    "$side_b" "$median_b" "$least_b" "$greatest_b" > "$out/compare.dat"
chart "$out/compare.dat" "$out/compare.svg" "mandelbrot, B / A = $(fixed 3 "$median") over $runs rounds"
