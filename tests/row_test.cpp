// The generator's operations on a row of records, each run as BF through the
// project's own recoder and interpreter and held to C++ arithmetic.

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "row.h"
#include "support.h"

namespace {

enum Lane : int { mark, a, b, c, tmp, mult, mcand, lanes };
constexpr int count_cell = 0;
constexpr int size = 12;
// Cell 0 is a control cell; record -1 follows it.
const Row row{1 + lanes, size, lanes, mark};

uint64_t mask(const int bits) {
    return (uint64_t{1} << bits) - 1;
}

// A tape with numbers laid into lanes, and the BF that an operation writes.
struct Bench {
    std::vector<uint8_t> tape = std::vector<uint8_t>(default_tape_length, 0);
    Bf bf;

    Bench() {
        for (int k = 0; k < size; ++k) {
            tape[row.cell(k, mark)] = 1;
        }
        bf.go(row.bottom());
    }

    void put(const int lane, const uint64_t value) {
        for (int k = 0; k < size; ++k) {
            tape[row.cell(k, lane)] = (value >> k) & 1;
        }
    }

    // Runs the text; every operation starts and ends at the bottom, where the
    // generator also believes the pointer to be. Returns whether the run
    // finished there, so that a test stops on a run that went astray.
    [[nodiscard]] bool run() {
        EXPECT_EQ(bf.at(), row.bottom()) << "where the generator leaves the pointer";
        const BytecodeRun<> result = run_bytecode(recode_quietly(bf.text()), 10'000'000, tape);
        EXPECT_EQ(result.stop.outcome, Outcome::finished);
        EXPECT_EQ(result.stop.cell, uint32_t(row.bottom())) << "where the run leaves the pointer";
        tape = result.tape;
        return result.stop.outcome == Outcome::finished && result.stop.cell == uint32_t(row.bottom());
    }

    uint8_t at(const int record, const int lane) const { return tape[row.cell(record, lane)]; }

    // The lane read as a number; every cell must hold a bit.
    uint64_t get(const int lane) const {
        uint64_t value = 0;
        for (int k = 0; k < size; ++k) {
            EXPECT_LE(at(k, lane), 1) << "record " << k << " lane " << lane;
            value |= uint64_t{at(k, lane)} << k;
        }
        return value;
    }

    // Every cell of the row and its sentinels outside the given lanes, but
    // the marks, is zero.
    void expect_clean(const std::vector<int>& used) const {
        for (int k = -1; k <= size; ++k) {
            for (int lane = 0; lane < lanes; ++lane) {
                if (lane != mark && std::find(used.begin(), used.end(), lane) == used.end()) {
                    EXPECT_EQ(at(k, lane), 0) << "record " << k << " lane " << lane;
                }
            }
        }
        EXPECT_EQ(tape[count_cell], 0);
    }
};

// Edge values and random ones.
std::vector<uint64_t> values(const int bits) {
    std::vector<uint64_t> v = {0, 1, 2, 3, mask(bits), mask(bits) - 1, uint64_t{1} << (bits - 1),
                               mask(bits - 1), 0x5555 & mask(bits), 0xAAAA & mask(bits)};
    std::mt19937 random(bits);
    for (int k = 0; k < 30; ++k) {
        v.push_back(random() & mask(bits));
    }
    return v;
}

TEST(RowSums, AddTermsThenCarry) {
    for (const uint64_t x : values(size)) {
        for (const uint64_t y : {uint64_t{0}, uint64_t{1}, mask(size), x ^ 0x3C3, (x * 7 + 5) & mask(size)}) {
            SCOPED_TRACE(testing::Message() << "a = " << x << ", b = " << y);
            Bench bench;
            bench.put(a, x);
            bench.put(b, y);
            bench.put(c, 0x9A5);
            add_terms(bench.bf, row, c, tmp, {{a, false}, {b, true}, {a, false}});
            carry(bench.bf, row, c, tmp, mult, CarryOut::kept);
            ASSERT_TRUE(bench.run());
            const uint64_t sum = 0x9A5 + x + ((~y & mask(size)) + 1) + x;
            EXPECT_EQ(bench.get(c), sum & mask(size));
            EXPECT_EQ(bench.at(size, c), sum >> size) << "carry out";
            EXPECT_EQ(bench.get(a), x) << "the sources are kept";
            EXPECT_EQ(bench.get(b), y) << "the sources are kept";
            bench.tape[row.cell(size, c)] = 0;
            bench.expect_clean({a, b, c});

            // Moved terms are emptied as they are added; `each` goes into every record.
            Bench moved;
            moved.put(a, x);
            moved.put(b, y);
            moved.put(c, 0x9A5);
            add_terms(moved.bf, row, c, tmp, {{a, false, true}, {b, true, true}}, 1);
            carry(moved.bf, row, c, tmp, mult, CarryOut::kept);
            ASSERT_TRUE(moved.run());
            const uint64_t moved_sum = 0x9A5 + x + ((~y & mask(size)) + 1) + mask(size);
            EXPECT_EQ(moved.get(c), moved_sum & mask(size));
            EXPECT_EQ(moved.at(size, c), moved_sum >> size) << "carry out";
            moved.tape[row.cell(size, c)] = 0;
            moved.expect_clean({c});
        }
    }
}

TEST(RowSums, ConstantAndDroppedCarry) {
    for (const uint64_t x : values(size)) {
        for (const uint64_t k : {uint64_t{0}, uint64_t{1}, mask(size), uint64_t{0x5A5}}) {
            SCOPED_TRACE(testing::Message() << "a = " << x << ", k = " << k);
            Bench bench;
            bench.put(a, x);
            add_constant(bench.bf, row, a, k);
            carry(bench.bf, row, a, tmp, mult, CarryOut::dropped);
            ASSERT_TRUE(bench.run());
            EXPECT_EQ(bench.get(a), (x + k) & mask(size));
            bench.expect_clean({a});
        }
    }
}

TEST(RowSums, ColumnSumsBecomeTheirValue) {
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        Bench bench;
        uint64_t expected = 0;
        for (int k = 0; k < size; ++k) {
            const uint8_t sum = round == 0 ? 127 : random() % 40;  // sums and carries stay below 256
            bench.tape[row.cell(k, a)] = sum;
            expected += uint64_t{sum} << k;
        }
        bench.put(b, 0xFFF);
        // Either lane may be the parity's: the halving's flip takes a
        // different form for each order.
        if (round % 2 == 0) {
            carry(bench.bf, row, a, tmp, mult, CarryOut::kept, {b});
        } else {
            carry(bench.bf, row, a, mult, tmp, CarryOut::kept, {b});
        }
        ASSERT_TRUE(bench.run());
        EXPECT_EQ(bench.get(a) + (uint64_t{bench.at(size, a)} << size), expected) << "round " << round;
        EXPECT_EQ(bench.get(b), 0u) << "the cleared lane";
    }
}

