#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "oracle.h"
#include "recoder.h"

// One fuzz input, checked. The first byte chooses what the rest is, the
// rule for the end of the input (its value halved, modulo 3: keep, 0, all
// ones) and the cells' width (its value over 6, modulo 3: 8, 16, 32 bits);
// the rest up to its first "!" is the program, and what follows that "!" the
// program's input, as BF interpreters often take a program and its input in
// one text:
//   even: BF source. recode must accept it exactly when its brackets
//         balance. Then, unless it carries instruction letters (which the
//         recoder copies and the bytecode runs as instructions), the recoded
//         run must match the plain interpreter in every dispatch form
//         (compare_with_reference).
//   odd:  bytecode, run as it is: whatever it holds, the run must end
//         within the budget without touching memory it does not own.
// Either way the dispatch forms must do exactly the same
// (compare_dispatch_forms), so the fast forms are held to the reference
// loop's checked run.
// Returns an empty string, or what went wrong.
namespace fuzz {

constexpr uint64_t budget = 20'000;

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

// Whether the source holds letters that are instructions when copied into
// bytecode.
inline bool has_instruction_letters(const std::string& source) {
    for (const char c : source) {
        if (is_derived(static_cast<uint8_t>(c))) {
            return true;
        }
    }
    return false;
}

template <class Cell = uint8_t>
std::string check_source(const std::string& source, const Input& input = {}) {
    std::vector<uint8_t> bytecode;
    try {
        bytecode = recode(source.data(), static_cast<uint32_t>(source.size()));
    } catch (const std::invalid_argument&) {
        return balanced(source) ? "recode refused a balanced source" : "";
    }
    if (!balanced(source)) {
        return "recode accepted an unbalanced source";
    }
    if (!has_instruction_letters(source)) {
        const Comparison comparison = compare_with_reference<Cell>(source, bytecode, budget, input);
        if (comparison.compared) {
            return comparison.fault;
        }
    }
    return compare_dispatch_forms(bytecode, budget, std::vector<Cell>(default_tape_length, 0), input);
}

template <class Cell = uint8_t>
std::string check_bytecode(const std::vector<uint8_t>& bytecode, const Input& input = {}) {
    std::vector<Cell> tape(default_tape_length, 0);
    std::string output;
    const Stop stop = run_under_budget(bytecode, budget, tape, output, input);
    if (stop.outcome == Outcome::finished && stop.position < bytecode.size()) {
        return "finished inside the bytecode";
    }
    if (stop.cell >= default_tape_length) {
        return "the data pointer left the tape";
    }
    return compare_dispatch_forms(bytecode, budget, std::vector<Cell>(default_tape_length, 0), input);
}

// The program checked as the first byte says, on cells of type Cell.
template <class Cell>
std::string check_as(const uint8_t first, const std::string& program, const Input& input) {
    if (first % 2 == 0) {
        return check_source<Cell>(program, input);
    }
    return check_bytecode<Cell>(std::vector<uint8_t>(program.begin(), program.end()), input);
}

inline std::string check(const uint8_t* const data, const size_t size) {
    if (size == 0) {
        return "";
    }
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t bang = std::min(rest.find('!'), rest.size());
    const Input input{bang < rest.size() ? rest.substr(bang + 1) : "", static_cast<Eof>(data[0] / 2 % 3)};
    const std::string program = rest.substr(0, bang);
    switch (data[0] / 6 % 3) {
    case 1: return check_as<uint16_t>(data[0], program, input);
    case 2: return check_as<uint32_t>(data[0], program, input);
    default: return check_as<uint8_t>(data[0], program, input);
    }
}

}  // namespace fuzz
