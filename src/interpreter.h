#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The interpreter loop that the program, its tests and its tools all run.
//
// A Monitor supplies the loop's two contacts with the outside:
//   void put(uint8_t byte)        receives each byte the program writes;
//   bool tick(uint8_t opcode, uint32_t cell)
//                                 is called before each instruction executes,
//                                 with its opcode and the data pointer's
//                                 cell, and returns false to stop the run;
//                                 it is called once more, with opcode 0, when
//                                 the run steps onto the end.
// The program's own monitor inlines to putchar and `true`, so it costs nothing.
//
// Dispatch is one switch on the opcode byte, or, built with
// MANDELBROT_THREADED, threaded code: each position's handler address (GCC's
// labels as values) is looked up once before the run, and every handler
// jumps straight to the next. Both run the handlers below.

constexpr uint32_t tape_size = 30000;

enum class Outcome : uint8_t {
    finished,       // the instruction pointer reached or passed the end
    off_tape,       // an instruction would have addressed a cell off the tape
    truncated,      // the bytecode ends inside an instruction's operand
    out_of_budget,  // the monitor stopped the run
};

struct Stop {
    Outcome outcome;
    uint32_t position;  // the instruction that stopped the run, or where it ended
    uint32_t cell;      // the data pointer's cell then
};

std::string describe(Stop stop);

// Bytes of operand after the opcode byte.
constexpr uint32_t operand_width(const uint8_t op) {
    switch (op) {
    case '[': case ']': case 'b': case 'c': case 'd': case 'e': return 4;
    case 'p': case 'n': case 'f': case 'g': case 'h': case 'i': return 2;
    case 'o': case 'j': case 'k': case 'l': case 'm':
    case 's': case 't': case 'u': case 'v': case 'w': case 'x': return 1;
    default: return 0;
    }
}

