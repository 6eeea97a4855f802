// The workload report: recodes a BF program and runs it with the program's
// own interpreter loop, counting what it does.
//
// usage: workload [FILE.b]     (default: the embedded program)

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "dispatch/interpreter.h"
#include "program.h"
#include "recoder.h"
#include "source_text.h"

namespace {

using Counts = std::array<uint64_t, 256>;

// Counts executed instructions by opcode and the highest cell the data
// pointer reaches.
struct Counter {
    // Indexed by the opcode byte itself, so 256 entries cover every value a uint8_t can take.
    Counts executed{};
    uint32_t highest = 0;
    uint64_t printed = 0;

    void put(uint8_t) { ++printed; }
    bool tick(const uint8_t opcode, const uint32_t cell) {
        ++executed[opcode];
        highest = std::max(highest, cell);
        return true;
    }
};

// The opcodes in the bytecode, read instruction by instruction.
Counts written(const std::vector<uint8_t>& bytecode) {
    Counts counts{};
    // The step skips an instruction's operand bytes as well as its opcode, so an operand is never
    // counted as an opcode: with an operand of width 1, an instruction at 4 is followed by one at
    // 6.
    for (size_t k = 0; k < bytecode.size(); k += 1 + operand_width(bytecode[k])) {
        ++counts[bytecode[k]];
    }
    return counts;
}

// The written opcodes whose BF text passes the test, summed.
template <class Test>
uint64_t sum(const Counts& counts, Test test) {
    uint64_t total = 0;
    for (const OpcodeInfo& info : opcode_table) {
        // Opcodes with no row in the table add nothing, whatever their count.
        total += test(std::string(info.bf)) ? counts[info.byte] : 0;
    }
    return total;
}

// Two characters starting with n, so "n+" passes and a plain "+" does not.
bool is_run(const std::string& bf) {
    return bf.size() == 2 && bf[0] == 'n';
}

// The length test keeps the bare "[" of a general loop out, so no text passes both this and
// is_open: "[-]" is an idiom, "[" is not.
bool is_idiom(const std::string& bf) {
    return bf.size() > 1 && bf[0] == '[';
}

bool is_open(const std::string& bf) {
    return bf == "[";
}

// Takes counts of instructions as they stand in the bytecode, not as executed, so a loop that runs
// a thousand times still counts once.
void report_loops(const Counts& loops) {
    std::printf("runs folded:               %llu\n", static_cast<unsigned long long>(sum(loops, is_run)));
    std::printf("loops rewritten:           %llu\n", static_cast<unsigned long long>(sum(loops, is_idiom)));
    for (const OpcodeInfo& info : opcode_table) {
        // The same test as in the total above, so these rows add up to it; idioms that do not
        // occur are listed with 0.
        if (is_idiom(info.bf)) {
            const std::string kind = std::string(info.name) + " " + info.bf;
            std::printf("  %-24s%llu\n", kind.c_str(), static_cast<unsigned long long>(loops[info.byte]));
        }
    }
    std::printf("general loops:             %llu\n", static_cast<unsigned long long>(sum(loops, is_open)));
}

// The strides of the scan loops with opcode op, and how many have each.
std::map<int, int> scan_strides(const std::vector<uint8_t>& bytecode, const uint8_t op) {
    // Ordered by stride, which gives report_strides its ascending output.
    std::map<int, int> strides;
    for (size_t k = 0; k < bytecode.size(); k += 1 + operand_width(bytecode[k])) {
        // The second test keeps the operand read inside the vector if the bytecode ends right
        // after the opcode.
        if (bytecode[k] == op && k + 1 < bytecode.size()) {
            ++strides[bytecode[k + 1]];
        }
    }
    return strides;
}

void report_strides(const std::vector<uint8_t>& bytecode) {
    std::string text;
    for (const auto& [name, op] : {std::pair{"left", 'w'}, std::pair{"right", 'x'}}) {
        for (const auto& [stride, n] : scan_strides(bytecode, op)) {
            // Entries are joined by commas, as in "left 4 (2), right 1 (7)": two left scans of
            // stride 4 and seven right scans of stride 1.
            text += std::string(text.empty() ? "" : ", ") + name + " " + std::to_string(stride) + " (" +
                    std::to_string(n) + ")";
        }
    }
    std::printf("scan strides:              %s\n", text.empty() ? "none" : text.c_str());
}

// How many of each of the eight commands the text holds, in the order
// > < + - [ ] . , (the text holds nothing else but its final NUL).
void report_commands(const std::string& source) {
    std::string text;
    // A std::string rather than the bare literal, whose terminating NUL the loop would visit as a
    // ninth command.
    for (const char command : std::string("><+-[].,")) {
        text += std::string(text.empty() ? "" : "  ") + command + " " +
                std::to_string(std::count(source.begin(), source.end(), command));
    }
    std::printf("commands:                  %s\n", text.c_str());
}

std::string source_from(const int argc, char** const argv) {
    if (argc < 2) {
        // The explicit length keeps NUL bytes in the string; sizeof gives the full text only while
        // program is an array, not a pointer.
        return std::string(program, sizeof program);
    }
    std::string text;
    if (!read_file(argv[1], text)) {
        throw std::runtime_error(std::string("cannot read ") + argv[1]);
    }
    // The appended NUL gives a file's text the same ending as the embedded program, and it counts
    // in the reported source length.
    return commands_of(text) + '\0';
}

void report_run(const Counter& counter, const Stop stop) {
    uint64_t total = 0;
    for (const uint64_t n : counter.executed) {
        total += n;
    }
    std::printf("instructions executed:     %llu\n", static_cast<unsigned long long>(total));
    for (int op = 0; op < 256; ++op) {
        if (counter.executed[op] != 0) {
            // Visible ASCII is shown as itself, the rest as two hex digits: 0x2B prints as +,
            // while a space prints as 0x20 and 10 as 0x0A.
            const std::string name = op >= 0x21 && op < 0x7F ? std::string(1, static_cast<char>(op))
                                                             : "0x" + std::string(1, "0123456789ABCDEF"[op >> 4]) +
                                                                   "0123456789ABCDEF"[op & 15];
            std::printf("  %-4s  %14llu  %5.2f%%\n", name.c_str(),
                        static_cast<unsigned long long>(counter.executed[op]), 100.0 * counter.executed[op] / total);
        }
    }
    std::printf("highest cell reached:      %u\n", counter.highest);
    std::printf("bytes printed:             %llu\n", static_cast<unsigned long long>(counter.printed));
    std::printf("run:                       %s\n", describe(stop).c_str());
}

}  // namespace

