#include "recoder.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "bytecode/bytecode.h"

namespace {

constexpr uint32_t seq_min = 3;
constexpr uint32_t max_u8 = 0xFF;
constexpr uint32_t max_u16 = 0xFFFF;

// True when position k holds the command c; positions at or past code_len
// hold no character and match nothing.
bool is_at(const char* const code, const uint32_t code_len, const uint32_t k, const char c) {
    return k < code_len && code[k] == c;
}

// Counts the run of c starting at ii and leaves ii just past it. The run is
// counted in full; callers compare it with their limits afterwards.
uint32_t count_run(const char* const code, const uint32_t code_len, uint32_t& ii, const char c) {
    uint32_t seq_cnt = 0;
    while (is_at(code, code_len, ii, c)) {
        ++seq_cnt;
        ++ii;
    }
    return seq_cnt;
}

// Appends the low `width` bytes of value, least significant first on every
// host, so the bytecode is the same whatever the host's byte order.
void append_operand(std::vector<uint8_t>& recoded, const uint32_t value, const uint32_t width) {
    for (uint32_t k = 0; k < width; ++k) {
        recoded.push_back(static_cast<uint8_t>(value >> (8 * k)));
    }
}

// The opcodes of one command's counted forms, narrowest first.
struct CountedForms {
    uint8_t c8;
    uint8_t c16;
    uint8_t c32;
};

// Folds a run of seq_min or more equal commands into one counted instruction
// of the narrowest width; shorter runs stay as the byte the frame copied.
void fold_run(const char* const code, const uint32_t code_len, uint32_t& instruction_pointer,
              std::vector<uint8_t>& recoded, const CountedForms forms) {
    const char i = code[instruction_pointer];
    uint32_t ii = instruction_pointer;
    const uint32_t seq_cnt = count_run(code, code_len, ii, i);
    if (seq_cnt < seq_min) {
        return;
    }
    recoded.pop_back();
    if (seq_cnt <= max_u8) {
        recoded.push_back(forms.c8);
        append_operand(recoded, seq_cnt, 1);
    } else if (seq_cnt <= max_u16) {
        recoded.push_back(forms.c16);
        append_operand(recoded, seq_cnt, 2);
    } else {
        recoded.push_back(forms.c32);
        append_operand(recoded, seq_cnt, 4);
    }
    instruction_pointer += seq_cnt - 1;
}

// Replaces the copied "[" with a whole-loop instruction and, for the counted
// shapes, its count; the loop's "]" at close becomes the last byte consumed.
void rewrite_loop(std::vector<uint8_t>& recoded, uint32_t& instruction_pointer, const uint32_t close,
                  const uint8_t opcode) {
    recoded.back() = opcode;
    instruction_pointer = close;
}

void rewrite_loop(std::vector<uint8_t>& recoded, uint32_t& instruction_pointer, const uint32_t close,
                  const uint8_t opcode, const uint32_t count) {
    rewrite_loop(recoded, instruction_pointer, close, opcode);
    append_operand(recoded, count, 1);
}

// "[", n moves, "]" with n from 1 to 254.
bool match_scan(const char* const code, const uint32_t code_len, uint32_t& instruction_pointer,
                std::vector<uint8_t>& recoded, const char move, const uint8_t opcode) {
    uint32_t ii = instruction_pointer + 1;
    const uint32_t seq_len = count_run(code, code_len, ii, move);
    if (seq_len < 1 || seq_len >= max_u8 || !is_at(code, code_len, ii, ']')) {
        return false;
    }
    rewrite_loop(recoded, instruction_pointer, ii, opcode, seq_len);
    return true;
}

// "[-", n × out, middle, n × back, "]" with n from 1 to 255.
bool match_transfer(const char* const code, const uint32_t code_len, uint32_t& instruction_pointer,
                    std::vector<uint8_t>& recoded, const char out, const char middle, const uint8_t opcode) {
    const char back = out == '>' ? '<' : '>';
    uint32_t ii = instruction_pointer + 1;
    if (!is_at(code, code_len, ii, '-')) {
        return false;
    }
    ++ii;
    const uint32_t seq_len = count_run(code, code_len, ii, out);
    if (seq_len < 1 || seq_len > max_u8 || !is_at(code, code_len, ii, middle)) {
        return false;
    }
    ++ii;
    const uint32_t seq_len2 = count_run(code, code_len, ii, back);
    if (seq_len2 != seq_len || !is_at(code, code_len, ii, ']')) {
        return false;
    }
    rewrite_loop(recoded, instruction_pointer, ii, opcode, seq_len);
    return true;
}

bool matches_text(const char* const code, const uint32_t code_len, const uint32_t p, const char* const text) {
    for (uint32_t k = 0; text[k] != '\0'; ++k) {
        if (!is_at(code, code_len, p + k, text[k])) {
            return false;
        }
    }
    return true;
}

// Tries the eight whole-loop shapes in their fixed order at the "[" under
// instruction_pointer. Each shape starts afresh from the "["; a failed shape
// changes nothing.
bool match_idiom(const char* const code, const uint32_t code_len, uint32_t& instruction_pointer,
                 std::vector<uint8_t>& recoded) {
    const uint32_t p = instruction_pointer;
    if (matches_text(code, code_len, p, "[-]")) {
        rewrite_loop(recoded, instruction_pointer, p + 2, op::clear);
        return true;
    }
    if (match_scan(code, code_len, instruction_pointer, recoded, '<', op::scan_left) ||
        match_scan(code, code_len, instruction_pointer, recoded, '>', op::scan_right)) {
        return true;
    }
    if (matches_text(code, code_len, p, "[->+<]")) {
        rewrite_loop(recoded, instruction_pointer, p + 5, op::transfer);
        return true;
    }
    return match_transfer(code, code_len, instruction_pointer, recoded, '>', '+', op::add_right) ||
           match_transfer(code, code_len, instruction_pointer, recoded, '<', '+', op::add_left) ||
           match_transfer(code, code_len, instruction_pointer, recoded, '>', '-', op::sub_right) ||
           match_transfer(code, code_len, instruction_pointer, recoded, '<', '-', op::sub_left);
}

// Bytecode positions are 32 bits wide; a longer bytecode could not be jumped across.
uint32_t position_of(const size_t size) {
    if (size > std::numeric_limits<uint32_t>::max()) {
        throw std::length_error("bytecode longer than 4294967295 bytes");
    }
    return static_cast<uint32_t>(size);
}

// Turns the copied "[" into an open instruction whose target field is a zero
// placeholder, filled in once by its close.
void open_loop(std::vector<uint8_t>& recoded, std::vector<uint32_t>& loops, const bool wide_opens) {
    loops.push_back(position_of(recoded.size() - 1));
    if (wide_opens) {
        append_operand(recoded, 0, 4);
    } else {
        recoded.back() = op::open16;
        append_operand(recoded, 0, 2);
    }
}

// Turns the copied "]" into the narrowest close that holds the body length and
// fills in its open's target. Returns false when the target does not fit a
// 16-bit open: the caller then starts over with 32-bit opens.
bool close_loop(std::vector<uint8_t>& recoded, std::vector<uint32_t>& loops, const bool wide_opens) {
    // check_brackets has run, so every "]" that reaches here has an open on loops.
    const uint32_t open = loops.back();
    loops.pop_back();
    const uint32_t return_loc = open + 1;
    const uint32_t open_length = wide_opens ? 5 : 3;
    const uint32_t close = position_of(recoded.size() - 1);
    const uint32_t distance = close - (open + open_length);
    if (distance <= max_u8) {
        recoded.back() = op::close8;
        append_operand(recoded, distance, 1);
    } else if (distance <= max_u16) {
        recoded.back() = op::close16;
        append_operand(recoded, distance, 2);
    } else {
        append_operand(recoded, distance, 4);
    }
    const uint32_t return_loc_val = position_of(recoded.size());
    if (!wide_opens && return_loc_val > max_u16) {
        return false;
    }
    const uint32_t width = wide_opens ? 4 : 2;
    for (uint32_t k = 0; k < width; ++k) {
        recoded[return_loc + k] = static_cast<uint8_t>(return_loc_val >> (8 * k));
    }
    return true;
}

// Where each instruction came from: its bytecode position and the source
// position of its first command, in the order of both.
using Origins = std::vector<std::pair<uint32_t, uint32_t>>;

// One pass over balanced source. Returns false, with recoded incomplete, when
// 16-bit opens were asked for and a target outgrew them. Instructions are
// only ever appended, so an instruction's position is the bytecode's size
// as it starts, which origins, where given, records.
bool translate(const char* const code, const uint32_t code_len, const bool wide_opens,
               std::vector<uint8_t>& recoded, Origins* const origins = nullptr) {
    recoded.clear();
    recoded.reserve(code_len);
    std::vector<uint32_t> loops;
    for (uint32_t instruction_pointer = 0; instruction_pointer < code_len; ++instruction_pointer) {
        const char i = code[instruction_pointer];
        if (origins != nullptr) {
            origins->emplace_back(position_of(recoded.size()), instruction_pointer);
        }
        recoded.push_back(static_cast<uint8_t>(i));
        switch (i) {
        case '>': fold_run(code, code_len, instruction_pointer, recoded, {op::right8, op::right16, op::right32}); break;
        case '<': fold_run(code, code_len, instruction_pointer, recoded, {op::left8, op::left16, op::left32}); break;
        case '+': fold_run(code, code_len, instruction_pointer, recoded, {op::add8, op::add16, op::add32}); break;
        case '-': fold_run(code, code_len, instruction_pointer, recoded, {op::sub8, op::sub16, op::sub32}); break;
        case '[':
            if (!match_idiom(code, code_len, instruction_pointer, recoded)) {
                open_loop(recoded, loops, wide_opens);
            }
            break;
        case ']':
            if (!close_loop(recoded, loops, wide_opens)) {
                return false;
            }
            break;
        default: break;
        }
    }
    return true;
}

}  // namespace

