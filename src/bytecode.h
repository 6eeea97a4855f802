#pragma once

#include <cstdint>

// The instruction set, each opcode once: its name, its character, the bytes
// of operand after it (least significant first, unaligned), and the BF text
// with the same effect (n for the operand). Every other byte is a one-byte
// instruction that does nothing.
//
// C is the current cell, D the data pointer; changes to C are modulo 256.
#define BYTECODE_OPCODES(OPCODE)                                \
    OPCODE(nul, '\0', 0, "")          /* nothing */            \
    OPCODE(comma, ',', 0, "")         /* nothing: no input */  \
    OPCODE(plus, '+', 0, "+")         /* C += 1 */             \
    OPCODE(minus, '-', 0, "-")        /* C -= 1 */             \
    OPCODE(right, '>', 0, ">")        /* D += 1 */             \
    OPCODE(left, '<', 0, "<")         /* D -= 1 */             \
    OPCODE(write, '.', 0, ".")        /* writes C */           \
    OPCODE(open32, '[', 4, "[")       /* to the target if C == 0 */       \
    OPCODE(open16, 'p', 2, "[")       /* to the target if C == 0 */       \
    OPCODE(close32, ']', 4, "]")      /* back by the distance if C != 0 */ \
    OPCODE(close16, 'n', 2, "]")      /* back by the distance if C != 0 */ \
    OPCODE(close8, 'o', 1, "]")       /* back by the distance if C != 0 */ \
    OPCODE(clear, 'a', 0, "[-]")      /* C = 0 */              \
    OPCODE(right32, 'b', 4, "n>")     /* D += n */             \
    OPCODE(left32, 'c', 4, "n<")      /* D -= n */             \
    OPCODE(add32, 'd', 4, "n+")       /* C += n */             \
    OPCODE(sub32, 'e', 4, "n-")       /* C -= n */             \
    OPCODE(right16, 'f', 2, "n>")     /* D += n */             \
    OPCODE(left16, 'g', 2, "n<")      /* D -= n */             \
    OPCODE(add16, 'h', 2, "n+")       /* C += n */             \
    OPCODE(sub16, 'i', 2, "n-")       /* C -= n */             \
    OPCODE(right8, 'j', 1, "n>")      /* D += n */             \
    OPCODE(left8, 'k', 1, "n<")       /* D -= n */             \
    OPCODE(add8, 'l', 1, "n+")        /* C += n */             \
    OPCODE(sub8, 'm', 1, "n-")        /* C -= n */             \
    OPCODE(transfer, 'r', 0, "[->+<]")       /* cell D + 1 += C, C = 0 */ \
    OPCODE(add_right, 's', 1, "[-n>+n<]")    /* cell D + n += C, C = 0 */ \
    OPCODE(add_left, 't', 1, "[-n<+n>]")     /* cell D - n += C, C = 0 */ \
    OPCODE(sub_right, 'u', 1, "[-n>-n<]")    /* cell D + n -= C, C = 0 */ \
    OPCODE(sub_left, 'v', 1, "[-n<-n>]")     /* cell D - n -= C, C = 0 */ \
    OPCODE(scan_left, 'w', 1, "[n<]")        /* while C != 0: D -= n */   \
    OPCODE(scan_right, 'x', 1, "[n>]")       /* while C != 0: D += n */

namespace op {
#define BYTECODE_ENUM(name, byte, width, bf) name = byte,
enum : uint8_t { BYTECODE_OPCODES(BYTECODE_ENUM) };
#undef BYTECODE_ENUM
}  // namespace op

// Bytes of operand after the opcode byte.
constexpr uint32_t operand_width(const uint8_t opcode) {
    switch (opcode) {
#define BYTECODE_WIDTH(name, byte, width, bf) \
    case op::name: return width;
        BYTECODE_OPCODES(BYTECODE_WIDTH)
#undef BYTECODE_WIDTH
    default: return 0;
    }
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

struct OpcodeInfo {
    const char* name;
    uint8_t byte;
    uint8_t width;
    const char* bf;  // the BF text with the same effect, n for the operand
};

constexpr OpcodeInfo opcode_table[] = {
#define BYTECODE_INFO(name, byte, width, bf) {#name, byte, width, bf},
    BYTECODE_OPCODES(BYTECODE_INFO)
#undef BYTECODE_INFO
};

// Whether the byte is an instruction that is no BF command: the lowercase
// letters that the recoder writes.
constexpr bool is_derived(const uint8_t byte) {
    for (const OpcodeInfo& info : opcode_table) {
        if (info.byte == byte) {
            return byte >= 'a' && byte <= 'z';
        }
    }
    return false;
}
