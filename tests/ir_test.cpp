#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "dispatch/interpreter.h"
#include "ir/tree.h"
#include "oracle.h"
#include "passes/pipeline.h"
#include "program_writer.h"
#include "recoder.h"
#include "support.h"
#include "tree_runner.h"

namespace {

std::vector<uint8_t> code_of(const std::string& source) {
    const std::string text = source + '\0';
    return bytecode_of(text.data(), static_cast<uint32_t>(text.size()));
}

Tree tree_of(const std::vector<uint8_t>& code) {
    Tree tree;
    EXPECT_TRUE(decode(code.data(), static_cast<uint32_t>(code.size()), tree));
    return tree;
}

constexpr PassContext bytes_on_zeros{0xFF, true};

// The tree of the source after the named passes, in their order, printed.
std::string after(const std::string& source, const std::vector<std::string>& passes,
                  const PassContext& context = bytes_on_zeros) {
    return print_tree(run_passes(tree_of(code_of(source)), context, &passes));
}

// What differs between two runs that both ended within their budgets:
// their stops, outputs or tapes; empty if nothing does or one did not end.
template <class Cell>
std::string difference(const TreeRun<Cell>& a, const TreeRun<Cell>& b) {
    if (a.stop.outcome == Outcome::out_of_budget || b.stop.outcome == Outcome::out_of_budget) {
        return "";
    }
    if (a.stop.outcome != b.stop.outcome || a.stop.position != b.stop.position || a.stop.cell != b.stop.cell) {
        return "stops differ: " + describe(a.stop) + " cell " + std::to_string(a.stop.cell) + ", " + describe(b.stop) +
               " cell " + std::to_string(b.stop.cell);
    }
    if (a.output != b.output) {
        return "outputs differ";
    }
    return a.tape == b.tape ? "" : "tapes differ";
}

// The bytecode run by the interpreter, as a TreeRun.
template <class Cell>
TreeRun<Cell> interpreted(const std::vector<uint8_t>& code, std::vector<Cell> tape, const Input& input,
                          const uint64_t budget) {
    Budget monitor{budget, input, {}};
    const Stop stop = interpret<Dispatch::switch_table>(code.data(), static_cast<uint32_t>(code.size()), tape.data(),
                                                        tape.size(), monitor);
    return TreeRun<Cell>{stop, monitor.output, std::move(tape), false};
}

}  // namespace

