#pragma once

#include <cstdint>

// What an instruction does, as the plan before the run reads it: its kind,
// and the amount its kind acts by. C is the current cell, D the data pointer,
// n the operand; changes to C wrap at the cell's width.
enum class Kind : uint8_t {
    nothing,        // no effect
    write,          // writes C
    read,           // C = the next byte of input, where the monitor has input
    move,           // D += amount
    change,         // C += amount
    clear,          // C = 0
    add_to,         // the cell at D + amount += C, then C = 0
    subtract_from,  // the cell at D + amount -= C, then C = 0
    open,           // a loop's open: to its target if C == 0
    close,          // a loop's close: back by its distance if C != 0
    scan,           // while C != 0: D += amount
    dump,           // shows D and the cells about it, where the monitor has a dump
};
enum class Amount : uint8_t { none, one, minus_one, operand, minus_operand };

// The instruction set, each opcode once: its name, its character, the bytes
// of operand after it (least significant first, unaligned), the BF text with
// the same effect (n for the operand), its kind and its amount. Every other
// byte is a one-byte instruction that does nothing (no_opcode).
#define BYTECODE_OPCODES(OPCODE)                                                     \
    OPCODE(nul, '\0', 0, "", nothing, none)                                          \
    OPCODE(comma, ',', 0, ",", read, none)                                           \
    OPCODE(plus, '+', 0, "+", change, one)                                           \
    OPCODE(minus, '-', 0, "-", change, minus_one)                                    \
    OPCODE(right, '>', 0, ">", move, one)                                            \
    OPCODE(left, '<', 0, "<", move, minus_one)                                       \
    OPCODE(write, '.', 0, ".", write, none)                                          \
    OPCODE(open32, '[', 4, "[", open, none)                                          \
    OPCODE(open16, 'p', 2, "[", open, none)                                          \
    OPCODE(close32, ']', 4, "]", close, none)                                        \
    OPCODE(close16, 'n', 2, "]", close, none)                                        \
    OPCODE(close8, 'o', 1, "]", close, none)                                         \
    OPCODE(clear, 'a', 0, "[-]", clear, none)                                        \
    OPCODE(right32, 'b', 4, "n>", move, operand)                                     \
    OPCODE(left32, 'c', 4, "n<", move, minus_operand)                                \
    OPCODE(add32, 'd', 4, "n+", change, operand)                                     \
    OPCODE(sub32, 'e', 4, "n-", change, minus_operand)                               \
    OPCODE(right16, 'f', 2, "n>", move, operand)                                     \
    OPCODE(left16, 'g', 2, "n<", move, minus_operand)                                \
    OPCODE(add16, 'h', 2, "n+", change, operand)                                     \
    OPCODE(sub16, 'i', 2, "n-", change, minus_operand)                               \
    OPCODE(right8, 'j', 1, "n>", move, operand)                                      \
    OPCODE(left8, 'k', 1, "n<", move, minus_operand)                                 \
    OPCODE(add8, 'l', 1, "n+", change, operand)                                      \
    OPCODE(sub8, 'm', 1, "n-", change, minus_operand)                                \
    OPCODE(transfer, 'r', 0, "[->+<]", add_to, one)                                  \
    OPCODE(add_right, 's', 1, "[-n>+n<]", add_to, operand)                           \
    OPCODE(add_left, 't', 1, "[-n<+n>]", add_to, minus_operand)                      \
    OPCODE(sub_right, 'u', 1, "[-n>-n<]", subtract_from, operand)                    \
    OPCODE(sub_left, 'v', 1, "[-n<-n>]", subtract_from, minus_operand)               \
    OPCODE(scan_left, 'w', 1, "[n<]", scan, minus_operand)                           \
    OPCODE(scan_right, 'x', 1, "[n>]", scan, operand)                            \
    OPCODE(dump, '#', 0, "#", dump, none)

namespace op {
#define BYTECODE_ENUM(name, byte, ...) name = byte,
enum : uint8_t { BYTECODE_OPCODES(BYTECODE_ENUM) };
#undef BYTECODE_ENUM
}  // namespace op