void check_brackets(const char* const code, const uint32_t code_len) {
    uint32_t depth = 0;
    uint32_t outermost_open = 0;
    for (uint32_t k = 0; k < code_len; ++k) {
        if (code[k] == '[') {
            if (depth == 0) {
                outermost_open = k;
            }
            ++depth;
        } else if (code[k] == ']') {
            if (depth == 0) {
                throw BracketError("unmatched ']'", k);
            }
            --depth;
        }
    }
    if (depth != 0) {
        throw BracketError("unclosed '['", outermost_open);
    }
}

std::vector<uint8_t> recode(const char* const code, const uint32_t code_len) {
    std::printf("Original Program Size: %u\n", static_cast<unsigned>(code_len));
    return bytecode_of(code, code_len);
}

namespace {

// The whole translation of balanced source: with 16-bit opens where the
// targets fit them, else with 32-bit ones; and its origins, where asked.
std::vector<uint8_t> translated(const char* const code, const uint32_t code_len, Origins* const origins = nullptr) {
    std::vector<uint8_t> recoded;
    if (code_len > max_u16 || !translate(code, code_len, false, recoded, origins)) {
        if (origins != nullptr) {
            origins->clear();
        }
        translate(code, code_len, true, recoded, origins);
    }
    return recoded;
}

}  // namespace

std::vector<uint8_t> bytecode_of(const char* const code, const uint32_t code_len) {
    check_brackets(code, code_len);
    return translated(code, code_len);
}

// The translation again, this time with its origins: only a stop and a
// dump of the tree ask, so the recoding users wait for records nothing.
std::vector<std::pair<uint32_t, uint32_t>> origins_of(const char* const code, const uint32_t code_len) {
    Origins origins;
    translated(code, code_len, &origins);
    return origins;
}

uint32_t source_position_of(const char* const code, const uint32_t code_len, const uint32_t bytecode_position) {
    Origins origins;
    const std::vector<uint8_t> recoded = translated(code, code_len, &origins);
    const auto after = std::upper_bound(origins.begin(), origins.end(), bytecode_position,
                                        [](const uint32_t at, const auto& origin) { return at < origin.first; });
    if (after == origins.begin() || bytecode_position >= recoded.size()) {
        return code_len;
    }
    return std::prev(after)->second;
}
