#include <array>
#include <limits>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace std::string_literals;

// Which of the two kinds the code field holds is decided by the helper the row is passed to:
// expect_tapes gives it to hex, expect_tapes_of_sources to recode_quietly. A row moved between
// tables must be rewritten in the other form.
struct TapeCase {
    const char* what;
    std::string code;                // hex bytecode, or a BF source
    std::vector<uint8_t> tape;       // the leading cells after the run; the rest stay 0
};

// The run finished with these leading cells and every other cell 0.
void expect_finished_with(const BytecodeRun<>& run, const std::vector<uint8_t>& leading) {
    EXPECT_EQ(run.stop.outcome, Outcome::finished);
    // The comparison covers the whole tape, so a stray write far from the leading cells fails the
    // row too. The leading list must be no longer than the tape, since std::copy below does not
    // check for room.
    std::vector<uint8_t> expected(default_tape_length, 0);
    std::copy(leading.begin(), leading.end(), expected.begin());
    EXPECT_EQ(run.tape, expected);
}

struct StopCase {
    const char* what;
    std::string bytecode;  // hex
    uint32_t position;     // where the run stops
};

// Each run stops so, at its position.
void expect_stops(const Outcome outcome, const std::vector<StopCase>& cases) {
    for (const StopCase& c : cases) {
        // The checks in these tables are EXPECTs, which let the loop go on after a failure, so the
        // trace is what tells a reader which row failed.
        SCOPED_TRACE(c.what);
        const BytecodeRun<> run = run_bytecode(hex(c.bytecode));
        EXPECT_EQ(run.stop.outcome, outcome);
        // The position is that of the instruction's first byte, not of its operand: for 3E 6B 02,
        // a k that cannot be carried out stops the run at 1.
        EXPECT_EQ(run.stop.position, c.position);
    }
}

// Each bytecode finishes with its tape and writes nothing.
void expect_tapes(const std::vector<TapeCase>& cases) {
    for (const TapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const BytecodeRun<> run = run_bytecode(hex(c.code));
        expect_finished_with(run, c.tape);
        // Only the hex table demands empty output; expect_tapes_of_sources leaves output
        // unchecked, so a source that prints needs another helper to have its bytes tested.
        EXPECT_EQ(run.output, "");
    }
}

// Each BF source, recoded, finishes with its tape.
void expect_tapes_of_sources(const std::vector<TapeCase>& cases) {
    for (const TapeCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_finished_with(run_bytecode(recode_quietly(c.code)), c.tape);
    }
}

// Changes count modulo 256 in these byte cells, however wide the operand. h with 00 01 is 256,
// which adds 0; d with 01 01 00 00 is 257, which adds 1; e with 03 00 00 01 is 0x01000003, of
// which only the low byte 3 matters, so 0 - 3 gives 253.
TEST(InterpretCells, SingleAndCountedChanges) {
    expect_tapes({
        {"+", "2B", {1}},
        {"- wraps", "2D", {255}},
        {"l", "6C 41", {0x41}},
        {"m", "6D 03", {253}},
        {"h 256 leaves the cell", "2B 68 00 01", {1}},
        {"h 257 adds 1", "68 01 01", {1}},
        {"i", "69 02 01", {254}},
        {"d 257 adds 1", "64 01 01 00 00", {1}},
        {"e", "65 03 00 00 01", {253}},
        {"a clears", "6C 05 61", {0}},
    });
}

// A move leaves no trace on the tape by itself, so the rows end with 2B to mark the cell reached.
// For k, 6A 03 goes to cell 3, 6B 02 comes back to cell 1, and the mark gives {0, 1}.
TEST(InterpretCells, Moves) {
    expect_tapes({
        {">", "3E 2B", {0, 1}},
        {"<", "3E 3E 3C 2B", {0, 1}},
        {"j", "6A 03 2B", {0, 0, 0, 1}},
        {"k", "6A 03 6B 02 2B", {0, 1}},
        {"f", "66 02 00 2B", {0, 0, 1}},
        {"g", "66 03 00 67 01 00 2B", {0, 0, 1}},
        {"b", "62 02 00 00 00 2B", {0, 0, 1}},
        {"c", "62 03 00 00 00 63 02 00 00 00 2B", {0, 1}},
    });
    // 2F 75 is 0x752F = 29999, the last cell of a tape of 30000. Rows further down spell cells
    // near the end in the same literal way, so a change of default_tape_length means rewriting
    // them.
    const BytecodeRun<> last = run_bytecode(hex("66 2F 75 2B"));
    EXPECT_EQ(last.tape[default_tape_length - 1], 1);
}

// A transfer adds its cell to a target, or subtracts it for u and v, and leaves its own cell 0. In
// "s wraps", 200 waits in cell 2 and 100 is added from cell 0: 300 - 256 = 44. On a zero cell the
// target is not touched even when it lies off the tape, as the BF loop would be skipped. With
// distance 0 the cell goes 5, 10, 0: the clear has to come after the add.
TEST(InterpretCells, Transfers) {
    expect_tapes({
        {"r", "6C 05 72", {0, 5}},
        {"r adds", "3E 2B 3C 6C 05 72", {0, 6}},
        {"s", "6C 05 73 02", {0, 0, 5}},
        {"t", "3E 6C 05 74 01", {5, 0}},
        {"u", "6C 05 75 01", {0, 251}},
        {"v", "3E 6C 03 76 01", {253, 0}},
        {"s wraps", "3E 3E 6C C8 3C 3C 6C 64 73 02", {0, 0, 44}},
        {"t on zero at cell 0 touches nothing", "74 24", {}},
        {"v on zero at cell 0 touches nothing", "76 FF", {}},
        {"r on zero at the last cell", "66 2F 75 72", {}},
        {"s on zero near the end", "66 2F 75 73 FF", {}},
        {"s of distance 0 doubles its cell, then clears it", "6C 05 73 00", {}},
        {"the same in a walk", "2B 3E 6C 05 3C 70 0E 00 3E 73 00 3E 6F 04", {1}},
    });
}

// A scan tests its cell before it steps, so on a zero it stays, even with stride 0. In the x row,
// stride 2 from cell 0 passes the ones in cells 0 and 2 and stops on cell 4, where the final 2B
// leaves its mark.
TEST(InterpretCells, Scans) {
    expect_tapes({
        {"x steps right to a zero", "2B 3E 3E 2B 3C 3C 78 02 2B", {1, 0, 1, 0, 1}},
        {"w steps left to a zero", "6A 04 2B 77 02 2B", {0, 0, 1, 0, 1}},
        {"w on zero at cell 0 stays", "77 01 2B", {1}},
        {"x on zero stays", "78 05 2B", {1}},
        {"w of stride 0 on zero stays", "77 00 2B", {1}},
    });
    // The left scan has no room to spare here: its zero is cell 0 itself, so one step too many
    // would leave the tape.
    expect_tapes_of_sources({{"[<] finds the zero at cell 0", ">+>+>+[<]+", {1, 1, 1, 1}}});
}

// f to cell `from`, then the scan: w or x by `stride`.
std::vector<uint8_t> scan_from(const uint32_t from, const uint8_t scan, const uint8_t stride) {
    // f takes a 16-bit operand, low byte first, so from must stay below 65536. f fills three
    // bytes, which puts the scan at position 3.
    return {0x66, static_cast<uint8_t>(from), static_cast<uint8_t>(from >> 8), scan, stride};
}

