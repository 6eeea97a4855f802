#!/usr/bin/env bash
# The benchmark: run by `make bench` after the builds it needs. Prints where
# its figures come from and a table, and writes them to OUT/results.json,
# every round's wall times to OUT/results.csv and OUT/times.txt (the same
# columns, comma- and space-separated), and, where gnuplot is installed, a
# chart of the targets' times to OUT/targets.svg.
#
# Every timed run writes its output to a file, and after the clock stops its
# SHA-256 must be the expected one: our builds' whole output, the picture
# alone for the other programs, which print no banner. On a mismatch the
# benchmark names the program, the round and both digests, writes no figures
# and fails. A line on standard error says what each timed run is as it
# starts, with the time the last round took.
#
# Settings, from the environment:
#   BENCH_RUNS      rounds, each running every program once in turn (default 3)
#   BENCH_OUT       where the figures go (default build/bench)
#   BENCH_SIZE      the workload's size, a row of src/sizes.txt: short,
#                   default or long (default: default). A size other than the
#                   default is built in build/PRESET-SIZE.
#   BENCH_BUILD     the native build whose tools it runs: the translator to C,
#                   the plain interpreter, the workload report, the generator
#                   and the timer of recode (default build/release, or
#                   build/release-SIZE)
#   BENCH_SWITCH    our switch build (default BENCH_BUILD/mandelbrot)
#   BENCH_THREADED  our threaded build (default build/threaded/mandelbrot, or
#                   build/threaded-SIZE/mandelbrot)
#   BENCH_SOURCE    the BF text the other programs run (default: the size's,
#                   src/mandelbrot.b or src/mandelbrot-SIZE.b)
#   BENCH_EXPECTED  a file with our builds' whole expected output (default:
#                   what BENCH_BUILD/tests/expected_output prints, the size
#                   lines and the model's picture)
#   BENCH_TARGETS   the cross presets run under their emulators (default:
#                   mips32r6 mips32r6-be aarch64 riscv64)
#   BENCH_TARGET_BUILDS  where each target's build is, as PRESET or
#                   PRESET-SIZE (default build)
#   BENCH_PARTS     what it runs, a list split by commas (default: all of
#                   native,plain,c,beef,callgrind,targets):
#                     native     our two builds' wall times, nanoseconds per
#                                instruction and peak memory
#                     plain      the plain BF interpreter's wall time
#                     c          the text as C's wall time
#                     beef       beef's wall time, where beef is installed
#                     callgrind  host instructions and dispatches per
#                                bytecode instruction
#                     targets    the cross presets of BENCH_TARGETS
#                   A part left out has no row in the table and no column in
#                   the times; its figures in results.json are null, and so
#                   is a ratio to it.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
tool=bench

