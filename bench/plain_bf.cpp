// A plain BF interpreter to compare against: a switch over the raw command
// characters, with the partner of every bracket found before the run.
//
// usage: plain_bf FILE.b

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "source_text.h"

int main(const int argc, char** const argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plain_bf FILE.b\n");
        return 2;
    }
    std::string code;
    if (!read_file(argv[1], code)) {
        std::fprintf(stderr, "plain_bf: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<size_t> partner(code.size());
    std::vector<size_t> open;
    for (size_t k = 0; k < code.size(); ++k) {
        if (code[k] == '[') {
            open.push_back(k);
        } else if (code[k] == ']') {
            if (open.empty()) {
                std::fprintf(stderr, "plain_bf: unbalanced ']' at %zu\n", k);
                return 1;
            }
            // The innermost open bracket is the one this ']' closes; recording both directions
            // makes either jump a single lookup.
            partner[k] = open.back();
            partner[open.back()] = k;
            open.pop_back();
        }
    }
    if (!open.empty()) {
        std::fprintf(stderr, "plain_bf: unbalanced '[' at %zu\n", open.back());
        return 1;
    }
    std::vector<uint8_t> tape(30000, 0);
    size_t d = 0;
    for (size_t pc = 0; pc < code.size(); ++pc) {
        switch (code[pc]) {
        case '+': ++tape[d]; break;
        case '-': --tape[d]; break;
        case '>': ++d; break;
        case '<': --d; break;
        case '.': std::putchar(tape[d]); break;
        // The jump lands on the partner itself and the loop's ++pc then steps past it, so after a
        // ']' the body restarts without testing the cell at '[' again.
        case '[': if (tape[d] == 0) pc = partner[pc]; break;
        case ']': if (tape[d] != 0) pc = partner[pc]; break;
        default: break;
        }
        // Stepping left from cell 0 wraps the unsigned d to its largest value, so one comparison
        // catches both ends. It runs after each command, before the next one can use d as an
        // index.
        if (d >= tape.size()) {
            std::fprintf(stderr, "plain_bf: off the tape at %zu\n", pc);
            return 1;
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
