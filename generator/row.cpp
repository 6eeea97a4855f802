#include "row.h"

#include <algorithm>
#include <cstdlib>

namespace {

// dst += sign * src, src kept, through tmp.
void copy_bit(Bf& bf, const int src, const int dst, const int tmp, const int sign) {
    bf.loop(src, [&] {
        bf.add(src, -1);
        bf.add(dst, sign);
        bf.add(tmp, 1);
    });
    bf.transfer(tmp, src);
}

// Takes the count in sum apart unit by unit: each unit flips bit, and a flip
// from 1 to 0 carries one unit into next. Leaves sum and odd zero, and the
// parity in bit. The flip, bit = 1 - bit, goes through odd in whichever of
// two ways keeps its last loop from subtracting rightward: left of odd, bit
// moves out to odd and is subtracted back from a 1; right of it, odd holds
// 1 - bit and moves back.
void halve(Bf& bf, const int sum, const int next, const int odd, const int bit) {
    bf.loop(sum, [&] {
        bf.add(sum, -1);
        if (bit < odd) {
            bf.if_set(bit, [&] {
                bf.add(next, 1);
                bf.add(odd, 1);
            });
            bf.add(bit, 1);
            bf.transfer_sub(odd, bit);
        } else {
            bf.add(odd, 1);
            bf.if_set(bit, [&] {
                bf.add(odd, -1);
                bf.add(next, 1);
            });
            bf.transfer(odd, bit);
        }
    });
}

// The mark of the record the pointer is in, or of the row's record nearest
// to it.
int nearest_mark(const Bf& bf, const Row& row) {
    const int offset = bf.at() - row.base;
    const int record = offset < 0 ? 0 : std::min(offset / row.stride, row.size - 1);
    return row.cell(record, row.mark);
}

// Brings the pointer to `end`, a sentinel's mark, by a scan of `stride` from
// the nearest mark where that is shorter than moving there.
void to_end(Bf& bf, const Row& row, const int end, const int stride) {
    const int from = nearest_mark(bf, row);
    if (std::abs(bf.at() - from) + std::abs(stride) + 2 < std::abs(bf.at() - end)) {
        bf.go(from);
        bf.scan(from, stride, end);
    }
    bf.go(end);
}

}  // namespace

void to_bottom(Bf& bf, const Row& row) {
    to_end(bf, row, row.bottom(), -row.stride);
}

void to_top(Bf& bf, const Row& row) {
    to_end(bf, row, row.top(), row.stride);
}

void add_terms(Bf& bf, const Row& row, const int dst, const int tmp, const std::initializer_list<Term> terms,
               const int each) {
    // ~x = 1 - x per bit; the 1 goes in first so that no count dips below 0.
    int ones = 0;
    for (const Term& term : terms) {
        ones += term.negated;
    }
    const auto pass = [&](const int k) {
        bf.add(row.cell(k, dst), ones + each);
        for (const Term& term : terms) {
            const int src = row.cell(k, term.lane);
            if (!term.moved) {
                copy_bit(bf, src, row.cell(k, dst), row.cell(k, tmp), term.negated ? -1 : 1);
            } else if (term.negated) {
                bf.transfer_sub(src, row.cell(k, dst));
            } else {
                bf.transfer(src, row.cell(k, dst));
            }
        }
    };
    bf.add(row.cell(0, dst), ones);
    walk_down(bf, row, pass);
}

void add_constant(Bf& bf, const Row& row, const int lane, const uint64_t value) {
    // A number with its top bit set (a negative one) has its bits added going
    // down from the top, any other going up from the bottom.
    const bool down = (value >> (row.size - 1)) & 1;
    if (down) {
        to_top(bf, row);
    } else {
        to_bottom(bf, row);
    }
    for (int n = 0; n < row.size; ++n) {
        const int k = down ? row.size - 1 - n : n;
        if ((value >> k) & 1) {
            bf.add(row.cell(k, lane), 1);
        }
    }
    to_bottom(bf, row);
}

void carry(Bf& bf, const Row& row, const int lane, const int odd, const int bit, const CarryOut out,
           const std::initializer_list<int> cleared) {
    walk_up(
        bf, row,
        [&](const int k) {
            for (const int other : cleared) {
                bf.clear(row.cell(k, other));
            }
            halve(bf, row.cell(k, lane), row.cell(k + 1, lane), row.cell(k, odd), row.cell(k, bit));
            bf.transfer(row.cell(k, bit), row.cell(k, lane));
        },
        [&] {
            if (out == CarryOut::dropped) {
                bf.clear(row.cell(row.size, lane));
            }
        });
}

void clear(Bf& bf, const Row& row, const std::initializer_list<int> lanes) {
    walk_down(bf, row, [&](const int k) {
        for (const int lane : lanes) {
            bf.clear(row.cell(k, lane));
        }
    });
}

void move(Bf& bf, const Row& row, const std::initializer_list<Pair> pairs) {
    walk_down(bf, row, [&](const int k) {
        for (const Pair& pair : pairs) {
            bf.transfer(row.cell(k, pair.src), row.cell(k, pair.dst));
        }
    });
}

void assign(Bf& bf, const Row& row, const std::initializer_list<Pair> pairs, const std::initializer_list<int> cleared,
            const int tmp) {
    walk_down(bf, row, [&](const int k) {
        for (const int lane : cleared) {
            bf.clear(row.cell(k, lane));
        }
        for (const Pair& pair : pairs) {
            bf.clear(row.cell(k, pair.dst));
            copy_bit(bf, row.cell(k, pair.src), row.cell(k, pair.dst), row.cell(k, tmp), 1);
        }
    });
}

