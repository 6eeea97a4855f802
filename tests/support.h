#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter.h"
#include "oracle.h"
#include "recoder.h"

// Collects the output and the highest cell reached, and stops the run after
// `budget` instructions.
struct Recorder {
    uint64_t budget;
    uint64_t executed = 0;
    uint32_t highest = 0;
    std::string output;

    void put(const uint8_t byte) { output += static_cast<char>(byte); }
    bool tick(uint8_t, const uint32_t cell) {
        highest = std::max(highest, cell);
        return executed++ < budget;
    }
};

struct BytecodeRun {
    Stop stop;
    std::string output;
    std::vector<uint8_t> tape;
    uint64_t executed;  // instructions, with the step onto the end
    uint32_t highest;   // the highest cell the data pointer reached
};

// Internal, as every caller of the interpreter loop must be (interpreter.h).
namespace {

template <Dispatch dispatch>
BytecodeRun run_with(const std::vector<uint8_t>& bytecode, const uint64_t budget, std::vector<uint8_t> tape) {
    BytecodeRun run{{}, {}, std::move(tape), 0, 0};
    Recorder recorder{budget, 0, 0, {}};
    run.stop = interpret<dispatch>(bytecode.data(), static_cast<uint32_t>(bytecode.size()), run.tape.data(), recorder);
    run.output = recorder.output;
    run.executed = recorder.executed;
    run.highest = recorder.highest;
    return run;
}

inline bool operator==(const Stop a, const Stop b) {
    return a.outcome == b.outcome && a.position == b.position && a.cell == b.cell;
}

// Runs bytecode on the given tape (all zero unless a test sets cells first)
// in both dispatch forms, which must do exactly the same; returns the run.
inline BytecodeRun run_bytecode(const std::vector<uint8_t>& bytecode, const uint64_t budget = 10'000'000,
                                const std::vector<uint8_t>& tape = std::vector<uint8_t>(tape_size, 0)) {
    const BytecodeRun switched = run_with<Dispatch::switch_table>(bytecode, budget, tape);
    const BytecodeRun threaded = run_with<Dispatch::threaded>(bytecode, budget, tape);
    EXPECT_TRUE(switched.stop == threaded.stop) << "switch: " << describe(switched.stop) << ", cell "
                                                << switched.stop.cell << "; threaded: " << describe(threaded.stop)
                                                << ", cell " << threaded.stop.cell;
    EXPECT_TRUE(switched.output == threaded.output) << "the dispatch forms print differently";
    EXPECT_TRUE(switched.tape == threaded.tape) << "the dispatch forms leave different tapes";
    EXPECT_EQ(switched.executed, threaded.executed);
    if (switched.stop.outcome != Outcome::out_of_budget) {
        // It ends, so it ends also with no budget to stop it.
        BytecodeRun quiet{{}, {}, tape, 0, 0};
        Quiet monitor;
        quiet.stop = interpret<Dispatch::threaded>(bytecode.data(), static_cast<uint32_t>(bytecode.size()),
                                                   quiet.tape.data(), monitor);
        EXPECT_TRUE(quiet.stop == switched.stop) << "quiet threaded: " << describe(quiet.stop);
        EXPECT_TRUE(monitor.output == switched.output) << "the quiet threaded form prints differently";
        EXPECT_TRUE(quiet.tape == switched.tape) << "the quiet threaded form leaves another tape";
    }
    return switched;
}

}  // namespace

// recode, with its size line kept off the test's own output.
inline std::vector<uint8_t> recode_quietly(const std::string& source) {
    testing::internal::CaptureStdout();
    try {
        std::vector<uint8_t> recoded = recode(source.data(), static_cast<uint32_t>(source.size()));
        testing::internal::GetCapturedStdout();
        return recoded;
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
}

// "6C 03 2E" -> {0x6C, 0x03, 0x2E}
inline std::vector<uint8_t> hex(const std::string& text) {
    std::istringstream in(text);
    std::vector<uint8_t> bytes;
    unsigned byte = 0;
    while (in >> std::hex >> byte) {
        bytes.push_back(static_cast<uint8_t>(byte));
    }
    return bytes;
}