template <class T>
inline T load_operand(const uint8_t* const at) {
    // Bytecode operands are little-endian; both supported targets are too.
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The opcodes as the loop dispatches them: the bytecode followed by a NUL,
// with every opcode whose operand would run past the end replaced by NUL.
// Only the NUL handler then has to tell the end of the bytecode, and a cut
// instruction, from an ordinary NUL; no other instruction checks its length.
// Operands are still read from the bytecode itself.
struct Opcodes {
    std::vector<uint8_t> ops;
    uint32_t tail;     // positions from here on may be the end or cut
    uint8_t cut_mask;  // bit k: position tail + k starts a cut instruction
};

inline Opcodes opcodes_of(const uint8_t* const code, const uint32_t size) {
    Opcodes o{std::vector<uint8_t>(code, code + size), size > 4 ? size - 4 : 0, 0};
    o.ops.push_back(0);
    for (uint32_t k = o.tail; k < size; ++k) {
        if (size - k <= operand_width(code[k])) {
            o.ops[k] = 0;
            o.cut_mask = static_cast<uint8_t>(o.cut_mask | 1u << (k - o.tail));
        }
    }
    return o;
}

// Runs bytecode on a tape of tape_size cells until the instruction pointer is
// no longer below size, or until an instruction cannot be carried out.
// Invariants: d < tape_size, so cells[d] is always on the tape, and every
// operand read lies inside the bytecode.
template <class Monitor>
Stop interpret(const uint8_t* const bytecode, const uint32_t size, uint8_t* const tape, Monitor& monitor) {
    const Opcodes opcodes = opcodes_of(bytecode, size);
    const uint8_t* __restrict const ops = opcodes.ops.data();
    const uint8_t* __restrict const code = bytecode;
    uint8_t* __restrict const cells = tape;
    // Held at the host's word width so that indexing needs no widening; both
    // stay below 2^32.
    size_t d = 0;
    size_t instruction_pointer = 0;

    // Every stop leaves through one exit, so that the loop keeps d and the
    // instruction pointer at full width and narrows them only there.
    Outcome outcome = Outcome::finished;
#define STOP(why)              \
    {                          \
        outcome = Outcome::why; \
        goto stopped;          \
    }
    // Running out of budget on the step onto the end still finishes the run.
#define TICK()                                                                  \
    if (!monitor.tick(ops[instruction_pointer], static_cast<uint32_t>(d))) {    \
        if (instruction_pointer >= size) {                                      \
            STOP(finished);                                                     \
        }                                                                       \
        STOP(out_of_budget);                                                    \
    }
#define OPERAND(T) load_operand<T>(code + instruction_pointer + 1)
#define CELL cells[d]
#define NEXT(width) instruction_pointer += (width) + 1; DISPATCH()
    // A jump past the end ends the run, and the end itself reads the final
    // NUL. Positions are taken modulo 2^32, so a distance beyond the close's
    // own position wraps, possibly back into the bytecode.
#define JUMP(to)                                                                \
    {                                                                           \
        instruction_pointer = (to);                                             \
        if (instruction_pointer > size) {                                       \
            STOP(finished);                                                     \
        }                                                                       \
        DISPATCH();                                                             \
    }
#define JUMP_BACK(distance)                                                     \
    {                                                                           \
        const size_t back = (distance);                                         \
        if (back > instruction_pointer) {                                       \
            JUMP(static_cast<uint32_t>(instruction_pointer - back));            \
        }                                                                       \
        instruction_pointer -= back;                                            \
        DISPATCH();                                                             \
    }
    // Moves are checked before they happen. The narrow forms cannot wrap the
    // index, so one unsigned comparison catches either direction.
#define MOVE_NARROW(delta)                                                      \
    d += (delta);                                                               \
    if (d >= tape_size) {                                                       \
        d -= (delta);                                                           \
        STOP(off_tape);                                                         \
    }
#define MOVE_RIGHT_WIDE(n)                                                      \
    {                                                                           \
        const uint32_t n32 = (n);                                               \
        if (n32 >= tape_size - d) {                                             \
            STOP(off_tape);                                                     \
        }                                                                       \
        d += n32;                                                               \
    }
#define MOVE_LEFT_WIDE(n)                                                       \
    {                                                                           \
        const uint32_t n32 = (n);                                               \
        if (n32 > d) {                                                          \
            STOP(off_tape);                                                     \
        }                                                                       \
        d -= n32;                                                               \
    }
    // Transfers touch the other cell only when the current one is non-zero.
#define TRANSFER(delta, op)                                                     \
    if (CELL != 0) {                                                            \
        const size_t other = d + (delta);                                       \
        if (other >= tape_size) {                                               \
            STOP(off_tape);                                                     \
        }                                                                       \
        cells[other] = static_cast<uint8_t>(cells[other] op CELL);             \
        CELL = 0;                                                               \
    }
    // A scan of step 0 on a non-zero cell never ends, as [] does; it
    // repeats through the dispatch so that a monitor can still stop it.
#define SCAN(delta)                                                             \
    {                                                                           \
        const size_t step = (delta);                                            \
        if (step == 0 && CELL != 0) {                                           \
            JUMP(instruction_pointer);                                          \
        }                                                                       \
        while (CELL != 0) {                                                     \
            MOVE_NARROW(step)                                                   \
        }                                                                       \
    }

#if defined(MANDELBROT_THREADED)
    const void* handlers[256];
    for (const void*& handler : handlers) {
        handler = &&op_none;
    }
    handlers[0] = &&op_nul;
    handlers[','] = &&op_comma;
    handlers['+'] = &&op_plus;
    handlers['-'] = &&op_minus;
    handlers['>'] = &&op_right;
    handlers['<'] = &&op_left;
    handlers['.'] = &&op_write;
    handlers['['] = &&op_open;
    handlers['p'] = &&op_open16;
    handlers[']'] = &&op_close;
    handlers['n'] = &&op_close16;
    handlers['o'] = &&op_close8;
    handlers['a'] = &&op_clear;
    handlers['b'] = &&op_right32;
    handlers['c'] = &&op_left32;
    handlers['d'] = &&op_add32;
    handlers['e'] = &&op_sub32;
    handlers['f'] = &&op_right16;
    handlers['g'] = &&op_left16;
    handlers['h'] = &&op_add16;
    handlers['i'] = &&op_sub16;
    handlers['j'] = &&op_right8;
    handlers['k'] = &&op_left8;
    handlers['l'] = &&op_add8;
    handlers['m'] = &&op_sub8;
    handlers['r'] = &&op_transfer;
    handlers['s'] = &&op_add_right;
    handlers['t'] = &&op_add_left;
    handlers['u'] = &&op_sub_right;
    handlers['v'] = &&op_sub_left;
    handlers['w'] = &&op_scan_left;
    handlers['x'] = &&op_scan_right;
    // Direct threading: each position's handler, looked up once before the run.
    std::vector<const void*> targets(size + 1);
    for (size_t k = 0; k <= size; ++k) {
        targets[k] = handlers[ops[k]];
    }
    const void* const* const target = targets.data();
#define DISPATCH() TICK(); goto* target[instruction_pointer]
#define CASE(op, label) label:
#define OTHER_CASES op_none:
#define LOOP_BEGIN DISPATCH(); {
#define LOOP_END }
#else
#define DISPATCH() continue
#define CASE(op, label) case op:
    // Every byte value has a case, so the switch needs no range check.
#define OTHER_CASES case 0x01 ... '+' - 1: case '/' ... ';': case '=': case '?' ... 'Z': case '\\': \
    case '^' ... '`': case 'q': case 'y' ... 0xFF:
#define LOOP_BEGIN                                                              \
    for (;;) {                                                                  \
        TICK();                                                                 \
        switch (ops[instruction_pointer]) {
    // Unreachable: every byte value has a case above.
#define LOOP_END default: __builtin_unreachable(); }}
#endif

    LOOP_BEGIN
        // C += 1
        CASE('+', op_plus) ++CELL; NEXT(0);
        // C -= 1
        CASE('-', op_minus) --CELL; NEXT(0);
        // D += 1
        CASE('>', op_right) if (d == tape_size - 1) { STOP(off_tape); } ++d; NEXT(0);
        // D -= 1
        CASE('<', op_left) if (d == 0) { STOP(off_tape); } --d; NEXT(0);
        // write C
        CASE('.', op_write) monitor.put(CELL); NEXT(0);
        // if C == 0 jump to the target, else enter the body
        CASE('[', op_open) if (CELL == 0) { JUMP(OPERAND(uint32_t)); } NEXT(4);
        CASE('p', op_open16) if (CELL == 0) { JUMP(OPERAND(uint16_t)); } NEXT(2);
        // if C != 0 jump back to the body's start, else leave the loop; a
        // distance beyond the close's own position leaves the bytecode
        CASE(']', op_close) if (CELL != 0) { JUMP_BACK(OPERAND(uint32_t)); } NEXT(4);
        CASE('n', op_close16) if (CELL != 0) { JUMP_BACK(OPERAND(uint16_t)); } NEXT(2);
        CASE('o', op_close8) if (CELL != 0) { JUMP_BACK(OPERAND(uint8_t)); } NEXT(1);
        // C = 0
        CASE('a', op_clear) CELL = 0; NEXT(0);
        // D += n, D -= n, C += n, C -= n: 32, 16 and 8-bit counts
        CASE('b', op_right32) MOVE_RIGHT_WIDE(OPERAND(uint32_t)) NEXT(4);
        CASE('c', op_left32) MOVE_LEFT_WIDE(OPERAND(uint32_t)) NEXT(4);
        CASE('d', op_add32) CELL = static_cast<uint8_t>(CELL + OPERAND(uint32_t)); NEXT(4);
        CASE('e', op_sub32) CELL = static_cast<uint8_t>(CELL - OPERAND(uint32_t)); NEXT(4);
        CASE('f', op_right16) MOVE_NARROW(OPERAND(uint16_t)) NEXT(2);
        CASE('g', op_left16) MOVE_NARROW(-size_t{OPERAND(uint16_t)}) NEXT(2);
        CASE('h', op_add16) CELL = static_cast<uint8_t>(CELL + OPERAND(uint16_t)); NEXT(2);
        CASE('i', op_sub16) CELL = static_cast<uint8_t>(CELL - OPERAND(uint16_t)); NEXT(2);
        CASE('j', op_right8) MOVE_NARROW(OPERAND(uint8_t)) NEXT(1);
        CASE('k', op_left8) MOVE_NARROW(-size_t{OPERAND(uint8_t)}) NEXT(1);
        CASE('l', op_add8) CELL = static_cast<uint8_t>(CELL + OPERAND(uint8_t)); NEXT(1);
        CASE('m', op_sub8) CELL = static_cast<uint8_t>(CELL - OPERAND(uint8_t)); NEXT(1);
        // cell at D + 1 += C, then C = 0
        CASE('r', op_transfer) TRANSFER(1, +) NEXT(0);
        // cell at D + n += C, D - n += C, D + n -= C, D - n -= C; then C = 0
        CASE('s', op_add_right) TRANSFER(OPERAND(uint8_t), +) NEXT(1);
        CASE('t', op_add_left) TRANSFER(-size_t{OPERAND(uint8_t)}, +) NEXT(1);
        CASE('u', op_sub_right) TRANSFER(OPERAND(uint8_t), -) NEXT(1);
        CASE('v', op_sub_left) TRANSFER(-size_t{OPERAND(uint8_t)}, -) NEXT(1);
        // while C != 0: D -= n, and while C != 0: D += n
        CASE('w', op_scan_left) SCAN(-size_t{OPERAND(uint8_t)}) NEXT(1);
        CASE('x', op_scan_right) SCAN(OPERAND(uint8_t)) NEXT(1);
        // NUL: nothing, unless it marks the end or stands for a cut instruction
        CASE(0, op_nul)
            if (instruction_pointer >= opcodes.tail) {
                if (instruction_pointer >= size) {
                    STOP(finished);
                }
                if ((opcodes.cut_mask >> (instruction_pointer - opcodes.tail)) & 1) {
                    STOP(truncated);
                }
            }
            NEXT(0);
        // ',' and every byte that is no instruction: nothing
        CASE(',', op_comma) OTHER_CASES NEXT(0);
    LOOP_END
stopped:
    return Stop{outcome, static_cast<uint32_t>(instruction_pointer), static_cast<uint32_t>(d)};

#undef STOP
#undef TICK
#undef OPERAND
#undef CELL
#undef NEXT
#undef JUMP
#undef JUMP_BACK
#undef MOVE_NARROW
#undef MOVE_RIGHT_WIDE
#undef MOVE_LEFT_WIDE
#undef TRANSFER
#undef SCAN
#undef DISPATCH
#undef CASE
#undef OTHER_CASES
#undef LOOP_BEGIN
#undef LOOP_END
}