TEST(InterpretCells, ScansNearTheEndsStopAtTheFirstZeroOrTheEdge) {
    // From 0 to 9 steps, so that the zero or the edge falls at every place
    // in and after the steps a scan may take together.
    for (const uint8_t stride : {1, 3}) {
        for (uint32_t steps = 0; steps < 10; ++steps) {
            SCOPED_TRACE("stride " + std::to_string(stride) + ", " + std::to_string(steps) + " steps");
            // Both starts leave room for the longest distance: 9 steps of 3 are 27, so the zeros
            // lie no lower than cell 13 and no higher than 14 cells below the tape's length.
            const uint32_t low = 40, high = default_tape_length - 41;
            std::vector<uint8_t> tape(default_tape_length, 1);
            tape[low - steps * stride] = 0;
            tape[high + steps * stride] = 0;
            // The budget of 1000 ends a scan that fails to stop, so a mistake shows as a wrong
            // outcome and not as a hanging test.
            const BytecodeRun<> left = run_bytecode(scan_from(low, 'w', stride), 1000, tape);
            EXPECT_EQ(left.stop.outcome, Outcome::finished);
            EXPECT_EQ(left.stop.cell, low - steps * stride);
            const BytecodeRun<> right = run_bytecode(scan_from(high, 'x', stride), 1000, tape);
            EXPECT_EQ(right.stop.outcome, Outcome::finished);
            EXPECT_EQ(right.stop.cell, high + steps * stride);

            // No zero: the scan stops at the step that would leave the tape.
            const std::vector<uint8_t> ones(default_tape_length, 1);
            // With stride 3 these starts are not a whole number of strides from the edge. For 2
            // steps, near_low is 7 and the scan visits 7, 4 and 1; the next step would pass cell
            // 0, so it must stop on 1, which is 7 % 3.
            const uint32_t near_low = steps * stride + 1, near_high = default_tape_length - 2 - steps * stride;
            const BytecodeRun<> off_left = run_bytecode(scan_from(near_low, 'w', stride), 1000, ones);
            EXPECT_EQ(off_left.stop.outcome, Outcome::off_tape);
            EXPECT_EQ(off_left.stop.position, 3u);
            EXPECT_EQ(off_left.stop.cell, near_low % stride);
            const BytecodeRun<> off_right = run_bytecode(scan_from(near_high, 'x', stride), 1000, ones);
            EXPECT_EQ(off_right.stop.outcome, Outcome::off_tape);
            // The integer division rounds down to the whole strides that still fit. With stride 3
            // and 2 steps, near_high is 7 cells below the last one; 7 / 3 * 3 = 6, so the scan
            // ends one cell short of the last.
            EXPECT_EQ(off_right.stop.cell, near_high + (default_tape_length - 1 - near_high) / stride * stride);
        }
    }
}

// Multi-byte operands are read least significant byte first on every host:
// read the other way, each of these would do something else.
TEST(InterpretOperands, LeastSignificantByteFirst) {
    const BytecodeRun<> run = run_bytecode(hex(
        "68 02 01 "             // h 0x0102: C = 2, not 1 (0x0201)
        "64 03 01 00 00 "       // d 0x103: C = 5, not 2 (0x03010000 adds 0)
        "70 10 00 2E 2D 6E 02 00 "  // p to 16, not 0x1000; write C and take 1; n back 2, not 0x200
        "66 02 00 "             // f 2, not 0x200
        "62 01 00 00 00 2B "    // b 1, not 0x1000000, which leaves the tape; C = 1 at cell 3
        "3E 70 20 00 2E 6F 01 2B"  // p on a zero cell to 32, not 0x2000, so that cell 4 = 1
        ));
    expect_finished_with(run, {0, 0, 0, 1, 1});
    // 33 is the length of the bytecode. The second p stands at 26 and jumps to 32, the final 2B,
    // so the run ends just behind it. The write at 29 must be skipped, which is why only five
    // bytes are expected below.
    EXPECT_EQ(run.stop.position, 33u);
    EXPECT_EQ(run.output, "\x05\x04\x03\x02\x01");
}

// The later rows have inner loops that a multiply may stand for only under conditions. In "one
// inside that would set a cell", the inner counter is 0 on each pass, so the inner clear must not
// happen: cell 2 starts at 3, gains 1 in three passes and ends at 6. In "adds to the outer
// counter", a pass adds 2 and takes 3, so the counter falls by 1 and three passes leave 6.
TEST(InterpretLoops, MultiplyLoops) {
    // Loops that add multiples of their cell to others, of one, two and
    // three terms and with changes that cancel, from C = 7; and one whose
    // cell is 0, which skips it.
    expect_tapes_of_sources({
        {"one term", "+++++++[->+++<]", {0, 21}},
        {"two terms", "+++++++[->+>-<<]", {0, 7, 249}},
        {"three terms, one left", ">+++++++[-<+>>++>+++<<]", {7, 0, 14, 21}},
        {"a term that cancels", "+++++++[->+-<>>++<<]", {0, 0, 14}},
        {"three terms, the middle one cancelling", "+++++++[->+>+->++<<<]", {0, 7, 0, 14}},
        {"taking one after the terms", "+++++++[>+>++<<-]", {0, 7, 14}},
        {"on zero", "[->+>+<<]>+", {0, 1}},
        {"a cell cleared in the body ends as the pass leaves it", "+++++++[->+[-]++>+<<]", {0, 2, 7}},
        {"one cleared on zero is left alone", ">+++<[->[-]++<]", {0, 3}},
        {"clearing its own cell is no multiply", "+++[-[-]>+<]", {0, 1}},
        {"taking two from its own cell is no multiply", "++++[-->+<]", {0, 2}},
        {"a multiply inside, its counter set in the pass", "++[>[-]+++[->++<]<-]", {0, 0, 12}},
        {"one inside that clears and sets a cell", "++[>[-]+++[->[-]+>+<<]<-]", {0, 0, 1, 6}},
        {"one inside whose counter the pass sets to 0", "++[>>+<[-][->+<]<-]", {0, 0, 2}},
        {"one inside that would set a cell, its counter set to 0", "+++>>+++<<[>[-][->[-]<]>+<<-]", {0, 0, 6}},
        {"one inside that adds to the outer counter", "+++[>[-]++[-<+>>+<]<---]", {0, 0, 6}},
        {"one inside that sets the outer counter", "+++[->[-]+[-<[-]>>+<]<]", {0, 0, 1}},
        {"one inside whose counter the pass only adds to", "++[>+++[->++<]<-]", {0, 0, 12}},
    });
}

// Here the number of passes has to be worked out modulo 256. Taking 3 a pass from 5 needs 87
// passes, as 3 * 87 = 261 = 5 + 256; adding 1 a pass to 5 needs 251, and 251 * 2 = 502 leaves 246.
// In "that cell not 0 at first", the first pass moves 4 + 3 = 7 back into the counter, so 1 + 7 =
// 8 passes are counted in cell 3.
TEST(InterpretLoops, LinearLoops) {
    // Loops whose every pass does the same arithmetic on cells at fixed
    // offsets, the threaded form running them as that arithmetic for a quiet
    // monitor; cell 3 counts the passes where a row needs it.
    expect_tapes_of_sources({
        {"a multiply inside, its counter added to, its result cleared", ">+++++[<+++>->>>>>+++[->+++++<]>[-]<<<<<<]",
         {15}},
        {"a copy through a cell that each pass leaves 0, and the last pass's counter",
         "+++++[->[-]++<[->+>+<<]>>[-<<+>>]>+<<<]", {0, 2, 0, 5}},
        {"the same, that cell not 0 at first: the first pass runs step by step",
         ">>+++<<+++++[->[-]++<[->+>+<<]>>[-<<+>>]>+<<<]", {0, 2, 0, 8}},
        {"taking 3 a pass", "+++++[--->+<]", {0, 87}},
        {"adding 1 a pass", "+++++[+>++<]", {0, 246}},
        {"the product of two cells", "+++>+++++<[->[->+>+<<]>>[-<<+>>]<<<]", {0, 5, 15}},
        {"nested four deep, each counter set from a 0", "++[>+++[>++++[>+++++[>+<-]<-]<-]<-]", {0, 0, 0, 0, 120}},
        {"an inner loop that sets a cell if it runs, run once", ">+++<+++[>[->[-]+<]<-]", {0, 0, 1}},
        {"the same, never run", "+++[>[->[-]+<]<-]", {}},
        {"a cell that gains the counter each pass", "+++++[[->+>+<<]>>[-<<+>>]<<-]", {0, 15}},
        {"the product of two cells, subtracted", "+++>+++++<[->[->+>+<<]>>[-<<+>>]<[->>-<<]<<]", {0, 5, 0, 0, 241}},
        {"a loop inside of one pass: only what every pass leaves is known after it",
         "+>>+++++<<[->[-]++[-->>[-]<[->+<]<]<]", {0, 0, 0, 5}},
    });
}

