// The generator's arithmetic primitives, each run as BF through the
// project's own recoder and interpreter and held to C++ arithmetic.

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "bits.h"
#include "support.h"

namespace {

// The last enumerator, lanes, is the count, 7: it is the lane count handed to slices and the bound
// of the loop in expect_clean, so a new lane goes before it. Of flag_lane only the cell at slot 0
// is used, as the flag for absolute.
enum Lane : int { a, b, tmp, odd, bit, flag_lane, mark, lanes };
// The square test sets how far this can grow: its sums reach slot 2 * width, 24 at shift 0, and
// the slots end at 30.
constexpr int width = 12;
// Slots -10 to 30 around numbers of bits 0 to width - 1.
const Slices slices{1, -10, 30, lanes};

// bits must stay below 64, as a shift by the full width of the type is undefined; mask(12) is
// 4095.
uint64_t mask(const int bits) {
    return (uint64_t{1} << bits) - 1;
}

// A tape with bits laid into lanes, and the BF that a primitive writes.
struct Bench {
    std::vector<uint8_t> tape = std::vector<uint8_t>(tape_size, 0);
    Bf bf;

    // Bit 0 of value goes to slot span.lo, which may be negative, and bits beyond the span are
    // dropped. Cells in the span are overwritten, not added to.
    void put(const Span span, const uint64_t value) {
        for (int k = span.lo; k <= span.hi; ++k) {
            tape[slices.cell(k, span.lane)] = (value >> (k - span.lo)) & 1;
        }
    }

    void run() {
        const BytecodeRun result = run_bytecode(recode_quietly(bf.text()), 10'000'000, tape);
        // A failed ASSERT returns from run alone, so the test goes on and its later checks read
        // the tape as it was before the run.
        ASSERT_EQ(result.stop.outcome, Outcome::finished);
        tape = result.tape;
    }

    uint8_t at(const int slot, const int lane) const { return tape[slices.cell(slot, lane)]; }

    // The span read as a number; every cell must hold a bit.
    uint64_t get(const Span span) const {
        uint64_t value = 0;
        for (int k = span.lo; k <= span.hi; ++k) {
            // A cell above 1 would spill into the next bit of value, so it is reported here by
            // slot and lane.
            EXPECT_LE(at(k, span.lane), 1) << "slot " << k << " lane " << span.lane;
            value |= uint64_t{at(k, span.lane)} << (k - span.lo);
        }
        return value;
    }

    // Every cell outside the given lanes over all slots is zero again.
    void expect_clean(const std::vector<int>& used) const {
        // A used lane is exempt over all its slots, so what is left in it outside the span a test
        // reads goes unnoticed here.
        for (int k = slices.low; k <= slices.high; ++k) {
            for (int lane = 0; lane < lanes; ++lane) {
                if (std::find(used.begin(), used.end(), lane) == used.end()) {
                    EXPECT_EQ(at(k, lane), 0) << "slot " << k << " lane " << lane;
                }
            }
        }
    }
};

const Span number_a{a, 0, width - 1};
const Span number_b{b, 0, width - 1};

// Edge values and random ones.
std::vector<uint64_t> values(const int bits) {
    std::vector<uint64_t> v = {0, 1, 2, 3, mask(bits), mask(bits) - 1, uint64_t{1} << (bits - 1),
                               mask(bits - 1), 0x5555 & mask(bits), 0xAAAA & mask(bits)};
    // Seeded with the bit count, so every run of the tests sees the same numbers.
    std::mt19937 random(bits);
    for (int k = 0; k < 40; ++k) {
        v.push_back(random() & mask(bits));
    }
    return v;
}

using Binary = std::function<void(Bf&)>;

// b (op) a through column sums and a carry pass, against the expected value.
void expect_binary(const Binary& op, const std::function<uint64_t(uint64_t, uint64_t)>& expected) {
    for (const uint64_t x : values(width)) {
        for (const uint64_t y : {uint64_t{0}, uint64_t{1}, mask(width), x ^ 0x3C3, (x * 7 + 5) & mask(width)}) {
            SCOPED_TRACE(testing::Message() << "a = " << x << ", b = " << y);
            Bench bench;
            bench.put(number_a, x);
            bench.put(number_b, y);
            op(bench.bf);
            // The primitive leaves sums in b that may exceed 1; this pass turns them into bits and
            // leaves the carry out in slot width, which starts at zero.
            carry(bench.bf, slices, number_b, odd, bit, 0);
            bench.run();
            EXPECT_EQ(bench.get(number_b), expected(x, y) & mask(width));
            // The shift binds tighter than the &, so this is bit 12 of the unmasked result.
            EXPECT_EQ(bench.at(width, b), expected(x, y) >> width & 1) << "carry out";
            EXPECT_EQ(bench.get(number_a), x) << "the source is kept";
            bench.expect_clean({a, b});
        }
    }
}

TEST(BitsAdd, AddLaneThenCarry) {
    expect_binary([](Bf& bf) { add_lane(bf, slices, number_a, b, tmp); },
                  [](const uint64_t x, const uint64_t y) { return x + y; });
}

TEST(BitsAdd, AddNegatedSubtracts) {
    // The carry out is 1 exactly when y >= x: for x = 1, y = 3 the sum is 3 + 4094 + 1 = 4098,
    // bits 2 and carry 1; for x = 3, y = 1 it is 4094 and carry 0.
    expect_binary([](Bf& bf) { add_negated(bf, slices, number_a, b, tmp); },
                  [](const uint64_t x, const uint64_t y) { return y + (~x & mask(width)) + 1; });
}

TEST(BitsAdd, AddConstant) {
    for (const uint64_t x : values(width)) {
        for (const uint64_t k : {uint64_t{0}, uint64_t{1}, mask(width), uint64_t{0x5A5}}) {
            SCOPED_TRACE(testing::Message() << "a = " << x << ", k = " << k);
            Bench bench;
            bench.put(number_a, x);
            add_constant(bench.bf, slices, number_a, k);
            carry(bench.bf, slices, number_a, odd, bit, 0);
            bench.run();
            // Reads one slot more than the number has, so the carry out counts: 4095 + 4095 = 8190
            // needs 13 bits.
            EXPECT_EQ(bench.get({a, 0, width}), x + k);
            bench.expect_clean({a});
        }
    }
}

TEST(BitsCarry, ColumnSumsBecomeTheirValue) {
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        Bench bench;
        uint64_t expected = 0;
        for (int k = 0; k < 10; ++k) {
            // 127 is the largest sum that is sure to fit in every slot: a carry in of at most 127
            // gives at most 254, which again carries at most 127.
            const uint8_t sum = round == 0 ? 127 : random() % 40;  // sums and carries stay below 256
            bench.tape[slices.cell(k, a)] = sum;
            expected += uint64_t{sum} << k;
        }
        carry(bench.bf, slices, {a, 0, 9}, odd, bit, 0);
        bench.run();
        // The carry out of slot 9 is added to slot 10 and left as a sum there.
        EXPECT_EQ(bench.get({a, 0, 9}) + (uint64_t{bench.at(10, a)} << 10), expected) << "round " << round;
    }
}

