/*
 * Runs bytecode under different dispatch forms and monitors and reports the first difference
 * between the runs as text, an empty string meaning agreement. Each run goes through run_in, which
 * works on its own copies of the tape and the input, so runs share no state and their results can
 * be compared field by field. The comparison with the plain interpreter comes first and sets the
 * instruction budget, then the dispatch forms are compared with each other under that same budget.
 */
#include "oracle.h"

#include "reference.h"

namespace {

// One run from a copy of the tape: how it stopped, what it printed, the tape
// it left, the bytes of input it read, the budget it left over and the
// digest of its ticks.
template <class Cell>
struct FormRun {
    Stop stop;
    std::string output;
    std::vector<Cell> tape;
    size_t read;
    uint64_t left;
    uint64_t trace;

    // Leaves out left and trace, which stay 0 for a quiet run; two budgeted runs have them
    // compared separately.
    bool same_as(const FormRun& other) const {
        return stop.outcome == other.stop.outcome && stop.position == other.stop.position &&
               stop.cell == other.stop.cell && output == other.output && tape == other.tape && read == other.read;
    }
};

// monitor and tape are taken by value: the caller's tape is untouched, and input.next counts from
// where the given input stood.
template <Dispatch dispatch, class Monitor, class Cell>
FormRun<Cell> run_in(const std::vector<uint8_t>& bytecode, Monitor monitor, std::vector<Cell> tape) {
    const Stop stop = interpret<dispatch>(bytecode.data(), static_cast<uint32_t>(bytecode.size()), tape.data(),
                                          tape.size(), monitor);
    uint64_t left = 0;
    uint64_t trace = 0;
    // A quiet monitor has no left or trace members, so these reads must be discarded at compile
    // time.
    if constexpr (!is_quiet<Monitor>::value) {
        left = monitor.left;
        trace = monitor.trace;
    }
    return FormRun<Cell>{stop, monitor.output, std::move(tape), monitor.input.next, left, trace};
}

}  // namespace

template <class Cell>
Stop run_under_budget(const std::vector<uint8_t>& bytecode, const uint64_t budget, std::vector<Cell>& tape,
                      std::string& output, const Input& input) {
    FormRun<Cell> run = run_in<program_dispatch>(bytecode, Budget{budget, input, {}}, tape);
    // Both results replace what the caller passed in; output is not appended to.
    tape = std::move(run.tape);
    output = std::move(run.output);
    return run.stop;
}

template <class Cell>
std::string compare_dispatch_forms(const std::vector<uint8_t>& bytecode, const uint64_t budget,
                                   const std::vector<Cell>& tape, const Input& input) {
    const FormRun<Cell> a = run_in<Dispatch::switch_table>(bytecode, Budget{budget, input, {}}, tape);
    const FormRun<Cell> b = run_in<Dispatch::threaded>(bytecode, Budget{budget, input, {}}, tape);
    if (!a.same_as(b)) {
        return "the dispatch forms differ: switch " + describe(a.stop) + ", threaded " + describe(b.stop);
    }
    // A budget of 3 lets three ticks pass; the fourth is refused and wraps left to 2^64 - 1, so
    // runs cut short still compare equal here.
    if (a.left != b.left) {
        return "the dispatch forms count different instructions";
    }
    if (a.trace != b.trace) {
        return "the dispatch forms show the monitor different ticks";
    }
    // Must come before the quiet run, which has no budget to stop it if the program loops forever.
    if (a.stop.outcome == Outcome::out_of_budget) {
        return "";
    }
    const FormRun<Cell> c = run_in<Dispatch::threaded>(bytecode, Quiet{{}, input}, tape);
    return c.same_as(a) ? "" : "the quiet threaded form differs: " + describe(c.stop);
}

template <class Cell>
Comparison compare_with_reference(const std::string& source, const std::vector<uint8_t>& bytecode,
                                  const uint64_t budget, const Input& input, const size_t length) {
    const ReferenceRun<Cell> expected = run_reference<Cell>(source, budget, input, length);
    if (expected.outcome == Outcome::out_of_budget) {
        return {false, expected.outcome, ""};
    }
    std::vector<Cell> tape(length, 0);
    std::string output;
    // With the plain run's step count as budget, bytecode that needs more instructions than that
    // stops out of budget and shows up as a different outcome.
    const Stop stop = run_under_budget(bytecode, expected.steps, tape, output, input);
    const auto differs = [&](const std::string& fault) { return Comparison{true, expected.outcome, fault}; };
    if (stop.outcome != expected.outcome) {
        return differs("outcome " + describe(stop) + " where the plain interpreter " +
                       (expected.outcome == Outcome::finished ? "finished" : "went off the tape"));
    }
    if (output != expected.output) {
        return differs("output differs");
    }
    if (expected.outcome == Outcome::finished && tape != expected.tape) {
        return differs("final tape differs");
    }
    // Starts from a new zero tape, as the run above has changed the other one. An empty result
    // here means that everything matched.
    return differs(compare_dispatch_forms(bytecode, expected.steps, std::vector<Cell>(length, 0), input));
}

// The templates are defined in this source file, so other sources can link only against the cell
// types instantiated here. compare_with_reference names Cell explicitly because none of its
// parameters would let it be deduced.
#define ORACLE_FOR(Cell)                                                                                          \
    template Stop run_under_budget(const std::vector<uint8_t>&, uint64_t, std::vector<Cell>&, std::string&,       \
                                   const Input&);                                                                 \
    template std::string compare_dispatch_forms(const std::vector<uint8_t>&, uint64_t, const std::vector<Cell>&, \
                                                const Input&);                                                    \
    template Comparison compare_with_reference<Cell>(const std::string&, const std::vector<uint8_t>&, uint64_t,  \
                                                     const Input&, size_t);
ORACLE_FOR(uint8_t)
ORACLE_FOR(uint16_t)
ORACLE_FOR(uint32_t)
#undef ORACLE_FOR
