#pragma once

#include <cstdint>

#include "bf.h"

// Numbers are kept one bit per cell, bit-sliced: slot k holds bit k of every
// register, each register in its own lane, so that registers meet at the same
// slot a few cells apart and a carry moves one stride to the right.
struct Slices {
    int base;    // the cell of lane 0 in the lowest slot
    int low;     // the lowest slot; slots below 0 hold bits below a number's unit
    int high;    // the highest slot
    int stride;  // cells per slot

    int cell(int slot, int lane) const { return base + (slot - low) * stride + lane; }
};

// Bits lo..hi of a lane, the low bit first.
struct Span {
    int lane;
    int lo;
    int hi;
};

// Every primitive below takes bits of 0 or 1 in and leaves bits of 0 or 1,
// except where it says it builds column sums, and leaves its temporary lane
// (tmp) as zero as it found it.

// dst += src, slot by slot, without carries (column sums); src is kept.
void add_lane(Bf& bf, const Slices& s, Span src, int dst, int tmp);
// dst += ~src + 1 over the span's width: with a later carry pass, subtracts src.
void add_negated(Bf& bf, const Slices& s, Span src, int dst, int tmp);
// Adds the bits of value, from bit 0 at slot lo, to the column sums of lane.
void add_constant(Bf& bf, const Slices& s, Span span, uint64_t value);
// Turns column sums (each below 256) into bits by passing carries upward:
// afterwards slots lo..hi hold bits and the carry out is added to slot hi + 1.
// Bits below keep_from are dropped. b and e are zero temporaries.
void carry(Bf& bf, const Slices& s, Span col, int b, int e, int keep_from);
// Inverts each bit.
void complement(Bf& bf, const Slices& s, Span span, int tmp);
// Adds 1 to the number in the span. The lane's cells at slots lo - 1 and
// hi + 1 must be zero; a carry out of the span sets slot hi + 1.
void increment(Bf& bf, const Slices& s, Span span);
// Moves the span's bits into lane dst, which must be zero there.
void move_lane(Bf& bf, const Slices& s, Span src, int dst);
// Clears the span.
void clear_lane(Bf& bf, const Slices& s, Span span);
// Replaces the two's complement number in the span by its magnitude, as an
// unsigned number of the same width. flag is a zero cell; the lane's cell at
// slot lo - 1 must be zero (the scan of increment stops there).
void absolute(Bf& bf, const Slices& s, Span span, int flag, int tmp);
// Adds the column sums of m * m, shifted right by `shift` bits, to lane col:
// with bits counted from the span's low slot, bit i times bit j lands in slot
// i + j - shift. m is kept; tmp is a zero lane over m's span. Lane mark must
// hold 1 in m's slots and 0 in slot hi + 1. The column slots from -shift to
// 2 * (hi - lo) - shift must exist.
void add_square(Bf& bf, const Slices& s, Span m, int col, int tmp, int mark, int shift);