// In the first row, pass one moves the 5 in cell 2 to cell 1 and goes on to cell 3; pass two moves
// the 7 in cell 5 to cell 4 and lands on cell 6, which is 0 and gets the mark. Order within a pass
// matters where terms share a cell: in "a transfer on from the cell the one before filled", 3
// reaches cell 2 first and 3 + 2 = 5 then goes on to cell 3. The last two rows look like walks
// over multiplies but must not be run as such.
TEST(InterpretLoops, WalkLoops) {
    // Loops whose bodies only empty cells into others and move on by a
    // stride, along rows of records; the + after each marks where the walk
    // ended.
    expect_tapes_of_sources({
        {"one transfer a pass, right", "+>>+++++>+>>+++++++<<<<<[>>[-<+>]>]+", {1, 5, 0, 1, 7, 0, 1}},
        {"a clear and a subtraction", "+>+++++++++>+++>++++++++++>+>++>+<<<<<<[>[-]>[->-<]>>]+",
         {1, 0, 0, 7, 1, 0, 0, 255, 1}},
        {"three terms, the last emptying into the cell the second cleared",
         "+>++>+++++++++>+++>+>++++>+++++++++>+++++<<<<<<<[>[->>+<<]>[-]>[-<+>]>]+", {1, 0, 5, 0, 1, 0, 9, 0, 1}},
        {"a multiply loop of two terms", "+>+++>>>+>++<<<<<[>[->+>++<<]>>>]+", {1, 0, 3, 6, 1, 0, 2, 4, 1}},
        {"a multiply loop, then a transfer back", "+>+++>>>+>++<<<<<[>[->+>++<<]>[-<+>]>>]+",
         {1, 3, 0, 6, 1, 2, 0, 4, 1}},
        {"a copy and a transfer", "+>+++>>>+>++<<<<<[>[->+>+<<]>>>]+", {1, 0, 3, 3, 1, 0, 2, 2, 1}},
        {"a copy through a temporary cell", "+>+++>>+++++>+>++<<<<<[>[->+>+<<]>>[-<<+>>]>]+",
         {1, 8, 3, 0, 1, 2, 2, 0, 1}},
        {"the same, subtracted back", "+>+++>>+++++>+>++<<<<<[>[->+>+<<]>>[-<<->>]>]+",
         {1, 248, 3, 0, 1, 254, 2, 0, 1}},
        {"the same, both subtracting", "+>+++>>+++++>+>++<<<<<[>[->+>-<<]>>[-<<->>]>]+",
         {1, 254, 3, 0, 1, 2, 2, 0, 1}},
        {"a transfer on from the cell the one before filled", "+>+++>++>>+>+>+<<<<<<[>[->+<]>[->+<]>>]+",
         {1, 0, 0, 5, 1, 0, 0, 2, 1}},
        {"a transfer into the cell the one before emptied", "+>+++>++>++++>+>+>+>+<<<<<<<[>[->+<]>>[-<<+>>]>]+",
         {1, 4, 5, 0, 1, 1, 2, 0, 1}},
        {"a clear, then a transfer into the cell it cleared", "+>+++++>+++++++>+>++>+++++++++<<<<<[>[-]>[-<+>]>]+",
         {1, 7, 0, 1, 9, 0, 1}},
        {"leftward, into the cells it tests", ">+++>+>++++>+[<[->+<]<]+", {1, 0, 4, 0, 5}},
        {"four clears", "+>+>+>+>+>+>+>+>+>+<<<<<<<<<[>[-]>[-]>[-]>[-]>]+", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"on zero", "[>[-<+>]>]+", {1}},
        {"a change", ">+>++>+++[-<]+", {1, 0, 1, 2}},
        {"a change of the cell after it", ">+>+>+[>+<<]+", {1, 1, 2, 2, 1}},
        {"a change and a transfer", "++>+++++>+++>+++++++<<<[->[-<+>]>]+", {6, 0, 9, 0, 1}},
        {"a doubling, a change and a clear, held in the walker", "+>++>+>+++>+>+>>+<<<<<<<[>[->++<]>+>[-]>]+",
         {1, 0, 6, 0, 1, 0, 3, 0, 1}},
        {"four terms", "+>+>++>+>+++>+>+>>+>++>+<<<<<<<<<<[>[->+<]>+>[-]>[->-<]>]+",
         {1, 0, 4, 0, 0, 254, 0, 2, 0, 0, 255, 0, 1, 0, 0, 1}},
        {"nine terms, as the plan lists them", "+>>>>>>>>>>+<<<<<<<<<<[>+>+>+>+>+>+>+>+>+>]+",
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"a loop inside that does not return to its cell is no multiply", "+>+<[>[-<+>>]>]+", {2, 0, 0, 1}},
        {"nor is one inside that sets a cell", "+>+>>+>+<<<<[>[->[-]++<]>>]+", {1, 0, 2, 1, 0, 2, 1}},
    });
}

TEST(InterpretLoops, SearchLoops) {
    // Walks whose passes undo each other's changes: each ends on the first
    // cell on by its stride that holds what it takes from its own, which it
    // leaves 0; the + after each marks that cell.
    expect_tapes_of_sources({
        {"right, to all ones", "++>+>+>->+++<<<<[->+]+", {1, 1, 1, 1, 3}},
        {"left", ">>>>->+>+>+>++[-<+]+", {0, 0, 0, 0, 1, 1, 1, 1, 1}},
        {"by 2, to a 1", "+>>++>>+++>>+<<<<<<[+>>-]+", {2, 0, 2, 0, 3, 0, 1}},
        {"by 3 left, to 254", "-->>>+++++>>>+++++++[--<<<++]+", {1, 0, 0, 5, 0, 0, 5}},
        {"on zero", "[->+]+", {1}},
    });
}

// The passes a path of constant steps takes in a row end at the first
// that makes a sum 0 modulo the width: none where the step's power of 2
// does not divide the sum's, or the step is 0 there.
TEST(InterpretLoops, PathsSolveForTheFirstZeroModuloTheWidth) {
    const struct {
        uint32_t a, b, all_ones;
        uint64_t first;
    } rows[] = {
        {5, 0xFF, 0xFF, 5},       // 5 - j
        {5, 0xFFFF, 0xFFFF, 5},
        {1, 1, 0xFF, 255},        // up, through the wrap
        {5, 0xFD, 0xFF, 87},      // 5 - 3j: 3 has an inverse
        {6, 0xFE, 0xFF, 3},       // 6 - 2j
        {6, 0xFFFE, 0xFFFF, 3},
        {5, 2, 0xFF, never},      // an odd sum by an even step
        {4, 8, 0xFF, never},      // 4 by a multiple of 8
        {16, 8, 0xFF, 30},        // 16 + 8j = 256 at j = 30
        {7, 0x100, 0xFF, never},  // 256 is 0 in a byte
        {7, 0x100, 0xFFFF, never},
        {0x100, 0xFFFFFF00, 0xFFFF, 1},
        {3, 0xFFFFFFFF, 0xFFFFFFFF, 3},
        {1, 2, 0xFFFFFFFF, never},
        {0x80000000, 0x80000000, 0xFFFFFFFF, 1},
        {2, 0x80000000, 0xFFFFFFFF, never},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(first_zero(row.a, row.b, row.all_ones), row.first) << row.a << " + j * " << row.b << " modulo "
                                                                     << row.all_ones;
    }
}