struct OpcodeInfo {
    const char* name;
    uint8_t byte;
    uint8_t width;
    const char* bf;  // the BF text with the same effect, n for the operand
    Kind kind;
    Amount amount;
};

constexpr OpcodeInfo opcode_table[] = {
#define BYTECODE_INFO(name, byte, width, bf, kind, amount) {#name, byte, width, bf, Kind::kind, Amount::amount},
    BYTECODE_OPCODES(BYTECODE_INFO)
#undef BYTECODE_INFO
};

constexpr uint8_t opcode_count = sizeof opcode_table / sizeof opcode_table[0];

// What every byte that is no opcode is: a one-byte instruction that does
// nothing. Its row index is opcode_count, one past the table's.
constexpr OpcodeInfo no_opcode{"no_opcode", 0, 0, "", Kind::nothing, Amount::none};

// For every byte value, the index of its row in opcode_table, or
// opcode_count for a byte that is no opcode.
struct RowIndex {
    uint8_t of[256];
};
constexpr RowIndex make_row_index() {
    RowIndex index{};
    for (uint8_t& row : index.of) {
        row = opcode_count;
    }
    for (uint8_t k = 0; k < opcode_count; ++k) {
        index.of[opcode_table[k].byte] = k;
    }
    return index;
}
constexpr RowIndex row_index = make_row_index();

constexpr bool is_opcode(const uint8_t byte) {
    return row_index.of[byte] != opcode_count;
}

constexpr const OpcodeInfo& info_of(const uint8_t byte) {
    return is_opcode(byte) ? opcode_table[row_index.of[byte]] : no_opcode;
}

constexpr bool opcode_bytes_differ() {
    for (const OpcodeInfo& a : opcode_table) {
        for (const OpcodeInfo& b : opcode_table) {
            if (&a != &b && a.byte == b.byte) {
                return false;
            }
        }
    }
    return true;
}
static_assert(opcode_bytes_differ(), "two opcodes share a byte");

// The most bytes of operand any opcode has.
constexpr uint32_t widest_operand() {
    uint32_t widest = 0;
    for (const OpcodeInfo& info : opcode_table) {
        widest = info.width > widest ? info.width : widest;
    }
    return widest;
}

// Bytes of operand after the opcode byte.
constexpr uint32_t operand_width(const uint8_t opcode) {
    return info_of(opcode).width;
}

// The operand of type T at `at`: its bytes least significant first, at any
// alignment, on a host of either byte order. GCC folds the shifts into one
// load where the host's order and alignment rules allow it (x86-64, and
// MIPS32r6, whose loads take any alignment).
template <class T>
constexpr T load_operand(const uint8_t* const at) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "operands are of 8, 16 or 32 bits");
    uint32_t value = at[0];
    if constexpr (sizeof(T) > 1) {
        value |= uint32_t{at[1]} << 8;
    }
    if constexpr (sizeof(T) > 2) {
        value |= uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
    }
    return static_cast<T>(value);
}

// The operand of `width` bytes (0, 1, 2 or 4) at `at`, as load_operand reads it.
constexpr uint32_t load_operand(const uint8_t* const at, const uint32_t width) {
    switch (width) {
    case 1: return load_operand<uint8_t>(at);
    case 2: return load_operand<uint16_t>(at);
    case 4: return load_operand<uint32_t>(at);
    default: return 0;
    }
}

// The amount of an instruction with this row and operand, as a signed number.
constexpr int64_t amount_of(const OpcodeInfo& info, const uint32_t operand) {
    switch (info.amount) {
    case Amount::one: return 1;
    case Amount::minus_one: return -1;
    case Amount::operand: return operand;
    case Amount::minus_operand: return -int64_t{operand};
    case Amount::none: return 0;
    }
    return 0;  // unreachable: the switch names every amount
}

// Whether the byte is an instruction that is no BF command: the lowercase
// letters that the recoder writes.
constexpr bool is_derived(const uint8_t byte) {
    return is_opcode(byte) && byte >= 'a' && byte <= 'z';
}
