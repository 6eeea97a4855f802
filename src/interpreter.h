#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// The interpreter loop that the program, its tests and its tools all run.
//
// A Monitor supplies the loop's two contacts with the outside:
//   void put(uint8_t byte)        receives each byte the program writes;
//   bool tick(const uint8_t* instruction, uint32_t cell)
//                                 is called before each instruction executes,
//                                 with its opcode and whole operand in place
//                                 and the data pointer's cell, and returns
//                                 false to stop the run there.
// The program's own monitor inlines to putchar and `true`, so it costs nothing.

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

// Runs bytecode on a tape of tape_size cells until the instruction pointer is
// no longer below size, or until an instruction cannot be carried out.
// Invariant: ptr always addresses a cell of the tape, and no operand is read
// past code[size - 1].
template <class Monitor>
Stop interpret(const uint8_t* __restrict const code, const uint32_t size, uint8_t* const tape, Monitor& monitor) {
    uint8_t* __restrict ptr = tape;
    const uint8_t* const last_cell = tape + tape_size - 1;
    // Below this position every operand lies wholly inside the bytecode, so
    // only the last few instructions need their length checked.
    const uint32_t checked_from = size > 4 ? size - 4 : 0;
    uint32_t instruction_pointer = 0;

#define ROOM_RIGHT static_cast<uint32_t>(last_cell - ptr)
#define ROOM_LEFT static_cast<uint32_t>(ptr - tape)
#define STOP(outcome) return Stop{Outcome::outcome, instruction_pointer, static_cast<uint32_t>(ptr - tape)}
#define OPERAND(T) load_operand<T>(code + instruction_pointer + 1)
#define MOVE_RIGHT(n)                 \
    {                                 \
        const uint32_t value = (n);   \
        if (value > ROOM_RIGHT) {     \
            STOP(off_tape);           \
        }                             \
        ptr += value;                 \
    }
#define MOVE_LEFT(n)                  \
    {                                 \
        const uint32_t value = (n);   \
        if (value > ROOM_LEFT) {      \
            STOP(off_tape);           \
        }                             \
        ptr -= value;                 \
    }
    // Transfers touch the other cell only when the current one is non-zero.
#define TRANSFER(other, room, op)                      \
    if (*ptr != 0) {                                   \
        const uint32_t count = OPERAND(uint8_t);       \
        if (count > (room)) {                          \
            STOP(off_tape);                            \
        }                                              \
        other = static_cast<uint8_t>(other op * ptr);  \
        *ptr = 0;                                      \
    }
#define SCAN(move)                                     \
    {                                                  \
        const uint8_t count = OPERAND(uint8_t);        \
        while (*ptr != 0) {                            \
            move(count);                               \
        }                                              \
    }

    for (;;) {
        if (instruction_pointer >= checked_from) {
            if (instruction_pointer >= size) {
                STOP(finished);
            }
            if (size - instruction_pointer <= operand_width(code[instruction_pointer])) {
                STOP(truncated);
            }
        }
        const uint8_t i = code[instruction_pointer];
        if (!monitor.tick(code + instruction_pointer, ROOM_LEFT)) {
            STOP(out_of_budget);
        }
        switch (i) {
        // C += 1
        case '+': ++*ptr; break;
        // C -= 1
        case '-': --*ptr; break;
        // D += 1
        case '>': MOVE_RIGHT(1) break;
        // D -= 1
        case '<': MOVE_LEFT(1) break;
        // write C
        case '.': monitor.put(*ptr); break;
        // if C == 0 jump to the target, else enter the body
        case '[':
            if (*ptr == 0) {
                instruction_pointer = OPERAND(uint32_t);
                continue;
            }
            instruction_pointer += 4;
            break;
        case 'p':
            if (*ptr == 0) {
                instruction_pointer = OPERAND(uint16_t);
                continue;
            }
            instruction_pointer += 2;
            break;
        // if C != 0 jump back by the distance to the body's start, else leave
        case ']':
            if (*ptr != 0) {
                instruction_pointer -= OPERAND(uint32_t);
                continue;
            }
            instruction_pointer += 4;
            break;
        case 'n':
            if (*ptr != 0) {
                instruction_pointer -= OPERAND(uint16_t);
                continue;
            }
            instruction_pointer += 2;
            break;
        case 'o':
            if (*ptr != 0) {
                instruction_pointer -= OPERAND(uint8_t);
                continue;
            }
            instruction_pointer += 1;
            break;
        // C = 0
        case 'a': *ptr = 0; break;
        // D += n, D -= n, C += n, C -= n: 32, 16 and 8-bit counts
        case 'b': MOVE_RIGHT(OPERAND(uint32_t)) instruction_pointer += 4; break;
        case 'c': MOVE_LEFT(OPERAND(uint32_t)) instruction_pointer += 4; break;
        case 'd': *ptr = static_cast<uint8_t>(*ptr + OPERAND(uint32_t)); instruction_pointer += 4; break;
        case 'e': *ptr = static_cast<uint8_t>(*ptr - OPERAND(uint32_t)); instruction_pointer += 4; break;
        case 'f': MOVE_RIGHT(OPERAND(uint16_t)) instruction_pointer += 2; break;
        case 'g': MOVE_LEFT(OPERAND(uint16_t)) instruction_pointer += 2; break;
        case 'h': *ptr = static_cast<uint8_t>(*ptr + OPERAND(uint16_t)); instruction_pointer += 2; break;
        case 'i': *ptr = static_cast<uint8_t>(*ptr - OPERAND(uint16_t)); instruction_pointer += 2; break;
        case 'j': MOVE_RIGHT(OPERAND(uint8_t)) instruction_pointer += 1; break;
        case 'k': MOVE_LEFT(OPERAND(uint8_t)) instruction_pointer += 1; break;
        case 'l': *ptr = static_cast<uint8_t>(*ptr + OPERAND(uint8_t)); instruction_pointer += 1; break;
        case 'm': *ptr = static_cast<uint8_t>(*ptr - OPERAND(uint8_t)); instruction_pointer += 1; break;
        // cell at D + 1 += C, then C = 0
        case 'r':
            if (*ptr != 0) {
                if (ptr == last_cell) {
                    STOP(off_tape);
                }
                ptr[1] = static_cast<uint8_t>(ptr[1] + *ptr);
                *ptr = 0;
            }
            break;
        // cell at D + n += C, D - n += C, D + n -= C, D - n -= C; then C = 0
        case 's': TRANSFER(ptr[count], ROOM_RIGHT, +) instruction_pointer += 1; break;
        case 't': TRANSFER(ptr[-static_cast<int32_t>(count)], ROOM_LEFT, +) instruction_pointer += 1; break;
        case 'u': TRANSFER(ptr[count], ROOM_RIGHT, -) instruction_pointer += 1; break;
        case 'v': TRANSFER(ptr[-static_cast<int32_t>(count)], ROOM_LEFT, -) instruction_pointer += 1; break;
        // while C != 0: D -= n, and while C != 0: D += n
        case 'w': SCAN(MOVE_LEFT) instruction_pointer += 1; break;
        case 'x': SCAN(MOVE_RIGHT) instruction_pointer += 1; break;
        // NUL, ',', 'q' and every other byte: nothing
        default: break;
        }
        ++instruction_pointer;
    }

#undef ROOM_RIGHT
#undef ROOM_LEFT
#undef STOP
#undef OPERAND
#undef MOVE_RIGHT
#undef MOVE_LEFT
#undef TRANSFER
#undef SCAN
}
