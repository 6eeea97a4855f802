#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/interpreter.h"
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

template <class Cell = uint8_t>
struct BytecodeRun {
    Stop stop;
    std::string output;
    std::vector<Cell> tape;
    uint64_t executed;  // instructions, with the step onto the end
    uint32_t highest;   // the highest cell the data pointer reached
};

// Internal, as every caller of the interpreter loop must be (interpreter.h).
namespace {

// Runs bytecode on the given tape (all zero unless a test sets cells first),
// of cells of its type and of its length, and returns the run; the other
// dispatch forms must do exactly the same (compare_dispatch_forms).
template <class Cell = uint8_t>
BytecodeRun<Cell> run_bytecode(const std::vector<uint8_t>& bytecode, const uint64_t budget = 10'000'000,
                               const std::vector<Cell>& tape = std::vector<Cell>(default_tape_length, 0)) {
    BytecodeRun<Cell> run{{}, {}, tape, 0, 0};
    Recorder recorder{budget, 0, 0, {}};
    run.stop = interpret<Dispatch::switch_table>(bytecode.data(), static_cast<uint32_t>(bytecode.size()),
                                                 run.tape.data(), run.tape.size(), recorder);
    run.output = recorder.output;
    run.executed = recorder.executed;
    run.highest = recorder.highest;
    EXPECT_EQ(compare_dispatch_forms(bytecode, budget, tape), "");
    return run;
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
