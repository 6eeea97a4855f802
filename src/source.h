#pragma once

#include <cerrno>
#include <cstdio>
#include <string>

// BF source text: its commands, and reading it from a file.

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

// Reads the whole file at path into text; false, with errno set, when it
// cannot be read. A directory opens but fails to read, and so fails here.
inline bool read_file(const char* const path, std::string& text) {
    std::FILE* const file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    char buffer[1 << 16];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    errno = error;
    return !failed;
}
