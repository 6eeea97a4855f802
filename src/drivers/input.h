#pragma once

#include <cstdint>
#include <limits>

// What a read leaves in C once the input has run out: BF interpreters differ
// here, and programs are written for one of the three.
enum class Eof : uint8_t {
    keep,      // C as it was
    zero,      // 0
    all_ones,  // every bit set, as C's EOF of -1 in the cell: 255 in a byte
};

// C after a read at the end of the input.
template <class Cell>
constexpr Cell at_end_of_input(const Cell cell, const Eof eof) {
    switch (eof) {
    case Eof::keep: return cell;
    case Eof::zero: return 0;
    case Eof::all_ones: return std::numeric_limits<Cell>::max();
    }
    return cell;  // unreachable: the switch names every choice
}
