/*
 * Runs source text directly, byte by byte, and returns the outcome, output, final tape and step
 * count together. Brackets are paired before the first step, so unbalanced source throws even
 * where execution would never reach the fault. Early stops return what the run had built so far.
 */
#include "reference.h"

#include <stdexcept>

namespace {

// For each bracket, the position of its partner.
std::vector<size_t> match_brackets(const std::string& source) {
    // Entries for other bytes stay 0 and are never read; "[[]]" gives 3, 2, 1, 0.
    std::vector<size_t> partner(source.size());
    std::vector<size_t> open;
    for (size_t k = 0; k < source.size(); ++k) {
        if (source[k] == '[') {
            open.push_back(k);
        } else if (source[k] == ']') {
            if (open.empty()) {
                throw std::invalid_argument("reference: unbalanced source");
            }
            partner[k] = open.back();
            partner[open.back()] = k;
            open.pop_back();
        }
    }
    if (!open.empty()) {
        throw std::invalid_argument("reference: unbalanced source");
    }
    return partner;
}

}  // namespace

template <class Cell>
ReferenceRun<Cell> run_reference(const std::string& source, const uint64_t budget, Input input, const size_t length) {
    const std::vector<size_t> partner = match_brackets(source);
    ReferenceRun<Cell> run{Outcome::finished, {}, std::vector<Cell>(length, 0), 0};
    size_t pointer = 0;
    for (size_t pc = 0; pc < source.size(); ++pc) {
        // Tested before each byte, comments included: "+++" finishes on a budget of 3 but runs out
        // on 2.
        if (run.steps == budget) {
            run.outcome = Outcome::out_of_budget;
            return run;
        }
        ++run.steps;
        // Needs a length of at least 1, even for source without moves.
        Cell& cell = run.tape[pointer];
        switch (source[pc]) {
        case '+': ++cell; break;
        case '-': --cell; break;
        // Keeps the low 8 bits: 321 writes 65.
        case '.': run.output += static_cast<char>(static_cast<uint8_t>(cell)); break;
        case ',': input.get(cell); break;
        case '>':
            if (pointer + 1 == length) {
                run.outcome = Outcome::off_tape;
                return run;
            }
            ++pointer;
            break;
        case '<':
            if (pointer == 0) {
                run.outcome = Outcome::off_tape;
                return run;
            }
            --pointer;
            break;
        case '[':
            if (cell == 0) {
                // The loop's ++pc then passes the partner, which is neither executed nor counted.
                pc = partner[pc];
            }
            break;
        case ']':
            if (cell != 0) {
                pc = partner[pc];
            }
            break;
        default: break;
        }
    }
    return run;
}

// The template's body is visible only here, so another cell width needs its own line to link.
template ReferenceRun<uint8_t> run_reference(const std::string&, uint64_t, Input, size_t);
template ReferenceRun<uint16_t> run_reference(const std::string&, uint64_t, Input, size_t);
template ReferenceRun<uint32_t> run_reference(const std::string&, uint64_t, Input, size_t);
