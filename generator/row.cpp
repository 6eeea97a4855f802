#include "row.h"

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
// from 1 to 0 completes a pair, which carries one unit into next. Leaves sum
// and odd zero, and the parity in bit.
void halve(Bf& bf, const int sum, const int next, const int odd, const int bit) {
    bf.loop(sum, [&] {
        bf.add(sum, -1);
        bf.add(odd, 1);
        bf.if_set(bit, [&] {
            bf.add(odd, -1);
            bf.add(next, 1);
        });
        bf.transfer(odd, bit);
    });
}

// Whether the pointer is in the upper records, nearer the top than the bottom.
bool near_top(const Bf& bf, const Row& row) {
    return bf.at() >= row.cell(row.size / 2, 0);
}

}  // namespace

void to_bottom(Bf& bf, const Row& row) {
    if (near_top(bf, row)) {
        const int from = row.cell(row.size - 1, row.mark);
        bf.go(from);
        bf.scan(from, -row.stride, row.bottom());
    }
    bf.go(row.bottom());
}

void to_top(Bf& bf, const Row& row) {
    if (!near_top(bf, row)) {
        const int from = row.cell(0, row.mark);
        bf.go(from);
        bf.scan(from, row.stride, row.top());
    }
    bf.go(row.top());
}

void add_terms(Bf& bf, const Row& row, const int dst, const int tmp, const std::initializer_list<Term> terms) {
    // ~x = 1 - x per bit; the 1 goes in first so that no count dips below 0.
    int ones = 0;
    for (const Term& term : terms) {
        ones += term.negated;
    }
    const auto pass = [&](const int k) {
        bf.add(row.cell(k, dst), ones);
        for (const Term& term : terms) {
            copy_bit(bf, row.cell(k, term.lane), row.cell(k, dst), row.cell(k, tmp), term.negated ? -1 : 1);
        }
    };
    bf.add(row.cell(0, dst), ones);
    walk_down(bf, row, pass);
}

void add_constant(Bf& bf, const Row& row, const int lane, const uint64_t value) {
    to_bottom(bf, row);
    for (int k = 0; k < row.size; ++k) {
        if ((value >> k) & 1) {
            bf.add(row.cell(k, lane), 1);
        }
    }
    to_bottom(bf, row);
}

void carry(Bf& bf, const Row& row, const int lane, const int odd, const int bit, const CarryOut out) {
    walk_up(
        bf, row,
        [&](const int k) {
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

void replace(Bf& bf, const Row& row, const int src, const int dst) {
    walk_down(bf, row, [&](const int k) {
        bf.clear(row.cell(k, dst));
        bf.transfer(row.cell(k, src), row.cell(k, dst));
    });
}

void assign(Bf& bf, const Row& row, const int src, const int dst, const int tmp) {
    walk_down(bf, row, [&](const int k) {
        bf.clear(row.cell(k, dst));
        copy_bit(bf, row.cell(k, src), row.cell(k, dst), row.cell(k, tmp), 1);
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
        bf.transfer_sub(row.cell(k, lane), row.cell(k, tmp));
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

void absolute(Bf& bf, const Row& row, const int lane, const int flag, const int tmp) {
    // For a negative x, |x| = ~x + 1; ~x is then below 2^(size - 1), so the
    // increment's scan stops inside the row.
    const int top = row.size - 1;
    to_top(bf, row);
    copy_bit(bf, row.cell(top, lane), flag, row.cell(top, tmp), 1);
    bf.if_set(flag, [&] {
        complement(bf, row, lane, tmp);
        increment(bf, row, lane);
        to_top(bf, row);
    });
    to_bottom(bf, row);
}

namespace {

constexpr int steps_per_pass = 10;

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

}  // namespace

void square(Bf& bf, const Row& row, const SquareLanes lanes, const int count, const int bits, const int shift) {
    walk_down(bf, row, [&](const int k) {
        bf.loop(row.cell(k, lanes.acc), [&] {
            bf.add(row.cell(k, lanes.acc), -1);
            bf.add(row.cell(k, lanes.multiplier), 1);
            bf.add(row.cell(k + shift, lanes.multiplicand), 1);
        });
    });
    // The product is built as column sums, one step per multiplier bit,
    // written out steps_per_pass times in the loop's body and once for each
    // step left over.
    const auto step = [&] { multiply_step(bf, row, lanes); };
    bf.add(count, bits / steps_per_pass);
    bf.loop(count, [&] {
        for (int n = 0; n < steps_per_pass; ++n) {
            step();
        }
        bf.add(count, -1);
    });
    for (int n = 0; n < bits % steps_per_pass; ++n) {
        step();
    }
    clear(bf, row, {lanes.multiplicand});
    carry(bf, row, lanes.acc, lanes.tmp, lanes.multiplier, CarryOut::kept);
}
