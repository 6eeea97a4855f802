#include "bits.h"

#include <string>

namespace {

// dst += sign * src at one slot, src kept, through tmp.
void copy_bit(Bf& bf, const int src, const int dst, const int tmp, const int sign) {
    bf.loop(src, [&] {
        bf.add(src, -1);
        bf.add(dst, sign);
        bf.add(tmp, 1);
    });
    bf.transfer(tmp, src);
}

}  // namespace

void add_lane(Bf& bf, const Slices& s, const Span src, const int dst, const int tmp) {
    for (int k = src.lo; k <= src.hi; ++k) {
        copy_bit(bf, s.cell(k, src.lane), s.cell(k, dst), s.cell(k, tmp), 1);
    }
}

void add_negated(Bf& bf, const Slices& s, const Span src, const int dst, const int tmp) {
    // ~x = 1 - x per bit; the 1 goes in first so no column sum dips below 0.
    for (int k = src.lo; k <= src.hi; ++k) {
        bf.add(s.cell(k, dst), k == src.lo ? 2 : 1);
        copy_bit(bf, s.cell(k, src.lane), s.cell(k, dst), s.cell(k, tmp), -1);
    }
}

void add_constant(Bf& bf, const Slices& s, const Span span, const uint64_t value) {
    for (int k = span.lo; k <= span.hi; ++k) {
        if ((value >> (k - span.lo)) & 1) {
            bf.add(s.cell(k, span.lane), 1);
        }
    }
}

void carry(Bf& bf, const Slices& s, const Span col, const int b, const int e, const int keep_from) {
    for (int k = col.lo; k <= col.hi; ++k) {
        const int sum = s.cell(k, col.lane);
        const int bit = s.cell(k, b);
        const int odd = s.cell(k, e);
        const int next = s.cell(k + 1, col.lane);
        // Each unit taken from the sum flips the bit; a flip from 1 to 0
        // completes a pair, which carries one unit to the next slot.
        bf.loop(sum, [&] {
            bf.add(sum, -1);
            bf.add(odd, 1);
            bf.if_set(bit, [&] {
                bf.add(odd, -1);
                bf.add(next, 1);
            });
            bf.transfer(odd, bit);
        });
        if (k >= keep_from) {
            bf.transfer(bit, sum);
        } else {
            bf.clear(bit);
        }
    }
}

void complement(Bf& bf, const Slices& s, const Span span, const int tmp) {
    for (int k = span.lo; k <= span.hi; ++k) {
        const int bit = s.cell(k, span.lane);
        const int spare = s.cell(k, tmp);
        bf.add(spare, 1);
        bf.transfer_sub(bit, spare);
        bf.transfer(spare, bit);
    }
}

void increment(Bf& bf, const Slices& s, const Span span) {
    // Scan up over the trailing ones to the first zero and set it; then clear
    // the ones on the way back down, stopping at the zero below the span.
    const std::string up(s.stride, '>');
    const std::string down(s.stride, '<');
    bf.go(s.cell(span.lo, span.lane));
    bf.raw("[" + up + "]+" + down + "[-" + down + "]", s.cell(span.lo - 1, span.lane));
}

void move_lane(Bf& bf, const Slices& s, const Span src, const int dst) {
    for (int k = src.lo; k <= src.hi; ++k) {
        bf.transfer(s.cell(k, src.lane), s.cell(k, dst));
    }
}

void clear_lane(Bf& bf, const Slices& s, const Span span) {
    for (int k = span.lo; k <= span.hi; ++k) {
        bf.clear(s.cell(k, span.lane));
    }
}

void absolute(Bf& bf, const Slices& s, const Span span, const int flag, const int tmp) {
    // For a negative x, |x| = ~x + 1. The sign moves out first, which leaves
    // the top bit 0 as ~1 is; only x = -2^(n-1) carries back into it.
    bf.transfer(s.cell(span.hi, span.lane), flag);
    bf.if_set(flag, [&] {
        complement(bf, s, {span.lane, span.lo, span.hi - 1}, tmp);
        increment(bf, s, span);
    });
}

void add_square(Bf& bf, const Slices& s, const Span m, const int col, const int tmp, const int mark,
                const int shift) {
    // m^2 = sum of m_i 2^2i + sum over i < j of m_i m_j 2^(i+j+1), for bits m_i
    // counted from the span's low slot. For one i, every j > i adds into the
    // slot a fixed distance from its own, so one walk up the marks does them
    // all.
    for (int i = m.lo; i <= m.hi; ++i) {
        const int bit = s.cell(i, m.lane);
        const int kept = s.cell(i, tmp);
        const int ri = i - m.lo;
        bf.loop(bit, [&] {
            bf.add(bit, -1);
            bf.add(kept, 1);
            bf.add(s.cell(ri + ri - shift, col), 1);
            if (i == m.hi) {
                return;
            }
            const int j = i + 1;
            const int rj = j - m.lo;
            bf.walk(s.cell(j, mark), s.stride, s.cell(m.hi + 1, mark), [&] {
                copy_bit(bf, s.cell(j, m.lane), s.cell(ri + rj + 1 - shift, col), s.cell(j, tmp), 1);
            });
        });
        bf.transfer(kept, bit);
    }
}