TEST(InterpretLoops, PathLoops) {
    // The division of n at cell 0 by d at cell 1, whose passes follow two
    // paths, to 0, d - n mod d, n mod d, n / d; the quiet threaded form
    // runs their arithmetic, and its cycles, the passes from one reset of
    // d to the next.
    const std::string division = "[->-[>+>>]>[+[-<+>]>+>>]<<<<<]";
    const std::string two_hundred = ">++++++++++[-<++++++++++++++++++++>]";
    expect_tapes_of_sources({
        {"200 by 7", two_hundred + "+++++++<" + division, {0, 3, 4, 28}},
        {"255 by 2", "->++<" + division, {0, 1, 1, 127}},
        {"by 0, which is 256", two_hundred + "<" + division, {0, 56, 200}},
        {"0 by 7", ">+++++++<" + division, {0, 7}},
        {"200 by 7, d - 1 kept where d - n mod d is 0", two_hundred + "+++++++<[->-[>+>>]>[[-<+>]+>+>>]<<<<<]",
         {0, 5, 2, 33}},
        {"a divisor that shrinks at each reset: no cycle repeats", std::string(25, '+') + ">+++++++<[->-[>+>>]>[[-<+>]>+>>]<<<<<]",
         {0, 2, 0, 5}},
        {"a cell that each reset doubles is no count", std::string(20, '+') +
             ">+++>>>>>>+<<<<<<<[->-[>+>>]>[+[-<+>]>+>>>>[->++<]>[-<+>]<<<]<<<<<]",
         {0, 1, 2, 6, 0, 0, 0, 64}},
        {"an inner loop that ends on a cell it adds to: its test holds for one pass",
         "++++++++++>+++>>>->>>-<<<<<<<[->-[>+>>+]>[+[-<+>]>+>>]<<<<<]", {8, 1, 2, 0, 1, 1}},
        {"a reset that takes 2 from n: the paths count it down unlike", std::string(30, '+') +
             ">+++<[->-[>+>>]>[+[-<+>]<<->>>+>>]<<<<<]", {0, 1, 2, 7}},
        {"a reset that gives n back cell 7, 1: its sum is no count", std::string(20, '+') +
             ">+++>>>>>>+<<<<<<<[->-[>+>>]>[+[-<+>]>>>>>[-<<<<<<<+>>>>>>>>+<]>[-<+>]<<<<<+>>]<<<<<]",
         {0, 1, 2, 9, 0, 0, 0, 1}},
        {"a balanced loop taking 2 a pass", "++++++[-->+<]", {0, 3}},
        {"a balanced loop with a loop inside that runs on its first pass",
         "++++++++>++<[->[>>+<<[-]]>+<<]", {0, 0, 8, 1}},
        {"cell 5 not 0: the first pass goes another way", two_hundred + "+++++++>>>>+<<<<<" + division,
         {199, 6, 1, 0, 2, 0, 1}},
        {"cell 4 not 0: the first inner loop runs again", two_hundred + "+++++++>>>+<<<<" + division,
         {199, 6, 1, 0, 1, 1}},
    });
}

// Leaving out the test at the close is right only if nothing refills the cell after its clear. In
// "a transfer into it after its clear runs again", pass one clears cell 0 and then moves the 1
// from cell 1 into it, so a second pass is needed to clear it; without that test cell 0 would end
// as 1. The skipped rows show that the test at the opening is still made.
TEST(InterpretLoops, LoopsThatRunAtMostOnce) {
    // Loops whose pass leaves their cell 0, so that the close need not test
    // it; the cells after each show where the pointer went on.
    expect_tapes_of_sources({
        {"entered", "+[[-]>++<]>>+", {0, 2, 1}},
        {"skipped", ">+<[[-]>++<]>>+", {0, 1, 1}},
        {"two, entered", "+>+<[[-]>[[-]>+<]<]>>>+", {0, 0, 1, 1}},
        {"two, the outer skipped", ">+<[[-]>[[-]>+<]<]>>>+", {0, 1, 0, 1}},
        {"two, the inner skipped", "+[[-]>[[-]>+<]<]>>>+", {0, 0, 0, 1}},
        {"before an empty loop", "+[[-]>+<][]>+", {0, 2}},
        {"changes after the clear that cancel", "+++[[-]++>+<--]", {0, 1}},
        {"emptied by a loop on it", "+++[[->+>+<<]>>+<<]", {0, 3, 4}},
        {"a transfer into it after its clear runs again", "++>+<[[-]>[-<+>]<]", {0, 0}},
        {"so does a loop writing it after its clear", "++>+<[[-]>[<+>[-]]<]", {0, 0}},
    });
    // Before a scan of stride 0, the close folds into a move of its own.
    expect_tapes({
        {"entered, before a scan of stride 0", "2B 70 0A 00 61 3E 2B 3C 6F 04 78 00 3E 2B", {0, 2}},
        {"skipped, before a scan of stride 0", "70 09 00 61 3E 2B 3C 6F 04 78 00 3E 2B", {0, 1}},
    });
}

// The two steps leave separate traces, so losing either one changes the tape: "transfer, add"
// gives {0, 3, 2}, the 3 from the transfer and the 2 from the add. One source may serve two pairs,
// as +++[-]>++ does with add then clear and clear then add.
TEST(InterpretPairs, EachPairDoesBothItsSteps) {
    // A row for each pair of steps that runs as one, named first and
    // second; the cells after show that both ran, and that the run went on.
    expect_tapes_of_sources({
        {"add, add", "+>++", {1, 2}},
        {"add, clear; clear, add", "+++[-]>++", {0, 2}},
        {"open, add; add, close", "++++[-->+<]", {0, 2}},
        {"add, guarded close", "++>>+<<[>>[>]+<[<]<-]", {0, 0, 1, 1, 1}},
        {"add, a loop that runs at most once", "+[[-]>+<]", {0, 1}},
        {"add, multiply", "+++[->+>+>+<<<]", {0, 3, 3, 3}},
        {"add, multiply of two terms", "+++[->+>+<<]", {0, 3, 3}},
        {"add, walk of a change", ">++>+>+[-<]", {0, 1}},
        {"clear, clear", "+>+<[-]>[-]", {}},
        {"clear, multiply of two terms", "+++>++[-]<[->+>+<<]", {0, 3, 3}},
        {"clear, transfer", "+++>++>+[-]<<[->>+<<]", {0, 2, 3}},
        {"transfer, add", "+++[->+<]>>++", {0, 3, 2}},
        {"transfer, clear", ">>+<<+++[->+<]>>[-]", {0, 3}},
        {"transfer, close", "++++[-->+++[->+<]<]", {0, 0, 6}},
        {"transfer, a loop that runs at most once", "+++[->+<]>[[-]<+>]", {1}},
        {"a loop that runs at most once, add", "+[+>+<[-]]", {0, 1}},
    });
}

struct InputCase {
    const char* what;
    std::string source;
    std::string input;
    // Decides what a read past the end of the input leaves in the cell: its old value for keep, 0
    // for zero, and all bits set for all_ones.
    Eof eof;
    // Being a std::string it can hold NUL bytes, but a literal that contains one needs the s
    // suffix: "A\0"s has two characters, while the plain literal would be cut to "A".
    std::string output;
};

