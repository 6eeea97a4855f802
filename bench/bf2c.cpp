// Translates BF to C through the recoder's bytecode, one statement per
// instruction by the kind and amount of its opcode's row, so that a C
// compiler shows what the text costs natively.
//
// The C program runs as bf does by default: a read at the end of input
// keeps the cell, and where the data pointer would leave the tape of
// default_tape_length cells it stops with a message naming the bytecode
// position and exit status 2. The checks are cheap: one compare a move or a
// scan's step, and a transfer's target cell checked only when the current
// cell is not zero, since only then does the transfer reach it.
//
// usage: bf2c FILE.b > FILE.c

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bytecode/bytecode.h"
#include "lowering/plan.h"
#include "recoder.h"
#include "drivers/source.h"

namespace {

// The C program's start: the tape, the stop off it, and the index d of the
// current cell, unsigned so that one compare finds a step past either end.
std::string head() {
    return "#include <stdio.h>\n"
           "#include <stdlib.h>\n"
           "static unsigned char tape[" +
           std::to_string(default_tape_length) +
           "];\n"
           "static const char* name;\n"
           "_Noreturn void off_tape(unsigned position) {\n"
           "    fflush(stdout);\n"
           "    fprintf(stderr, \"%s: the data pointer would leave the tape (bytecode position %u)\\n\", name, position);\n"
           "    exit(2);\n"
           "}\n"
           "int main(int argc, char** argv) {\n"
           "(void)argc;\n"
           "name = argv[0];\n"
           "size_t d = 0;\n";
}

// An amount as C: "+ N" or "- N", and with `assign` "+= N" or "-= N".
std::string by(const int64_t amount, const bool assign) {
    return std::string(amount < 0 ? "-" : "+") + (assign ? "= " : " ") + std::to_string(amount < 0 ? -amount : amount);
}

// The C of an add_to or subtract_from: `op` is "+=" or "-=", `reach` the
// check of the target cell's index.
std::string transfer(const int64_t amount, const char* const op, const std::string& reach) {
    return "if (tape[d]) { " + reach + " tape[d " + by(amount, false) + "] " + op + " tape[d]; tape[d] = 0; }";
}

// The C of the instruction at bytecode position `position`, from its row's
// kind and its amount; empty for an instruction with no effect.
std::string statement(const OpcodeInfo& info, const int64_t amount, const uint32_t position) {
    const std::string stop = " >= sizeof tape) off_tape(" + std::to_string(position) + ");";
    const std::string step = "if ((d " + by(amount, true) + ")" + stop;
    const std::string reach = "if (d " + by(amount, false) + stop;
    switch (info.kind) {
    case Kind::move: return step;
    case Kind::change: return "tape[d] " + by(amount, true) + ";";
    case Kind::clear: return "tape[d] = 0;";
    case Kind::add_to: return transfer(amount, "+=", reach);
    case Kind::subtract_from: return transfer(amount, "-=", reach);
    case Kind::open: return "while (tape[d]) {";
    case Kind::close: return "}";
    case Kind::scan: return "while (tape[d]) " + step;
    case Kind::write: return "putchar(tape[d]);";
    case Kind::read: return "{ const int c = getchar(); if (c != EOF) tape[d] = (unsigned char)c; }";
    case Kind::nothing:
    case Kind::dump: return "";
    }
    return "";  // unreachable: the switch names every kind
}

// The C program of a whole bytecode, a statement a line.
std::string c_of(const std::vector<uint8_t>& bytecode) {
    std::string c = head();
    for (uint32_t k = 0; k < bytecode.size(); k += 1 + operand_width(bytecode[k])) {
        const OpcodeInfo& info = info_of(bytecode[k]);
        const std::string line = statement(info, amount_of(info, load_operand(bytecode.data() + k + 1, info.width)), k);
        if (!line.empty()) {
            c += line + "\n";
        }
    }
    return c + "return fflush(stdout) != 0;\n}\n";
}

}  // namespace

int main(const int argc, char** const argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bf2c FILE.b > FILE.c\n");
        return 2;
    }
    std::string text;
    if (!read_file(argv[1], text)) {
        std::fprintf(stderr, "bf2c: cannot read %s\n", argv[1]);
        return 1;
    }
    try {
        // Positions in the file, comments counted, as bf names them.
        check_brackets(text.data(), static_cast<uint32_t>(text.size()));
    } catch (const BracketError& error) {
        std::fprintf(stderr, "bf2c: %s:%s: %s\n", argv[1], line_and_column(text, error.position).c_str(),
                     error.fault.c_str());
        return 1;
    }
    // The NUL ends the bytecode, as it ends bf's.
    std::string commands = commands_of(text);
    commands.push_back('\0');
    const std::string c = c_of(bytecode_of(commands.data(), static_cast<uint32_t>(commands.size())));
    std::fwrite(c.data(), 1, c.size(), stdout);
    return 0;
}
