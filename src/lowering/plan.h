#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytecode/bytecode.h"
#include "ir/paths.h"

// The tape a plan is made for: its length in cells, and the value of a cell
// whose bits are all ones, 2^width - 1, the modulus of its arithmetic less
// one. BF's convention is 30000 cells of 8 bits.
struct TapeShape {
    uint32_t length;
    uint32_t all_ones;
};
constexpr uint32_t default_tape_length = 30000;
constexpr TapeShape default_tape{default_tape_length, 0xFF};

enum class Dispatch { switch_table, threaded };

// What the interpreter loop runs, lowered for its dispatch form from one
// analysis of the bytecode.
//
// Checked code runs every instruction with the tape checks that stop a
// program exactly where it would leave the tape; both forms dispatch it by
// position, through a byte per position that names the handler. Fast code
// drops those checks inside every straight stretch of code whose reach is
// known: the switch form as bytes that name unchecked handlers, the threaded
// form as steps. The analysis finds, for each stretch between control
// instructions (loop brackets and scans), the lowest and highest cell its
// moves and transfers can reach relative to its start. A loop whose body
// returns to the cell it started on, with no scan inside, counts as one
// instruction of the stretch with the reach of the whole loop, nested loops
// included, since every pass starts from the same cell.
//
// The control instructions that end stretches are guarded in both forms:
// after choosing where to go, a guard tests whether the stretch there fits
// on the tape from the current cell, and runs the rest of it as fast code if
// it does, as checked code if not. So a check happens once at the entry of a
// stretch, and a stretch that might leave the tape runs checked, stopping
// where every instruction is checked.
//
// Bytecode whose jumps do not form proper loops runs checked throughout.

// The forms of instructions that the plan dispatches besides their own, each
// row naming the form and the opcode it stands for.
//
// Loop brackets inside a stretch, where the loops are proper: their jumps
// land inside the bytecode, so they need not test for the end or wrap.
#define PLAN_PROPER_FORMS(FORM)    \
    FORM(proper_open32, open32)    \
    FORM(proper_open16, open16)    \
    FORM(proper_close32, close32)  \
    FORM(proper_close16, close16)  \
    FORM(proper_close8, close8)

// The control instructions that end stretches, guarding the stretch they go to.
#define PLAN_GUARDED_FORMS(FORM)          \
    FORM(guarded_open32, open32)          \
    FORM(guarded_open16, open16)          \
    FORM(guarded_close32, close32)        \
    FORM(guarded_close16, close16)        \
    FORM(guarded_close8, close8)          \
    FORM(guarded_scan_left, scan_left)    \
    FORM(guarded_scan_right, scan_right)

// The switch form's unchecked moves and transfers, for the stretches that
// the guard before them found on the tape. The threaded form runs steps
// there instead.
#define PLAN_FAST_FORMS(FORM)              \
    FORM(fast_right, right)                \
    FORM(fast_left, left)                  \
    FORM(fast_right8, right8)              \
    FORM(fast_left8, left8)                \
    FORM(fast_right16, right16)            \
    FORM(fast_left16, left16)              \
    FORM(fast_right32, right32)            \
    FORM(fast_left32, left32)              \
    FORM(fast_transfer, transfer)          \
    FORM(fast_add_right, add_right)        \
    FORM(fast_add_left, add_left)          \
    FORM(fast_sub_right, sub_right)        \
    FORM(fast_sub_left, sub_left)

// Every handler the plan dispatches to, numbered by the compiler: first the
// opcodes' own, in the order of their rows, and no_opcode's after them, so
// that a byte's handler is its row index; then the forms, the fast ones
// last, so that the threaded form's table of handlers ends before them.
namespace handler {
#define PLAN_HANDLER_ENUM(name, ...) name,
enum : uint8_t {
    BYTECODE_OPCODES(PLAN_HANDLER_ENUM) no_opcode, PLAN_PROPER_FORMS(PLAN_HANDLER_ENUM)
        PLAN_GUARDED_FORMS(PLAN_HANDLER_ENUM) PLAN_FAST_FORMS(PLAN_HANDLER_ENUM) count
};
#undef PLAN_HANDLER_ENUM
#define PLAN_HANDLER_COUNT(...) +1
constexpr uint8_t first_fast = count - (0 PLAN_FAST_FORMS(PLAN_HANDLER_COUNT));
#undef PLAN_HANDLER_COUNT
}  // namespace handler

