#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "commands.h"

// The deepest nesting of brackets in a source.
inline int deepest_nesting(const std::string& source) {
    int depth = 0;
    int deepest = 0;
    for (const char c : source) {
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        deepest = depth > deepest ? depth : deepest;
    }
    return deepest;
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