void take_carry(Bf& bf, const Row& row, const int lane) {
    walk_down(bf, row, [&](const int k) {
        bf.clear(row.cell(k, lane));
        bf.transfer(row.cell(k + 1, lane), row.cell(k, lane));
    });
}

void complement(Bf& bf, const Row& row, const int lane, const int tmp) {
    walk_down(bf, row, [&](const int k) {
        bf.add(row.cell(k, tmp), 1);
        bf.if_set(row.cell(k, lane), [&] { bf.clear(row.cell(k, tmp)); });
        bf.transfer(row.cell(k, tmp), row.cell(k, lane));
    });
}

void increment(Bf& bf, const Row& row, const int lane) {
    // Scans up over the trailing ones to the first zero and sets it, then
    // clears the ones below on the way back down to record -1. Where the scan
    // stops is known only at run time, so the code after it is written as if
    // it had stopped in record 0.
    to_bottom(bf, row);
    const int found = row.cell(0, lane);
    const int below = found - row.stride;
    bf.scan(found, row.stride, found);
    bf.add(found, 1);
    bf.walk(below, -row.stride, row.cell(-1, lane), [&] { bf.add(below, -1); });
    to_bottom(bf, row);
}

void absolute(Bf& bf, const Row& row, const int lane, const int tmp) {
    // For a negative x, |x| = ~x + 1; ~x is then below 2^(size - 1), so the
    // increment's scan stops inside the row. The loop is on the sign bit,
    // which the complement clears, so it runs at most once.
    to_top(bf, row);
    bf.loop(row.cell(row.size - 1, lane), [&] {
        complement(bf, row, lane, tmp);
        increment(bf, row, lane);
        to_top(bf, row);
    });
    to_bottom(bf, row);
}

namespace {

constexpr int steps_per_pass = 8;

// If the multiplier's lowest bit is set, adds the multiplicand. Then halves
// the column sums: drops the parity of record 0's count, carries its half
// into record 1 and moves every record down one; the multiplier moves down
// with them.
void multiply_step(Bf& bf, const Row& row, const SquareLanes lanes) {
    bf.if_set(row.cell(0, lanes.multiplier), [&] {
        walk_up(bf, row, [&](const int k) {
            copy_bit(bf, row.cell(k, lanes.multiplicand), row.cell(k, lanes.acc), row.cell(k, lanes.tmp), 1);
        });
    });
    halve(bf, row.cell(0, lanes.acc), row.cell(1, lanes.acc), row.cell(0, lanes.tmp), row.cell(0, lanes.multiplier));
    bf.clear(row.cell(0, lanes.multiplier));
    walk_up(bf, row, [&](const int k) {
        bf.transfer(row.cell(k + 1, lanes.acc), row.cell(k, lanes.acc));
        bf.transfer(row.cell(k + 1, lanes.multiplier), row.cell(k, lanes.multiplier));
    });
}

// The first `shift` steps, for multiplier bits 0 to shift - 1, with the
// multiplicand loaded where the multiplier is: as the multiplicand still lies
// below the `shift` records it will, record 0 stays empty through them and
// they have nothing to halve, so they leave the sums where they are and move
// the multiplicand up one record instead, reading bit j where it lies. The
// multiplier then moves down to its next bit.
void first_steps(Bf& bf, const Row& row, const SquareLanes lanes, const int shift) {
    // With no first steps the multiplier stays where it is; its walk below
    // would move each cell into itself, a loop that never ends.
    if (shift == 0) {
        return;
    }
    for (int j = 0; j < shift; ++j) {
        bf.if_set(row.cell(j, lanes.multiplier), [&] {
            walk_down(bf, row, [&](const int k) {
                copy_bit(bf, row.cell(k, lanes.multiplicand), row.cell(k, lanes.acc), row.cell(k, lanes.tmp), 1);
            });
        });
        walk_down(bf, row, [&](const int k) {
            bf.transfer(row.cell(k, lanes.multiplicand), row.cell(k + 1, lanes.multiplicand));
        });
    }
    walk_up(bf, row, [&](const int k) {
        bf.transfer(row.cell(k + shift, lanes.multiplier), row.cell(k, lanes.multiplier));
    });
}

}  // namespace

void square(Bf& bf, const Row& row, const SquareLanes lanes, const int count, const int bits, const int shift) {
    walk_up(bf, row, [&](const int k) {
        bf.loop(row.cell(k, lanes.acc), [&] {
            bf.add(row.cell(k, lanes.acc), -1);
            bf.add(row.cell(k, lanes.multiplier), 1);
            bf.add(row.cell(k, lanes.multiplicand), 1);
        });
    });
    // The product is built as column sums, one step per multiplier bit: the
    // first `shift` of them as first_steps does, the others written out
    // steps_per_pass times in the loop's body and once for each step left
    // over.
    first_steps(bf, row, lanes, shift);
    const int halving = bits - shift;
    const auto step = [&] { multiply_step(bf, row, lanes); };
    bf.add(count, halving / steps_per_pass);
    bf.loop(count, [&] {
        for (int n = 0; n < steps_per_pass; ++n) {
            step();
        }
        bf.add(count, -1);
    });
    for (int n = 0; n < halving % steps_per_pass; ++n) {
        step();
    }
    carry(bf, row, lanes.acc, lanes.multiplier, lanes.tmp, CarryOut::kept, {lanes.multiplicand});
}
