# shellcheck shell=bash disable=SC2154 # the sourcing script sets tool, out, runs and partial
# What bench/run.sh and bench/compare.sh share, sourced by both: timed runs
# whose output is checked once the clock has stopped, the figures of a set of
# rounds, the provenance of the machine and of a build, and JSON.
#
# The sourcing script sets `tool` (the name its messages start with), `out`
# (where its files go), `runs` (its rounds) and `partial` (the file of times
# it is writing, removed when a run fails), and keeps `last_round`, the
# seconds its last round took, for the progress lines.

date_utc=$(date -u +%Y-%m-%dT%H:%M:%SZ)

now() { date +%s%N; }
digest() { sha256sum < "$1" | cut -d' ' -f1; }
# A JSON string of its argument.
json() { printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')"; }
# A JSON array of the lines of standard input.
json_array() { printf '[%s]' "$(paste -sd, | sed 's/,/, /g')"; }

# Fails the run unless the output in $out/output has the digest wanted and
# the program exited with 0. $1 names the program, $2 its round.
check() {
    local name=$1 round=$2 want=$3 status=$4 got
    got=$(digest "$out/output")
    if [ "$got" != "$want" ] || [ "$status" -ne 0 ]; then
        echo "$tool: $name, round $round: output SHA-256 $got (exit status $status), expected $want;" \
            "no figures written" >&2
        rm -f "$partial"
        exit 1
    fi
}
# Prints the seconds a command takes, its output kept in $out/output and
# checked once the clock has stopped. $1 names it, $2 the round, $3 the
# digest its output must have. A line on standard error says what starts.
seconds() {
    local name=$1 round=$2 want=$3 start end status=0
    shift 3
    echo "$tool: round $round of $runs: $name${last_round:+ (the last round took $last_round s)}" >&2
    start=$(now)
    "$@" > "$out/output" || status=$?
    end=$(now)
    check "$name" "$round" "$want" "$status"
    awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }'
}

# Rounds: begin_rounds empties the file of times, $partial; end_round,
# given the time its round started, keeps what it took in last_round.
begin_rounds() { : > "$partial"; last_round=; }
end_round() { last_round=$(awk -v ns=$(($(now) - $1)) 'BEGIN { printf "%.1f", ns / 1e9 }'); }

# The figures of the numbers on standard input, one a line: their median,
# least and greatest, and the relative spread, (greatest - least) / median.
figures() {
    sort -g | awk '{ v[NR] = $1 }
        END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              printf "%.4f %.4f %.4f %.4f\n", m, v[1], v[NR], (v[NR] - v[1]) / m }'
}
# A number with $1 decimals, rounded as awk rounds it (the shell's printf
# may round a tie the other way).
fixed() { awk -v d="$1" -v v="$2" 'BEGIN { printf "%.*f", d, v }'; }
# A relative spread as a percentage, and whether it is over 5%.
percent() { awk -v s="$1" 'BEGIN { printf "%.1f%%", s * 100 }'; }
noisy() { awk -v s="$1" 'BEGIN { exit !(s > 0.05) }'; }

# A build's compiler, flags and C library, as CMake recorded them for the
# program $1, or for the file it links to (none for a program that CMake did
# not build); the C library is the Debian package of the libc.a that its
# compiler links statically.
flags_file() {
    local built
    built=$(realpath "$1")
    echo "$(dirname "$built")/CMakeFiles/$(basename "$built").dir/flags.make"
}
compiler_path() { sed -n 's/^# compile CXX with //p' "$(flags_file "$1")"; }
compiler_of() { "$(compiler_path "$1")" --version | head -1; }
flags_of() { awk -F' = ' '/^CXX_(DEFINES|FLAGS) =/ { printf "%s ", $2 }' "$(flags_file "$1")" | sed 's/^ *//; s/ *$//'; }
c_library_of() {
    local archive package
    archive=$(realpath "$("$(compiler_path "$1")" -print-file-name=libc.a)")
    package=$(dpkg -S "$archive" 2> /dev/null | cut -d: -f1 | head -1) || true
    if [ -n "$package" ]; then
        echo "$package $(dpkg-query -W -f '${Version}' "$package")"
    else
        echo "$archive"
    fi
}
cmake_built() { [ -e "$(flags_file "$1")" ]; }
# An emulator command's program, where it lies, and its version.
emulator_path() { command -v "${1%% *}" || echo "${1%% *} (not found)"; }
emulator_version() { ${1%% *} --version 2> /dev/null | head -1 || true; }
# The QEMU_ variables of the environment, which change what qemu-user does.
qemu_variables() { env | grep '^QEMU_' | sort | paste -sd' ' || true; }