TEST(RowSums, TakeCarryBringsTheCarryOutDown) {
    Bench bench;
    bench.put(a, 0xFFF);
    bench.tape[row.cell(size, a)] = 1;
    take_carry(bench.bf, row, a);
    ASSERT_TRUE(bench.run());
    EXPECT_EQ(bench.get(a), 1u);
    EXPECT_EQ(bench.at(size, a), 0);
}

TEST(RowUnary, ComplementIncrementAbsolute) {
    for (const uint64_t x : values(size)) {
        SCOPED_TRACE(testing::Message() << "a = " << x);
        Bench complemented;
        complemented.put(a, x);
        complement(complemented.bf, row, a, tmp);
        ASSERT_TRUE(complemented.run());
        EXPECT_EQ(complemented.get(a), ~x & mask(size));
        complemented.expect_clean({a});

        if (x != mask(size)) {
            Bench incremented;
            incremented.put(a, x);
            increment(incremented.bf, row, a);
            ASSERT_TRUE(incremented.run());
            EXPECT_EQ(incremented.get(a), x + 1);
            incremented.expect_clean({a});
        }

        if (x == uint64_t{1} << (size - 1)) {
            continue;  // -2^(size - 1) has no magnitude in the row
        }
        Bench absolute_value;
        absolute_value.put(a, x);
        absolute(absolute_value.bf, row, a, tmp);
        ASSERT_TRUE(absolute_value.run());
        const int64_t signed_x = x >> (size - 1) ? static_cast<int64_t>(x) - (int64_t{1} << size) : x;
        EXPECT_EQ(absolute_value.get(a), static_cast<uint64_t>(signed_x < 0 ? -signed_x : signed_x) & mask(size));
        absolute_value.expect_clean({a});
    }
}

TEST(RowSquare, FloorOfTheShiftedSquare) {
    // (bits, shift): the number is below 2^bits, and shifted up it fits the row.
    for (const auto& [bits, shift] : {std::pair{8, 3}, std::pair{9, 2}, std::pair{11, 0}, std::pair{3, 1}}) {
        for (const uint64_t m : values(bits)) {
            SCOPED_TRACE(testing::Message() << "m = " << m << ", " << bits << " bits, shift " << shift);
            // The multiplier's lane either side of tmp's: the halving's flip
            // takes a different form for each.
            for (const auto& [multiplier, temporary] : {std::pair{mult, tmp}, std::pair{tmp, mult}}) {
                SCOPED_TRACE(testing::Message() << "multiplier in lane " << multiplier);
                Bench bench;
                bench.put(a, m);
                square(bench.bf, row, {a, multiplier, mcand, temporary}, count_cell, bits, shift);
                ASSERT_TRUE(bench.run());
                EXPECT_EQ(bench.get(a), ((m * m) << shift) >> bits);
                bench.expect_clean({a});
            }
        }
    }
}

TEST(RowMoves, ClearMoveAssign) {
    Bench bench;
    bench.put(a, 0xA5C);
    bench.put(b, 0x0F1);
    move(bench.bf, row, {{a, c}, {b, mcand}});
    assign(bench.bf, row, {{c, a}, {mcand, b}}, {}, tmp);
    ASSERT_TRUE(bench.run());
    EXPECT_EQ(bench.get(a), 0xA5Cu);
    EXPECT_EQ(bench.get(b), 0x0F1u);
    EXPECT_EQ(bench.get(c), 0xA5Cu);
    EXPECT_EQ(bench.get(mcand), 0x0F1u);

    Bench overwritten;
    overwritten.put(a, 0x123);
    overwritten.put(b, 0xFFF);
    overwritten.put(c, 0x5A5);
    assign(overwritten.bf, row, {{a, b}}, {c}, tmp);
    ASSERT_TRUE(overwritten.run());
    EXPECT_EQ(overwritten.get(b), 0x123u);
    overwritten.expect_clean({a, b});

    Bench cleared;
    cleared.put(a, 0xFFF);
    cleared.put(b, 0x5A5);
    clear(cleared.bf, row, {a, b});
    ASSERT_TRUE(cleared.run());
    cleared.expect_clean({});
}

}  // namespace
