#pragma once

#include <fstream>
#include <iterator>
#include <string>

// The BF commands of a source file in order, every other byte dropped, so
// that commented sources can be embedded and measured.
inline std::string commands_of(const std::string& text) {
    std::string commands;
    for (const char c : text) {
        if (std::string("><+-.,[]").find(c) != std::string::npos) {
            commands += c;
        }
    }
    return commands;
}

// Reads the whole file at path into text; false when it cannot be read.
inline bool read_file(const char* const path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}
