#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "oracle.h"

// Random picks for the writers of programs, from a seed.
class Picks {
public:
    explicit Picks(const uint32_t seed) : random_(seed) {}

    // A number from low to high, both included.
    uint32_t pick(const uint32_t low, const uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random_);
    }

private:
    std::mt19937 random_;
};

// Writes random balanced BF programs rich in what the recoder treats
// specially: runs of every width class, the loop idioms and their near misses,
// nested loops, reads, and bytes that are neither command nor instruction;
// and the input each program reads.
class ProgramWriter : Picks {
public:
    explicit ProgramWriter(const uint32_t seed) : Picks(seed) {}

    std::string program() {
        // Start away from cell 0 so that runs seldom fall off the left end at once.
        std::string source(pick(0, 400), '>');
        block(source, 0);
        return source;
    }

    // A few bytes of input, and what a read past them leaves.
    Input input() {
        Input in;
        in.bytes = std::string(pick(0, 8), '\0');
        for (char& byte : in.bytes) {
            byte = static_cast<char>(pick(0, 255));
        }
        in.eof = static_cast<Eof>(pick(0, 2));
        return in;
    }

private:
    uint32_t run_length() {
        switch (pick(0, 9)) {
        case 0: return pick(250, 260);
        case 1: return pick(3, 40);
        case 2: case 3: return 2;
        default: return 1;
        }
    }

    char command() { return "><+-"[pick(0, 3)]; }

    std::string idiom() {
        const uint32_t n = pick(1, 3) == 1 ? pick(1, 256) : pick(1, 4);
        const uint32_t m = pick(0, 5) == 0 ? n + 1 : n;  // sometimes a near miss
        const char out = pick(0, 1) ? '>' : '<';
        const char back = out == '>' ? '<' : '>';
        const char middle = pick(0, 1) ? '+' : '-';
        switch (pick(0, 6)) {
        case 0: return "[-]";
        case 1: return "[" + std::string(n, out) + "]";
        case 2: return "[->+<]";
        case 3: return "[-" + std::string(n, out) + middle + std::string(m, back) + "]";
        case 4: return "[+]";
        case 5: return "[-" + std::string(n, out) + middle + std::string(m, back) + (pick(0, 1) ? ".]" : ",]");
        default: return "[--" + std::string(n, out) + middle + std::string(n, back) + "]";
        }
    }

    void block(std::string& source, const uint32_t depth) {
        const uint32_t items = pick(1, depth == 0 ? 24 : 8);
        for (uint32_t k = 0; k < items; ++k) {
            switch (pick(0, 9)) {
            case 0: case 1: case 2: source += std::string(run_length(), command()); break;
            case 3: source += idiom(); break;
            case 4: source += '.'; break;
            case 5: source += "\0 \nZyq,,\x80\xFF"[pick(0, 9)]; break;
            case 6: case 7:
                if (depth < 4) {
                    source += '[';
                    block(source, depth + 1);
                    source += pick(0, 1) ? "-]" : "]";
                }
                break;
            default: source += std::string(pick(1, 12), '+'); break;
            }
        }
    }
};
