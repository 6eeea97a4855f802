#pragma once

#include <string>

// Whether the byte is one of the eight BF commands.
constexpr bool is_command(const char c) {
    switch (c) {
    case '>': case '<': case '+': case '-': case '.': case ',': case '[': case ']': return true;
    default: return false;
    }
}

// The BF commands of a source text in order, every other byte dropped as a
// comment, so that commented sources can be embedded, run and measured: a
// comment's letters would otherwise reach the bytecode, where a to x are
// instructions.
inline std::string commands_of(const std::string& text) {
    std::string commands;
    commands.reserve(text.size());
    for (const char c : text) {
        if (is_command(c)) {
            commands += c;
        }
    }
    return commands;
}
