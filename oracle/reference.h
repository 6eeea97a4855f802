#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dispatch/interpreter.h"
#include "oracle.h"

// A plain BF interpreter straight over the source text, one command per step,
// used as the standard the recoded runs are held to, on cells of type Cell.
template <class Cell = uint8_t>
struct ReferenceRun {
    Outcome outcome;  // finished, off_tape or out_of_budget
    std::string output;
    std::vector<Cell> tape;
    uint64_t steps;
};

// Reads its input through an Input, as the monitors do, on a tape of
// `length` cells.
template <class Cell = uint8_t>
ReferenceRun<Cell> run_reference(const std::string& source, uint64_t budget, Input input = {},
                                 size_t length = default_tape_length);
