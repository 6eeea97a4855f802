/*
 * Feeds small sources to the recoder and compares the bytes that come back, written as hex, with
 * ones worked out by hand. Most tests are tables run through one helper, which recodes each source
 * and reports a mismatch under the case's name. Others check the text of bracket errors, the way
 * back from a bytecode position to its source command, and the widths that operands take at their
 * limits. One test also runs its bytecode, to show that widened jumps still land where they
 * should.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include "drivers/source.h"
#include "support.h"

namespace {

using namespace std::string_literals;

struct RecodeCase {
    const char* what;
    // A std::string and not a char pointer, because several sources hold a NUL that must reach the
    // recoder as a byte of its own.
    std::string source;
    std::string expected;  // bytecode in hex
};

void expect_recodes(const std::vector<RecodeCase>& cases) {
    for (const RecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT rather than ASSERT, so a failing case does not keep the later ones in the table
        // from running.
        EXPECT_EQ(recode_quietly(c.source), hex(c.expected));
    }
}

// Gives the message of the std::invalid_argument that the source provokes, or "accepted", which
// equals none of the messages the tests expect. An exception of another type passes through and
// fails the test.
std::string expected_fault(const std::string& source) {
    try {
        recode_quietly(source);
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "accepted";
}

// An open holds the absolute position just past its close, low byte first, and a close holds the
// length of its body. In "[[.].]" the inner loop takes bytes 3 to 8, so its open says 9; the outer
// body runs from 3 to 9, so its close says 7, and the outer open says 12 (0C).
TEST(RecodeFrame, WorkedExamples) {
    expect_recodes({
        {"loop printing 3 2 1", "+++[.-]\0"s, "6C 03 70 09 00 2E 2D 6F 02 00"},
        {"empty loop with NUL", "[]\0"s, "70 05 00 6F 00 00"},
        {"empty loop without NUL", "[]", "70 05 00 6F 00"},
        {"nested loops", "[[.].]", "70 0C 00 70 09 00 2E 6F 01 2E 6F 07"},
        {"one-byte body", "[.]", "70 06 00 2E 6F 01"},
        {"clear loop inside a general loop", "[>[-]<-]\0"s, "70 09 00 3E 61 3C 2D 6F 04 00"},
        {"empty source", "", ""},
    });
}

TEST(RecodeFrame, CopiesBytesThatAreNoCommand) {
    expect_recodes({
        {"period, comma, letters, NUL", ".,ab\0"s, "2E 2C 61 62 00"},
        {"high bytes and white space", "\x80\xFF \n"s, "80 FF 20 0A"},
    });
}

// Calls recode directly, since recode_quietly would swallow the line under test. The size counts a
// trailing NUL too, so the second source is reported as 8.
TEST(RecodeFrame, PrintsTheSourceSize) {
    for (const std::string& source : {""s, "+++[.-]\0"s}) {
        testing::internal::CaptureStdout();
        recode(source.data(), static_cast<uint32_t>(source.size()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Original Program Size: " + std::to_string(source.size()) + "\n");
    }
}

// The buffer goes on with more '>' after the given length, so a run that read too far would show
// up as a larger count, or as a folded run where two single moves are due.
TEST(RecodeFrame, ReadsNothingAtOrPastTheLength) {
    const std::string source = ">>>>>";
    testing::internal::CaptureStdout();
    EXPECT_EQ(recode(source.data(), 3), hex("6A 03"));
    EXPECT_EQ(recode(source.data(), 2), hex("3E 3E"));
    testing::internal::GetCapturedStdout();
}

// A surplus ']' is reported where it stands. Of the opens left over, the outermost is named: in
// "+[[]" the ']' pairs with the '[' at 2, which leaves the one at 1. The last two sources break
// off inside what could have become an idiom.
TEST(RecodeErrors, RefusesUnbalancedBrackets) {
    EXPECT_EQ(expected_fault("[-]]"), "unmatched ']' at source position 3");
    EXPECT_EQ(expected_fault("]["), "unmatched ']' at source position 0");
    EXPECT_EQ(expected_fault("+[[]"), "unclosed '[' at source position 1");
    EXPECT_EQ(expected_fault("[][-"), "unclosed '[' at source position 2");
    EXPECT_EQ(expected_fault("[->+<"), "unclosed '[' at source position 0");
    EXPECT_EQ(expected_fault("[<<"), "unclosed '[' at source position 0");
}

// A position past the end maps to the source's length, as "+" shows with 1 and 9.
TEST(RecodePositions, EachInstructionNamesTheCommandItCameFrom) {
    // bytecode position, then the source position of its first command
    struct Case {
        const char* what;
        std::string source;
        std::vector<std::pair<uint32_t, uint32_t>> origins;
    };
    // Periods do not fold, so the body is 70,000 bytes in the bytecode as well. The '<' after it
    // stands at 6 for the start of the body, plus the body, plus 5 for a 32-bit close.
    const std::string wide_body(70'000, '.');
    for (const Case& c : std::vector<Case>{
             {"single commands", "+<.", {{0, 0}, {1, 1}, {2, 2}}},
             {"a run, then what follows it", "+++>.", {{0, 0}, {2, 3}, {3, 4}}},
             {"a loop, its body and its close", "+[<]>[->+<]<", {{0, 0}, {1, 1}, {3, 4}, {4, 5}, {5, 11}}},
             {"a loop with a 16-bit open", "[<.]<", {{0, 0}, {3, 1}, {4, 2}, {5, 3}, {7, 4}}},
             {"past the end", "+", {{1, 1}, {9, 1}}},
             {"a 32-bit open, its body beyond 16 bits", "+[" + wide_body + "]<",
              {{1, 1}, {6, 2}, {6 + 70'000 + 5, 70'003}}},
         }) {
        SCOPED_TRACE(c.what);
        for (const auto& [position, command] : c.origins) {
            EXPECT_EQ(source_position_of(c.source.data(), static_cast<uint32_t>(c.source.size()), position), command)
                << "bytecode position " << position;
        }
    }
}

TEST(SourcePositions, LinesAndColumnsFromOne) {
    const std::string text = "ab[\n\n  <]";
    EXPECT_EQ(line_and_column(text, 0), "1:1");
    EXPECT_EQ(line_and_column(text, 2), "1:3");
    EXPECT_EQ(line_and_column(text, 4), "2:1") << "an empty line, its newline";
    EXPECT_EQ(line_and_column(text, 7), "3:3");
    EXPECT_EQ(command_position(text, 0), 2u) << "the first command, after the comment";
    EXPECT_EQ(command_position(text, 1), 7u);
    EXPECT_EQ(command_position(text, 3), text.size()) << "no such command";
}

// The ']' lies just beyond the length, so the loop must count as unclosed. The capture is taken
// back after the throw, because GoogleTest allows just one stdout capture at a time.
TEST(RecodeErrors, LooksNoFurtherThanTheLength) {
    const std::string source = "[-]";
    testing::internal::CaptureStdout();
    EXPECT_THROW(recode(source.data(), 2), std::invalid_argument);
    testing::internal::GetCapturedStdout();
}

TEST(RecodeRuns, FoldsRunsOfThreeOrMore) {
    expect_recodes({
        {"one", ">", "3E"},
        {"two", ">>", "3E 3E"},
        {"three", ">>>", "6A 03"},
        {"left", "<<<<", "6B 04"},
        {"plus", "+++++", "6C 05"},
        {"minus", "---", "6D 03"},
        {"broken by a blank", "++ +", "2B 2B 20 2B"},
        {"broken by a newline", "++\n+++", "2B 2B 0A 6C 03"},
        {"ended by NUL", "+++\0"s, "6C 03 00"},
        {"opposite moves", ">>><<<", "6A 03 6B 03"},
        {"opposite changes", "+++---", "6C 03 6D 03"},
        {"run then single", "+++-", "6C 03 2D"},
        {"goes on after the run", ">>>.", "6A 03 2E"},
    });
}

// Counts are stored low byte first in the narrowest of 1, 2 or 4 bytes: 300 is 0x012C, hence 2C
// 01, and 70000 is 0x00011170, hence 70 11 01 00.
TEST(RecodeRuns, WidthBoundaries) {
    expect_recodes({
        {"255 plus", std::string(255, '+'), "6C FF"},
        {"256 plus", std::string(256, '+'), "68 00 01"},
        {"257 plus", std::string(257, '+'), "68 01 01"},
        {"65535 left", std::string(65535, '<'), "67 FF FF"},
        {"65536 left", std::string(65536, '<'), "63 00 00 01 00"},
        {"70000 minus", std::string(70000, '-'), "65 70 11 01 00"},
        {"65536 right", std::string(65536, '>'), "62 00 00 01 00"},
        {"300 right", std::string(300, '>'), "66 2C 01"},
        {"300 minus", std::string(300, '-'), "69 2C 01"},
        {"70000 plus", std::string(70000, '+'), "64 70 11 01 00"},
    });
}

// The one-step add to the right has an opcode without an operand; the other transfers and the
// scans carry their distance in one byte.
TEST(RecodeIdioms, Recognised) {
    expect_recodes({
        {"clear", "[-]", "61"},
        {"clear nested", "[[-]]", "70 06 00 61 6F 01"},
        {"scan left", "[<]", "77 01"},
        {"scan left 254", "[" + std::string(254, '<') + "]", "77 FE"},
        {"scan right", "[>>]", "78 02"},
        {"one-step transfer", "[->+<]", "72"},
        {"add right", "[->>+<<]", "73 02"},
        {"add left", "[-<+>]", "74 01"},
        {"subtract right", "[->-<]", "75 01"},
        {"subtract left", "[-<<->>]", "76 02"},
        {"add right 255", "[-" + std::string(255, '>') + "+" + std::string(255, '<') + "]", "73 FF"},
        {"subtract left 255", "[-" + std::string(255, '<') + "-" + std::string(255, '>') + "]", "76 FF"},
        {"followed by more", "[-]>", "61 3E"},
    });
}

// The one-byte limits differ: a scan stops being an idiom at 255 steps, a transfer only at 256.
// Runs inside a loop that is no idiom still fold as usual.
TEST(RecodeIdioms, NearMissesAreGeneralLoops) {
    expect_recodes({
        {"increment loop", "[+]", "70 06 00 2B 6F 01"},
        {"empty", "[]", "70 05 00 6F 00"},
        {"scan left 255", "[" + std::string(255, '<') + "]", "70 07 00 6B FF 6F 02"},
        {"unequal runs, longer out", "[->>+<]", "70 0A 00 2D 3E 3E 2B 3C 6F 05"},
        {"unequal runs, longer back", "[->+<<]", "70 0A 00 2D 3E 2B 3C 3C 6F 05"},
        {"transfer 256",
         "[-" + std::string(256, '>') + "+" + std::string(256, '<') + "]",
         "70 0D 00 2D 66 00 01 2B 67 00 01 6F 08"},
        {"double decrement", "[-->+<]", "70 0A 00 2D 2D 3E 2B 3C 6F 05"},
        {"minus plus", "[-+]", "70 07 00 2D 2B 6F 02"},
        {"minus left right", "[-<>]", "70 08 00 2D 3C 3E 6F 03"},
        {"left right", "[<>]", "70 07 00 3C 3E 6F 02"},
        {"output inside", "[->+<.]", "70 0A 00 2D 3E 2B 3C 2E 6F 05"},
        {"decrement last", "[>+<-]", "70 09 00 3E 2B 3C 2D 6F 04"},
        {"blank inside", "[- ]", "70 07 00 2D 20 6F 02"},
    });
}

TEST(RecodeLoops, CloseWidthBoundaries) {
    // A loop around n '.': the close's width follows the body's length, and
    // the open's the source's, so sources this long take 32-bit opens.
    struct Case {
        size_t body;
        // Length of the whole bytecode: open, body and close. For 256 periods that is 3 + 256 + 3
        // = 262, or 0x0106, which is also the open's target.
        size_t size;
        std::string open;   // hex
        std::string close;  // hex
    };
    const std::vector<Case> cases = {
        {255, 260, "70 04 01", "6F FF"},
        {256, 262, "70 06 01", "6E 00 01"},
        {65535, 65543, "5B 07 00 01 00", "6E FF FF"},
        {65536, 65546, "5B 0A 00 01 00", "5D 00 00 01 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a body of " << c.body);
        const std::vector<uint8_t> bytecode = recode_quietly("[" + std::string(c.body, '.') + "]");
        // ASSERT, because the slices below step into the vector from both ends and need it to be
        // long enough.
        ASSERT_EQ(bytecode.size(), c.size);
        const std::vector<uint8_t> open = hex(c.open);
        const std::vector<uint8_t> close = hex(c.close);
        EXPECT_EQ(std::vector<uint8_t>(bytecode.begin(), bytecode.begin() + static_cast<std::ptrdiff_t>(open.size())),
                  open);
        EXPECT_EQ(std::vector<uint8_t>(bytecode.end() - static_cast<std::ptrdiff_t>(close.size()), bytecode.end()),
                  close);
    }
}

// The open's width follows the source's length even where the target is small. A source of 65535
// bytes keeps 16-bit opens; one byte more gives 32-bit ones, and the target moves from 6 to 8
// because the open itself is two bytes longer.
TEST(RecodeLoops, SourceLengthChoosesTheOpenForm) {
    const std::vector<uint8_t> narrow = recode_quietly("[.]" + std::string(65532, '\0'));
    EXPECT_EQ(narrow.size(), 65538u);
    EXPECT_EQ(std::vector<uint8_t>(narrow.begin(), narrow.begin() + 6), hex("70 06 00 2E 6F 01"));

    const std::vector<uint8_t> wide = recode_quietly("[.]" + std::string(65533, '\0'));
    EXPECT_EQ(wide.size(), 65541u);
    EXPECT_EQ(std::vector<uint8_t>(wide.begin(), wide.begin() + 8), hex("5B 08 00 00 00 2E 6F 01"));
}

std::string empty_loops(const size_t n) {
    std::string source;
    for (size_t k = 0; k < n; ++k) {
        source += "[]";
    }
    return source;
}

// Every open of one program takes the same form.
size_t count_opcode(const std::vector<uint8_t>& bytecode, const size_t stride, const uint8_t opcode) {
    size_t count = 0;
    // Looks only at the first byte of each group, so an operand byte that happens to equal the
    // opcode is not counted. This holds only while every instruction group is exactly `stride`
    // bytes long.
    for (size_t k = 0; k < bytecode.size(); k += stride) {
        count += bytecode[k] == opcode;
    }
    return count;
}

// The sources here are only some 26,000 bytes, so it is the bytecode's length that forces the wide
// form. With one loop more, 5 bytes each would end at 65540, so all opens widen, the early ones
// included, and the last target becomes 13108 * 7 = 91756, or 0x0001666C.
TEST(RecodeLoops, TargetsBeyond16BitsWidenEveryOpen) {
    // Each "[]" takes 5 bytes with 16-bit opens, so 13107 of them end at 65535.
    const std::vector<uint8_t> fits = recode_quietly(empty_loops(13107));
    ASSERT_EQ(fits.size(), 13107u * 5);
    EXPECT_EQ(count_opcode(fits, 5, 'p'), 13107u);
    EXPECT_EQ(std::vector<uint8_t>(fits.end() - 5, fits.end()), hex("70 FF FF 6F 00"));

    const std::vector<uint8_t> widened = recode_quietly(empty_loops(13108));
    ASSERT_EQ(widened.size(), 13108u * 7);
    EXPECT_EQ(count_opcode(widened, 7, '['), 13108u);
    EXPECT_EQ(std::vector<uint8_t>(widened.end() - 7, widened.end()), hex("5B 6C 66 01 00 6F 00"));
}

TEST(RecodeLoops, WidenedProgramRunsAlike) {
    // The empty loops are skipped, as cell 0 is still zero. The loop after them adds 3 per round
    // and so is no idiom; its own jumps lie beyond 16 bits, and two rounds leave 2 * 3 = 6 to
    // print.
    const std::string source = empty_loops(13108) + "++[->+++<]>.";
    const BytecodeRun<> run = run_bytecode(recode_quietly(source));
    EXPECT_EQ(run.stop.outcome, Outcome::finished);
    EXPECT_EQ(run.output, "\x06");
}

}  // namespace
