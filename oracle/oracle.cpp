#include "oracle.h"

#include "reference.h"

namespace {

template <Dispatch dispatch>
Stop run_in(const std::vector<uint8_t>& bytecode, const uint64_t budget, std::vector<uint8_t>& tape,
            std::string& output) {
    Budget monitor{budget, {}};
    const Stop stop =
        interpret<dispatch>(bytecode.data(), static_cast<uint32_t>(bytecode.size()), tape.data(), monitor);
    output = monitor.output;
    return stop;
}

}  // namespace

Stop run_under_budget(const std::vector<uint8_t>& bytecode, const uint64_t budget, std::vector<uint8_t>& tape,
                      std::string& output) {
    return run_in<program_dispatch>(bytecode, budget, tape, output);
}

std::string compare_dispatch_forms(const std::vector<uint8_t>& bytecode, const uint64_t budget) {
    std::vector<uint8_t> switch_tape(tape_size, 0);
    std::vector<uint8_t> threaded_tape(tape_size, 0);
    std::string switch_output;
    std::string threaded_output;
    const Stop a = run_in<Dispatch::switch_table>(bytecode, budget, switch_tape, switch_output);
    const Stop b = run_in<Dispatch::threaded>(bytecode, budget, threaded_tape, threaded_output);
    if (a.outcome != b.outcome || a.position != b.position || a.cell != b.cell) {
        return "the dispatch forms stop apart: switch " + describe(a) + ", threaded " + describe(b);
    }
    if (switch_output != threaded_output) {
        return "the dispatch forms print differently";
    }
    if (switch_tape != threaded_tape) {
        return "the dispatch forms leave different tapes";
    }
    if (a.outcome == Outcome::out_of_budget) {
        return "";
    }
    std::vector<uint8_t> quiet_tape(tape_size, 0);
    Quiet quiet;
    const Stop c = interpret<Dispatch::threaded>(bytecode.data(), static_cast<uint32_t>(bytecode.size()),
                                                 quiet_tape.data(), quiet);
    if (c.outcome != a.outcome || c.position != a.position || c.cell != a.cell || quiet.output != switch_output ||
        quiet_tape != switch_tape) {
        return "the quiet threaded form differs: " + describe(c);
    }
    return "";
}

Comparison compare_with_reference(const std::string& source, const std::vector<uint8_t>& bytecode,
                                  const uint64_t budget) {
    const ReferenceRun expected = run_reference(source, budget);
    if (expected.outcome == Outcome::out_of_budget) {
        return {false, expected.outcome, ""};
    }
    std::vector<uint8_t> tape(tape_size, 0);
    std::string output;
    const Stop stop = run_under_budget(bytecode, expected.steps, tape, output);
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
    return differs("");
}
