// The plan of a run: which stretches run without tape checks, and that a
// stretch that might leave the tape stops exactly where the checked loop
// stops.

#include <algorithm>
#include <string>
#include <vector>

#include "lowering/plan.h"
#include "support.h"

namespace {

std::vector<uint8_t> ones_up_to(const size_t end) {
    std::vector<uint8_t> tape(default_tape_length, 0);
    std::fill(tape.begin(), tape.begin() + static_cast<std::ptrdiff_t>(end), 1);
    return tape;
}

TEST(PlanStretches, StraightCodeIsOneStretch) {
    // > > . k 03 < : reaches cells -2 to 2 of its start
    const std::vector<uint8_t> code = hex("3E 3E 2E 6B 03 3C");
    const Plan plan = plan_run(code.data(), static_cast<uint32_t>(code.size()), Dispatch::switch_table);
    ASSERT_TRUE(plan.structured);
    EXPECT_EQ(plan.fast[0], handler::fast_right);
    EXPECT_EQ(plan.fast[3], handler::fast_left8);
    EXPECT_EQ(plan.checked[3], handler::left8);
    EXPECT_FALSE(plan.windows[0].fits(1));
    EXPECT_TRUE(plan.windows[0].fits(2));
    EXPECT_TRUE(plan.windows[0].fits(default_tape_length - 3));
    EXPECT_FALSE(plan.windows[0].fits(default_tape_length - 2));
}

TEST(PlanStretches, NestedLoopLiesInsideItsParentsReach) {
    // p [ > p [ - > + < ] o < - ] o : the inner loop reaches cell 2, inside
    // the outer one, which returns to its cell: one stretch with no guard.
    const std::vector<uint8_t> code = hex("70 11 00 3E 70 0D 00 2D 3E 2B 3C 6F 04 3C 2D 6F 0C");
    const Plan plan = plan_run(code.data(), static_cast<uint32_t>(code.size()), Dispatch::switch_table);
    ASSERT_TRUE(plan.structured);
    EXPECT_EQ(plan.fast[0], handler::proper_open16);
    EXPECT_EQ(plan.fast[4], handler::proper_open16);
    EXPECT_EQ(plan.fast[8], handler::fast_right);
    EXPECT_TRUE(plan.windows[0].fits(default_tape_length - 3));
    EXPECT_FALSE(plan.windows[0].fits(default_tape_length - 2));

    // Run near the end of the tape: it fits from cell default_tape_length - 3 and runs
    // unchecked; from one cell further it runs checked and stops at the move
    // into the inner loop's cell 2.
    std::vector<uint8_t> tape(default_tape_length, 0);
    tape[default_tape_length - 3] = 2;
    tape[default_tape_length - 2] = 1;
    // f 29997, then the loops three bytes on, their targets with them
    std::vector<uint8_t> program = hex("66 2D 75 70 14 00 3E 70 10 00 2D 3E 2B 3C 6F 04 3C 2D 6F 0C");
    const BytecodeRun<> fits = run_bytecode(program, 10'000, tape);
    EXPECT_EQ(fits.stop.outcome, Outcome::finished);
    EXPECT_EQ(fits.tape[default_tape_length - 1], 1);

    std::vector<uint8_t> shifted(default_tape_length, 0);
    shifted[default_tape_length - 2] = 2;
    shifted[default_tape_length - 1] = 1;
    program[1] = 0x2E;  // f 29998
    const BytecodeRun<> stops = run_bytecode(program, 10'000, shifted);
    EXPECT_EQ(stops.stop.outcome, Outcome::off_tape);
    EXPECT_EQ(stops.stop.position, 3u + 8u) << "the > inside the inner loop";
    EXPECT_EQ(stops.stop.cell, default_tape_length - 1);
    EXPECT_EQ(stops.tape[default_tape_length - 1], 0) << "the inner loop's - ran, its + did not";
}

TEST(PlanStretches, BracketsThatAreNoLoopsRunChecked) {
    for (const char* raw : {"70 09 00 2B", "6F 05", "5D 00 00 00 00 70 00 00"}) {
        SCOPED_TRACE(raw);
        const std::vector<uint8_t> code = hex(raw);
        const Plan plan = plan_run(code.data(), static_cast<uint32_t>(code.size()), Dispatch::switch_table);
        EXPECT_FALSE(plan.structured);
        EXPECT_EQ(plan.fast, plan.checked);
    }
}

TEST(PlanGuards, StretchFailingItsCheckStopsAtItsThirdMove) {
    // x 01 . > . > . > . : the scan stops on the first zero cell; the
    // stretch after it reaches three cells on.
    const std::vector<uint8_t> code = hex("78 01 2E 3E 2E 3E 2E 3E 2E");
    const BytecodeRun<> stops = run_bytecode(code, 1'000'000, ones_up_to(default_tape_length - 3));
    EXPECT_EQ(stops.stop.outcome, Outcome::off_tape);
    EXPECT_EQ(stops.stop.position, 7u);
    EXPECT_EQ(stops.stop.cell, default_tape_length - 1);
    EXPECT_EQ(stops.output, std::string(3, '\0')) << "what came before the move is done";

    const BytecodeRun<> fits = run_bytecode(code, 1'000'000, ones_up_to(default_tape_length - 4));
    EXPECT_EQ(fits.stop.outcome, Outcome::finished);
    EXPECT_EQ(fits.output, std::string(4, '\0'));
}

TEST(PlanGuards, WalkLeavesTheTapeOnlyOnALaterPass) {
    // p [ . j 02 ] o : each pass moves two cells on; every cell is 1, so the
    // loop walks until a pass would leave the tape.
    const std::vector<uint8_t> code = hex("70 08 00 2E 6A 02 6F 03");
    const BytecodeRun<> run = run_bytecode(code, 1'000'000, ones_up_to(default_tape_length));
    EXPECT_EQ(run.stop.outcome, Outcome::off_tape);
    EXPECT_EQ(run.stop.position, 4u);
    EXPECT_EQ(run.stop.cell, default_tape_length - 2);
    EXPECT_EQ(run.output, std::string(default_tape_length / 2, '\x01'));
}

TEST(PlanGuards, TransferOnAZeroCellTouchesNothingOffTheTape) {
    // t 24 at cell 20 with C = 0, as a stretch that cannot fit: it runs
    // checked, and a transfer on a zero cell touches nothing.
    const std::vector<uint8_t> code = hex("6A 14 74 24 2B");
    const BytecodeRun<> run = run_bytecode(code);
    EXPECT_EQ(run.stop.outcome, Outcome::finished);
    EXPECT_EQ(run.tape[20], 1);
}

// The index gives the step of each position where a stretch starts, and
// the step that never fits elsewhere, or where a step is too far from its
// block's first to be held in a byte.
TEST(PlanGuards, TheStepIndexFindsEachStretchStart) {
    StepIndex index;
    index.assign(400);
    index.set(0, 0);
    index.set(5, 3);
    index.set(130, 7);
    index.set(131, 7 + 254);
    index.set(140, 7 + 300);
    index.set(300, 600);
    index.none = 1000;
    const std::vector<std::pair<size_t, uint32_t>> rows = {
        {0, 0}, {5, 3}, {1, 1000}, {127, 1000}, {130, 7}, {131, 261}, {140, 1000}, {300, 600}, {399, 1000}};
    for (const auto& [position, step] : rows) {
        EXPECT_EQ(index[position], step) << "at " << position;
    }
}

}  // namespace
