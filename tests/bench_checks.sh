# shellcheck shell=bash disable=SC2154,SC2034 # the sourcing test sets test_name, source_dir, stubs, out and json_file, and reads failed
# The checks that tests/bench_files.sh and tests/bench_compare.sh share,
# sourced by both: each sets `test_name` (its messages' start), `source_dir`,
# `stubs` (the stub builds), `out` (where the run's files go) and `json_file`
# (the JSON file it reads), and ends with `failed` 0 when no check failed.
failed=0
# Empties out, and writes there what the stub build prints: the output
# every timed run must match.
begin_out() {
    rm -rf "$out"
    mkdir -p "$out"
    "$stubs/alphabet/mandelbrot" > "$out/expected.txt"
}
fail() { echo "$test_name: $*" >&2; failed=1; }
field() { cmake -DFILE="$json_file" -DWHAT="$1" -DKEYS="$2" -P "$source_dir/tests/json_field.cmake"; }
expect_field() {
    [ "$(field "$1" "$2")" = "$3" ] || fail "$(basename "$json_file"): $2: $1 is '$(field "$1" "$2")', not '$3'"
}
# CMake gives a number back as the nearest double it parsed.
expect_number() {
    awk -v a="$(field GET "$1")" -v b="$2" 'BEGIN { exit !((a - b) ^ 2 < 1e-12) }' ||
        fail "$(basename "$json_file"): $1 is '$(field GET "$1")', not '$2'"
}
