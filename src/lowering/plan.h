#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytecode/bytecode.h"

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
// where every instruction is checked. In the threaded form's steps an open
// leaves that test to the stretch before it, whose window then holds where
// the open may go (plan.cpp, cover_opens).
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

// The fast form as the threaded loop runs it: a step per instruction, with
// its operand decoded, its jump resolved to a step, and the run of moves
// just before it folded in as one net move, so that one dispatch does them
// all. A step still stands for its instructions one by one where the monitor
// sees them (its folded moves, read from the bytecode from its start, then
// its position), and never folds moves into a scan of stride 0, which
// repeats itself. Each
// row names a step kind and says whether its target is a step it jumps to.
#define PLAN_STEPS(STEP)              \
    STEP(step_add, false)             \
    STEP(step_clear, false)           \
    STEP(step_write, false)           \
    STEP(step_read, false)            \
    STEP(step_dump, false)            \
    STEP(step_nothing, false)         \
    STEP(step_nul, false)             \
    STEP(step_move, false)            \
    STEP(step_transfer_add, false)    \
    STEP(step_transfer_sub, false)    \
    STEP(step_open, true)             \
    STEP(step_if, true)               \
    STEP(step_close, true)            \
    STEP(step_guarded_close, true)    \
    STEP(step_scan, false)            \
    STEP(step_seek_right, false)      \
    STEP(step_seek_left, false)       \
    STEP(step_multiply, true)         \
    STEP(step_multiply2, true)        \
    STEP(step_walk, true)             \
    STEP(step_walk_change, true)      \
    STEP(step_linear, true)           \
    STEP(step_linear_close, true)

// Pairs of steps that follow each other often, each run as one step where
// the monitor is quiet: the first step of such a pair takes the pair's
// kind, which does both and goes on after the second, saving a dispatch;
// for a monitor that ticks it does the first alone. The second stays a
// step of its own for the jumps that land on it. Each row names the pair,
// its first step and its second.
#define PLAN_PAIRS(PAIR)                                                \
    PAIR(step_add_add, step_add, step_add)                              \
    PAIR(step_add_clear, step_add, step_clear)                          \
    PAIR(step_add_close, step_add, step_close)                          \
    PAIR(step_add_guarded_close, step_add, step_guarded_close)          \
    PAIR(step_add_if, step_add, step_if)                                \
    PAIR(step_add_multiply, step_add, step_multiply)                    \
    PAIR(step_add_multiply2, step_add, step_multiply2)                  \
    PAIR(step_add_walk_change, step_add, step_walk_change)              \
    PAIR(step_clear_add, step_clear, step_add)                          \
    PAIR(step_clear_clear, step_clear, step_clear)                      \
    PAIR(step_clear_multiply2, step_clear, step_multiply2)              \
    PAIR(step_clear_transfer_add, step_clear, step_transfer_add)        \
    PAIR(step_transfer_add_add, step_transfer_add, step_add)            \
    PAIR(step_transfer_add_clear, step_transfer_add, step_clear)        \
    PAIR(step_transfer_add_close, step_transfer_add, step_close)        \
    PAIR(step_transfer_add_if, step_transfer_add, step_if)              \
    PAIR(step_open_add, step_open, step_add)                            \
    PAIR(step_if_add, step_if, step_add)

namespace step {
#define PLAN_STEP_ENUM(name, ...) name,
enum : uint8_t { PLAN_STEPS(PLAN_STEP_ENUM) PLAN_PAIRS(PLAN_STEP_ENUM) count };
#undef PLAN_STEP_ENUM
// Of the steps alone: a pair's kind is given after the jumps are resolved.
#define PLAN_STEP_JUMPS(name, jumps) jumps,
constexpr bool jumps[] = {PLAN_STEPS(PLAN_STEP_JUMPS)};
#undef PLAN_STEP_JUMPS
}  // namespace step

// A loop whose body only moves, changes cells and clears cells other than
// its own, returns to its cell and takes 1 from it per pass runs C times.
// Its body may hold such loops too, where the pass has set their counter
// (after a clear): each then adds a constant to the pass.
// Each term of its step_multiply leaves the cell at offset holding
// (cell & keep) + factor * C + value once the loop has run at least once:
// a cell the body never clears (keep all ones, value 0) gains factor * C, and
// one it clears (keep 0, factor 0) ends holding value, what the body adds to
// it after its last clear. A run of terms ends with one at offset 0, the
// loop's own cell, which no term names. step_multiply2 is one of two terms
// that clear nothing.
struct Product {
    int32_t offset;
    uint32_t factor;
    uint32_t keep;
    uint32_t value;
};

// A cell's values, factors and constants are held modulo 2^32 reduced to the
// cell's width; keep is 0 or all ones, which keeps a cell of any width.
constexpr uint32_t keep_all = 0xFFFFFFFF;