// The handler of a byte of bytecode: its opcode's, or no_opcode's.
constexpr uint8_t handler_of(const uint8_t byte) {
    return row_index.of[byte];
}

// Every opcode has the forms its kind needs and no other: a fast form for a
// move or a transfer, a proper form for a bracket, a guarded form for a
// bracket or a scan; and at most one of each.
namespace plan_forms {
#define PLAN_FORM_OPCODE(name, opcode) op::opcode,
constexpr uint8_t proper[] = {PLAN_PROPER_FORMS(PLAN_FORM_OPCODE)};
constexpr uint8_t guarded[] = {PLAN_GUARDED_FORMS(PLAN_FORM_OPCODE)};
constexpr uint8_t fast[] = {PLAN_FAST_FORMS(PLAN_FORM_OPCODE)};
#undef PLAN_FORM_OPCODE

template <size_t n>
constexpr int times_listed(const uint8_t (&list)[n], const uint8_t byte) {
    int times = 0;
    for (const uint8_t listed : list) {
        times += listed == byte;
    }
    return times;
}

constexpr bool complete() {
    for (const OpcodeInfo& info : opcode_table) {
        const bool bracket = info.kind == Kind::open || info.kind == Kind::close;
        const bool fast_kind = info.kind == Kind::move || info.kind == Kind::add_to || info.kind == Kind::subtract_from;
        if (times_listed(proper, info.byte) != int{bracket} ||
            times_listed(guarded, info.byte) != int{bracket || info.kind == Kind::scan} ||
            times_listed(fast, info.byte) != int{fast_kind}) {
            return false;
        }
    }
    return true;
}
}  // namespace plan_forms
static_assert(plan_forms::complete(), "an opcode lacks a form its kind needs, or has one twice");
static_assert(handler::no_opcode == opcode_count, "handler_of maps every byte that is no opcode to no_opcode");

// A stretch that reaches from `lowest` to `highest` cells relative to its
// start fits on the tape from cell d when d + lowest >= 0 and d + highest <
// the tape's length: one unsigned comparison, d - bias <= limit, with bias =
// -lowest and limit = length - 1 - (highest - lowest). A stretch that can
// never fit has bias length and limit 0.
struct Window {
    uint32_t bias;
    uint32_t limit;

    bool fits(const size_t d) const { return d - bias <= limit; }
    // The same in 32 bits, which a host of 64 makes on the window in place:
    // d is below 2^31, and a d below bias wraps to 2^31 or more, above any
    // limit.
    bool fits32(const size_t d) const { return static_cast<uint32_t>(d) - bias <= limit; }
};

// The fast form as the threaded loop runs it: a step per node of the
// program's tree after the passes (lowering/threaded.cpp), each acting on
// the cell at D + offset, with its operands decoded and its jump resolved
// to a step. A stretch of steps runs with no tape checks where the guard at
// its start found all it reaches on the tape; a balanced loop (one that
// returns to its cell, with no scan inside) lies inside the stretch about
// it, its brackets unguarded. Each row names a step kind and says whether
// its target is a step it jumps to, and whether it first does the move of
// the stretch before it, which offsets leaves just before a control node:
// one dispatch then does both.
#define PLAN_STEPS(STEP)                  \
    STEP(step_add, false, false)          \
    STEP(step_set, false, false)          \
    STEP(step_mul, false, false)          \
    STEP(step_move, false, false)         \
    STEP(step_read, false, false)         \
    STEP(step_write, false, false)        \
    STEP(step_dump, false, false)         \
    STEP(step_scan, false, true)          \
    STEP(step_seek_right, false, true)    \
    STEP(step_seek_left, false, true)     \
    STEP(step_open, true, true)           \
    STEP(step_close, true, true)          \
    STEP(step_guarded_open, true, true)   \
    STEP(step_guarded_close, true, true)  \
    STEP(step_walk, true, true)           \
    STEP(step_walk_add, true, true)       \
    STEP(step_paths, true, true)          \
    STEP(step_paths_open, true, true)     \
    STEP(step_end, false, true)

