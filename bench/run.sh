#!/usr/bin/env bash
# The benchmark: run by `make bench` after the builds it needs. Prints where
# its figures come from and a table, and writes them to OUT/results.json and
# every round's wall times to OUT/times.txt.
#
# Every timed run writes its output to a file, and after the clock stops its
# SHA-256 must be the expected one: our builds' whole output, the picture
# alone for the other programs, which print no banner. On a mismatch the
# benchmark names the program, the round and both digests, writes no figures
# and fails.
#
# Settings, from the environment:
#   BENCH_RUNS      rounds, each running every program once in turn (default 3)
#   BENCH_OUT       where the figures go (default build/bench)
#   BENCH_BUILD     the native build whose tools it runs: the translator to C,
#                   the plain interpreter, the workload report, the generator
#                   and the timer of recode (default build/release)
#   BENCH_SWITCH    our switch build (default BENCH_BUILD/mandelbrot)
#   BENCH_THREADED  our threaded build (default build/threaded/mandelbrot)
#   BENCH_SOURCE    the BF text the other programs run (default src/mandelbrot.b)
#   BENCH_EXPECTED  a file with our builds' whole expected output (default:
#                   what BENCH_BUILD/tests/expected_output prints, the size
#                   lines and the model's picture)
#   BENCH_TARGETS   the cross presets run under their emulators, each built
#                   in build/PRESET (default: mips32r6 mips32r6-be aarch64 riscv64)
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
#                   A figure whose part is left out is shown as "-" (null in
#                   results.json), and so is a ratio to it.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${BENCH_RUNS:-3}
out=${BENCH_OUT:-build/bench}
release=${BENCH_BUILD:-build/release}
switch=${BENCH_SWITCH:-$release/mandelbrot}
threaded=${BENCH_THREADED:-build/threaded/mandelbrot}
program=${BENCH_SOURCE:-src/mandelbrot.b}
read -r -a targets <<< "${BENCH_TARGETS-mips32r6 mips32r6-be aarch64 riscv64}"
all_parts=native,plain,c,beef,callgrind,targets
parts=${BENCH_PARTS-$all_parts}
for part in ${parts//,/ }; do
    [[ ",$all_parts," == *",$part,"* ]] || { echo "bench: no part '$part' (the parts: $all_parts)" >&2; exit 2; }
done
has() { [[ ",$parts," == *",$1,"* ]]; }
has targets || targets=()
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out/results.json" "$out/times.txt"

now() { date +%s%N; }
digest() { sha256sum < "$1" | cut -d' ' -f1; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.4f", hi - lo }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
executed() { "$1" "${@:2}" | awk '/^instructions executed:/ { print $3 }'; }
# A JSON string of its argument.
json() { printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')"; }

expected=$out/expected.out
if [ -n "${BENCH_EXPECTED:-}" ]; then
    cp "$BENCH_EXPECTED" "$expected"
else
    "$release/tests/expected_output" > "$expected"
fi
tail -n +4 "$expected" > "$out/expected-picture.out"
whole_digest=$(digest "$expected")
picture_digest=$(digest "$out/expected-picture.out")

# Fails the benchmark unless the run's output, in $out/output, has the
# digest wanted and the run exited with 0. $1 names the run, $2 its round.
check() {
    local name=$1 round=$2 want=$3 status=$4 got
    got=$(digest "$out/output")
    if [ "$got" != "$want" ] || [ "$status" -ne 0 ]; then
        echo "bench: $name, round $round: output SHA-256 $got (exit status $status), expected $want;" \
            "no figures written" >&2
        rm -f "$rounds"
        exit 1
    fi
}
# Prints the seconds a command takes, its output kept in $out/output and
# checked once the clock has stopped. $1 names it, $2 the round, $3 the
# digest its output must have.
seconds() {
    local name=$1 round=$2 want=$3 start end status=0
    shift 3
    start=$(now)
    "$@" > "$out/output" || status=$?
    end=$(now)
    check "$name" "$round" "$want" "$status"
    awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }'
}

# A build's compiler and flags, as CMake recorded them for the program.
flags_file() { echo "$(dirname "$1")/CMakeFiles/mandelbrot.dir/flags.make"; }
compiler_of() { "$(sed -n 's/^# compile CXX with //p' "$(flags_file "$1")")" --version | head -1; }
flags_of() { awk -F' = ' '/^CXX_(DEFINES|FLAGS) =/ { printf "%s ", $2 }' "$(flags_file "$1")" | sed 's/^ *//; s/ *$//'; }
emulator_of() { cat "build/$1/emulator.txt"; }

if has c; then
    echo "building the text as C"
    "$release/bench/bf2c" "$program" > "$out/mandelbrot.c"
    cc -O2 -o "$out/mandelbrot_c" "$out/mandelbrot.c"
fi
have_beef=false
has beef && command -v beef > /dev/null && have_beef=true

# The same text side by side, pair by pair: A B A B. Columns of times.txt:
# switch, threaded, plain interpreter, C, beef, then each target in turn;
# 0 for a part left out.
rounds=$out/times.partial
: > "$rounds"
for round in $(seq "$runs"); do
    echo "round $round of $runs"
    t_switch=0 t_threaded=0 t_plain=0 t_c=0 t_beef=0
    if has native; then
        t_switch=$(seconds switch "$round" "$whole_digest" "$switch")
        t_threaded=$(seconds threaded "$round" "$whole_digest" "$threaded")
    fi
    has plain && t_plain=$(seconds "plain interpreter" "$round" "$picture_digest" "$release/bench/plain_bf" "$program")
    has c && t_c=$(seconds "the text as C" "$round" "$picture_digest" "$out/mandelbrot_c")
    $have_beef && t_beef=$(seconds beef "$round" "$picture_digest" beef "$program")
    line="$t_switch $t_threaded $t_plain $t_c $t_beef"
    for t in "${targets[@]}"; do
        # shellcheck disable=SC2046 # the emulator is a command and its arguments
        line+=" $(seconds "$t under qemu" "$round" "$whole_digest" $(emulator_of "$t") "build/$t/mandelbrot")"
    done
    echo "$line" >> "$rounds"
done
column() { awk -v k="$1" '{ print $k }' "$rounds"; }
# A column's median, or null where its part was left out.
column_median() { if [ "$(column "$1" | head -1)" = 0 ]; then echo null; else column "$1" | median; fi; }
column_spread() { if [ "$(column "$1" | head -1)" = 0 ]; then echo null; else column "$1" | spread; fi; }
pair_ratio() {
    if [ "$(column "$1" | head -1)" = 0 ] || [ "$(column "$2" | head -1)" = 0 ]; then
        echo null
    else
        awk -v a="$1" -v b="$2" '{ printf "%.4f\n", $a / $b }' "$rounds" | median
    fi
}
# A figure as the table shows it: "-" for null.
shown() { if [ "$1" = null ]; then echo "-"; else echo "$1"; fi; }

switch_median=$(column_median 1)
threaded_median=$(column_median 2)
instructions=$(executed "$release/workload")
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
"$release/generate_mandelbrot" 12 32 > "$out/small.b"
small_instructions=$(executed "$release/workload" "$out/small.b")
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
    read -r host_switch dispatch_switch <<< "$(host_per release)"
    read -r host_threaded dispatch_threaded <<< "$(host_per threaded)"
    read -r host_plain dispatch_plain <<< "$(host_per plain)"
fi

recode_us=$("$release/bench/recode_time" 2>&1 > /dev/null)

per_instruction() { if [ "$1" = null ]; then echo null; else awk -v t="$1" -v n="$instructions" 'BEGIN { printf "%.3f", t * 1e9 / n }'; fi; }
ns_switch=$(per_instruction "$switch_median")
ns_threaded=$(per_instruction "$threaded_median")
plain_ratio=$(pair_ratio 3 1)
plain_ratio_threaded=$(pair_ratio 3 2)
c_ratio=$(pair_ratio 1 4)
c_ratio_threaded=$(pair_ratio 2 4)
beef_ratio=$(pair_ratio 5 1)
beef_ratio_threaded=$(pair_ratio 5 2)

commit=$(git rev-parse HEAD 2> /dev/null || echo unknown)
tree_changed=false
[ -n "$(git status --porcelain 2> /dev/null)" ] && tree_changed=true
date_utc=$(date -u +%Y-%m-%dT%H:%M:%SZ)
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
# The machine's cores, and those this run may use (its affinity, which a
# shell's taskset narrows).
cores=$(nproc --all)
affinity=$(nproc)
kernel=$(uname -srm)
c_compiler=$(cc --version | head -1)

target_rows=""
target_builds=""
target_json=""
for k in "${!targets[@]}"; do
    t=${targets[$k]}
    median_t=$(column $((6 + k)) | median)
    over=$(pair_ratio $((6 + k)) 1)
    emulator=$(emulator_of "$t")
    target_rows+=$(printf '\n  %-14s %6s x native  (%s s)  %s' "$t" "$over" "$median_t" "$whole_digest")
    target_builds+=$(printf '\n%s: %s; %s; under %s (%s)' "$t" "$(compiler_of "build/$t/mandelbrot")" \
        "$(flags_of "build/$t/mandelbrot")" "$emulator" "$(${emulator%% *} --version | head -1)")
    target_json+="${target_json:+,}
    $(json "$t"): {\"median_s\": $median_t, \"over_native\": $over, \"output_sha256\": $(json "$whole_digest"),
      \"emulator\": $(json "$emulator"), \"qemu\": $(json "$(${emulator%% *} --version | head -1)"),
      \"compiler\": $(json "$(compiler_of "build/$t/mandelbrot")"), \"flags\": $(json "$(flags_of "build/$t/mandelbrot")")}"
done

cat <<TABLE

commit $commit$($tree_changed && echo " (with changes)"), $date_utc
$cpu, $cores cores (the run's affinity: $affinity), $kernel
parts: $parts
switch:   $(compiler_of "$switch"); $(flags_of "$switch")
threaded: $(compiler_of "$threaded"); $(flags_of "$threaded")
the text as C: $c_compiler, -O2$target_builds
every output checked: SHA-256 $whole_digest (ours), $picture_digest (the picture)

                                     switch      threaded
wall time, median of $runs (s)          $(shown "$switch_median")    $(shown "$threaded_median")
wall time, spread (s)                 $(shown "$(column_spread 1)")    $(shown "$(column_spread 2)")
bytecode instructions executed        $instructions
ns per bytecode instruction           $(shown "$ns_switch")       $(shown "$ns_threaded")
peak memory (KiB)                     $(shown "$peak_kb")          $(shown "$peak_kb_threaded")
host instructions per bytecode
  instruction (callgrind, the run)    $(shown "$host_switch")         $(shown "$host_threaded")
  the same, a build with no preset    $(shown "$host_plain")
dispatches per bytecode instruction   $(shown "$dispatch_switch")         $(shown "$dispatch_threaded")
  the same, a build with no preset    $(shown "$dispatch_plain")
plain BF interpreter / ours           $(shown "$plain_ratio")          $(shown "$plain_ratio_threaded")
ours / the text as C -O2              $(shown "$c_ratio")          $(shown "$c_ratio_threaded")
beef / ours                           $(shown "$beef_ratio")         $(shown "$beef_ratio_threaded")
recode on the embedded program        $recode_us us (median)
under qemu, each over the native switch run, pair by pair:$target_rows
TABLE

cat > "$out/results.json" <<JSON
{
  "provenance": {
    "commit": $(json "$commit"), "tree_changed": $tree_changed, "date": $(json "$date_utc"),
    "cpu": $(json "$cpu"), "cores": $cores, "affinity": $affinity, "kernel": $(json "$kernel"),
    "parts": $(json "$parts"),
    "switch_build": {"compiler": $(json "$(compiler_of "$switch")"), "flags": $(json "$(flags_of "$switch")")},
    "threaded_build": {"compiler": $(json "$(compiler_of "$threaded")"), "flags": $(json "$(flags_of "$threaded")")},
    "c_compiler": $(json "$c_compiler"),
    "output_sha256": $(json "$whole_digest"), "picture_sha256": $(json "$picture_digest")
  },
  "runs": $runs,
  "instructions_executed": $instructions,
  "switch": {"median_s": $switch_median, "spread_s": $(column_spread 1), "ns_per_instruction": $ns_switch,
             "peak_kib": $peak_kb, "host_instructions_per_instruction": $host_switch,
             "dispatches_per_instruction": $dispatch_switch},
  "threaded": {"median_s": $threaded_median, "spread_s": $(column_spread 2), "ns_per_instruction": $ns_threaded,
               "peak_kib": $peak_kb_threaded, "host_instructions_per_instruction": $host_threaded,
               "dispatches_per_instruction": $dispatch_threaded},
  "plain_build": {"host_instructions_per_instruction": $host_plain, "dispatches_per_instruction": $dispatch_plain},
  "plain_interpreter_over_ours": {"switch": $plain_ratio, "threaded": $plain_ratio_threaded},
  "ours_over_compiled_c": {"switch": $c_ratio, "threaded": $c_ratio_threaded},
  "beef_over_ours": {"switch": $beef_ratio, "threaded": $beef_ratio_threaded},
  "targets": {$target_json
  },
  "recode_microseconds": $recode_us
}
JSON
mv "$rounds" "$out/times.txt"
echo "written to $out/results.json and $out/times.txt"
