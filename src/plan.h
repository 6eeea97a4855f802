#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytecode.h"

constexpr uint32_t tape_size = 30000;

// What the interpreter loop dispatches on: for every position, a byte that
// names the handler, in two forms.
//
// The checked form runs every instruction with the tape checks that stop a
// program exactly where it would leave the tape. The fast form drops those
// checks inside every straight stretch of code whose reach is known: a pass
// over the bytecode finds, for each stretch between control instructions
// (loop brackets and scans), the lowest and highest cell its moves and
// transfers can reach relative to its start. A loop whose body returns to
// the cell it started on, with no scan inside, counts as one instruction of
// the stretch with the reach of the whole loop, nested loops included, since
// every pass starts from the same cell.
//
// The control instructions that end stretches are guarded in both forms:
// after choosing where to go, a guard tests whether the stretch there fits
// on the tape from the current cell, and dispatches the rest of it from the
// fast form if it does, from the checked form if not. So a check happens
// once at the entry of a stretch, and a stretch that might leave the tape
// runs checked, stopping where every instruction is checked.
//
// Bytecode whose jumps do not form proper loops runs checked throughout.

// Handlers that are no bytecode opcode: the unchecked moves and transfers,
// the guarded control instructions and the brackets of proper loops. Every byte that is no instruction is
// dispatched as ',' in both forms, so these values mean nothing else there.
#define PLAN_FAST_FORMS(FORM)                \
    FORM(fast_right, 0x80, op::right)        \
    FORM(fast_left, 0x81, op::left)          \
    FORM(fast_right8, 0x82, op::right8)      \
    FORM(fast_left8, 0x83, op::left8)        \
    FORM(fast_right16, 0x84, op::right16)    \
    FORM(fast_left16, 0x85, op::left16)      \
    FORM(fast_right32, 0x86, op::right32)    \
    FORM(fast_left32, 0x87, op::left32)      \
    FORM(fast_transfer, 0x88, op::transfer)  \
    FORM(fast_add_right, 0x89, op::add_right) \
    FORM(fast_add_left, 0x8A, op::add_left)  \
    FORM(fast_sub_right, 0x8B, op::sub_right) \
    FORM(fast_sub_left, 0x8C, op::sub_left)

// Loop brackets inside a stretch, where the loops are proper: their jumps
// land inside the bytecode, so they need not test for the end or wrap.
#define PLAN_PROPER_FORMS(FORM)                      \
    FORM(proper_open32, 0x94, op::open32)            \
    FORM(proper_open16, 0x95, op::open16)            \
    FORM(proper_close32, 0x96, op::close32)          \
    FORM(proper_close16, 0x97, op::close16)          \
    FORM(proper_close8, 0x98, op::close8)

#define PLAN_GUARDED_FORMS(FORM)                     \
    FORM(guarded_open32, 0x8D, op::open32)           \
    FORM(guarded_open16, 0x8E, op::open16)           \
    FORM(guarded_close32, 0x8F, op::close32)         \
    FORM(guarded_close16, 0x90, op::close16)         \
    FORM(guarded_close8, 0x91, op::close8)           \
    FORM(guarded_scan_left, 0x92, op::scan_left)     \
    FORM(guarded_scan_right, 0x93, op::scan_right)

// Every byte the plan dispatches on, by the name of its handler.
namespace handler {
#define PLAN_HANDLER_ENUM(name, byte, ...) name = byte,
enum : uint8_t {
    BYTECODE_OPCODES(PLAN_HANDLER_ENUM) PLAN_FAST_FORMS(PLAN_HANDLER_ENUM) PLAN_GUARDED_FORMS(PLAN_HANDLER_ENUM)
        PLAN_PROPER_FORMS(PLAN_HANDLER_ENUM)
};
#undef PLAN_HANDLER_ENUM
}  // namespace handler

// A stretch that reaches from `lowest` to `highest` cells relative to its
// start fits on the tape from cell d when d + lowest >= 0 and d + highest <
// tape_size: one unsigned comparison, d - bias <= limit, with bias = -lowest
// and limit = tape_size - 1 - (highest - lowest). A stretch that can never
// fit has bias tape_size and limit 0.
struct Window {
    uint32_t bias;
    uint32_t limit;

    bool fits(const size_t d) const { return d - bias <= limit; }
};

// The fast form as the threaded loop runs it: a step per instruction, with
// its operand decoded, its jump resolved to a step, and a move just before
// it folded in, so that one dispatch does both. A step still stands for its
// instructions one by one where the monitor sees them (moved_at, position),
// and never folds a move into a scan of stride 0, which repeats itself.
#define PLAN_STEPS(STEP)                 \
    STEP(step_add, 0xA0)                 \
    STEP(step_clear, 0xA1)               \
    STEP(step_write, 0xA2)               \
    STEP(step_nothing, 0xA3)             \
    STEP(step_nul, 0xA4)                 \
    STEP(step_move, 0xA5)                \
    STEP(step_transfer_add, 0xA6)        \
    STEP(step_transfer_sub, 0xA7)        \
    STEP(step_open, 0xA8)                \
    STEP(step_close, 0xA9)               \
    STEP(step_guarded_open, 0xAA)        \
    STEP(step_guarded_close, 0xAB)       \
    STEP(step_scan, 0xAC)                \
    STEP(step_multiply, 0xAD)            \
    STEP(step_multiply2, 0xAE)

namespace step {
#define PLAN_STEP_ENUM(name, byte) name = byte,
enum : uint8_t { PLAN_STEPS(PLAN_STEP_ENUM) };
#undef PLAN_STEP_ENUM
}  // namespace step

constexpr uint32_t no_move = 0xFFFFFFFF;

// A loop whose body only moves and changes cells, returns to its cell and
// takes 1 from it per pass runs C times and adds factor * C to the cell at
// each offset: its step_multiply starts a run of terms with factors other
// than 0, ended by a term of factor 0; step_multiply2 is one of two terms.
struct Product {
    int32_t offset;
    uint32_t factor;
};

struct Step {
    uint8_t handler;
    int32_t move;       // the move folded in, done first; 0 for none
    uint32_t operand;   // a cell change, a signed distance or stride, or the first term
    uint32_t target;    // the step a bracket jumps to, or a multiply's way out
    uint32_t position;  // the instruction's own
    uint32_t moved_at;  // the folded move's, or no_move
};

struct Plan {
    std::vector<uint8_t> fast;      // one byte per position and a final NUL
    std::vector<uint8_t> checked;   // the same length
    std::vector<Window> windows;    // per position: the stretch starting there
    uint32_t tail;                  // positions from here on may be the end or cut
    uint8_t cut_mask;               // bit k: position tail + k starts a cut instruction
    bool structured;                // the jumps form proper loops
    std::vector<Step> steps;        // where they do: the fast form in steps
    std::vector<uint32_t> step_at;  // per position: the step that starts there
    std::vector<Product> products;     // of the multiply steps
};

// In both forms the bytecode's last opcodes whose operand would run past the
// end become NUL, as does the byte after the end, so that only the NUL
// handler has to tell the end and a cut instruction from an ordinary NUL.
Plan plan_run(const uint8_t* code, uint32_t size);
