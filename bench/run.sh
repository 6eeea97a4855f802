#!/usr/bin/env bash
# The benchmark: run by `make bench` after the builds it needs.
#   BENCH_RUNS   runs of each program side by side (default 3)
# Prints a table and writes build/bench/results.json.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${BENCH_RUNS:-3}
out=build/bench
mkdir -p "$out"
release=build/release
threaded=build/threaded
program=src/mandelbrot.b

now() { date +%s%N; }
# Seconds a command takes, its output thrown away.
seconds() {
    local start end
    start=$(now)
    "$@" > /dev/null
    end=$(now)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.4f", hi - lo }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
executed() { "$1" "${@:2}" | awk '/^instructions executed:/ { print $3 }'; }

echo "building the comparison programs"
"$release/bench/bf2c" "$program" > "$out/mandelbrot.c"
cc -O2 -o "$out/mandelbrot_c" "$out/mandelbrot.c"
have_beef=false
command -v beef > /dev/null && have_beef=true

# The same text side by side, pair by pair: A B A B.
: > "$out/times.txt"
for round in $(seq "$runs"); do
    echo "round $round of $runs"
    t_switch=$(seconds "$release/mandelbrot")
    t_threaded=$(seconds "$threaded/mandelbrot")
    t_plain=$(seconds "$release/bench/plain_bf" "$program")
    t_c=$(seconds "$out/mandelbrot_c")
    t_beef=0
    $have_beef && t_beef=$(seconds beef "$program")
    echo "$t_switch $t_threaded $t_plain $t_c $t_beef" >> "$out/times.txt"
done
column() { awk -v k="$1" '{ print $k }' "$out/times.txt"; }
pair_ratio() { awk -v a="$1" -v b="$2" '{ printf "%.4f\n", $a / $b }' "$out/times.txt" | median; }

switch_median=$(column 1 | median)
threaded_median=$(column 2 | median)
instructions=$(executed "$release/workload")
peak_kb=$(/usr/bin/time -f %M "$release/mandelbrot" 2>&1 > /dev/null | tail -1)
peak_kb_threaded=$(/usr/bin/time -f %M "$threaded/mandelbrot" 2>&1 > /dev/null | tail -1)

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
        cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DPROGRAM_SOURCE="$PWD/$out/small.b" -DBUILD_TESTING=OFF > /dev/null
    else
        cmake --preset "$preset" -B "$dir" -DPROGRAM_SOURCE="$PWD/$out/small.b" -DBUILD_TESTING=OFF > /dev/null
    fi
    cmake --build "$dir" --target mandelbrot -j "$(nproc)" > /dev/null
    valgrind --tool=callgrind --branch-sim=yes --callgrind-out-file="$dir/callgrind.out" --toggle-collect='*execute*' \
        "$dir/mandelbrot" 2>&1 > /dev/null |
        awk -v n="$small_instructions" '/Collected/ { printf "%.2f %.2f", $4 / n, $7 / n }'
}
echo "callgrind, switch, threaded and a plain build"
read -r host_switch dispatch_switch <<< "$(host_per release)"
read -r host_threaded dispatch_threaded <<< "$(host_per threaded)"
read -r host_plain dispatch_plain <<< "$(host_per plain)"

echo "MIPS32r6 under qemu"
t_mips=$(seconds qemu-mipsel-static build/mips32r6/mandelbrot)
recode_us=$("$release/bench/recode_time" 2>&1 > /dev/null)

ns_switch=$(awk -v t="$switch_median" -v n="$instructions" 'BEGIN { printf "%.3f", t * 1e9 / n }')
ns_threaded=$(awk -v t="$threaded_median" -v n="$instructions" 'BEGIN { printf "%.3f", t * 1e9 / n }')
plain_ratio=$(pair_ratio 3 1)
plain_ratio_threaded=$(pair_ratio 3 2)
c_ratio=$(pair_ratio 1 4)
c_ratio_threaded=$(pair_ratio 2 4)
beef_ratio=null
beef_ratio_threaded=null
if $have_beef; then
    beef_ratio=$(pair_ratio 5 1)
    beef_ratio_threaded=$(pair_ratio 5 2)
fi
mips_ratio=$(ratio "$t_mips" "$switch_median")

cat <<TABLE

                                     switch      threaded
wall time, median of $runs (s)          $switch_median    $threaded_median
wall time, spread (s)                 $(column 1 | spread)    $(column 2 | spread)
bytecode instructions executed        $instructions
ns per bytecode instruction           $ns_switch       $ns_threaded
peak memory (KiB)                     $peak_kb          $peak_kb_threaded
host instructions per bytecode
  instruction (callgrind, the run)    $host_switch         $host_threaded
  the same, a build with no preset    $host_plain
dispatches per bytecode instruction   $dispatch_switch         $dispatch_threaded
  the same, a build with no preset    $dispatch_plain
plain BF interpreter / ours           $plain_ratio          $plain_ratio_threaded
ours / the text as C -O2              $c_ratio          $c_ratio_threaded
beef / ours                           $beef_ratio         $beef_ratio_threaded
MIPS32r6 under qemu / native          $mips_ratio   ($t_mips s)
recode on the embedded program        $recode_us us (median)
TABLE

cat > "$out/results.json" <<JSON
{
  "runs": $runs,
  "instructions_executed": $instructions,
  "switch": {"median_s": $switch_median, "spread_s": $(column 1 | spread), "ns_per_instruction": $ns_switch,
             "peak_kib": $peak_kb, "host_instructions_per_instruction": $host_switch,
             "dispatches_per_instruction": $dispatch_switch},
  "threaded": {"median_s": $threaded_median, "spread_s": $(column 2 | spread), "ns_per_instruction": $ns_threaded,
               "peak_kib": $peak_kb_threaded, "host_instructions_per_instruction": $host_threaded,
               "dispatches_per_instruction": $dispatch_threaded},
  "plain_build": {"host_instructions_per_instruction": $host_plain, "dispatches_per_instruction": $dispatch_plain},
  "plain_interpreter_over_ours": {"switch": $plain_ratio, "threaded": $plain_ratio_threaded},
  "ours_over_compiled_c": {"switch": $c_ratio, "threaded": $c_ratio_threaded},
  "beef_over_ours": {"switch": $beef_ratio, "threaded": $beef_ratio_threaded},
  "mips_qemu_over_native": $mips_ratio,
  "recode_microseconds": $recode_us
}
JSON
echo "written to $out/results.json"
