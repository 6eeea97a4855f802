#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Translates BF source into bytecode: a check of the brackets, then one
// forward pass of translation with 16-bit loop opens, done again with 32-bit
// opens when a target outgrows them. Every source byte below code_len is
// translated, so a terminating NUL the caller counts becomes the last byte of
// the bytecode. Prints "Original Program Size: %u\n" first. Throws
// std::invalid_argument when the brackets do not balance.
std::vector<uint8_t> recode(const char* code, uint32_t code_len);

// The same without the size line.
std::vector<uint8_t> bytecode_of(const char* code, uint32_t code_len);

// A source whose brackets do not balance: the fault ("unmatched ']'" or
// "unclosed '['") and the source position of its bracket, which what()
// names as "FAULT at source position N".
struct BracketError : std::invalid_argument {
    std::string fault;
    uint32_t position;

    BracketError(const std::string& what_is_wrong, const uint32_t at)
        : std::invalid_argument(what_is_wrong + " at source position " + std::to_string(at)),
          fault(what_is_wrong),
          position(at) {}
};

// Throws a BracketError naming the first "]" that closes no loop, or else
// the outermost "[" that no "]" closes.
void check_brackets(const char* code, uint32_t code_len);

// The position in the source of the command that the instruction at a
// bytecode position was recoded from, the bytecode being bytecode_of's of
// the same source; code_len for a position past the last instruction.
uint32_t source_position_of(const char* code, uint32_t code_len, uint32_t bytecode_position);

// Each instruction's bytecode position and the source position of the
// command it was recoded from, the bytecode being bytecode_of's, in order.
std::vector<std::pair<uint32_t, uint32_t>> origins_of(const char* code, uint32_t code_len);