// Exits with 0 for a finished run, 1 for any other outcome or an exception, and 2 for too many
// arguments.
int main(const int argc, char** const argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: workload [FILE.b]\n");
        return 2;
    }
    try {
        const std::string source = source_from(argc, argv);
        std::printf("source length:             %zu\n", source.size());
        report_commands(source);
        const std::vector<uint8_t> bytecode = recode(source.data(), static_cast<uint32_t>(source.size()));
        std::printf("bytecode length:           %zu\n", bytecode.size());
        report_loops(written(bytecode));
        report_strides(bytecode);
        // Measured on the source, not the bytecode, so loops that were rewritten into single
        // instructions still add to the depth.
        std::printf("deepest nesting:           %d\n", deepest_nesting(source));
        std::vector<uint8_t> tape(default_tape_length, 0);
        Counter counter;
        const Stop stop = interpret(bytecode.data(), static_cast<uint32_t>(bytecode.size()), tape.data(), tape.size(), counter);
        // The cell where the run stopped counts too, even if no tick was given it.
        counter.highest = std::max(counter.highest, stop.cell);
        // Must come before report_run, whose total and percentages would otherwise include that
        // step. A run that finishes at an earlier position keeps its count for opcode 0.
        if (stop.outcome == Outcome::finished && stop.position == bytecode.size()) {
            --counter.executed[0];  // the step onto the end is no instruction
        }
        // An unfinished run is reported as well, with the counts it had reached.
        report_run(counter, stop);
        return stop.outcome == Outcome::finished ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "workload: %s\n", error.what());
        return 1;
    }
}