// Each source, recoded, reads its input and prints the output, in every
// dispatch form as the plain interpreter does.
void expect_reads(const std::vector<InputCase>& cases) {
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytecode = recode_quietly(c.source);
        const Input input{c.input, c.eof};
        const Comparison comparison = compare_with_reference(c.source, bytecode, 100'000, input);
        // Checked beside the fault so that a row on which no comparison was made cannot pass
        // merely because its fault text is empty.
        EXPECT_TRUE(comparison.compared);
        EXPECT_EQ(comparison.fault, "");
        std::vector<uint8_t> tape(default_tape_length, 0);
        std::string output;
        // The comparison above shows that the interpreters agree; this further run ties the output
        // to the text in the row, so that both being wrong in the same way would still fail.
        EXPECT_EQ(run_under_budget(bytecode, 100'000, tape, output, input).outcome, Outcome::finished);
        EXPECT_EQ(output, c.output);
    }
}

// The second row makes three passes with a read in each. Cell 1 must still count them to 3, and
// the final read on cell 0 must leave its 0.
TEST(InterpretInput, AMonitorWithNoInputLeavesTheCell) {
    // as mandelbrot's does: a read does nothing
    expect_tapes_of_sources({{", after +++", "+++,", {3}}, {", in a loop", "+++[>+,<-],", {0, 3}}});
}

// Reads must happen in their place and number. In +++[>,+<-]>. on "ab", three passes read a, b and
// the end, with 1 added after each: with zero the last pass gives 0 + 1 = 1, with keep it adds 1
// to the c left from b, which prints d. In the last row cell 0 takes a and cell 2 takes b, each
// moved one cell right, and the walk back prints ba.
TEST(InterpretInput, ProgramsReadTheirInput) {
    expect_reads({
        {"cat", ",[.,]", "BF\n", Eof::zero, "BF\n"},
        {"reverse", ">,[>,]<[.<]", "abc", Eof::zero, "cba"},
        {"reads inside a stretch", ",>,>,<<.>>.<.", "xyz", Eof::keep, "xzy"},
        {"past the end, keep", "+++,.,.", "A", Eof::keep, "AA"},
        {"past the end, 0", "+++,.,.", "A", Eof::zero, "A\0"s},
        {"past the end, 255", "+++,.,.", "A", Eof::all_ones, "A\xFF"},
        {"no input at all, keep", "+++,.", "", Eof::keep, "\x03"},
        {"a read in a loop's body is no multiply", "+++[>,+<-]>.", "ab", Eof::zero, "\x01"},
        {"the same, keeping the last byte", "+++[>,+<-]>.", "ab", Eof::keep, "d"},
        {"nor is it a walk", "+>>+<<[,[->+<]>>]<.<<.", "ab", Eof::zero, "ba"},
    });
}

// Rows whose tape shows the cells' width: what each leaves at 8, 16 and 32
// bits, run in every dispatch form at each width, the quiet threaded one's
// whole-loop steps included, and held to the plain interpreter there.
struct WidthCase {
    const char* what;
    std::string source;
    // The order is fixed: expect_widths pairs index 0 with uint8_t, 1 with uint16_t and 2 with
    // uint32_t. An empty list stands for a tape of zeros.
    std::array<std::vector<uint32_t>, 3> tapes;  // the leading cells after the run at 8, 16 and 32 bits
    // These last three have defaults so that rows without input or output can stop after their
    // tapes.
    std::string input = "";
    Eof eof = Eof::keep;
    std::string output = "";  // at every width
};

template <class Cell>
void expect_width(const WidthCase& c, const std::vector<uint32_t>& leading) {
    SCOPED_TRACE(std::to_string(8 * sizeof(Cell)) + " bits");
    const std::vector<uint8_t> bytecode = recode_quietly(c.source);
    const Input input{c.input, c.eof};
    // The budget is far above that of expect_reads because a loop can need many more passes in a
    // wider cell: one row below takes 87 in a byte and 21847 in 16 bits.
    const Comparison comparison = compare_with_reference<Cell>(c.source, bytecode, 10'000'000, input);
    EXPECT_TRUE(comparison.compared);
    EXPECT_EQ(comparison.fault, "");
    std::vector<Cell> tape(default_tape_length, 0);
    std::string output;
    EXPECT_EQ(run_under_budget(bytecode, 10'000'000, tape, output, input).outcome, Outcome::finished);
    std::vector<Cell> expected(default_tape_length, 0);
    for (size_t k = 0; k < leading.size(); ++k) {
        // Without this check the cast below would cut a mistyped 300 to 44 in a byte cell, and the
        // row could pass on a value nobody wrote. A failed ASSERT returns from this function only,
        // so the caller goes on with the next width.
        ASSERT_LE(leading[k], std::numeric_limits<Cell>::max()) << "a row's cell " << k << " does not fit";
        expected[k] = static_cast<Cell>(leading[k]);
    }
    EXPECT_EQ(tape, expected);
    EXPECT_EQ(output, c.output);
}

// Runs the widths one after another under the row's name, to which expect_width adds the number of
// bits, so a failure names both.
void expect_widths(const std::vector<WidthCase>& cases) {
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_width<uint8_t>(c, c.tapes[0]);
        expect_width<uint16_t>(c, c.tapes[1]);
        expect_width<uint32_t>(c, c.tapes[2]);
    }
}

// Returns a std::string, not a literal, so that rows can join it to literals with +.
std::string pluses(const size_t n) {
    return std::string(n, '+');
}

TEST(InterpretWidths, EveryInstructionWrapsAtTheCellsWidth) {
    const std::string p200 = pluses(200), p250 = pluses(250), p255 = pluses(255), p256 = pluses(256),
                      p300 = pluses(300);
    // Cells 1 to 70 hold 1 but cell 30, 0, and cell 40, which holds 256: 0
    // in a byte. A scan of stride 1 along them, from cell 31 right and from
    // cell 60 left, searches many cells at a time; it ends on cell 40 in a
    // byte, else beyond the row or on cell 30, and marks where it ended.
    std::string row = ">";
    for (int k = 1; k <= 70; ++k) {
        row += (k == 30 ? "" : k == 40 ? p256 : "+") + (k < 70 ? ">" : "");
    }
    std::vector<uint32_t> narrow(71, 1), wide_right(72, 1), wide_left(71, 1);
    narrow[0] = wide_right[0] = wide_left[0] = 0;
    narrow[30] = wide_right[30] = 0;
    wide_right[40] = wide_left[40] = 256;
    // Searches for all ones along rows of 1s, from cell 31 right and from
    // cell 60 left: cell 40 holds 255, all ones in a byte only, and cells
    // 70 and 5 all ones at every width.
    std::string ones_right = ">", ones_left = ">";
    for (int k = 1; k <= 70; ++k) {
        ones_right += (k == 40 ? p255 : k == 70 ? "-" : "+") + (k < 70 ? ">" : "");
        ones_left += (k == 40 ? p255 : k == 5 ? "-" : "+") + (k < 70 ? ">" : "");
    }
    std::vector<uint32_t> found_right(71, 1), beyond_right(71, 1), found_left(71, 1), beyond_left(71, 1);
    found_right[0] = beyond_right[0] = found_left[0] = beyond_left[0] = 0;
    found_right[31] = beyond_right[31] = found_left[60] = beyond_left[60] = 0;
    found_right[70] = 255;
    beyond_right[40] = 255;
    found_left[5] = 255;
    beyond_left[40] = 255;
    expect_widths({
        {"a search right for all ones of the width", ones_right + std::string(39, '<') + "[->+]+",
         {{found_right, beyond_right, beyond_right}}},
        {"a search left", ones_left + std::string(10, '<') + "[-<+]+", {{found_left, beyond_left, beyond_left}}},
        {"a scan right along a row", row + std::string(39, '<') + "[>]+", {{narrow, wide_right, wide_right}}},
        {"a scan left along a row", row + std::string(10, '<') + "[<]+", {{narrow, wide_left, wide_left}}},
        {"a division by paths", ">>>>>>" + p250 + "[-<<<<<<" + p250 + ">>>>>>]<<<<<+++++++<[->-[>+>>]>[+[-<+>]>+>>]<<<<<]",
         {{{0, 6, 1, 5}, {0, 3, 4, 8928}, {0, 3, 4, 8928}}}},
        {"a count past 255", p300, {{{44}, {300}, {300}}}},
        {"below 0", "-", {{{255}, {65535}, {4294967295}}}},
        {"a write writes the low 8 bits", pluses(321) + ".", {{{65}, {321}, {321}}}, "", Eof::keep, "A"},
        {"past 65535, by multiplies", pluses(16) + "[>" + pluses(16) + "<-]>[>" + p256 + "<-]",
         {{{}, {}, {0, 0, 65536}}}},
        {"a multiply whose product wraps", p300 + "[->" + p300 + ">-<<]", {{{0, 144, 212}, {0, 24464, 65236},
                                                                            {0, 90000, 4294966996}}}},
        {"the product of two cells, through a temporary", p300 + ">" + p300 + "<[->[->+>+<<]>>[-<<+>>]<<<]",
         {{{0, 44, 144}, {0, 300, 24464}, {0, 300, 90000}}}},
        {"a transfer", ">" + p200 + "<" + pluses(100) + "[->+<]", {{{0, 44}, {0, 300}, {0, 300}}}},
        {"a transfer that subtracts", ">" + pluses(100) + "<" + p200 + "[->-<]",
         {{{0, 156}, {0, 65436}, {0, 4294967196}}}},
        {"a loop that runs at most once", p256 + "[>+<[-]]", {{{}, {0, 1}, {0, 1}}}},
        {"an inner loop that sets a cell if it runs, its counter set to 256, in a multiply loop",
         "+++[>[-]" + p256 + "[->[-]+<]<-]", {{{}, {0, 0, 1}, {0, 0, 1}}}},
        {"the same in a linear loop", "+++[>[-]" + p256 + "[->[-]+<]<---]", {{{}, {0, 0, 1}, {0, 0, 1}}}},
        {"a walk of a change", ">" + p255 + ">" + p255 + ">" + p255 + "<<[+>]",
         {{{}, {0, 256, 256, 256}, {0, 256, 256, 256}}}},
        {"a walk of transfers", ">" + p200 + ">" + pluses(100) + ">" + p200 + ">" + pluses(100) + "<<<[[->+<]>>]",
         {{{0, 0, 44, 0, 44}, {0, 0, 300, 0, 300}, {0, 0, 300, 0, 300}}}},
        {"a scan right for a zero of the width", ">+>" + p256 + ">+<<[>]+",
         {{{0, 1, 1, 1}, {0, 1, 256, 1, 1}, {0, 1, 256, 1, 1}}}},
        {"a scan left", ">+>" + p256 + ">+[<]+", {{{0, 1, 1, 1}, {1, 1, 256, 1}, {1, 1, 256, 1}}}},
        {"a scan of stride 2", ">+>>" + p256 + ">>+<<<<[>>]+",
         {{{0, 1, 0, 1, 0, 1}, {0, 1, 0, 256, 0, 1, 0, 1}, {0, 1, 0, 256, 0, 1, 0, 1}}}},
        {"a read sets the whole cell to the byte", "-,", {{{65}, {65}, {65}}}, "A"},
        {"the end of the input, all ones", "+++,", {{{255}, {65535}, {4294967295}}}, "", Eof::all_ones},
        {"the end of the input, 0", "+++,", {{{}, {}, {}}}, "", Eof::zero},
        {"the end of the input, kept", p300 + ",", {{{44}, {300}, {300}}}, "", Eof::keep},
    });
}

// Counted loops of more passes at 32 bits than the plain interpreter could
// run in a test, so there the quiet threaded form's arithmetic is held to
// the equation, times * C[1] = product: 5 - 3n = 0 modulo the cell's range
// (87 passes in a byte, 21847 in 16 bits), which multiply solves, and
// -2 - 2n = 0 (127, 32767, 2^31 - 1), which the paths solve.
TEST(InterpretWidths, CountedLoopsCountPassesModuloTheWidth) {
    const struct {
        WidthCase row;
        uint32_t times;
        uint32_t product;
    } rows[] = {
        {{"taking 3 a pass", "+++++[--->+<]", {{{0, 87}, {0, 21847}, {}}}}, 3, 5},
        {{"taking 2 a pass", "--[-->+<]", {{{0, 127}, {0, 32767}, {}}}}, 1, 0x7FFFFFFF},
    };
    for (const auto& [row, times, product] : rows) {
        SCOPED_TRACE(row.what);
        expect_width<uint8_t>(row, row.tapes[0]);
        expect_width<uint16_t>(row, row.tapes[1]);
        const std::vector<uint8_t> bytecode = recode_quietly(row.source);
        std::vector<uint32_t> tape(default_tape_length, 0);
        Quiet quiet;
        const Stop stop = interpret<Dispatch::threaded>(bytecode.data(), static_cast<uint32_t>(bytecode.size()),
                                                        tape.data(), tape.size(), quiet);
        EXPECT_EQ(stop.outcome, Outcome::finished);
        EXPECT_EQ(tape[0], 0u);
        EXPECT_EQ(times * tape[1], product);
    }
}

// Each source, recoded, on a tape of its length, in every dispatch form as
// the plain interpreter does: how it ends, at which cell.
struct LengthCase {
    const char* what;
    std::string source;
    uint32_t length;
    Outcome outcome;
    // For a run that leaves the tape this is the cell the pointer was still on, so it stays below
    // the length.
    uint32_t cell;
};

template <class Cell>
void expect_length(const LengthCase& c) {
    SCOPED_TRACE(std::to_string(8 * sizeof(Cell)) + " bits");
    const std::vector<uint8_t> bytecode = recode_quietly(c.source);
    const Comparison comparison = compare_with_reference<Cell>(c.source, bytecode, 10'000'000, {}, c.length);
    EXPECT_TRUE(comparison.compared);
    EXPECT_EQ(comparison.fault, "");
    // The size of the vector sets the tape's length and its element type the width of the cells.
    // The same length goes to the comparison above, so both deal with the same tape.
    const BytecodeRun<Cell> run = run_bytecode(bytecode, 10'000'000, std::vector<Cell>(c.length, 0));
    EXPECT_EQ(run.stop.outcome, c.outcome);
    EXPECT_EQ(run.stop.cell, c.cell);
}

// At every width.
TEST(InterpretTapes, EveryLengthEndsWhereItsCellsEnd) {
    // Most rows come in pairs, one cell apart or at two lengths, to show that the limit is the
    // given length and not the default. The move of 40000 is refused whole on the usual tape: it
    // ends at cell 0, not partway at the last cell.
    const std::vector<LengthCase> cases{
        {"a move off a tape of one cell", "+>", 1, Outcome::off_tape, 0},
        {"a stretch that fits a tape of three", "+>+>+", 3, Outcome::finished, 2},
        {"the same on a tape of two", "+>+>+", 2, Outcome::off_tape, 1},
        {"a transfer off a tape of one cell", "+[->+<]", 1, Outcome::off_tape, 0},
        {"the same on two", "+[->+<]", 2, Outcome::finished, 0},
        {"a loop that moves on to the end of a long tape", "+[>+]", 100'000, Outcome::off_tape, 99'999},
        {"the same on the usual one", "+[>+]", default_tape_length, Outcome::off_tape, default_tape_length - 1},
        {"a walk off the end", "+[[->+<]>]", 1'000, Outcome::off_tape, 999},
        {"a scan off the end of a tape of four", "+>+>+>+<<<[>]", 4, Outcome::off_tape, 3},
        {"the same on five", "+>+>+>+<<<[>]", 5, Outcome::finished, 4},
        {"a move of 40000 on a tape of 40001", std::string(40'000, '>') + "+", 40'001, Outcome::finished, 40'000},
        {"the same on the usual tape", std::string(40'000, '>') + "+", default_tape_length, Outcome::off_tape, 0},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_length<uint8_t>(c);
        expect_length<uint16_t>(c);
        expect_length<uint32_t>(c);
    }
}

TEST(InterpretLoops, BracketsAndJumps) {
    struct Case {
        const char* what;
        std::string bytecode;
        std::string output;
    };
    // p and [ hold the position to jump to, while o, n and ] hold a distance back from their own
    // position: in the first row o stands at 7 and its 2 leads to the write at 5. Where a loop is
    // skipped, two writes stand after it and the target is the second, so a jump that lands one
    // byte early prints two NULs instead of one.
    const std::vector<Case> cases = {
        {"p with o", "6C 03 70 09 00 2E 2D 6F 02 00", "\x03\x02\x01"},
        {"p with n", "6C 02 70 0A 00 2E 2D 6E 02 00", "\x02\x01"},
        {"[ with ]", "6C 02 5B 0E 00 00 00 2E 2D 5D 02 00 00 00", "\x02\x01"},
        {"p on zero skips to its target", "70 07 00 2E 6F 01 2E 2E", "\0"s},
        {"[ on zero skips to its target", "5B 09 00 00 00 2E 6F 01 2E 2E", "\0"s},
        {"o on zero falls through", "6F 00 2E", "\0"s},
        {"empty body on zero", "70 05 00 6F 00 2E", "\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BytecodeRun<> run = run_bytecode(hex(c.bytecode));
        EXPECT_EQ(run.stop.outcome, Outcome::finished);
        EXPECT_EQ(run.output, c.output);
    }
}

TEST(InterpretLoops, EndlessLoopsRepeatUntilTheBudgetRunsOut) {
    struct Case {
        const char* what;
        std::string bytecode;
        uint32_t position;
        uint32_t cell;
    };
    // The last row shows that the exact stopping place counts. 2B and p use 2 of the 1000
    // instructions, leaving 998; the body has 6, so 166 passes use 996, and the last 2 are the
    // clear and the add. That stops the run before the 3E at position 6. An o with distance 0
    // jumps to itself, so the first row stays at 4.
    const std::vector<Case> cases = {
        {"an empty body on a non-zero cell", "2B 70 06 00 6F 00", 4, 0},
        {"a scan of stride 0 on a non-zero cell, after a move", "3E 2B 3C 3E 77 00", 4, 1},
        {"a scan of stride 0 on the non-zero cell a move led to", "2B 3E 2B 77 00", 3, 1},
        {"a body that sets its cell, after clearing it", "2B 70 0B 00 61 2B 3E 2B 3C 6F 05", 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BytecodeRun<> run = run_bytecode(hex(c.bytecode), 1000);
        EXPECT_EQ(run.stop.outcome, Outcome::out_of_budget);
        EXPECT_EQ(run.stop.position, c.position);
        EXPECT_EQ(run.stop.cell, c.cell);
    }
}

TEST(InterpretEnd, WhereRunsFinish) {
    // A run finishes once its position is at or past the end, and the position is reported as it
    // stands, not cut to the length. For "2B 6F 09", o stands at 1, and 1 - 9 wraps to 0xFFFFFFF8.
    // For the last row, 1 - 0xFFFFFFFF wraps to 2, inside the code, so the run goes on over four
    // bytes that do nothing and ends at 6.
    expect_stops(Outcome::finished, {
        {"empty bytecode", "", 0},
        {"past the last byte", "2B 00", 2},
        {"p targets the end", "70 03 00", 3},
        {"p targets beyond the end", "70 FF FF 2B", 0xFFFF},
        {"[ targets far beyond", "5B 00 00 00 80", 0x80000000},
        {"o distance wraps below 0", "2B 6F 09", 0xFFFFFFF8},
        {"n distance wraps below 0", "2B 6E 00 01", 0xFFFFFF01},
        {"] distance wraps modulo 2^32 into the bytecode", "2B 5D FF FF FF FF", 6},
    });
}

TEST(InterpretEnd, BytesThatAreNoInstructionDoNothing) {
    // The final 2B shows that the run went through the bytes before it one at a time: it ends at
    // 12, the length, with a single add done.
    const BytecodeRun<> run = run_bytecode(hex("00 2C 71 79 7A 80 FE FF 41 20 0A 2B"));
    EXPECT_EQ(run.stop.outcome, Outcome::finished);
    EXPECT_EQ(run.stop.position, 12u);
    EXPECT_EQ(run.tape[0], 1);
    EXPECT_EQ(run.output, "");
}

// Every byte value as an instruction, with an operand of 1 and zeros after
// it, on a cell of 1: the switch form has a case for every byte it can meet,
// and a byte that is no opcode does nothing.
TEST(InterpretEnd, EveryByteValue) {
    std::vector<uint8_t> tape(default_tape_length, 0);
    tape[0] = 1;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(testing::Message() << "byte " << byte);
        const std::vector<uint8_t> code = {static_cast<uint8_t>(byte), 1, 0, 0, 0};
        // The budget is needed because some bytes form loops here: o with distance 1 on a cell
        // that stays 1 could otherwise repeat without end.
        const BytecodeRun<> run = run_bytecode(code, 1'000, tape);
        bool listed = false;
        for (const OpcodeInfo& info : opcode_table) {
            listed = listed || info.byte == byte;
        }
        // For a byte in the opcode table nothing is checked except that the run returns. For the
        // others, the four bytes behind them run as instructions too, so 1 and 0 must also stay
        // outside the table for the counts below to hold.
        if (!listed) {
            EXPECT_EQ(run.stop.outcome, Outcome::finished);
            EXPECT_EQ(run.stop.position, 5u);
            EXPECT_EQ(run.tape, tape);
            EXPECT_EQ(run.executed, 6u) << "five one-byte instructions and the step onto the end";
        }
    }
}

TEST(InterpretErrors, OffTheTapeStopsAtTheInstruction) {
    expect_stops(Outcome::off_tape, {
        {"< at cell 0", "2B 3C", 1},
        {"k past cell 0", "3E 6B 02", 1},
        {"g past cell 0", "67 01 00", 0},
        {"c past cell 0", "63 01 00 00 00", 0},
        {"c as far left as 32 bits go, in a stretch", "3E 63 FB FF FF FF", 1},
        {"> at the last cell", "66 2F 75 3E", 3},
        {"f past the end", "66 30 75", 0},
        {"b far past the end", "62 FF FF FF FF", 0},
        {"r at the last cell", "66 2F 75 2B 72", 4},
        {"s past the end", "66 2E 75 2B 73 02", 4},
        {"t past cell 0", "3E 2B 74 02", 2},
        {"u past the end", "66 00 75 2B 75 FF", 4},
        {"v past cell 0", "2B 76 01", 1},
        {"a loop whose first move leaves the tape", "2B 70 08 00 3C 2D 6F 02", 4},
        {"a loop that returns to its cell, reaching left of cell 0", "2B 70 0A 00 3C 2B 3E 2D 6F 04", 4},
        {"a move after a scan inside a loop", "66 2D 75 2B 3E 2B 3C 70 10 00 78 01 3E 3C 6F 04", 12},
        {"the stretch after a walk", "66 2C 75 2B 70 0D 00 3E 74 01 3E 6F 04 3E 3E", 14},
        {"a walk right, on its second pass", "66 2C 75 2B 6A 02 2B 6B 02 70 12 00 3E 74 01 3E 6F 04", 15},
        {"a walk left, on its second pass", "3E 2B 6A 02 2B 70 0D 00 3C 72 3C 6F 03", 10},
        {"a walk of a change, off the left on its second pass", "2B 3E 2B 3E 2B 70 0D 00 2D 6B 02 6F 03", 9},
        {"a walk of a change, off the right", "66 2D 75 2B 3E 2B 3E 2B 70 0F 00 2D 3E 6F 02", 12},
        {"the first move of a loop that is no walk", "66 2F 75 2B 70 0B 00 3E 2E 6F 02", 7},
        {"after a loop that moves on, its pass leaving its cell 0", "66 2C 75 2B 70 0C 00 3E 2E 61 6F 03 6A 03 2B", 12},
        {"the first move after such a loop, skipped", "66 2F 75 70 0A 00 3C 2E 6F 02 3E", 10},
        {"a walk of a change whose second pass fails its guard, at that pass", "2B 3E 2B 3C 70 0B 00 2D 3C 6F 02", 8},
        {"a walk of a change after a scan, guarded by its own body's window",
         "3E 2B 3E 2B 3E 2B 78 01 3C 70 11 00 2D 3C 3C 6F 03", 14},
        {"a loop inside a loop that moves on, near the end: the inner body's move",
         "66 2D 75 2B 70 11 00 70 0F 00 2E 6A 05 6F 03 6F 08", 11},
        {"a walk that starts its stretch after a move, off the left on its second pass",
         "2B 3E 2B 3E 3E 2B 6B 03 2C 70 18 00 6A 03 70 16 00 2D 3C 3C 6F 03 6F 0A", 19},
        {"a balanced loop whose body reaches 2^32 cells right",
         "2B 70 1F 00 62 FF FF FF 7F 62 FF FF FF 7F 3E 3E 2B 63 FF FF FF 7F 63 FF FF FF 7F 3C 3C 6F 19", 4},
        {"w runs off the left", "2B 3E 2B 3E 2B 77 01", 5},
        {"x runs off the right", "66 2D 75 2B 3E 2B 3E 2B 3C 3C 78 01", 10},
    });
    EXPECT_EQ(run_bytecode(hex("66 2D 75 2B 3E 2B 3E 2B 3C 3C 78 01")).stop.cell, default_tape_length - 1) << "a scan stops on the last cell";
}

// A move of 32-bit count to exactly one past the last cell stops, on the
// usual tape and on one whose length needs more than 16 bits.
// Transfers that the passes fold into a product of a cell known to be 0
// still stop where the first would leave the tape: it moved a 1.
TEST(InterpretErrors, FoldedTransfersStopWhereTheFirstLeavesTheTape) {
    const BytecodeRun<> run = run_bytecode(recode_quietly("[.]+[-<<+>>]-[-<<+>>]"));
    EXPECT_EQ(run.stop.outcome, Outcome::off_tape);
    EXPECT_EQ(run.stop.position, 7u);
}

// A division by 1 leaves the tape on its first pass, which no path takes;
// one whose scratch cells pass the tape's end leaves it on its first pass
// too, which its paths would have run; and one whose second inner loop
// runs more than once leaves it on its way right.
TEST(InterpretErrors, PassesOfPathsStopWhereTheProgramDoes) {
    const std::string division = "[->-[>+>>]>[+[-<+>]>+>>]<<<<<]";
    const BytecodeRun<> by_one = run_bytecode(recode_quietly(">+<+++++" + division));
    EXPECT_EQ(by_one.stop.outcome, Outcome::off_tape);
    EXPECT_EQ(by_one.stop.position, 33u);  // the move left by 5
    const BytecodeRun<> at_the_end = run_bytecode(recode_quietly(std::string(default_tape_length - 5, '>') + "+++++>++<" + division));
    EXPECT_EQ(at_the_end.stop.outcome, Outcome::off_tape);
    EXPECT_EQ(at_the_end.stop.position, 24u);  // the move onto cell 5
    EXPECT_EQ(at_the_end.stop.cell, default_tape_length - 1);
    // an inner loop that ends on a cell it sets to 1 runs again, on and on
    const BytecodeRun<> again = run_bytecode(recode_quietly("++++++++++>+++<[->-[>+>>]>[+[-<+>]>+>>[-]+]<<<<<]"));
    EXPECT_EQ(again.stop.outcome, Outcome::off_tape);
    EXPECT_EQ(again.stop.position, 28u);  // the move right by 2
}

// A search that finds nothing stops where its walk would leave the tape:
// at the move's instruction that does, on the cell it would leave; by a
// stride of 2, as two instructions, at the first or the second.
TEST(InterpretErrors, SearchesStopWhereTheirWalkWouldLeaveTheTape) {
    struct Row {
        const char* source;
        uint32_t position;
        uint32_t cell;
    };
    const Row rows[] = {
        {"+[->+]", 5, default_tape_length - 1},
        {"+[-<+]", 5, 0},
        {"+[->>+]", 6, default_tape_length - 1},
        {">+[-<<+]", 7, 0},
        // where the move's second instruction would leave the tape
        {">+[->>+]", 6, default_tape_length - 1},
        {">>+[-<<+]", 7, 0},
    };
    for (const Row& row : rows) {
        const BytecodeRun<> run = run_bytecode(recode_quietly(row.source));
        EXPECT_EQ(run.stop.outcome, Outcome::off_tape) << row.source;
        EXPECT_EQ(run.stop.position, row.position) << row.source;
        EXPECT_EQ(run.stop.cell, row.cell) << row.source;
        // each pass undid the one before, and the first took its cell's 1
        EXPECT_EQ(std::count(run.tape.begin(), run.tape.end(), 0), static_cast<long>(run.tape.size())) << row.source;
    }
}

TEST(InterpretErrors, AWideMoveToOnePastTheEndStops) {
    expect_stops(Outcome::off_tape, {{"b of the tape's length from cell 0", "62 30 75 00 00", 0}});
    const uint32_t length = 65537;
    const BytecodeRun<> run =
        run_bytecode(recode_quietly(std::string(length, '>') + "+."), 1000, std::vector<uint8_t>(length, 0));
    EXPECT_EQ(run.stop.outcome, Outcome::off_tape);
    EXPECT_EQ(run.stop.position, 0u);
    EXPECT_EQ(run.output, "");
}

TEST(InterpretErrors, OffTapeKeepsWhatWasPrinted) {
    // The write at 2 comes before the move at 3 that fails, so its byte must be in the output
    // although the run did not finish, and the write at 4 must not happen.
    const BytecodeRun<> run = run_bytecode(hex("6C 41 2E 3C 2E"));
    EXPECT_EQ(run.stop.outcome, Outcome::off_tape);
    EXPECT_EQ(run.output, "A");
    EXPECT_EQ(run.stop.cell, 0u);
    EXPECT_EQ(describe(run.stop), "the data pointer would leave the tape at bytecode position 3");
}

TEST(InterpretErrors, NoOperandIsReadPastTheEnd) {
    // The position is that of the opcode whose operand is cut short. The check comes even when the
    // operand would decide nothing: p on a zero cell with one byte of its target stops as
    // truncated instead of jumping somewhere.
    expect_stops(Outcome::truncated, {
        {"j without its count", "6A", 0},
        {"p with half a target", "70 05", 0},
        {"b with three of four bytes", "2B 62 01 00 00", 1},
        {"o at the very end", "2B 2B 2B 2B 2B 6F", 5},
        {"reached by a jump", "70 04 00 2B 6E 01", 4},
        {"after a NUL, which does nothing", "2B 00 6A", 2},
    });
    EXPECT_EQ(describe({Outcome::truncated, 4, 0}), "the bytecode ends inside the instruction at bytecode position 4");
}

// Stopped after any number of instructions, every form stops at the same
// instruction and cell; the fast form's steps stand for several
// instructions each (folded moves, multiplies, walks, scans).
TEST(InterpretBudget, EveryBudgetStopsTheFormsAlike) {
    for (const char* source : {"+>+>+>+>+<<<<[>[-<+>]>]>>.", "+++[->>++>+++<<<]>>>[<]>.<<+[>].",
                               "+[[-]>++<]>>+<<[[-]>+<]>."}) {
        SCOPED_TRACE(source);
        const std::vector<uint8_t> code = recode_quietly(source);
        // The full run gives the number of instructions, so the loop below cuts the program after
        // each possible count from 0 up to one short of the end. The work grows with the square of
        // that number, which is why the sources are short.
        const uint64_t executed = run_bytecode(code).executed;
        for (uint64_t budget = 0; budget < executed; ++budget) {
            // An empty string means that the forms agree. Cuts that fall inside a folded step
            // matter most, since the fast form must then stop partway as if it had taken the
            // instructions singly.
            EXPECT_EQ(compare_dispatch_forms(code, budget), "") << "budget " << budget;
        }
    }
}

TEST(InterpretBudget, StopsBeforeTheInstructionPastTheBudget) {
    // The budget counts instructions carried out: three adds give a cell of 3, and the position is
    // that of the fourth, which has not run.
    const BytecodeRun<> run = run_bytecode(hex("2B 2B 2B 2B"), 3);
    EXPECT_EQ(run.stop.outcome, Outcome::out_of_budget);
    EXPECT_EQ(run.stop.position, 3u);
    EXPECT_EQ(run.tape[0], 3);
}

}  // namespace
