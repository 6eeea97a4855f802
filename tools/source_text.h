#pragma once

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
