#pragma once

#include <cstdint>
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

// Throws std::invalid_argument naming the first "]" that closes no loop, or
// else the outermost "[" that no "]" closes, with its source position.
void check_brackets(const char* code, uint32_t code_len);
