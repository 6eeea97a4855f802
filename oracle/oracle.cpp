#include "oracle.h"

#include "reference.h"

Stop run_under_budget(const std::vector<uint8_t>& bytecode, const uint64_t budget, std::vector<uint8_t>& tape,
                      std::string& output) {
    Budget monitor{budget, {}};
    const Stop stop = interpret(bytecode.data(), static_cast<uint32_t>(bytecode.size()), tape.data(), monitor);
    output = monitor.output;
    return stop;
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