runs=${BENCH_RUNS:-3}
out=${BENCH_OUT:-build/bench}
size=${BENCH_SIZE:-default}
sizes=$(awk '/^[a-z]/ { printf "%s%s", sep, $1; sep = " " }' src/sizes.txt)
[[ " $sizes " == *" $size "* ]] || { echo "bench: no size '$size' (the sizes: $sizes)" >&2; exit 2; }
suffix=${size/#default/}
suffix=${suffix:+-$suffix}
release=${BENCH_BUILD:-build/release$suffix}
switch=${BENCH_SWITCH:-$release/mandelbrot}
threaded=${BENCH_THREADED:-build/threaded$suffix/mandelbrot}
program=${BENCH_SOURCE:-src/mandelbrot$suffix.b}
read -r -a targets <<< "${BENCH_TARGETS-mips32r6 mips32r6-be aarch64 riscv64}"
target_builds=${BENCH_TARGET_BUILDS:-build}
all_parts=native,plain,c,beef,callgrind,targets
parts=${BENCH_PARTS-$all_parts}
for part in ${parts//,/ }; do
    [[ ",$all_parts," == *",$part,"* ]] || { echo "bench: no part '$part' (the parts: $all_parts)" >&2; exit 2; }
done
has() { [[ ",$parts," == *",$1,"* ]]; }
has targets || targets=()
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out/results.json" "$out/results.csv" "$out/times.txt" "$out/targets.svg"

executed() { "$1" "${@:2}" | awk '/^instructions executed:/ { print $3 }'; }
target_dir() { echo "$target_builds/$1$suffix"; }
emulator_of() { cat "$(target_dir "$1")/emulator.txt"; }

expected=$out/expected.out
if [ -n "${BENCH_EXPECTED:-}" ]; then
    cp "$BENCH_EXPECTED" "$expected"
else
    "$release/tests/expected_output" > "$expected"
fi
tail -n +4 "$expected" > "$out/expected-picture.out"
whole_digest=$(digest "$expected")
picture_digest=$(digest "$out/expected-picture.out")

if has c; then
    echo "building the text as C"
    "$release/bench/bf2c" "$program" > "$out/mandelbrot.c"
    cc -O2 -o "$out/mandelbrot_c" "$out/mandelbrot.c"
fi
have_beef=false
has beef && command -v beef > /dev/null && have_beef=true

# The programs of the parts that run, in the order of a round: each a name,
# the digest its output must have, and its command. Their times go to
# $partial, a line a run: the round, the program's name, the seconds.
programs=()
add_program() { programs+=("$1"$'\t'"$2"$'\t'"$3"); }
if has native; then
    add_program switch "$whole_digest" "$switch"
    add_program threaded "$whole_digest" "$threaded"
fi
has plain && add_program plain_interpreter "$picture_digest" "$release/bench/plain_bf $program"
has c && add_program text_as_c "$picture_digest" "$out/mandelbrot_c"
$have_beef && add_program beef "$picture_digest" "beef $program"
for t in "${targets[@]}"; do
    [ -e "$(target_dir "$t")/emulator.txt" ] || {
        echo "bench: no cross build of $t in $(target_dir "$t"): build it first (make build-$t)" >&2
        exit 2
    }
    add_program "$t" "$whole_digest" "$(emulator_of "$t") $(target_dir "$t")/mandelbrot"
done

# The same text side by side, pair by pair: each round runs every program
# once in turn, so that a change in the machine's load falls on all alike.
partial=$out/times.partial
begin_rounds
for round in $(seq "$runs"); do
    round_start=$(now)
    for entry in "${programs[@]}"; do
        IFS=$'\t' read -r name want command <<< "$entry"
        # shellcheck disable=SC2086 # a command and its arguments
        took=$(seconds "$name" "$round" "$want" $command)
        echo "$round $name $took" >> "$partial"
    done
    end_round "$round_start"
done
names=()
for entry in "${programs[@]}"; do names+=("${entry%%$'\t'*}"); done

ran() { [[ " ${names[*]} " == *" $1 "* ]]; }
times_of() { awk -v n="$1" '$2 == n { print $3 }' "$partial"; }
# A program's median, least, greatest and relative spread, and of the
# rounds' ratios of $1 to $2 the same.
figures_of() { times_of "$1" | figures; }
ratio_figures() {
    awk -v a="$1" -v b="$2" '$2 == a { t[$1] = $3 } $2 == b { u[$1] = $3 }
        END { for (r in t) printf "%.4f\n", t[r] / u[r] }' "$partial" | figures
}

instructions=$(executed "$release/workload" "$program")
peak() {
    local kb status=0
    kb=$(/usr/bin/time -f %M "$2" 2>&1 > "$out/output" | tail -1) || status=$?
    check "$1 (peak memory)" 1 "$whole_digest" "$status"
    echo "$kb"
}
peak_kb=null
peak_kb_threaded=null
if has native; then
    peak_kb=$(peak switch "$switch")
    peak_kb_threaded=$(peak threaded "$threaded")
fi

# Host instructions and dispatches per bytecode instruction, on a smaller
# picture made by the same generator: callgrind counts the run (execute)
# alone, its instructions and its indirect jumps, which are the dispatches.
# A preset's build, or with "plain" a build with no preset, as a packager
# makes it. Prints both figures.
host_per() {
    local preset=$1 dir=$out/small-$1
    if [ "$preset" = plain ]; then
        cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DPROGRAM_SOURCE="$out/small.b" -DBUILD_TESTING=OFF > /dev/null
    else
        cmake --preset "$preset" -B "$dir" -DPROGRAM_SOURCE="$out/small.b" -DBUILD_TESTING=OFF > /dev/null
    fi
    cmake --build "$dir" --target mandelbrot -j "$(nproc)" > /dev/null
    valgrind --tool=callgrind --branch-sim=yes --callgrind-out-file="$dir/callgrind.out" --toggle-collect='*execute*' \
        "$dir/mandelbrot" 2>&1 > /dev/null |
        awk -v n="$small_instructions" '/Collected/ { printf "%.2f %.2f", $4 / n, $7 / n }'
}
host_switch=null dispatch_switch=null host_threaded=null dispatch_threaded=null host_plain=null dispatch_plain=null
if has callgrind; then
    echo "callgrind, switch, threaded and a plain build"
    "$release/generate_mandelbrot" 12 32 > "$out/small.b"
    small_instructions=$(executed "$release/workload" "$out/small.b")
    read -r host_switch dispatch_switch <<< "$(host_per release)"
    read -r host_threaded dispatch_threaded <<< "$(host_per threaded)"
    read -r host_plain dispatch_plain <<< "$(host_per plain)"
fi

recode_us=$("$release/bench/recode_time" 2>&1 > /dev/null)

per_instruction() { awk -v t="$1" -v n="$instructions" 'BEGIN { printf "%.3f", t * 1e9 / n }'; }
c_compiler=$(cc --version | head -1)

# The table: where the figures come from, then each figure that was measured,
# in aligned columns; a part left out has no row.
row() { printf "  %-36s %s\n" "$1" "$2"; }
row2() { printf "  %-36s %-22s %s\n" "$1" "$2" "$3"; }
# A ratio's median of the rounds' ratios and their range, or the figure alone.
shown_ratio() {
    local median least greatest
    read -r median least greatest _ <<< "$(ratio_figures "$1" "$2")"
    printf "%.2f (%.2f-%.2f)" "$median" "$least" "$greatest"
}
label_of() {
    case $1 in
        plain_interpreter) echo "plain BF interpreter" ;;
        text_as_c) echo "the text as C -O2" ;;
        switch | threaded | beef) echo "$1" ;;
        *) echo "$1 under qemu" ;;
    esac
}
print_table() {
    local name median least greatest spread
    echo
    machine_lines
    echo "size: $size; parts: $parts"
    if has native; then
        echo "switch:   $(build_line "$switch" "")"
        echo "threaded: $(build_line "$threaded" "")"
    fi
    ! has c || echo "the text as C: $c_compiler, -O2"
    for t in "${targets[@]}"; do echo "$t: $(build_line "$(target_dir "$t")/mandelbrot" "$(emulator_of "$t")")"; done
    echo "every output checked: SHA-256 $whole_digest (ours), $picture_digest (the picture)"
    if [ ${#names[@]} -gt 0 ]; then
        echo
        printf "  %-36s %-10s %s\n" "wall time, $runs rounds" "median" "spread (max - min) / median"
        for name in "${names[@]}"; do
            read -r median least greatest spread <<< "$(figures_of "$name")"
            printf "  %-36s %7.3f s  %s\n" "$(label_of "$name")" "$median" "$(percent "$spread")"
        done
        for name in "${names[@]}"; do
            read -r median least greatest spread <<< "$(figures_of "$name")"
            ! noisy "$spread" || echo "warning: $(label_of "$name") varied $(percent "$spread") ($least-$greatest s)," \
                "over 5%: its figures are noisy"
        done
    fi
    echo
    row "bytecode instructions executed" "$instructions"
    if has native; then
        row2 "" "switch" "threaded"
        row2 "ns per bytecode instruction" "$ns_switch" "$ns_threaded"
        row2 "peak memory (KiB)" "$peak_kb" "$peak_kb_threaded"
    fi
    if has callgrind; then
        has native || row2 "" "switch" "threaded"
        row2 "host instructions per bytecode" "" ""
        row2 "  instruction (callgrind, the run)" "$host_switch" "$host_threaded"
        row2 "  the same, a build with no preset" "$host_plain" ""
        row2 "dispatches per bytecode instruction" "$dispatch_switch" "$dispatch_threaded"
        row2 "  the same, a build with no preset" "$dispatch_plain" ""
    fi
    row "recode on the embedded program" "$recode_us us (median)"
    if has native && [ ${#names[@]} -gt 2 ]; then
        echo
        echo "  pair by pair: the median of the rounds' ratios (least-greatest)"
        row2 "" "switch" "threaded"
        ! ran plain_interpreter || row2 "plain BF interpreter / ours" \
            "$(shown_ratio plain_interpreter switch)" "$(shown_ratio plain_interpreter threaded)"
        ! ran text_as_c || row2 "ours / the text as C -O2" "$(shown_ratio switch text_as_c)" \
            "$(shown_ratio threaded text_as_c)"
        ! ran beef || row2 "beef / ours" "$(shown_ratio beef switch)" "$(shown_ratio beef threaded)"
        for t in "${targets[@]}"; do row2 "$t / native switch" "$(shown_ratio "$t" switch)" ""; done
    fi
}

# A figure's JSON: its rounds' times, median, least, greatest and spread.
times_json() {
    local median least greatest spread
    read -r median least greatest spread <<< "$(figures_of "$1")"
    printf '"rounds_s": %s, "median_s": %s, "min_s": %s, "max_s": %s, "spread_s": %s, "relative_spread": %s' \
        "$(times_of "$1" | json_array)" "$median" "$least" "$greatest" \
        "$(awk -v a="$greatest" -v b="$least" 'BEGIN { printf "%.4f", a - b }')" "$spread"
}
# A ratio's JSON: the median of the rounds' ratios, and with "range" their
# least and greatest; null where either side did not run.
ratio_json() {
    local median least greatest
    if ran "$1" && ran "$2"; then
        read -r median least greatest _ <<< "$(ratio_figures "$1" "$2")"
        if [ "${3:-}" = range ]; then printf '{"min": %s, "max": %s}' "$least" "$greatest"; else echo "$median"; fi
    else
        echo null
    fi
}
# Ours against another program: its ratio to each of our builds, and their ranges.
ratios_json() {
    printf '{"switch": %s, "threaded": %s, "switch_range": %s, "threaded_range": %s}' \
        "$(ratio_json "$1" "$2")" "$(ratio_json "$3" "$4")" "$(ratio_json "$1" "$2" range)" "$(ratio_json "$3" "$4" range)"
}
program_json() { if ran "$1"; then printf '{%s}' "$(times_json "$1")"; else echo null; fi; }
our_json() {
    if ran "$1"; then
        printf '%s, "ns_per_instruction": %s, "peak_kib": %s,\n    "build": {%s},\n' "$(times_json "$1")" \
            "$(per_instruction "$(figures_of "$1" | cut -d' ' -f1)")" "$2" "$(build_json "$3" "")"
    else
        printf '"rounds_s": null, "median_s": null, "spread_s": null, "ns_per_instruction": null, "peak_kib": null,\n'
        printf '    "build": null,\n'
    fi
    printf '    "host_instructions_per_instruction": %s, "dispatches_per_instruction": %s' "$4" "$5"
}
targets_json() {
    local sep=
    for t in "${targets[@]}"; do
        printf '%s\n    %s: {%s, "over_native": %s, "over_native_range": %s,\n      "output_sha256": %s, %s}' "$sep" \
            "$(json "$t")" "$(times_json "$t")" "$(ratio_json "$t" switch)" "$(ratio_json "$t" switch range)" \
            "$(json "$whole_digest")" \
            "$(build_json "$(target_dir "$t")/mandelbrot" "$(emulator_of "$t")")"
        sep=,
    done
}
write_json() {
    cat << JSON
{
  "provenance": {
$(machine_json),
    "size": $(json "$size"), "parts": $(json "$parts"), "c_compiler": $(json "$c_compiler"),
    "output_sha256": $(json "$whole_digest"), "picture_sha256": $(json "$picture_digest")
  },
  "runs": $runs,
  "instructions_executed": $instructions,
  "switch": {$(our_json switch "$peak_kb" "$switch" "$host_switch" "$dispatch_switch")},
  "threaded": {$(our_json threaded "$peak_kb_threaded" "$threaded" "$host_threaded" "$dispatch_threaded")},
  "plain_build": {"host_instructions_per_instruction": $host_plain, "dispatches_per_instruction": $dispatch_plain},
  "plain_interpreter": $(program_json plain_interpreter),
  "text_as_c": $(program_json text_as_c),
  "beef": $(program_json beef),
  "plain_interpreter_over_ours": $(ratios_json plain_interpreter switch plain_interpreter threaded),
  "ours_over_compiled_c": $(ratios_json switch text_as_c threaded text_as_c),
  "beef_over_ours": $(ratios_json beef switch beef threaded),
  "targets": {$(targets_json)
  },
  "recode_microseconds": $recode_us
}
JSON
}
# Every round's times, a column a program that ran, with a header row.
write_times() {
    local separator=$1
    { echo "round ${names[*]}"
      for round in $(seq "$runs"); do
          echo "$round $(awk -v r="$round" '$1 == r { printf "%s%s", sep, $3; sep = " " }' "$partial")"
      done; } | tr ' ' "$separator"
}
# The targets' times, and the native switch's beside them, for the chart.
write_chart_data() {
    local median least greatest
    for name in switch "${targets[@]}"; do
        ran "$name" || continue
        read -r median least greatest _ <<< "$(figures_of "$name")"
        printf '%s\t%s\t%s\t%s\n' "$([ "$name" = switch ] && echo "native switch" || echo "$name")" \
            "$median" "$least" "$greatest"
    done
}

ns_switch=null ns_threaded=null
if has native; then
    ns_switch=$(per_instruction "$(figures_of switch | cut -d' ' -f1)")
    ns_threaded=$(per_instruction "$(figures_of threaded | cut -d' ' -f1)")
fi
print_table
write_json > "$out/results.json"
write_times , > "$out/results.csv"
write_times ' ' > "$out/times.txt"
echo "written to $out/results.json, $out/results.csv and $out/times.txt"
if [ ${#targets[@]} -gt 0 ]; then
    write_chart_data > "$out/targets.dat"
    chart "$out/targets.dat" "$out/targets.svg" "mandelbrot ($size size) under qemu, $runs rounds"
fi
rm -f "$partial"
