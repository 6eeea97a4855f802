// Translates BF to C, folding runs and turning the same loop shapes the
// recoder knows into single statements, so that a C compiler shows what the
// text costs natively.
//
// usage: bf2c FILE.b > FILE.c

#include <cstdio>
#include <string>

#include "source_text.h"

namespace {

// Returns 0 when k is at or past the end, so callers may pass k + 1 or k + 2 without checking
// first.
size_t run_at(const std::string& code, size_t k, const char c) {
    size_t n = 0;
    while (k + n < code.size() && code[k + n] == c) {
        ++n;
    }
    return n;
}

// Matches "[", n moves, "]" (a scan) or "[-", n moves, "+" or "-", n moves
// back, "]" (a transfer) at k; returns the statement and sets length.
std::string idiom_at(const std::string& code, const size_t k, size_t& length) {
    if (code.compare(k, 3, "[-]") == 0) {
        length = 3;
        return "p[0] = 0;";
    }
    for (const char move : {'<', '>'}) {
        const size_t n = run_at(code, k + 1, move);
        // The match needs n > 0, so "[]" stays an ordinary loop. For "[>>]" n is 2, length is 4
        // and the statement is "while (p[0]) p += 2;".
        if (n > 0 && k + 1 + n < code.size() && code[k + 1 + n] == ']') {
            length = n + 2;
            return "while (p[0]) p " + std::string(move == '>' ? "+=" : "-=") + " " + std::to_string(n) + ";";
        }
    }
    if (k + 1 >= code.size() || code[k + 1] != '-') {
        return "";
    }
    for (const char out : {'<', '>'}) {
        const char back = out == '>' ? '<' : '>';
        const size_t n = run_at(code, k + 2, out);
        const size_t mid = k + 2 + n;
        if (n == 0 || mid >= code.size() || (code[mid] != '+' && code[mid] != '-')) {
            continue;
        }
        const size_t m = run_at(code, mid + 1, back);
        if (m == n && mid + 1 + m < code.size() && code[mid + 1 + m] == ']') {
            // For "[->>+<<]" at k = 0, n and m are 2 and mid is 4, so length is 4 + 2 + 2 = 8 and
            // the target is p[2].
            length = mid + 2 + m - k;
            const std::string offset = (out == '>' ? "" : "-") + std::to_string(n);
            // The loop would add or subtract 1 once per unit of p[0], which modulo 256 equals one
            // step by p[0]. The guard keeps a zero p[0] from touching p[offset], which may lie off
            // the tape.
            return "if (p[0]) { p[" + offset + "] " + code[mid] + "= p[0]; p[0] = 0; }";
        }
    }
    return "";
}

}  // namespace

int main(const int argc, char** const argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bf2c FILE.b > FILE.c\n");
        return 2;
    }
    std::string code;
    if (!read_file(argv[1], code)) {
        std::fprintf(stderr, "bf2c: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string c = "#include <stdio.h>\nstatic unsigned char tape[30000];\nint main(void) {\nunsigned char* p = tape;\n";
    for (size_t k = 0; k < code.size();) {
        const char command = code[k];
        size_t length = 1;
        if (command == '>' || command == '<' || command == '+' || command == '-') {
            // "+++" becomes "p[0] += 3;". A run over 255 still wraps as single steps would, since
            // the cell is an unsigned char.
            length = run_at(code, k, command);
            const bool move = command == '>' || command == '<';
            const bool up = command == '>' || command == '+';
            c += std::string(move ? "p" : "p[0]") + (up ? " += " : " -= ") + std::to_string(length) + ";\n";
        } else if (command == '[') {
            const std::string idiom = idiom_at(code, k, length);
            c += idiom.empty() ? (length = 1, "while (p[0]) {\n") : idiom + "\n";
        } else if (command == ']') {
            c += "}\n";
        } else if (command == '.') {
            c += "putchar(p[0]);\n";
        }
        // Characters that match no branch above emit nothing and advance by the initial length of
        // 1.
        k += length;
    }
    c += "return fflush(stdout) != 0;\n}\n";
    std::fwrite(c.data(), 1, c.size(), stdout);
    return 0;
}