# A build's provenance, as a line and as JSON fields: its program $1 and, if
# it runs under one, the emulator command $2.
build_line() {
    local line="$1: not built by CMake, its compiler unknown"
    ! cmake_built "$1" || line="$(compiler_of "$1"); $(flags_of "$1"); C library $(c_library_of "$1")"
    [ -z "$2" ] || line+="; under $2 ($(emulator_path "$2"), $(emulator_version "$2"))"
    echo "$line"
}
build_json() {
    printf '"program": %s, ' "$(json "$1")"
    if cmake_built "$1"; then
        printf '"compiler": %s, "flags": %s, "c_library": %s' "$(json "$(compiler_of "$1")")" \
            "$(json "$(flags_of "$1")")" "$(json "$(c_library_of "$1")")"
    else
        printf '"compiler": null, "flags": null, "c_library": null'
    fi
    if [ -n "$2" ]; then
        printf ', "emulator": %s, "emulator_path": %s, "emulator_version": %s' "$(json "$2")" \
            "$(json "$(emulator_path "$2")")" "$(json "$(emulator_version "$2")")"
    else
        printf ', "emulator": null'
    fi
}

# The machine, as lscpu and the system tell it.
cpu_field() { lscpu 2> /dev/null | sed -n "s/^$1: *//p" | head -1; }
cpu_name() { cpu_field 'Model name'; }
cpu_family() { cpu_field 'CPU family'; }
cpu_model() { cpu_field 'Model'; }
cpu_mhz() {
    local mhz
    mhz=$(cpu_field 'CPU max MHz')
    [ -n "$mhz" ] || mhz=$(awk -F': ' '/^cpu MHz/ { print $2; exit }' /proc/cpuinfo)
    echo "$mhz"
}
hypervisor() { cpu_field 'Hypervisor vendor'; }
host_c_library() { ldd --version 2> /dev/null | head -1 || true; }
cmake_version() { cmake --version | head -1; }
commit() { git rev-parse HEAD 2> /dev/null || echo unknown; }
tree_changed() { if [ -n "$(git status --porcelain 2> /dev/null)" ]; then echo true; else echo false; fi; }
machine_lines() {
    local hypervisor qemu
    hypervisor=$(hypervisor)
    echo "commit $(commit)$([ "$(tree_changed)" = false ] || echo " (with changes)"), $date_utc"
    echo "$(cpu_name) (family $(cpu_family), model $(cpu_model)), $(cpu_mhz) MHz, hypervisor ${hypervisor:-none};" \
        "$(nproc --all) cores (the run's affinity: $(nproc))"
    qemu=$(qemu_variables)
    echo "$(uname -srm); $(host_c_library); $(cmake_version); QEMU_ variables: ${qemu:-none}"
}
# The same as JSON fields, a null for what the system does not tell.
json_or_null() { if [ -n "$1" ]; then json "$1"; else echo null; fi; }
machine_json() {
    cat << FIELDS
    "commit": $(json "$(commit)"), "tree_changed": $(tree_changed), "date": $(json "$date_utc"),
    "cpu": $(json "$(cpu_name)"), "cpu_family": $(json_or_null "$(cpu_family)"), "cpu_model": $(json_or_null "$(cpu_model)"),
    "cpu_mhz": $(json_or_null "$(cpu_mhz)"), "hypervisor": $(json_or_null "$(hypervisor)"),
    "cores": $(nproc --all), "affinity": $(nproc), "kernel": $(json "$(uname -srm)"),
    "c_library": $(json "$(host_c_library)"), "cmake": $(json "$(cmake_version)"),
    "qemu_variables": $(json "$(qemu_variables)")
FIELDS
}

# Draws the figures of DATA, a line each of a label, a median, a least and a
# greatest, tab-separated, as bars with their spread into the SVG file OUT,
# where gnuplot is installed; says where the chart went or why there is none.
chart() {
    local data=$1 chart_out=$2 title=$3
    if ! command -v gnuplot > /dev/null; then
        echo "no chart: gnuplot is not installed (apt-get install gnuplot-nox)"
        return
    fi
    gnuplot -e "data = '$data'; chart = '$chart_out'; title = '$title'" bench/chart.gp
    echo "chart: $chart_out"
}
