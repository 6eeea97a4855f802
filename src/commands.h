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
    // Every byte is written and the count moves past commands only: no
    // branch per byte, which a file of commands and comments mixed would
    // mispredict.
    std::string commands(text.size(), '\0');
    size_t count = 0;
    for (const char c : text) {
        commands[count] = c;
        count += is_command(c);
    }
    commands.resize(count);
    return commands;
}
