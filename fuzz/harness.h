#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "interpreter.h"
#include "recoder.h"
#include "reference.h"

// One fuzz input, checked. The first byte chooses what the rest is:
//   even: BF source. recode must accept it exactly when its brackets
//         balance. Then, unless it carries instruction letters (which the
//         recoder copies and the bytecode runs as instructions), the recoded
//         run must match the plain interpreter: the same output, the same
//         final tape, and an off-tape stop reported by both.
//   odd:  bytecode, run as it is: whatever it holds, the run must end
//         within the budget without touching memory it does not own.
// Returns an empty string, or what went wrong.
namespace fuzz {

constexpr uint64_t budget = 20'000;

struct Budget {
    uint64_t left;
    std::string output;

    void put(const uint8_t byte) { output += static_cast<char>(byte); }
    bool tick(uint8_t, uint32_t) { return left-- != 0; }
};

inline bool balanced(const std::string& source) {
    long depth = 0;
    for (const char c : source) {
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        if (depth < 0) {
            return false;
        }
    }
    return depth == 0;
}

// The letters a to x but q are instructions when copied into bytecode.
inline bool has_instruction_letters(const std::string& source) {
    for (const char c : source) {
        if (c >= 'a' && c <= 'x' && c != 'q') {
            return true;
        }
    }
    return false;
}

inline Stop run(const std::vector<uint8_t>& bytecode, const uint64_t steps, std::vector<uint8_t>& tape,
                std::string& output) {
    Budget monitor{steps, {}};
    const Stop stop = interpret(bytecode.data(), static_cast<uint32_t>(bytecode.size()), tape.data(), monitor);
    output = monitor.output;
    return stop;
}

inline std::string check_source(const std::string& source) {
    std::vector<uint8_t> bytecode;
    try {
        bytecode = recode(source.data(), static_cast<uint32_t>(source.size()));
    } catch (const std::invalid_argument&) {
        return balanced(source) ? "recode refused a balanced source" : "";
    }
    if (!balanced(source)) {
        return "recode accepted an unbalanced source";
    }
    std::vector<uint8_t> tape(tape_size, 0);
    std::string output;
    if (has_instruction_letters(source)) {
        run(bytecode, budget, tape, output);
        return "";
    }
    const ReferenceRun expected = run_reference(source, budget);
    if (expected.outcome == Outcome::out_of_budget) {
        run(bytecode, budget, tape, output);
        return "";
    }
    // Each bytecode instruction stands for at least one plain step.
    const Stop stop = run(bytecode, expected.steps, tape, output);
    if (stop.outcome != expected.outcome) {
        return "outcome " + describe(stop) + " where the plain interpreter " +
               (expected.outcome == Outcome::finished ? "finished" : "went off the tape");
    }
    if (output != expected.output) {
        return "output differs";
    }
    if (expected.outcome == Outcome::finished && tape != expected.tape) {
        return "final tape differs";
    }
    return "";
}

inline std::string check_bytecode(const std::vector<uint8_t>& bytecode) {
    std::vector<uint8_t> tape(tape_size, 0);
    std::string output;
    const Stop stop = run(bytecode, budget, tape, output);
    if (stop.outcome == Outcome::finished && stop.position < bytecode.size()) {
        return "finished inside the bytecode";
    }
    return stop.cell < tape_size ? "" : "the data pointer left the tape";
}

inline std::string check(const uint8_t* const data, const size_t size) {
    if (size == 0) {
        return "";
    }
    if (data[0] % 2 == 0) {
        return check_source(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    }
    return check_bytecode(std::vector<uint8_t>(data + 1, data + size));
}

}  // namespace fuzz