// Pairs of steps that often follow each other, each run as one dispatch:
// once the jumps are resolved, the first step of such a pair takes the
// pair's kind, which does both and goes on after the second. The second
// stays a step of its own for the jumps that land on it. A pair starts
// with a step that goes on to the next one unless it jumps, so never with
// one that ends a stretch: both halves lie in one stretch. Each row names
// the pair, its first step and its second.
#define PLAN_PAIRS(PAIR)                                       \
    PAIR(step_add_add, step_add, step_add)                     \
    PAIR(step_add_set, step_add, step_set)                     \
    PAIR(step_add_mul, step_add, step_mul)                     \
    PAIR(step_add_open, step_add, step_open)                   \
    PAIR(step_add_close, step_add, step_close)                 \
    PAIR(step_add_walk, step_add, step_walk)                   \
    PAIR(step_add_walk_add, step_add, step_walk_add)           \
    PAIR(step_set_add, step_set, step_add)                     \
    PAIR(step_set_set, step_set, step_set)                     \
    PAIR(step_set_mul, step_set, step_mul)                     \
    PAIR(step_set_open, step_set, step_open)                   \
    PAIR(step_set_close, step_set, step_close)                 \
    PAIR(step_set_guarded_close, step_set, step_guarded_close) \
    PAIR(step_mul_set, step_mul, step_set)                     \
    PAIR(step_mul_mul, step_mul, step_mul)                     \
    PAIR(step_open_add, step_open, step_add)                   \
    PAIR(step_open_set, step_open, step_set)

namespace step {
#define PLAN_STEP_ENUM(name, ...) name,
enum : uint8_t { PLAN_STEPS(PLAN_STEP_ENUM) PLAN_PAIRS(PLAN_STEP_ENUM) count };
#undef PLAN_STEP_ENUM
// Of the steps alone: a pair's kind is given after lowering.
#define PLAN_STEP_JUMPS(name, jumps, moves_first) jumps,
constexpr bool jumps[] = {PLAN_STEPS(PLAN_STEP_JUMPS)};
#undef PLAN_STEP_JUMPS
#define PLAN_STEP_MOVES(name, jumps, moves_first) moves_first,
constexpr bool moves_first[] = {PLAN_STEPS(PLAN_STEP_MOVES)};
#undef PLAN_STEP_MOVES
// The step a kind starts with: a pair's first, or the step itself.
#define PLAN_STEP_SELF(name, ...) name,
#define PLAN_PAIR_FIRST(name, first, second) first,
constexpr uint8_t first_of[] = {PLAN_STEPS(PLAN_STEP_SELF) PLAN_PAIRS(PLAN_PAIR_FIRST)};
#undef PLAN_STEP_SELF
#undef PLAN_PAIR_FIRST
}  // namespace step

// Lowering gives each step its kind and its jump as a step's number; the
// run writes over them, in place, its handler's address and a pointer to
// the step it jumps to, so that the steps are held once.
struct Step {
    union {
        uint8_t handler;        // its kind, while lowered
        const void* address;    // its handler's, while run
    };
    union {
        uint32_t target;        // the step a bracket jumps to: past its partner
        const Step* jump;       // the same, while run
    };
    int32_t offset;     // the cell it acts on, from D; a move's or a scan's amount
    int32_t source;     // a mul's other cell, from D
    uint32_t value;     // an add's or a set's constant, a mul's factor
    int32_t move;       // the move done first, by a step that does one
    Window window;      // of the stretch that starts with it; never fits if none does
    uint32_t position;  // the instruction a stop there names
    // Where checked code goes on from, if the stretch that starts with this
    // step does not fit: the bytecode position where that stretch starts.
    uint32_t resume;
};