// A loop whose body only changes cells or empties them into others, by
// clears, transfers and multiply loops, between moves that take D a fixed
// stride further each pass is a walk: its step_walk runs every pass, each
// guarded as the loop's close guards it, and leaves by the loop's way out.
// A term does cells[D + to] += factor * cells[D + from] + value, then
// cells[D + from] &= keep, with D as the pass starts: a transfer (factor 1
// or all ones, keep 0), a clear (factor 0, to == from, keep 0), a multiply's term
// (keep 0 for its last term only, which empties its cell), or a change
// (factor 0, to == from, keep all ones, value the amount), the only term whose
// value is not 0. step_walk_change is a walk of a single change.
struct WalkTerm {
    int32_t from;
    int32_t to;
    uint32_t factor;
    uint32_t keep;
    uint32_t value;
};

struct Walk {
    int32_t stride;
    uint32_t first;  // its first term, in Plan::walk_terms
    uint32_t count;
};

// A loop whose every pass does the same arithmetic on cells at fixed
// offsets, adding an odd constant to its own cell, runs as that arithmetic
// (plan.cpp, linear_loop): its trip count from C is C times a constant
// modulo the cell's range, since an odd step has an inverse. Each effect then leaves its
// cell at offset holding sum, or, where it accumulates, its own value plus
// C times sum; sum is constant plus factor times the cell at each of its
// offsets, which no effect writes. The trip count's constant is folded
// into the factors of the effects that accumulate. The arithmetic holds
// where the cells of its needs hold their values as the loop starts; a
// pass makes them so, its first or a later one, so that until they hold
// the loop runs pass by pass.
struct CellValue {
    int32_t offset;
    uint32_t value;
};

struct LinearEffect {
    int32_t offset;
    uint32_t constant;
    uint32_t first;  // its factors, in Plan::cell_values
    uint8_t count;   // a sum has few factors: 16 bytes in all
    bool accumulates;
};

struct Linear {
    uint32_t first_need;  // in Plan::cell_values
    uint32_t needs;
    uint32_t first_effect;  // in Plan::linear_effects
    uint32_t effects;
};

struct Step {
    uint8_t handler;
    int32_t move;       // the net of the moves folded in, done first; 0 for none
    uint32_t operand;   // a cell change, a signed distance or stride, a first term, a walk, a linear loop, or an undo (step_if)
    uint32_t target;    // the step a bracket jumps to, a multiply's, walk's or linear loop's way out, or a linear close's body
    uint32_t position;  // the instruction's own
    // Its first instruction's: its first folded move's, if any, else its
    // own. The instructions from there to its own are its folded moves:
    // moves, and closes of loops that run at most once, folded in as moves
    // of 0.
    uint32_t start;
    Window window;      // of the stretch that starts with its first instruction, if one does
};

// The number of the step that starts at each position of the bytecode that
// starts an instruction, which is all a position's number is asked for: by
// blocks of 256 positions, the number of the block's first step, and per
// position its distance from that, in a byte. There is at most one step per
// instruction, and a block holds at most 256 instructions, so a quarter of
// a list of numbers by position does, which a program nested deep, with 5
// bytes of bytecode per instruction, would feel most.
struct StepIndex {
    static constexpr uint32_t block_bits = 8;
    std::vector<uint32_t> first;   // per block
    std::vector<uint8_t> offset;   // per position
    size_t blocks = 0;             // those whose first step is known

    void assign(const size_t positions) {
        first.assign((positions >> block_bits) + 1, 0);
        offset.assign(positions, 0);
        blocks = 0;
    }
    // Positions are numbered in order, each after those before it.
    void set(const uint32_t position, const uint32_t step) {
        const size_t block = position >> block_bits;
        for (; blocks <= block; ++blocks) {
            first[blocks] = step;
        }
        offset[position] = static_cast<uint8_t>(step - first[block]);
    }
    uint32_t operator[](const size_t position) const { return first[position >> block_bits] + offset[position]; }
};

// What each dispatch form runs, lowered from one analysis of the bytecode.
// Both forms dispatch checked code by position; the switch form adds its
// fast bytes, the threaded form its steps.
struct Plan {
    std::vector<uint8_t> checked;   // per position and a final NUL: the handler there
    std::vector<uint8_t> fast;      // the switch form's: the same with the fast forms
    std::vector<Window> windows;    // the switch form's, per position: the stretch starting there
    uint32_t tail;                  // positions from here on may be the end or cut
    uint8_t cut_mask;               // bit k: position tail + k starts a cut instruction
    bool structured;                // the jumps form proper loops
    std::vector<Step> steps;        // the threaded form's, where they do
    StepIndex step_at;              // per position: the step that starts there
    std::vector<Product> products;  // of the multiply steps
    std::vector<Walk> walks;        // of the walk steps
    std::vector<WalkTerm> walk_terms;
    std::vector<Linear> linears;     // of the linear steps
    std::vector<LinearEffect> linear_effects;
    std::vector<CellValue> cell_values;  // the linear steps' needs and factors
};

// The bytecode's last opcodes whose operand would run past the end become
// NUL, as does the byte after the end, so that only the NUL handler has to
// tell the end and a cut instruction from an ordinary NUL.
Plan plan_run(const uint8_t* code, uint32_t size, Dispatch form, TapeShape tape = default_tape);