TEST(BitsCarry, DroppedBitsStillCarry) {
    Bench bench;
    bench.put({a, -4, 3}, 0xF8);  // 1111 1000 from slot -4: bits at -1..3
    // Replaces the 1 that put laid there. The 3 carries 1 into slot 0, and the ones in slots 0 to
    // 3 pass it on to slot 4, hence 0x10; the 1 left over in slot -1 lies below the last argument
    // of carry, 0, and is cleared.
    bench.tape[slices.cell(-1, a)] = 3;   // one more 2^-1 twice: carries 1 into slot 0
    carry(bench.bf, slices, {a, -4, 3}, odd, bit, 0);
    bench.run();
    EXPECT_EQ(bench.get({a, 0, 4}), 0x10u);
    EXPECT_EQ(bench.at(-1, a), 0);
    bench.expect_clean({a});
}

TEST(BitsUnary, ComplementIncrementAbsolute) {
    for (const uint64_t x : values(width)) {
        SCOPED_TRACE(testing::Message() << "a = " << x);
        Bench complemented;
        complemented.put(number_a, x);
        complement(complemented.bf, slices, number_a, tmp);
        complemented.run();
        EXPECT_EQ(complemented.get(number_a), ~x & mask(width));
        complemented.expect_clean({a});

        Bench incremented;
        incremented.put(number_a, x);
        increment(incremented.bf, slices, number_a);
        incremented.run();
        EXPECT_EQ(incremented.get({a, 0, width}), x + 1);
        incremented.expect_clean({a});

        Bench absolute_value;
        absolute_value.put(number_a, x);
        absolute(absolute_value.bf, slices, number_a, slices.cell(0, flag_lane), tmp);
        absolute_value.run();
        // Reads x as two's complement: 2049 becomes -2047. The edge value 2048 becomes -2048,
        // whose absolute value still fits the 12 unsigned bits.
        const int64_t signed_x = x >> (width - 1) ? static_cast<int64_t>(x) - (int64_t{1} << width) : x;
        EXPECT_EQ(absolute_value.get(number_a), static_cast<uint64_t>(signed_x < 0 ? -signed_x : signed_x));
        absolute_value.expect_clean({a});
    }
}

TEST(BitsSquare, ColumnSumsOfTheSquareShifted) {
    for (const int shift : {0, 4, 10}) {
        for (const uint64_t x : values(width)) {
            SCOPED_TRACE(testing::Message() << "a = " << x << ", shift " << shift);
            Bench bench;
            bench.put(number_a, x);
            // add_square is given a mark lane with a 1 at each slot of the number; as mark is
            // listed as used below, its state afterwards is not checked.
            bench.put({mark, 0, width - 1}, mask(width));
            add_square(bench.bf, slices, number_a, b, tmp, mark, shift);
            // Bit j of the square lies at slot j - shift, so shift 10 starts at slot -10, the
            // lowest there is. The slots below 0 are dropped only after their carries have
            // counted, which makes the result the exact square shifted right.
            carry(bench.bf, slices, {b, -shift, 2 * width - shift}, odd, bit, 0);
            bench.run();
            EXPECT_EQ(bench.get({b, 0, 2 * width - shift}), (x * x) >> shift);
            EXPECT_EQ(bench.get(number_a), x) << "the number is kept";
            bench.expect_clean({a, b, mark});
        }
    }
}

TEST(BitsMoves, MoveAndClear) {
    Bench bench;
    bench.put(number_a, 0xA5C);
    // All ones, so that clear_lane has something to clear in each slot before the move.
    bench.put(number_b, 0xFFF);
    clear_lane(bench.bf, slices, number_b);
    move_lane(bench.bf, slices, number_a, b);
    bench.run();
    EXPECT_EQ(bench.get(number_b), 0xA5Cu);
    // A move empties its source, where add_lane keeps it.
    EXPECT_EQ(bench.get(number_a), 0u);
}

}  // namespace
