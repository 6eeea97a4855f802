#!/usr/bin/env bash
# usage: bench_compare.sh SOURCE_DIR STUBS OUT
# Runs bench/compare.sh for three rounds on two stub builds of STUBS, a
# native one under EMULATOR_A=env and a stub target under its own emulator
# (env), its files going to OUT, and checks what it prints and writes
# against the times it recorded: each side's provenance, each round's
# times, the median of the rounds' ratios B / A with their range, the
# warning exactly when the range is wider than the difference it measures,
# compare.csv and compare.json.
set -euo pipefail
source_dir=$1
stubs=$2
out=$3
test_name=bench_compare
json_file=$out/compare.json
. "$source_dir/tests/bench_checks.sh"

begin_out
BENCH_RUNS=3 BENCH_OUT="$out" BENCH_EXPECTED="$out/expected.txt" EMULATOR_A=env \
    "$source_dir/bench/compare.sh" "$stubs/alphabet" "$stubs/targets/stub" > "$out/printed.txt" 2> "$out/progress.txt"

# compare.csv: a row a round, B / A each round's ratio.
[ "$(head -1 "$out/compare.csv")" = "round,a_s,b_s,b_over_a" ] || fail "compare.csv: header $(head -1 "$out/compare.csv")"
[ "$(wc -l < "$out/compare.csv")" -eq 4 ] || fail "compare.csv: $(wc -l < "$out/compare.csv") lines, not 4"
awk -F, 'NR > 1 && (NF != 4 || $1 != NR - 1 || !($2 > 0) || !($3 > 0) || ($4 - $3 / $2) ^ 2 > 1e-6) { exit 1 }' \
    "$out/compare.csv" || fail "compare.csv: a row is not its round, two times and their ratio"

# What it prints, held to those times: each round, the median of the ratios
# and their range, and the warning when the range is wider than the
# difference from 1.
tail -n +2 "$out/compare.csv" | while IFS=, read -r round a b ratio; do
    line=$(awk -v r="$round" -v a="$a" -v b="$b" -v q="$ratio" 'BEGIN { printf "round %d of 3: A %.3f s, B %.3f s, B / A %.3f", r, a, b, q }')
    grep -Fxq "$line" "$out/printed.txt" || echo "no line '$line'"
done | { ! grep . >&2 || fail "the rounds are not printed as compare.csv holds them"; }
read -r median least greatest noisy <<< "$(tail -n +2 "$out/compare.csv" | cut -d, -f4 | sort -g |
    awk '{ v[NR] = $1 } END { d = v[2] - 1; printf "%.3f %.3f %.3f %s", v[2], v[1], v[3], (v[3] - v[1] > (d < 0 ? -d : d)) }')"
grep -Fxq "B / A: $median, the median of 3 rounds' ratios (range $least-$greatest)" "$out/printed.txt" ||
    fail "no line of B / A $median ($least-$greatest)"
if [ "$noisy" = 1 ]; then
    grep -q "^warning: the ratios' range, $least-$greatest, is wider than the difference it measures" \
        "$out/printed.txt" || fail "no warning of a range wider than the difference"
    expect_field GET "b_over_a;noisy" ON
else
    ! grep -q "^warning: the ratios' range" "$out/printed.txt" || fail "a warning for a range narrower than the difference"
    expect_field GET "b_over_a;noisy" OFF
fi

# Each side's provenance: its compiler and flags, and the emulator each runs
# under, A's from EMULATOR_A, B's from its build.
grep -Eq "^A: [^ ]*/alphabet: [^;]+; [^;]*-O[0-9s][^;]*; C library [^;]+; under env \(/[^ ]*/env, env \(GNU coreutils\) " \
    "$out/printed.txt" || fail "no line of A's compiler, flags, C library and emulator"
grep -Eq "^B: [^ ]*/stub: [^;]+; [^;]+; C library [^;]+; under env \(" "$out/printed.txt" ||
    fail "no line of B's compiler, flags, C library and emulator"
grep -Eq "^commit [0-9a-f]{40}" "$out/printed.txt" || fail "no commit"

# compare.json: the same rounds and figures.
for side in a b; do
    expect_field LENGTH "$side;rounds_s" 3
    expect_field GET "$side;emulator" env
    expect_field TYPE "$side;compiler" STRING
done
for round in 0 1 2; do
    expect_number "b_over_a;rounds;$round" "$(awk -F, -v r=$((round + 2)) 'NR == r { print $4 }' "$out/compare.csv")"
done
grep -Fxq "compare: round 3 of 3: B ($stubs/targets/stub) (the last round took $(sed -n 's/.*(the last round took \(.*\) s)$/\1/p' \
    "$out/progress.txt" | tail -1) s)" "$out/progress.txt" || fail "no progress line for B in round 3"
[ "$failed" -eq 0 ] && echo "make compare prints and writes what its rounds measured"
