#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lowering/threaded.h"
#include "lowering/plan.h"
#include "recoder.h"

namespace {

const char* const step_names[] = {
#define STEP_NAME(name, ...) #name,
    PLAN_STEPS(STEP_NAME) PLAN_PAIRS(STEP_NAME)
#undef STEP_NAME
};

// The cells a window holds, from D: "-2 to +3".
std::string reach_of(const Window& w) {
    return "-" + std::to_string(w.bias) + " to +" + std::to_string(default_tape_length - 1 - w.limit - w.bias);
}

// The threaded form's steps of a program on the usual tape, one a line: its
// kind, its offset, the move it does first, where a step jumps its target,
// and where a stretch
// starts with it, the position checked code goes on from and its window.
// A walk's terms: "[2]+=3*[0] [0]=0" for a product whose source it clears,
// "[1]=5" for a set, "[1]+=5" for an add.
std::string terms_of(const Plan& plan, const Walk& w) {
    std::string text;
    for (uint32_t k = w.first; k < w.first + w.count; ++k) {
        const WalkTerm& t = plan.walk_terms[k];
        const std::string to = "[" + std::to_string(t.to) + "]";
        const std::string from = "[" + std::to_string(t.from) + "]";
        text += k == w.first ? "" : ", ";
        if (t.factor == 0) {
            text += to + (t.keep == 0 ? "=" : "+=") + std::to_string(static_cast<int32_t>(t.value));
        } else {
            text += to + "+=" + std::to_string(static_cast<int32_t>(t.factor)) + "*" + from +
                    (t.keep == 0 ? " " + from + "=0" : "");
        }
    }
    return text;
}

std::string steps_of(const std::string& source) {
    const std::string text = source + '\0';
    const std::vector<uint8_t> code = bytecode_of(text.data(), static_cast<uint32_t>(text.size()));
    const Plan plan = plan_run(code.data(), static_cast<uint32_t>(code.size()), Dispatch::threaded);
    std::string lines;
    for (size_t k = 0; k + 1 < plan.steps.size(); ++k) {
        const Step& s = plan.steps[k];
        lines += std::to_string(k) + " " + step_names[s.handler] + " " + std::to_string(s.offset);
        if (s.move != 0) {
            lines += " after a move of " + std::to_string(s.move);
        }
        if (step::jumps[step::first_of[s.handler]]) {
            lines += " -> " + std::to_string(s.target);
        }
        if (s.handler == step::step_walk) {
            const Walk& w = plan.walks[static_cast<uint32_t>(s.source)];
            lines += " | a pass of " + terms_of(plan, w) + ", stride " + std::to_string(w.stride);
        }
        if (s.handler == step::step_walk_add) {
            lines += " | a pass of [" + std::to_string(s.offset) + "]+=" +
                     std::to_string(static_cast<int32_t>(s.value)) + ", stride " + std::to_string(s.source);
        }
        if (s.handler == step::step_paths || s.handler == step::step_paths_open) {
            const PathLoop& loop = plan.path_loops[static_cast<uint32_t>(s.source)];
            lines += " | " + std::to_string(loop.paths.paths.size()) + " paths in cells " + reach_of(loop.window);
        }
        if (step::first_of[s.handler] == step::step_walk || step::first_of[s.handler] == step::step_walk_add) {
            lines += ", open at " + std::to_string(s.position);
        }
        if (plan.step_at[s.resume] == k) {
            lines += " | from " + std::to_string(s.resume) + ", cells " + reach_of(s.window);
        } else if (s.window.limit != 0 || s.window.bias != default_tape_length) {
            lines += " | cells " + reach_of(s.window);
        }
        lines += "\n";
    }
    return lines;
}

TEST(Lowering, AStepPerNodeInStretchesWithTheirReach) {
    struct Row {
        const char* source;
        const char* steps;
    };
    const Row rows[] = {
        // a balanced loop lies in the stretch about it, with its reach;
        // a scan ends a stretch, and the next starts after it
        {",[>>.<<-]<<<[<]>.",
         "0 step_read 0 | from 0, cells -3 to +2\n"
         "1 step_open 0 -> 5\n"
         "2 step_write 2\n"
         "3 step_add_close 0\n"
         "4 step_close 0 -> 2\n"
         "5 step_seek_left -1 after a move of -3\n"
         "6 step_write 1 | from 16, cells -0 to +1\n"
         "7 step_end 0 after a move of 1\n"},
        // a loop that moves on guards its body's stretch and the one after it
        {",[>,]<.",
         "0 step_read 0 | from 0, cells -0 to +0\n"
         "1 step_guarded_open 0 -> 4\n"
         "2 step_read 1 | from 4, cells -0 to +1\n"
         "3 step_guarded_close 0 after a move of 1 -> 2\n"
         "4 step_write -1 | from 8, cells -1 to +0\n"
         "5 step_end 0 after a move of -1\n"},
        // the reach of an inner loop is from where its outer loop's pass
        // has moved to
        {",[>>>,[<<<<<<.>>>>>>-]<<<[-]]",
         "0 step_read 0 | from 0, cells -3 to +3\n"
         "1 step_open 0 -> 9\n"
         "2 step_read 3\n"
         "3 step_open 0 after a move of 3 -> 7\n"
         "4 step_write -6\n"
         "5 step_add_close 0\n"
         "6 step_close 0 -> 4\n"
         "7 step_set_close -3\n"
         "8 step_close 0 after a move of -3 -> 2\n"
         "9 step_end 0\n"},
        // a loop whose pass ends on 0, set or left by a loop on its cell,
        // has no close: it runs once if at all (the last one's other cell
        // is known to be 0 already)
        {",[>+<,[.,]]>[<[-]>-]",
         "0 step_read 0 | from 0, cells -0 to +1\n"
         "1 step_open_add 0 -> 8\n"
         "2 step_add 1\n"
         "3 step_read 0\n"
         "4 step_open 0 -> 8\n"
         "5 step_write 0\n"
         "6 step_read 0\n"
         "7 step_close 0 -> 5\n"
         "8 step_open_set 0 after a move of 1 -> 10\n"
         "9 step_set 0\n"
         "10 step_end 0\n"},
        // a loop whose pass only changes cells and moves on is a walk, its
        // passes one step, each where the cells it reaches fit
        {",[->>+<]<.",
         "0 step_read 0 | from 0, cells -0 to +0\n"
         "1 step_walk 0 -> 2 | a pass of [0]+=-1, [2]+=1, stride 1, open at 1 | cells -0 to +2\n"
         "2 step_write -1 | from 11, cells -1 to +0\n"
         "3 step_end 0 after a move of -1\n"},
        // a product and a clear of another cell are two terms
        {",[[->+>+<<]>>[-<<+>>]>[-]<]",
         "0 step_read 0 | from 0, cells -0 to +0\n"
         "1 step_walk 0 -> 2 | a pass of [1]+=1*[0], [3]=0, [0]+=1*[2] [2]=0, stride 2, open at 1 | cells -0 to +3\n"
         "2 step_end 0 | from 25, cells -0 to +0\n"},
        // a walk that starts its stretch, after a move it does first: its
        // window, the stretch's, holds a pass from where the stretch starts
        // as well as from where the walk does
        {",[,>]<[-<<]",
         "0 step_read 0 | from 0, cells -0 to +0\n"
         "1 step_guarded_open 0 -> 4\n"
         "2 step_read 0 | from 4, cells -0 to +1\n"
         "3 step_guarded_close 0 after a move of 1 -> 2\n"
         "4 step_walk_add 0 after a move of -1 -> 5 | a pass of [0]+=-1, stride -2, open at 9 | from 8, cells -3 to +0\n"
         "5 step_end 0 | from 17, cells -0 to +0\n"},
        // a loop with paths opens with a step of them, in their window,
        // and goes on as a guarded open
        {",>,<[->-[>+>>]>[+[-<+>]>+>>]<<<<<]",
         "0 step_read 0 | from 0, cells -0 to +1\n"
         "1 step_read 1\n"
         "2 step_paths 0 -> 8 | 2 paths in cells -0 to +5\n"
         "3 step_add_add 0 | from 7, cells -0 to +1\n"
         "4 step_add_walk_add 1\n"
         "5 step_walk_add 1 after a move of 1 -> 6 | a pass of [1]+=1, stride 3, open at 10 | cells -0 to +3\n"
         "6 step_walk 0 after a move of 1 -> 7 | a pass of [0]+=1, [-1]+=1*[0] [0]=0, [1]+=1, stride 3, open at 20 "
         "| from 19, cells -1 to +4\n"
         "7 step_guarded_close 0 after a move of -5 -> 3 | from 32, cells -5 to +0\n"
         "8 step_end 0 | from 36, cells -0 to +0\n"},
        // a balanced one opens with one too, inside the stretch about it
        {",>,<[->[>+<[-]]<]",
         "0 step_read 0 | from 0, cells -0 to +2\n"
         "1 step_read 1\n"
         "2 step_paths_open 0 -> 8 | 2 paths in cells -0 to +2\n"
         "3 step_add_open 0\n"
         "4 step_open_add 0 after a move of 1 -> 7\n"
         "5 step_add_set 1\n"
         "6 step_set_close 0\n"
         "7 step_close 0 after a move of -1 -> 3\n"
         "8 step_end 0\n"},
        // a product whose source the pass then clears is one term; a pass
        // that only adds to one cell, a walk of its own kind
        {",[[->+<]>]<<,[-<<]",
         "0 step_read 0 | from 0, cells -0 to +0\n"
         "1 step_walk 0 -> 2 | a pass of [1]+=1*[0] [0]=0, stride 1, open at 1 | cells -0 to +1\n"
         "2 step_read -2 | from 8, cells -2 to +0\n"
         "3 step_walk_add 0 after a move of -2 -> 4 | a pass of [0]+=-1, stride -2, open at 11 | cells -2 to +0\n"
         "4 step_end 0 | from 19, cells -0 to +0\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(steps_of(row.source), row.steps) << row.source;
    }
}

// Once the jumps are resolved, the first of two steps that PLAN_PAIRS lists
// takes the pair's kind; the second keeps its own.
TEST(Lowering, PairsOfStepsInAStretch) {
    struct Row {
        const char* source;
        const char* steps;
    };
    const Row rows[] = {
        // each step pairs by its own kind with the one after it, whatever
        // that one pairs with
        {",[->+>++<<]",
         "0 step_read 0 | from 0, cells -0 to +2\n"
         "1 step_mul_mul 1\n"
         "2 step_mul_set 2\n"
         "3 step_set 0\n"
         "4 step_end 0\n"},
        // a jump lands on the second of a pair, which does its own work
        // and its own pair's
        {",[>+<[-]>[-]<,]",
         "0 step_read 0 | from 0, cells -0 to +1\n"
         "1 step_open_set 0 -> 6\n"
         "2 step_set_set 0\n"
         "3 step_set 1\n"
         "4 step_read 0\n"
         "5 step_close 0 -> 2\n"
         "6 step_end 0\n"},
        // no pair reaches from the end of a stretch to the start of the next
        {",[,>]+.",
         "0 step_read 0 | from 0, cells -0 to +0\n"
         "1 step_guarded_open 0 -> 4\n"
         "2 step_read 0 | from 4, cells -0 to +1\n"
         "3 step_guarded_close 0 after a move of 1 -> 2\n"
         "4 step_set 0 | from 8, cells -0 to +0\n"
         "5 step_write 0\n"
         "6 step_end 0\n"},
        // a pair may end its stretch with its second, which guards the next
        {",>+<[->>+<]",
         "0 step_read 0 | from 0, cells -0 to +1\n"
         "1 step_add_walk 1\n"
         "2 step_walk 0 -> 3 | a pass of [0]+=-1, [2]+=1, stride 1, open at 4 | cells -0 to +2\n"
         "3 step_end 0 | from 14, cells -0 to +0\n"},
        {",[>,[-]]",
         "0 step_read 0 | from 0, cells -0 to +0\n"
         "1 step_guarded_open 0 -> 5\n"
         "2 step_read 1 | from 4, cells -0 to +1\n"
         "3 step_set_guarded_close 1\n"
         "4 step_guarded_close 0 after a move of 1 -> 2\n"
         "5 step_end 0 | from 9, cells -0 to +0\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(steps_of(row.source), row.steps) << row.source;
    }
}

}  // namespace
