#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/input.h"
#include "dispatch/interpreter.h"

// The oracle the recoder and the interpreter are held to: the recoded run of
// a source must do what the plain interpreter does with the source itself.

// A run's input: its bytes, read one by one, then the end-of-input rule.
struct Input {
    std::string bytes;
    Eof eof = Eof::keep;
    size_t next = 0;  // the bytes read so far

    template <class Cell>
    void get(Cell& cell) {
        cell = next < bytes.size() ? static_cast<uint8_t>(bytes[next++]) : at_end_of_input(cell, eof);
    }
};

// Collects the output, with no budget.
struct Quiet {
    static constexpr bool quiet = true;
    std::string output;
    Input input;

    void put(const uint8_t byte) { output += static_cast<char>(byte); }
    template <class Cell>
    void get(Cell& cell) {
        input.get(cell);
    }
    bool tick(uint8_t, uint32_t) { return true; }
};

// Collects the output, stops the run after `left` instructions, and keeps a
// digest (FNV-1a) of every tick's opcode and cell, so that two runs which
// show a monitor different instructions, or the same ones at different
// cells, differ in it.
struct Budget {
    uint64_t left;
    Input input;
    std::string output;
    uint64_t trace = 14695981039346656037u;

    void put(const uint8_t byte) { output += static_cast<char>(byte); }
    template <class Cell>
    void get(Cell& cell) {
        input.get(cell);
    }
    bool tick(const uint8_t opcode, const uint32_t cell) {
        for (const uint32_t part : {uint32_t{opcode}, cell}) {
            trace = (trace ^ part) * 1099511628211u;
        }
        return left-- != 0;
    }
};

// Every function below runs on a tape of cells of type Cell, 8, 16 or 32
// bits, as long as the tape it is given or makes.

// Runs bytecode on the tape, with the input and under the budget, in the
// program's dispatch form.
template <class Cell = uint8_t>
Stop run_under_budget(const std::vector<uint8_t>& bytecode, uint64_t budget, std::vector<Cell>& tape,
                      std::string& output, const Input& input = {});

// Runs bytecode from the tape (a zero one by default) in both dispatch forms
// with the input and under the budget: they must stop alike (outcome,
// position and cell) with the same output, the same final tape, the same
// bytes of input read and the same ticks, each with its opcode and cell;
// and where they end within it, the threaded form with a quiet monitor,
// which lets it run whole loops as steps, must too. Returns an empty string,
// or what differs.
template <class Cell = uint8_t>
std::string compare_dispatch_forms(const std::vector<uint8_t>& bytecode, uint64_t budget,
                                   const std::vector<Cell>& tape = std::vector<Cell>(default_tape_length, 0),
                                   const Input& input = {});

struct Comparison {
    bool compared;     // false when the plain run did not end within the budget
    Outcome expected;  // how the plain run ended
    std::string fault;  // empty, or what differs
};

// Runs source with the plain interpreter, with the input, under budget and,
// if it ends, the
// bytecode recoded from it under as many instructions as the plain run took
// steps (each instruction stands for at least one). Both must end the same
// way with the same output, and, when they finish, with the same tape; an
// off-tape stop may come mid-loop in the plain run, so the tapes are not
// compared then. The run is in the program's dispatch form, and the other
// forms must then do what it did (compare_dispatch_forms), so that every
// form, the quiet threaded one's whole-loop steps included, meets the plain
// interpreter. The tape is of `length` cells.
template <class Cell = uint8_t>
Comparison compare_with_reference(const std::string& source, const std::vector<uint8_t>& bytecode, uint64_t budget,
                                  const Input& input = {}, size_t length = default_tape_length);
