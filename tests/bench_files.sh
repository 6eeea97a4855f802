#!/usr/bin/env bash
# usage: bench_files.sh SOURCE_DIR BUILD_DIR OUT
# Runs the benchmark for two rounds on the stub builds of BUILD_DIR's tests,
# with its tools (our two
# builds of a small program, the plain interpreter and the text as C on its
# text, and a stub target under `env`), its files going to OUT, and checks
# the shape of what it prints and writes: every round's time of every
# program in results.json, results.csv and times.txt, with a header row and
# no column for a part left out; null for what did not run; medians rounded
# in aligned rows; a progress line on standard error as each run starts.
set -euo pipefail
source_dir=$1
build_dir=$2
stubs=$build_dir/tests/stubs
out=$3
test_name=bench_files
json_file=$out/results.json
. "$source_dir/tests/bench_checks.sh"

begin_out
BENCH_RUNS=2 BENCH_OUT="$out" BENCH_PARTS=native,plain,c,targets BENCH_BUILD="$build_dir" \
    BENCH_SOURCE="$source_dir/examples/alphabet.b" BENCH_EXPECTED="$out/expected.txt" \
    BENCH_SWITCH="$stubs/alphabet/mandelbrot" BENCH_THREADED="$stubs/alphabet/mandelbrot" \
    BENCH_TARGETS=stub BENCH_TARGET_BUILDS="$stubs/targets" \
    "$source_dir/bench/run.sh" > "$out/table.txt" 2> "$out/progress.txt"

# Every round's times, a column a program that ran.
columns="round,switch,threaded,plain_interpreter,text_as_c,stub"
[ "$(head -1 "$out/results.csv")" = "$columns" ] || fail "results.csv: header $(head -1 "$out/results.csv")"
[ "$(head -1 "$out/times.txt")" = "${columns//,/ }" ] || fail "times.txt: header $(head -1 "$out/times.txt")"
[ "$(wc -l < "$out/results.csv")" -eq 3 ] || fail "results.csv: $(wc -l < "$out/results.csv") lines, not 3"
awk -F, 'NR > 1 && (NF != 6 || $1 != NR - 1) { exit 1 } NR > 1 { for (k = 2; k <= NF; ++k) if (!($k > 0)) exit 1 }' \
    "$out/results.csv" || fail "results.csv: a row is not its round and six times above 0"
tail -n +2 "$out/results.csv" | tr , ' ' | cmp -s - <(tail -n +2 "$out/times.txt") ||
    fail "times.txt holds other times than results.csv"

# The same times in results.json, with their median; null for what did not run.
for name in switch threaded plain_interpreter text_as_c targets.stub; do
    keys=${name/./;}
    expect_field LENGTH "$keys;rounds_s" 2
    column=$(awk -F, -v n="${name#targets.}" 'NR == 1 { for (k = 1; k <= NF; ++k) if ($k == n) c = k } END { print c }' \
        "$out/results.csv")
    for round in 0 1; do
        want=$(awk -F, -v r=$((round + 2)) -v c="$column" 'NR == r { print $c }' "$out/results.csv")
        expect_number "$keys;rounds_s;$round" "$want"
    done
    median=$(awk -F, -v c="$column" 'NR > 1 { s += $c } END { printf "%.4f", s / 2 }' "$out/results.csv")
    expect_number "$keys;median_s" "$median"
done
for keys in beef "beef_over_ours;switch" "beef_over_ours;threaded_range" "switch;host_instructions_per_instruction"; do
    expect_field TYPE "$keys" NULL
done
for keys in "targets;stub;over_native" "targets;stub;over_native_range;min" "plain_interpreter_over_ours;threaded" \
    "ours_over_compiled_c;switch_range;max"; do
    expect_field TYPE "$keys" NUMBER
done
expect_field GET "targets;stub;emulator" env

# The table: rounded medians with their spread, aligned; no row of a part
# left out.
for label in switch threaded "plain BF interpreter" "the text as C -O2" "stub under qemu"; do
    grep -Eq "^  $label {$((37 - ${#label}))} *[0-9]+\.[0-9]{3} s  [0-9]+\.[0-9]%$" "$out/table.txt" ||
        fail "the table has no aligned row of '$label', its median and spread"
done
grep -Eq "^  stub / native switch {17}[0-9]+\.[0-9]{2} \([0-9]+\.[0-9]{2}-[0-9]+\.[0-9]{2}\)" "$out/table.txt" ||
    fail "the table has no row of the stub's ratio to the native switch build with its range"
! grep -Eq "beef|callgrind" "$out/table.txt" || fail "the table shows a part left out: $(grep -E 'beef|callgrind' "$out/table.txt")"

# A warning for each program whose times spread over 5% of their median.
for entry in "2 switch" "3 threaded" "4 plain BF interpreter" "5 the text as C -O2" "6 stub under qemu"; do
    read -r column label <<< "$entry"
    spread=$(awk -F, -v c="$column" 'NR > 1 { t[NR - 1] = $c }
        END { lo = t[1] < t[2] ? t[1] : t[2]; hi = t[1] + t[2] - lo; printf "%.4f", (hi - lo) / ((hi + lo) / 2) }' \
        "$out/results.csv")
    if awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }'; then
        grep -q "^warning: $label varied [0-9.]*%" "$out/table.txt" || fail "no warning of $label's spread, $spread"
    else
        ! grep -q "^warning: $label varied" "$out/table.txt" || fail "a warning of $label's spread, $spread"
    fi
done

# A line on standard error as each run starts, with the last round's time.
for name in switch threaded plain_interpreter text_as_c stub; do
    grep -Fxq "bench: round 1 of 2: $name" "$out/progress.txt" || fail "no progress line for $name in round 1"
    grep -Eq "^bench: round 2 of 2: $name \(the last round took [0-9]+\.[0-9] s\)$" "$out/progress.txt" ||
        fail "no progress line for $name in round 2, with the last round's time"
done
[ "$failed" -eq 0 ] && echo "the benchmark's files and table have their shape"