// Each instruction decodes to its node, at offset 0, with its position:
// the program's own, then the idioms the recoder finds, and a loop's body
// indented within it.
TEST(Decode, EachInstructionIsItsNode) {
    struct Row {
        const char* source;
        const char* tree;
    };
    const Row rows[] = {
        {"+++>-<<.,",
         "add [0] 3                  @0\n"
         "move 1 (0..1)              @2\n"
         "add [0] -1                 @3\n"
         "move -1 (-1..0)            @4\n"
         "move -1 (-1..0)            @5\n"
         "write [0]                  @6\n"
         "read [0]                   @7\n"},
        {"[-]>>>>[<]<<<<[->>+<<][->-<]",
         "set [0] 0                  @0\n"
         "move 4 (0..4)              @1\n"
         "scan -1                    @3\n"
         "move -4 (-4..0)            @5\n"
         "mul [2] [0]*1              @7\n"
         "set [0] 0                  @7\n"
         "mul [1] [0]*-1             @9\n"
         "set [0] 0                  @9\n"},
        {"+[>[-.]<-]",
         "add [0] 1                  @0\n"
         "loop                       @1-14\n"
         "  move 1 (0..1)            @4\n"
         "  loop                     @5-10\n"
         "    add [0] -1             @8\n"
         "    write [0]              @9\n"
         "  move -1 (-1..0)          @12\n"
         "  add [0] -1               @13\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(print_tree(tree_of(code_of(row.source))), row.tree) << row.source;
    }
}

// A line is indented two spaces a loop about its node, up to 32 loops;
// deeper, by their number, so that a deep nest prints in short lines.
TEST(Print, IndentsByNestingUpToALimit) {
    const std::string text = print_tree(tree_of(code_of(std::string(40, '[') + "." + std::string(40, ']'))));
    const auto line = [&](const size_t k) {
        size_t at = 0;
        for (size_t n = 0; n < k; ++n) {
            at = text.find('\n', at) + 1;
        }
        return text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(line(32).rfind(std::string(64, ' ') + "loop ", 0), 0u) << line(32);
    EXPECT_EQ(line(33).rfind(std::string(64, ' ') + "(33) loop ", 0), 0u) << line(33);
    EXPECT_EQ(line(40).rfind(std::string(64, ' ') + "(40) write [0] ", 0), 0u) << line(40);
}

// Bytecode whose operands or loops are not whole has no tree: its runs are
// checked throughout.
TEST(Decode, RefusesBytecodeThatIsNotWellFormed) {
    const char* const rows[] = {
        "64 01",              // an operand cut short
        "70 05 00 2B 00",     // an open with no close
        "2B 6F 01 00",        // a close with no open
        "70 06 00 6F 00 00",  // an open's target not past its close
        "70 05 00 6F 01 00",  // a close's distance not back to its body
    };
    for (const char* const row : rows) {
        const std::vector<uint8_t> code = hex(row);
        Tree tree{make_node(Op::add, 0, 0)};
        EXPECT_FALSE(decode(code.data(), static_cast<uint32_t>(code.size()), tree)) << row;
        EXPECT_TRUE(tree.empty()) << row;
    }
}

// A stretch that does not fit runs from its bytecode and stops where the
// program does, though no node of it addresses the cells off the tape: its
// moves' record does, after offsets has folded them.
TEST(TreeRunner, AStretchThatDoesNotFitStopsWhereTheProgramDoes) {
    const std::vector<std::string> offsets_only{"offsets"};
    for (const char* const source : {">>><<<+.", "<<<>>>+."}) {
        const std::vector<uint8_t> code = code_of(source);
        const Tree tree = run_passes(tree_of(code), bytes_on_zeros, &offsets_only);
        const TreeRun<uint8_t> run = run_tree(tree, code, std::vector<uint8_t>(3, 0), {}, 1000);
        EXPECT_EQ(run.stop.outcome, Outcome::off_tape) << source;
        EXPECT_EQ(run.stop.position, 0u) << source;
        EXPECT_TRUE(run.fell_back) << source;
        EXPECT_EQ(run.output, "") << source;
    }
}

// A loop of paths whose cells pass the tape's end runs its passes as its
// nodes and bytecode do, and stops where the program does.
TEST(TreeRunner, PathsThatDoNotFitStopWhereTheProgramDoes) {
    const std::vector<uint8_t> code = code_of("+++++>++<[->-[>+>>]>[+[-<+>]>+>>]<<<<<]");
    const Tree tree = run_passes(tree_of(code), bytes_on_zeros);
    ASSERT_NE(print_tree(tree).find("loop, 2 paths"), std::string::npos) << print_tree(tree);
    const std::vector<uint8_t> tape(5, 0);  // no cell 5
    const TreeRun<uint8_t> run = run_tree(tree, code, tape, {}, 1000);
    EXPECT_EQ(run.stop.outcome, Outcome::off_tape);
    EXPECT_EQ(difference(run, interpreted(code, tape, {}, 1000)), "");
}

// A tree's run, decoded straight from random programs' bytecode, does
// what the interpreter does with the bytecode; on a short tape many
// stretches do not fit, and the bytecode runs on.
template <class Cell>
void expect_runs_match(const size_t length, const uint32_t seed) {
    ProgramWriter writer(seed);
    uint32_t compared = 0;
    uint32_t fell_back = 0;
    for (int k = 0; k < 300; ++k) {
        const std::string source = writer.program();
        const Input input = writer.input();
        const std::vector<uint8_t> code = code_of(source);
        const std::vector<Cell> tape(length, 0);
        const TreeRun<Cell> tree_run = run_tree(tree_of(code), code, tape, input, 200'000);
        const TreeRun<Cell> expected = interpreted(code, tape, input, 200'000);
        ASSERT_EQ(difference(tree_run, expected), "") << source;
        compared += tree_run.stop.outcome != Outcome::out_of_budget && expected.stop.outcome != Outcome::out_of_budget;
        fell_back += tree_run.fell_back;
    }
    EXPECT_GE(compared, 150u);
    EXPECT_GE(fell_back, length < 1000 ? 50u : 0u);
}

// Runs check(cell, length, seed) with a cell of each width on the usual
// tape, and of two widths on a short one, where stretches often do not
// fit; each with a seed of its own.
template <class Check>
void on_widths_and_tapes(const Check& check, const uint32_t seed) {
    check(uint8_t{}, default_tape_length, seed);
    check(uint16_t{}, default_tape_length, seed + 1);
    check(uint32_t{}, default_tape_length, seed + 2);
    check(uint8_t{}, size_t{300}, seed + 3);
    check(uint32_t{}, size_t{300}, seed + 4);
}

TEST(TreeRunner, DoesWhatTheBytecodeDoes) {
    on_widths_and_tapes([](auto cell, const size_t length, const uint32_t seed) {
        expect_runs_match<decltype(cell)>(length, seed);
    }, 1);
}

// Every pass keeps what the tree does, on random programs' trees: each pass
// alone on the decoded tree,
// which may be any, and each in the pipeline, on what the passes before it
// made.
template <class Cell>
void expect_passes_keep_runs(const size_t length, const uint32_t seed) {
    const PassContext context{std::numeric_limits<Cell>::max(), true};
    ProgramWriter writer(seed);
    for (int k = 0; k < 200; ++k) {
        const std::string source = writer.program();
        const Input input = writer.input();
        const std::vector<uint8_t> code = code_of(source);
        const std::vector<Cell> tape(length, 0);
        const Tree decoded = tree_of(code);
        const TreeRun<Cell> expected = run_tree(decoded, code, tape, input, 200'000);
        Tree tree = decoded;
        for (const PassInfo& pass : pass_order) {
            const TreeRun<Cell> alone = run_tree(pass.run(decoded, context), code, tape, input, 200'000);
            ASSERT_EQ(difference(alone, expected), "") << pass.name << " alone: " << source;
            tree = pass.run(tree, context);
            const TreeRun<Cell> piped = run_tree(tree, code, tape, input, 200'000);
            ASSERT_EQ(difference(piped, expected), "") << pass.name << " in the pipeline: " << source;
        }
    }
}

TEST(Passes, KeepWhatTheTreeDoes) {
    on_widths_and_tapes([](auto cell, const size_t length, const uint32_t seed) {
        expect_passes_keep_runs<decltype(cell)>(length, seed);
    }, 11);
}

// The rounds of passes end after one that leaves the tree as it was: a
// program of no loops needs none but the first, a loop that becomes
// products in the first round one more, each level of nesting one more.
TEST(Passes, RoundsEndAfterOneThatChangesNothing) {
    const size_t once = pass_order.size() - 3 * 6, round = 6;  // the passes before the rounds and after
    const std::vector<std::pair<std::string, size_t>> rows = {
        {"+.", once + round},
        {",[>[-]++[>+<-]<-]", once + 2 * round},
        {",[>[-]++[>[-]++[>+<-]<-]<-]", once + 3 * round},
    };
    for (const auto& [source, passes] : rows) {
        size_t run = 0;
        run_passes(tree_of(code_of(source)), bytes_on_zeros, nullptr,
                   [](const char*, const Tree&, void* count) { ++*static_cast<size_t*>(count); }, &run);
        EXPECT_EQ(run, passes) << source;
    }
}

// A row: a program, the passes run on its tree (in their order), and the
// tree it must print after them.
struct PassRow {
    const char* source;
    std::vector<std::string> passes;
    const char* tree;
};

void expect_rows(const std::vector<PassRow>& rows, const PassContext& context = bytes_on_zeros) {
    for (const PassRow& row : rows) {
        EXPECT_EQ(after(row.source, row.passes, context), row.tree) << row.source;
    }
}

TEST(Offsets, FoldsEachStretchsMovesIntoItsAddresses) {
    expect_rows({
        {">+>>-<.<<", {"offsets"},
         "add [1] 1                  @1\n"
         "add [3] -1                 @4\n"
         "write [2]                  @6\n"
         "move 0 (0..3)              @0-8\n"},
        // a loop ends the stretch before it, and its body is one; a
        // transfer is no loop
        {"<+>>[->>+<<]>[<.>>]>", {"offsets"},
         "add [-1] 1                 @1\n"
         "mul [3] [1]*1              @4\n"
         "set [1] 0                  @4\n"
         "move 2 (-1..2)             @0-6\n"
         "loop                       @7-14\n"
         "  write [-1]               @11\n"
         "  move 1 (-1..1)           @10-13\n"
         "move 1 (0..1)              @16\n"},
    });
}

// Moves of more than 2^30 cells, which only bytecode of its own writes
// (`b`, 32 bits): folded into addresses, two of them would overflow one.
TEST(Offsets, KeepsAddressesWithin2To30Cells) {
    const uint8_t far[] = {'b', 0x01, 0x00, 0x00, 0x40};  // 2^30 + 1 right
    std::vector<uint8_t> code;
    for (int k = 0; k < 2; ++k) {
        code.insert(code.end(), std::begin(far), std::end(far));
        code.push_back('.');
    }
    code.push_back(0);
    const std::vector<std::string> only{"offsets"};
    EXPECT_EQ(print_tree(run_passes(tree_of(code), bytes_on_zeros, &only)),
              "move 1073741825 (0..1073741825) @0\n"
              "write [0]                  @5\n"
              "move 1073741825 (0..1073741825) @6\n"
              "write [0]                  @11\n");
    // Moves of 2^30 fold, each into its own stretch's writes; once the scan
    // between, on a known 0, is gone, the second write is 2^30 from the
    // first stretch's move, which is put down before it.
    const std::vector<uint8_t> joined = {'b', 0, 0, 0, 0x40, '.', 'x', 1, 'b', 0, 0, 0, 0x40, '.', 0};
    const std::vector<std::string> both{"offsets", "known_values"};
    EXPECT_EQ(print_tree(run_passes(tree_of(joined), bytes_on_zeros, &both)),
              "write [1073741824]         @5\n"
              "move 1073741824 (0..1073741824) @0\n"
              "write [1073741824]         @13\n"
              "move 1073741824 (0..1073741824) @8\n");
}

TEST(Combine, MergesChangesToACellWithNothingBetween) {
    expect_rows({
        {"+>+<++[-]+++.+", {"offsets", "combine"},
         "add [0] 3                  @0-5\n"
         "add [1] 1                  @2\n"
         "set [0] 3                  @6-7\n"
         "write [0]                  @9\n"
         "add [0] 1                  @10\n"
         "move 0 (0..1)              @1-3\n"},
        // changes that cancel leave nothing, but the record of the moves
        {"+>+<-", {"offsets", "combine"},
         "add [1] 1                  @2\n"
         "move 0 (0..1)              @1-3\n"},
        // a use of the cell, or a mul that reads it, is between
        {"+.->+<[->+<]+", {"offsets", "combine"},
         "add [0] 1                  @0\n"
         "write [0]                  @1\n"
         "add [0] -1                 @2\n"
         "add [1] 1                  @4\n"
         "mul [1] [0]*1              @6\n"
         "set [0] 1                  @6-7\n"
         "move 0 (0..1)              @3-5\n"},
    });
}

TEST(Multiply, RunsLoopsThatOnlyAddAsProducts) {
    expect_rows({
        {"+++++[->++>>-<<<]", {"offsets", "combine", "multiply"},
         "add [0] 5                  @0\n"
         "mul [1] [0]*2              @2-14\n"
         "mul [3] [0]*-1             @2-14\n"
         "set [0] 0                  @2-14\n"
         "move 0 (0..3)              @2-14\n"},
        // a counter that counts up runs 2^width - C times
        {"[+>+<]", {"offsets", "multiply"},
         "mul [1] [0]*-1             @0-7\n"
         "set [0] 0                  @0-7\n"
         "move 0 (0..1)              @0-7\n"},
        // one that sets a cell leaves it as its last pass does, if it runs:
        // a loop still, that runs once if at all
        {"[->[-]+++>+<<]", {"offsets", "combine", "multiply"},
         "loop                       @0-12\n"
         "  mul [2] [0]*1            @0-12\n"
         "  set [1] 3                @0-12\n"
         "  set [0] 0                @0-12\n"
         "  move 0 (0..2)            @0-12\n"},
        // ... what the last of its stores to the cell leaves there
        {"[->+[-]++<]", {"offsets", "multiply"},
         "loop                       @0-10\n"
         "  set [1] 2                @0-10\n"
         "  set [0] 0                @0-10\n"
         "  move 0 (0..1)            @0-10\n"},
        // one of 3 runs C / 3 times modulo the width: C times 3's inverse
        {"[--->+<]", {"offsets", "multiply"},
         "mul [1] [0]*-1431655765    @0-8\n"
         "set [0] 0                  @0-8\n"
         "move 0 (0..1)              @0-8\n"},
    });
}

// Loops that do more than add, or whose count is not C times a constant,
// are left as they are.
// A pass may copy its cell into a cell it has set: the last pass, which
// starts with the cell at -step, leaves the copy. Into a cell it only adds
// to, each pass adds another value, and the loop stays.
TEST(Multiply, TakesItsCellIntoCellsThePassSets) {
    expect_rows({
        {",[>[-]<[->+>+<<]>>[-<<+>>]<<-]", {"offsets", "combine", "linear", "multiply", "known_values"},
         "read [0]                   @0\n"
         "loop                       @1-26\n"
         "  set [1] 1                @1-26\n"
         "  set [0] 0                @1-26\n"
         "  move 0 (0..2)            @1-26\n"},
        {",[>+<[->+>+<<]>>[-<<+>>]<<-]", {"offsets", "combine", "linear", "multiply", "known_values"},
         "read [0]                   @0\n"
         "loop                       @1-26\n"
         "  add [1] 1                @5-17\n"
         "  mul [1] [0]*1            @5-17\n"
         "  add [0] -1               @7-25\n"
         "  move 0 (0..2)            @7-24\n"},
    });
}

TEST(Multiply, LeavesOtherLoops) {
    const char* const sources[] = {
        "[-->+<]",    // an even step: C odd never reaches 0
        "[->.<]",     // writes
        "[->+]",      // moves
        "[->+<[-]]",  // sets
        "[->[.-]<]",  // a loop inside
        "[>+<]",      // no change to its own cell
    };
    for (const char* const source : sources) {
        const std::string before = after(source, {"offsets"});
        EXPECT_EQ(after(source, {"offsets", "multiply"}), before) << source;
        EXPECT_EQ(before.rfind("loop", 0), 0u) << source;
    }
}

TEST(Searches, RunsWalksWhoseChangesCancelAsScansForAValue) {
    expect_rows({
        {"[->+]", {"offsets", "searches"},
         "loop                       @0-6\n"
         "  add [0] -1               @3\n"
         "  scan 1 for -1            @4\n"
         "  set [0] 0                @5\n"},
        // leftward, by a stride of 3, of 2 up
        {"[++<<<--]", {"offsets", "combine", "searches"},
         "loop                       @0-9\n"
         "  add [0] 2                @3-4\n"
         "  scan -3 for 2            @5\n"
         "  set [0] 0                @7-8\n"},
        // changes that cancel at 8 bits only, as 257 does, by a move of
        // two instructions
        {("[->>" + std::string(257, '+') + "]").c_str(), {"offsets", "searches"},
         "loop                       @0-9\n"
         "  add [0] -1               @3\n"
         "  scan 2 for -1            @4-5\n"
         "  set [0] 0                @6\n"},
    });
    const std::string sixteen = "[->>" + std::string(257, '+') + "]";
    const PassContext words{0xFFFF, true};
    EXPECT_EQ(after(sixteen, {"offsets", "searches"}, words), after(sixteen, {"offsets"}, words));
}

// Loops that only look alike are left as they are.
TEST(Searches, LeavesOtherLoops) {
    const char* const sources[] = {
        "[->++]",         // changes that do not cancel
        "[->+>]",         // the second add at another cell than the move reaches
        "[-<>>+]",        // a move that passes another cell
        "[>+<->]",        // the changes in the other order
        "[<>+<-]",        // the first change after the move's first instruction
        "[-<+><]",        // the second before its last
        "[-]",            // no move
        "[->+.]",         // a write
    };
    for (const char* const source : sources) {
        EXPECT_EQ(after(source, {"offsets", "combine", "searches"}), after(source, {"offsets", "combine"})) << source;
    }
}

TEST(Linear, WritesEachCellOnceAsASum) {
    expect_rows({
        // a transfer there and back: the cell gains the other, which is 0
        {"[->+<]>[-<+>]<", {"offsets", "linear"},
         "mul [0] [1]*1              @0-2\n"
         "set [1] 0                  @0-2\n"
         "move 0 (0..1)              @1-4\n"},
        // twice the cell and the other: a product of the cell by itself,
        // written before the other is
        {"[->++<]>[-<+>]<", {"offsets", "combine", "linear", "multiply"},
         "mul [0] [0]*1              @0-11\n"
         "mul [0] [1]*1              @0-11\n"
         "set [1] 0                  @0-11\n"
         "move 0 (0..1)              @0-13\n"},
        // two cells gathered into a third, then copied into two more: each
        // copy would need three products, and the run stays
        {"[->>+<<]>[->+<]>[->+>+<<]<<", {"offsets", "combine", "linear", "multiply"},
         "mul [2] [0]*1              @0\n"
         "set [0] 0                  @0\n"
         "mul [2] [1]*1              @3\n"
         "set [1] 0                  @3\n"
         "mul [3] [2]*1              @5-15\n"
         "mul [4] [2]*1              @5-15\n"
         "set [2] 0                  @5-15\n"
         "move 0 (0..4)              @2-18\n"},
        // a swap through a third cell: each needs the other's first value
        {",>,<[->>+<<]>[-<+>]>[-<+>]<<", {"offsets", "linear"},
         "read [0]                   @0\n"
         "read [1]                   @2\n"
         "mul [2] [0]*1              @4\n"
         "set [0] 0                  @4\n"
         "mul [0] [1]*1              @7\n"
         "set [1] 0                  @7\n"
         "mul [1] [2]*1              @10\n"
         "set [2] 0                  @10\n"
         "move 0 (0..2)              @1-13\n"},
    });
}

TEST(KnownValues, UsesWhatTheCellsHold) {
    expect_rows({
        // a scan ends on a cell that holds the value it seeks, which the
        // set after it changes
        {",[->+]+", {"offsets", "combine", "searches", "known_values"},
         "read [0]                   @0\n"
         "loop                       @1-7\n"
         "  add [0] -1               @4\n"
         "  scan 1 for -1            @5\n"
         "  set [0] 0                @6\n"
         "set [0] 1                  @9\n"},
        // a loop on a tape of zeros never runs; an add to a known cell sets
        // it; a cell that held 0 before a loop, and that each pass leaves 0,
        // holds 0 as each pass starts: the mul from it and its set go, the
        // cell the mul addressed kept in the move's record
        {"[>+<-]+[->[->+<]<]", {"offsets", "known_values"},
         "set [0] 1                  @9\n"
         "loop                       @10-17\n"
         "  add [0] -1               @13\n"
         "  move 0 (0..2)            @15-16\n"},
        // a mul from a cell known to be 0 goes, but not from the reach: the
        // bytecode's transfers it stands for moved a 1 and then a -1
        {"[.]+[-<<+>>]-[-<<+>>]", {"offsets", "combine", "linear", "known_values"},
         "move 0 (-2..0)             @7-10\n"},
        // a cell a pass leaves otherwise than it was before is unknown,
        // and one it changes after its last set
        {",[>[-]+<-]>.", {"offsets", "known_values"},
         "read [0]                   @0\n"
         "loop                       @1-9\n"
         "  set [1] 0                @5\n"
         "  set [1] 1                @6\n"
         "  add [0] -1               @8\n"
         "  move 0 (0..1)            @4-7\n"
         "write [1]                  @12\n"
         "move 1 (0..1)              @11\n"},
        // ... even where the pass sets it to one value: it held another
        {",[>[-]+<-]>.", {"offsets", "combine", "known_values"},
         "read [0]                   @0\n"
         "loop                       @1-9\n"
         "  set [1] 1                @5-6\n"
         "  add [0] -1               @8\n"
         "  move 0 (0..1)            @4-7\n"
         "write [1]                  @12\n"
         "move 1 (0..1)              @11\n"},
        // what holds as each pass starts holds after the loop
        {">+<,[>[-]+<-]>+.", {"offsets", "combine", "known_values"},
         "set [1] 1                  @1\n"
         "read [0]                   @3\n"
         "move 0 (0..1)              @0-2\n"
         "loop                       @4-12\n"
         "  add [0] -1               @11\n"
         "  move 0 (0..1)            @7-10\n"
         "set [1] 2                  @15\n"
         "write [1]                  @16\n"
         "move 1 (0..1)              @14\n"},
        // a loop whose pass clears its cell and then moves on may run again
        {"+[>+<[-]>]", {"offsets", "combine", "known_values"},
         "set [0] 1                  @0\n"
         "loop                       @1-9\n"
         "  add [1] 1                @5\n"
         "  set [0] 0                @7\n"
         "  move 1 (0..1)            @4-8\n"},
        // a scan ends on a cell of 0: the clear after it goes, the add
        // after that is a set
        {",[<][-]+.", {"offsets", "known_values"},
         "read [0]                   @0\n"
         "scan -1                    @1\n"
         "set [0] 1                  @4\n"
         "write [0]                  @5\n"},
        // a loop that runs once, on a cell known not to be 0, is its body
        {"+[>+<[-]]>.", {"offsets", "combine", "known_values"},
         "set [0] 1                  @0\n"
         "set [1] 1                  @5\n"
         "set [0] 0                  @7\n"
         "write [1]                  @11\n"
         "move 1 (0..1)              @4-10\n"},
        // a mul from a known cell adds; a read makes its cell unknown
        {"+[->+<],[-].", {"offsets", "known_values"},
         "set [0] 1                  @0\n"
         "set [1] 1                  @1\n"
         "set [0] 0                  @1\n"
         "read [0]                   @2\n"
         "set [0] 0                  @3\n"
         "write [0]                  @4\n"},
        // a mul from an unknown cell leaves its target unknown
        {">+<,[->+<]>-", {"offsets", "known_values"},
         "set [1] 1                  @1\n"
         "read [0]                   @3\n"
         "mul [1] [0]*1              @4\n"
         "set [0] 0                  @4\n"
         "add [1] -1                 @6\n"
         "move 1 (0..1)              @0-5\n"},
        // a loop leaves its cell 0, and nothing else known; a set makes
        // its cell known, and a scan on a cell known to be 0 never moves
        {"+[>+<-][-]>[-]<<[-][<]", {"offsets", "known_values"},
         "set [0] 1                  @0\n"
         "loop                       @1-8\n"
         "  add [1] 1                @5\n"
         "  add [0] -1               @7\n"
         "  move 0 (0..1)            @4-6\n"
         "set [1] 0                  @12\n"
         "set [-1] 0                 @15\n"
         "move -1 (-1..1)            @11-14\n"},
    });
    // on a tape that may hold anything, the first loop may run
    const std::string tree = after("[>+<-]+", {"offsets", "known_values"}, PassContext{0xFF, false});
    EXPECT_EQ(tree.rfind("loop", 0), 0u) << tree;
}

TEST(DeadStores, DropsStoresThatASetOverwrites) {
    expect_rows({
        {",+[-]", {"dead_stores"},
         "read [0]                   @0\n"
         "set [0] 0                  @2\n"},
        // another cell's use between does not keep it; its own does
        {"+>.<[-]>+.[-]", {"offsets", "dead_stores"},
         "write [1]                  @2\n"
         "set [0] 0                  @4\n"
         "add [1] 1                  @6\n"
         "write [1]                  @7\n"
         "set [1] 0                  @8\n"
         "move 1 (0..1)              @1-5\n"},
        // a product that a set overwrites goes, then the add only it read
        {"+[->+<]>[-]", {"offsets", "dead_stores"},
         "set [0] 0                  @1\n"
         "set [1] 0                  @3\n"
         "move 1 (0..1)              @2\n"},
    });
}

// A loop that is not balanced, whose pass takes one of a few paths of
// arithmetic, one of them only adding constants, holds how many: the
// division of n at cell 0 by d at cell 1, its other paths dead ends.
TEST(Paths, MarksLoopsWhosePassesFollowPaths) {
    expect_rows({
        {",[->-[>+>>]>[+[-<+>]>+>>]<<<<<]", {"offsets", "combine", "paths"},
         "read [0]                   @0\n"
         "loop, 2 paths              @1-31\n"
         "  add [0] -1               @4\n"
         "  add [1] -1               @6\n"
         "  move 1 (0..1)            @5\n"
         "  loop                     @7-14\n"
         "    add [1] 1              @11\n"
         "    move 3 (0..3)          @10-13\n"
         "  move 1 (0..1)            @16\n"
         "  loop                     @17-27\n"
         "    add [0] 1              @20\n"
         "    mul [-1] [0]*1         @21\n"
         "    set [0] 0              @21\n"
         "    add [1] 1              @24\n"
         "    move 3 (0..3)          @23-26\n"
         "  move -5 (-5..0)          @29\n"},
    });
}

// The paths are found in what the body computes, whatever its text: the
// division with other scratch cells, in other orders and leftward, one that
// keeps d - 1 where it finds 0, and a body with one path; loops with a
// write or a read, with a scan, or whose every path ends on another cell,
// have none. So do balanced loops that the rounds leave: one that takes 2
// from its cell, one with a loop inside that runs once; but not one that
// runs once itself.
TEST(Paths, FindsThemInWhatTheBodyComputes) {
    const std::pair<const char*, const char*> rows[] = {
        {"[->>-[<+>>>]>[+[-<<+>>]>+>]<<<<<]", "loop, 2 paths"},
        {"[>-[>+>>]>[+[-<+>]>+>>]<<<<<-]", "loop, 2 paths"},
        {"[-<-[<+<<]<[+[->+<]<+<<]>>>>>]", "loop, 2 paths"},
        {"[->-[>+>>]>[[-<+>]+>+>>]<<<<<]", "loop, 2 paths"},
        {"[->-[>+>>]>[+[-<+>]>+>>>]<<<<<]", "loop, 1 path"},
        {"[->-[>+>>]>[+[-<+>]>+>>]<<<<.<]", "loop"},
        {"[->-[>+>>]>[+[-<+>]>+>>]<<<<,<]", "loop"},
        {"[->-[>+>>]>[+[-<+>]>[>]>]<<<<<]", "loop"},
        {"[->-[>+>>]>[+[-<+>]>+>>]<<<<]", "loop"},
        {"[-->+<]", "loop, 1 path"},
        {"[->[>+<[-]]<]", "loop, 2 paths"},
        {"[>+<[-]]", "loop"},
    };
    const std::vector<std::string> all = pass_names();
    for (const auto& [body, line] : rows) {
        const std::string tree = after(std::string(",") + body, all);
        const size_t loop = tree.find("\nloop");
        ASSERT_NE(loop, std::string::npos) << tree;
        EXPECT_EQ(tree.substr(loop + 1, tree.find("  ", loop) - loop - 1), line) << body;
    }
}

// The programs that two faults of an analysis of what loops write once
// passed every test with: a transfer's target is a cell the loop writes.
TEST(Passes, CountATransfersTargetAsWritten) {
    const struct {
        std::string source;
        const char* output;
    } rows[] = {
        {">>+++++<<+[>[-]++>>[-]+++<<[>[->+<]<--]<-]>>>" + std::string(57, '+') + ".", "A"},
        {"+>+++<[[-]>[[-<+>]]<]" + std::string(62, '+') + ".", ">"},
    };
    for (const auto& row : rows) {
        const std::vector<uint8_t> code = code_of(row.source);
        const Tree tree = run_passes(tree_of(code), bytes_on_zeros);
        const TreeRun<uint8_t> run = run_tree(tree, code, std::vector<uint8_t>(default_tape_length, 0), {}, 100'000);
        EXPECT_EQ(run.output, row.output) << row.source;
        EXPECT_EQ(run.stop.outcome, Outcome::finished) << row.source;
    }
}