// The step at each position of the bytecode where a stretch of steps
// starts, which checked code's guards go to; `none` elsewhere: a step
// whose window never fits. By blocks of 128 positions, the number of the
// block's first such step, and per position its distance from that, in a
// byte. A block holds at most 128 instructions, each at most two steps, so
// a byte holds it; a stretch it would not hold is left to checked code,
// which runs any stretch the same, so the index needs no proof of that.
struct StepIndex {
    static constexpr uint32_t block_bits = 7;
    static constexpr uint8_t unset = 0xFF;
    std::vector<uint32_t> first;  // per block
    std::vector<uint8_t> offset;  // per position
    size_t blocks = 0;            // those whose first step is known
    uint32_t none = 0;

    void assign(const size_t positions) {
        first.assign((positions >> block_bits) + 1, 0);
        offset.assign(positions, unset);
        blocks = 0;
    }
    // Positions are numbered in order, each after those before it.
    void set(const uint32_t position, const uint32_t step) {
        const size_t block = position >> block_bits;
        for (; blocks <= block; ++blocks) {
            first[blocks] = step;
        }
        if (step - first[block] < unset) {
            offset[position] = static_cast<uint8_t>(step - first[block]);
        }
    }
    uint32_t operator[](const size_t position) const {
        return offset[position] == unset ? none : first[position >> block_bits] + offset[position];
    }
};

// What each dispatch form runs, lowered from one analysis of the bytecode.
// Both forms dispatch checked code by position; the switch form adds its
// fast bytes, the threaded form its steps.
// A loop whose pass only changes cells about D and then moves D by a
// stride runs as a walk: one step that does its passes itself, each only
// where the cells the pass reaches fit on the tape (the step's window),
// else on checked from the loop's open (its position). A term is a node of
// the pass, or two: it takes factor * C[from], leaves C[from] & keep, then
// adds what it took and value to C[to]. An add is C[o] & all ones plus the
// value, a set C[o] & 0 plus the value, a mul keeps its source, and a mul
// whose source is then set to 0 is one term that keeps 0 of it.
constexpr uint32_t keep_all = 0xFFFFFFFF;

struct WalkTerm {
    int32_t from;
    int32_t to;
    uint32_t factor;
    uint32_t keep;
    uint32_t value;
};

struct Walk {
    uint32_t first;  // its first term, in Plan::walk_terms
    uint32_t count;
    int32_t stride;
};

// A loop whose passes run as its paths' arithmetic where it can
// (passes/paths.cpp): its paths, and the window every pass of them keeps
// to, from the loop's cell.
struct PathLoop {
    LoopPaths paths;
    Window window;
};

struct Plan {
    std::vector<uint8_t> checked;   // per position and a final NUL: the handler there
    std::vector<uint8_t> fast;      // the switch form's: the same with the fast forms
    std::vector<Window> windows;    // the switch form's, per position: the stretch starting there
    uint32_t tail;                  // positions from here on may be the end or cut
    uint8_t cut_mask;               // bit k: position tail + k starts a cut instruction
    bool structured;                // the jumps form proper loops
    std::vector<Step> steps;        // the threaded form's, where the bytecode has a tree
    StepIndex step_at;              // per position: the step whose stretch starts there
    std::vector<Walk> walks;        // of the walk steps, by their value
    std::vector<WalkTerm> walk_terms;
    std::vector<PathLoop> path_loops;  // of the path steps, by their source
};

// The bytecode's last opcodes whose operand would run past the end become
// NUL, as does the byte after the end, so that only the NUL handler has to
// tell the end and a cut instruction from an ordinary NUL.
Plan plan_run(const uint8_t* code, uint32_t size, Dispatch form, TapeShape tape = default_tape);
