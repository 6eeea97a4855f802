#pragma once

#include <string>

#include "drivers/source.h"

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
