#include <random>
#include <string>
#include <vector>

#include "oracle.h"
#include "program_writer.h"
#include "support.h"

namespace {

// What a round of programs from a writer did against the plain interpreter,
// on cells of 8, 16 and 32 bits in turn:
// how many ended within the budget, how many of those finished, and the
// first few that did otherwise.
struct Round {
    uint32_t compared = 0;
    uint32_t finished = 0;
    std::vector<std::string> mismatches;
};

template <class Writer, class InputOf>
Round compare_programs(Writer& writer, const uint32_t programs, const uint64_t budget, InputOf input_of) {
    Round round;
    testing::internal::CaptureStdout();
    for (uint32_t k = 0; k < programs; ++k) {
        const std::string source = writer.program();
        const std::vector<uint8_t> recoded = recode(source.data(), static_cast<uint32_t>(source.size()));
        // every width in turn
        const auto input = input_of(writer);
        const Comparison comparison = k % 3 == 0   ? compare_with_reference<uint8_t>(source, recoded, budget, input)
                                      : k % 3 == 1 ? compare_with_reference<uint16_t>(source, recoded, budget, input)
                                                   : compare_with_reference<uint32_t>(source, recoded, budget, input);
        if (!comparison.compared) {
            continue;
        }
        ++round.compared;
        round.finished += comparison.expected == Outcome::finished;
        if (!comparison.fault.empty() && round.mismatches.size() < 5) {
            round.mismatches.push_back(comparison.fault + ": " + source);
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(round.mismatches.empty()) << round.mismatches.size() << " mismatches, first: " << round.mismatches.front();
    return round;
}

// A round of at least `compared` programs that ended, `finished` of them
// finishing, and what it was, printed.
void expect_round(const Round& round, const uint32_t compared, const uint32_t finished, const char* const what) {
    EXPECT_GE(round.compared, compared);
    EXPECT_GE(round.finished, finished);
    std::printf("compared %u %s, %u finished, %u off the tape\n", round.compared, what, round.finished,
                round.compared - round.finished);
}

TEST(Differential, RecodedRunsMatchThePlainInterpreter) {
    ProgramWriter writer(20261215);
    const Round round = compare_programs(writer, 4000, 200'000, [](ProgramWriter& w) { return w.input(); });
    expect_round(round, 2000u, 1000u, "programs");
}

// Writes nests of counted loops, up to four deep, each level's counter at a
// record of four cells: its pass takes 1 or 3 from it, adds to and clears
// its two scratch cells and the level above's, empties one scratch cell
// into the other or copies it through the other, and runs the level below,
// whose counter the pass sets or adds to, often from the 0 it left.
class NestWriter : Picks {
public:
    explicit NestWriter(const uint32_t seed) : Picks(seed) {}

    std::string program() {
        std::string source = ">>>>" + std::string(pick(1, 6), '+') + "[";
        level(source, pick(1, 4), false);
        return source + "]>.>.<<<.";
    }

private:
    // At the cell `at` of the level, and back.
    static std::string at(const int at, const std::string& what) {
        return at >= 0 ? std::string(at, '>') + what + std::string(at, '<')
                       : std::string(-at, '<') + what + std::string(-at, '>');
    }

    void level(std::string& source, const uint32_t depth, const bool parent) {
        source += std::string(pick(0, 4) == 0 ? 3 : 1, '-');
        const uint32_t items = pick(1, 5);
        for (uint32_t k = 0; k < items; ++k) {
            const int scratch = parent && pick(0, 2) == 0 ? -2 : static_cast<int>(pick(1, 2));
            switch (pick(0, 5)) {
            case 0: source += at(scratch, std::string(pick(1, 4), pick(0, 1) ? '+' : '-')); break;
            case 1: source += at(scratch, "[-]"); break;
            case 2: source += at(1, "[->+<]"); break;
            case 3: source += at(1, "[->+<<+>]<[->+<]>"); break;
            default:
                if (depth > 1) {
                    std::string inner = std::string(pick(0, 3) == 0 ? pick(1, 3) : 0, '-') + std::string(pick(1, 4), '+') + "[";
                    level(inner, depth - 1, true);
                    source += at(4, inner + "]");
                }
                break;
            }
        }
    }
};

TEST(Differential, CountedNestsMatchThePlainInterpreter) {
    NestWriter writer(20261217);
    const Round round = compare_programs(writer, 400, 2'000'000, [](NestWriter&) { return Input{}; });
    EXPECT_GE(round.compared, 200u);
    std::printf("compared %u nests\n", round.compared);
}

// Writes rows of small values, some of them 1 or 2 below or above 0, and
// walks through them that take a from their cell, move by a stride and
// give a to the next cell on, each pass undoing the last one's change (a
// search for the value -a): strides of 1 to 3 either way, from a few
// places, with changes between them, then prints the cells.
class SearchWriter : Picks {
public:
    explicit SearchWriter(const uint32_t seed) : Picks(seed) {}

    std::string program() {
        std::string source = std::string(9, '>');
        for (int k = 0; k < 16; ++k) {
            source += std::string(pick(0, 2), pick(0, 1) ? '+' : '-') + ">";
        }
        source += std::string(pick(1, 24), '<');
        const uint32_t searches = pick(1, 4);
        for (uint32_t k = 0; k < searches; ++k) {
            const uint32_t a = pick(1, 2);
            const char take = pick(0, 1) ? '+' : '-';
            const char give = take == '+' ? '-' : '+';
            const uint32_t stride = pick(1, 3);
            const char way = pick(0, 1) ? '>' : '<';
            source += std::string(pick(0, 2), '+') + "[" + std::string(a, take) + std::string(stride, way) +
                      std::string(a, give) + "]" + std::string(pick(0, 3), pick(0, 1) ? '>' : '<');
        }
        return source + "<<<<.>.>.>.>.>.>.>.";
    }

};

TEST(Differential, SearchesMatchThePlainInterpreter) {
    SearchWriter writer(20270101);
    const Round round = compare_programs(writer, 600, 200'000, [](SearchWriter&) { return Input{}; });
    expect_round(round, 500u, 100u, "programs");
}

// Writes divisions of BF's idiom, n d 0 0 0 0 to 0, d - n mod d, n mod d,
// n / d, whose passes follow paths: n the product of an input byte and a
// constant, d small or an input byte, in the idiom's forms (the common
// one, the one that keeps d - 1, the one that takes from n last, one of
// other scratch cells), rightward or mirrored leftward, sometimes with a
// scratch cell not 0 or by 1, which send passes other ways; then a second
// division of the quotient, by 6, and the cells printed.
class DivisionWriter : Picks {
public:
    explicit DivisionWriter(const uint32_t seed) : Picks(seed) {}

    std::string program() {
        static const char* const forms[] = {
            "[->-[>+>>]>[+[-<+>]>+>>]<<<<<]",
            "[->-[>+>>]>[[-<+>]+>+>>]<<<<<]",
            "[>-[>+>>]>[+[-<+>]>+>>]<<<<<-]",
            "[->>-[<+>>>]>[+[-<<+>>]>+>]<<<<<]",
        };
        const bool left = pick(0, 1) == 1;
        // n = an input byte times k, through cell 6
        std::string source = ">>>>>>,[-<<<<<<" + std::string(pick(1, 40), '+') + ">>>>>>]<<<<<<";
        source += ">" + (pick(0, 2) == 0 ? std::string(",") : std::string(pick(0, 12), '+'));
        if (pick(0, 5) == 0) {
            const uint32_t to = pick(3, 4);  // from d: cell 4 or 5
            source += std::string(to, '>') + "+" + std::string(to + 1, '<');
        } else {
            source += "<";
        }
        source += forms[pick(0, 3)];
        source += ">[-]>[-]>[-<<<+>>>]<<++++++<" + std::string(forms[0]);  // n / d by 6
        source += ".>.>.>.>.>.";
        if (left) {
            for (char& c : source) {
                c = c == '>' ? '<' : c == '<' ? '>' : c;
            }
        }
        return std::string(left ? 12 : 1, '>') + source;
    }
    Input input() {
        return Input{{static_cast<char>(pick(0, 255)), static_cast<char>(pick(0, 255))}, Eof::keep};
    }
};

TEST(Differential, DivisionsMatchThePlainInterpreter) {
    DivisionWriter writer(20270102);
    const Round round = compare_programs(writer, 300, 4'000'000, [](DivisionWriter& w) { return w.input(); });
    expect_round(round, 250u, 200u, "divisions");
}

}  // namespace
