// bf: runs any BF program with the engine that runs mandelbrot's.
//
// usage: bf [--switch | --threaded] [--cells=8|16|32] [--tape=N] [--eof=keep|0|-1] [--debug]
//           [--dump-ir[=PASS]] [--passes=LIST] [--] FILE.b
//
// FILE is BF source; every byte that is no command is a comment. Standard
// input is the program's input, standard output its output. FILE - reads
// the program from standard input, up to its first '!'; what follows the
// '!' is the program's input, and without one the program's reads find the
// input's end.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "drivers/driver.h"
#include "drivers/input.h"
#include "dispatch/interpreter.h"
#include "ir/tree.h"
#include "drivers/output.h"
#include "passes/pipeline.h"
#include "recoder.h"
#include "drivers/source.h"

namespace {

constexpr const char* name = "bf";
constexpr const char* usage =
    "usage: bf [--switch | --threaded] [--cells=8|16|32] [--tape=N] [--eof=keep|0|-1] [--debug]\n"
    "          [--dump-ir[=PASS]] [--passes=LIST] [--] FILE.b\n";
constexpr const char* help =
    "Runs the BF program in FILE.b, with standard input as its input. Every byte\n"
    "of FILE.b that is no command is a comment. FILE.b - reads the program from\n"
    "standard input up to its first !, and what follows the ! is its input.\n"
    "\n"
    "options:\n"
    "  --threaded        the fast form (the default)\n"
    "  --switch          the reference form: one dispatch per bytecode instruction\n"
    "  --cells=8|16|32   bits in a cell (8); values wrap, . writes the low 8 bits\n"
    "  --tape=N          cells on the tape, from 1 to 2147483648 (30000)\n"
    "  --eof=keep|0|-1   a read at the end of input: keep the cell, 0, or all ones\n"
    "  --debug           # writes the data pointer and 16 cells to standard error\n"
    "  --dump-ir[=PASS]  prints the program's tree after each pass, or after PASS,\n"
    "                    and runs nothing\n"
    "  --passes=LIST     with --dump-ir, only the passes in LIST (a,b,...)\n"
    "  --                what follows is FILE.b, even if it starts with -\n"
    "  -h, --help        this page\n"
    "  --version         bf's version\n"
    "\n"
    "exit status:\n"
    "  0    the program ran to its end\n"
    "  1    its brackets do not balance\n"
    "  2    the data pointer would leave the tape\n"
    "  3    writing standard output failed\n"
    "  4    the program is longer than 4294967294 bytes\n"
    "  5    out of memory\n"
    "  6    a command line bf does not take\n"
    "  7    the program or standard input cannot be read\n"
    "  130  SIGINT, 143 SIGTERM: after writing out what was printed\n"
    "  141  SIGPIPE: standard output is a pipe that was closed\n";

// How many cells a dump shows, about the data pointer.
constexpr size_t dump_cells = 16;

// The longest tape: every cell's number and the data pointer below 2^31.
constexpr uint64_t longest_tape = uint64_t{1} << 31;

struct Options {
    Dispatch dispatch = Dispatch::threaded;
    int cell_bits = 8;
    uint32_t tape = default_tape_length;
    Eof eof = Eof::keep;
    bool debug = false;  // '#' shows the tape
    bool dump_ir = false;            // prints the tree instead of running
    std::string dump_pass;           // ... after this pass only, if one is named
    bool passes_given = false;       // only the passes in `passes` run
    std::vector<std::string> passes;
    const char* file = nullptr;
    bool help = false;
    bool version = false;
};

// The number that a whole argument is in decimal, if it is one from 1 to
// longest_tape; else 0.
uint32_t tape_length_of(const std::string& digits) {
    uint64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9' || n > longest_tape) {
            return 0;
        }
        n = 10 * n + static_cast<uint64_t>(c - '0');
    }
    return n <= longest_tape ? static_cast<uint32_t>(n) : 0;
}

std::string no_pass(const std::string& pass) {
    std::string names;
    for (const std::string& name : pass_names()) {
        names += (names.empty() ? "" : ", ") + name;
    }
    return "no pass is called '" + pass + "'; the passes are " + names;
}

// The passes of a comma-separated list; returns what is wrong with it, or
// an empty string.
std::string parse_passes(const std::string& list, Options& options) {
    options.passes_given = true;
    options.passes.clear();
    for (size_t at = 0; at < list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        const std::string pass = list.substr(at, comma - at);
        if (!is_pass(pass)) {
            return no_pass(pass);
        }
        options.passes.push_back(pass);
        at = comma + 1;
    }
    return "";
}

// Fills options from the command line; returns what is wrong with it, or
// an empty string.
std::string parse(const int argc, char** const argv, Options& options) {
    bool options_ended = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
            if (options.file != nullptr) {
                return "more than one program file";
            }
            options.file = argv[k];
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--switch" || arg == "--threaded") {
            options.dispatch = arg == "--switch" ? Dispatch::switch_table : Dispatch::threaded;
        } else if (arg == "--debug") {
            options.debug = true;
        } else if (arg == "--dump-ir") {
            options.dump_ir = true;
        } else if (arg.rfind("--dump-ir=", 0) == 0) {
            options.dump_ir = true;
            options.dump_pass = arg.substr(std::strlen("--dump-ir="));
            if (!is_pass(options.dump_pass)) {
                return no_pass(options.dump_pass);
            }
        } else if (arg.rfind("--passes=", 0) == 0) {
            const std::string wrong = parse_passes(arg.substr(std::strlen("--passes=")), options);
            if (!wrong.empty()) {
                return wrong;
            }
        } else if (arg == "--eof=keep" || arg == "--eof=0" || arg == "--eof=-1" || arg == "--eof=255") {
            options.eof = arg == "--eof=keep" ? Eof::keep : arg == "--eof=0" ? Eof::zero : Eof::all_ones;
        } else if (arg.rfind("--eof=", 0) == 0) {
            return "--eof is keep, 0, -1 or 255, not '" + arg.substr(std::strlen("--eof=")) + "'";
        } else if (arg == "--cells=8" || arg == "--cells=16" || arg == "--cells=32") {
            options.cell_bits = std::stoi(arg.substr(std::strlen("--cells=")));
        } else if (arg.rfind("--tape=", 0) == 0) {
            options.tape = tape_length_of(arg.substr(std::strlen("--tape=")));
            if (options.tape == 0) {
                return "a tape is of 1 to 2147483648 cells, not '" + arg.substr(std::strlen("--tape=")) + "'";
            }
        } else {
            return "unknown option '" + arg + "'";
        }
    }
    if (options.passes_given && !options.dump_ir) {
        return "--passes goes with --dump-ir";
    }
    return options.file == nullptr && !options.help && !options.version ? "no program file" : "";
}

// "# data pointer D, cells F to L: ..." and a newline: the dump_cells
// cells about d, as many as the tape has, d's in brackets.
template <class Cell>
std::string dump_text(const Cell* const cells, const size_t d, const size_t length) {
    const size_t shown = std::min(dump_cells, length);
    const size_t first = std::min(d - std::min(d, dump_cells / 2), length - shown);
    std::string text = "# data pointer " + std::to_string(d) + ", cells " + std::to_string(first) + " to " +
                       std::to_string(first + shown - 1) + ":";
    for (size_t k = first; k < first + shown; ++k) {
        const std::string value = std::to_string(cells[k]);
        text += k == d ? " [" + value + "]" : " " + value;
    }
    return text + "\n";
}

// Writes through the run's output buffer, reads standard input through a
// buffer of its own and never stops the run but at a failed write. What
// the program printed goes out before a read that has to wait for more
// input, so that a prompt shows before the program waits, and not before
// each byte, so that a filter runs as fast as its reads and writes.
struct Console {
    static constexpr bool quiet = true;
    Eof eof;
    bool at_end;          // the input has ended, or is the program's own
    bool failed = false;  // a read failed, which ends the input
    size_t next = 0;
    size_t end = 0;
    // Room for all that the program's read left after its '!'.
    char input[bang_chunk];

    // `ahead` is input read before the run, with the program: what followed its '!'.
    Console(const Eof rule, const bool no_input, const std::string& ahead)
        : eof(rule), at_end(no_input), end(ahead.copy(input, sizeof input)) {}
    void put(const uint8_t byte) { output::put(byte); }
    template <class Cell>
    void get(Cell& cell) {
        if (next == end && !refill()) {
            cell = at_end_of_input(cell, eof);
            return;
        }
        cell = static_cast<uint8_t>(input[next++]);
    }
    bool refill() {
        if (at_end) {
            return false;
        }
        if (!output::flush()) {
            output::stop_at_failed_write();
        }
        ssize_t got = 0;
        do {
            got = ::read(0, input, sizeof input);
        } while (got < 0 && errno == EINTR);
        at_end = got <= 0;
        failed = got < 0;
        next = 0;
        end = got > 0 ? static_cast<size_t>(got) : 0;
        return !at_end;
    }
    bool tick(uint8_t, uint32_t) { return true; }
};
static_assert(is_quiet<Console>::value && has_input<Console>::value, "bf reads, and runs whole loops as steps");

// The console of --debug, whose '#' shows the tape. Only such a run has a
// '#' in its bytecode, so only its loops have the dump, and every other
// run's loops are as they would be without it: a call in the loop, though
// never made, changes how GCC keeps the loop's registers (the dump inlined
// there cost the switch form 8 to 11% on two real programs).
struct DebugConsole : Console {
    using Console::Console;
    // Shows the tape about d on standard error, after what the program printed.
    template <class Cell>
    [[gnu::noinline, gnu::cold]] void dump(const Cell* const cells, const size_t d, const size_t length) {
        if (!output::flush()) {
            output::stop_at_failed_write();
        }
        std::fputs(dump_text(cells, d, length).c_str(), stderr);
    }
};
static_assert(has_dump<DebugConsole>::value && !has_dump<Console>::value, "only --debug's console dumps");

// The program as read and as recoded, for the runs and their messages.
struct Program {
    std::string name;      // its file, or <stdin>
    std::string text;      // the file's bytes
    std::string commands;  // the text's commands, and the NUL that ends the bytecode
    std::vector<uint8_t> bytecode;
    bool from_input;       // the program was standard input
    bool input_follows;    // ... and a '!' ended it, the rest being its input
    std::string ahead;     // the input read with the program, after its '!'
    bool debug;            // '#' is a command

    // "NAME:LINE:COLUMN" of the source position in text.
    std::string place(const size_t position) const { return name + ":" + line_and_column(text, position); }
};

// Where each instruction of the program came from, as the tree's dump
// names it: by bytecode position, the number of its command, and by
// command, its line and column in the file.
struct Places {
    std::vector<std::pair<uint32_t, uint32_t>> origins;
    std::vector<std::pair<uint32_t, uint32_t>> lines_and_columns;
};

Places places_of(const Program& program) {
    Places places{origins_of(program.commands.data(), static_cast<uint32_t>(program.commands.size())), {}};
    uint32_t line = 1;
    uint32_t column = 1;
    for (const char c : program.text) {
        if (is_command(c, program.debug)) {
            places.lines_and_columns.emplace_back(line, column);
        }
        const bool ends_line = c == '\n';
        line += ends_line;
        column = ends_line ? 1 : column + 1;
    }
    return places;
}

// "LINE:COLUMN" of the command that the instruction at a position came
// from. Every node stands for a command of the text: the NUL that ends the
// bytecode, which the text has not, decodes to none.
std::string place_of(const uint32_t position, const void* const context) {
    const Places& places = *static_cast<const Places*>(context);
    const auto after = std::upper_bound(places.origins.begin(), places.origins.end(), position,
                                        [](const uint32_t at, const auto& origin) { return at < origin.first; });
    const auto [line, column] = places.lines_and_columns[std::prev(after)->second];
    return std::to_string(line) + ":" + std::to_string(column);
}

struct TreeDump {
    const Options& options;
    const Places& places;
};

// Prints the tree after a pass, if it is the pass asked for, or every pass was.
void print_after(const char* const pass, const Tree& tree, void* const context) {
    const TreeDump& dump = *static_cast<const TreeDump*>(context);
    if (dump.options.dump_pass.empty() || dump.options.dump_pass == pass) {
        std::printf("; after %s\n", pass);
        std::fputs(print_tree(tree, place_of, &dump.places).c_str(), stdout);
    }
}

// Prints the program's tree as decoded and after each pass, or after the
// pass named, instead of running it.
int dump_ir(const Program& program, const Options& options) {
    Tree tree;
    decode(program.bytecode.data(), static_cast<uint32_t>(program.bytecode.size()), tree);
    const Places places = places_of(program);
    if (options.dump_pass.empty()) {
        std::puts("; decoded");
        std::fputs(print_tree(tree, place_of, &places).c_str(), stdout);
    }
    const PassContext context{options.cell_bits == 32 ? 0xFFFFFFFFu : (1u << options.cell_bits) - 1, true};
    TreeDump dump{options, places};
    run_passes(std::move(tree), context, options.passes_given ? &options.passes : nullptr, print_after, &dump);
    return std::fflush(stdout) == 0 && !std::ferror(stdout)
               ? status::ok
               : fail(name, "writing standard output failed", status::output_failed);
}

// Whether the stop is at the tape's right end: an instruction that would
// move D, or address a cell, past the last cell, not before the first.
bool leaves_past_the_end(const std::vector<uint8_t>& bytecode, const Stop stop) {
    if (stop.outcome != Outcome::off_tape) {
        return false;
    }
    const OpcodeInfo& info = info_of(bytecode[stop.position]);
    return amount_of(info, load_operand(bytecode.data() + stop.position + 1, info.width)) > 0;
}

// A stop, where the user can find it: the command in the file that the
// stopping instruction was recoded from, and its bytecode position, by
// which other interpreters and the tests name it.
std::string stop_message(const Program& program, const Stop stop) {
    const uint32_t command =
        source_position_of(program.commands.data(), static_cast<uint32_t>(program.commands.size()), stop.position);
    const std::string hint = leaves_past_the_end(program.bytecode, stop) ? "; --tape=N gives a longer tape" : "";
    return program.place(command_position(program.text, command, program.debug)) + ": " +
           what_stopped(stop.outcome) + " (bytecode position " + std::to_string(stop.position) + ")" + hint;
}

// The tape, its cells 0: from calloc, whose pages of zeros the system
// gives as the run first touches them, so that a long tape costs only what
// the program uses.
template <class Cell>
using Tape = std::unique_ptr<Cell[], decltype(&std::free)>;

// Runs the bytecode on a fresh tape in one dispatch form, of cells of one
// width and a tape of one kind, and returns the exit status. One function,
// never inlined, per loop, as mandelbrot's execute holds its one loop: with
// two loops in one function GCC allocates the switch loop's registers
// worse, an instruction or more per dispatch.
template <Dispatch form, class Cell, class Length, class Monitor>
[[gnu::noinline]] int execute(const Program& program, const Options& options, const Length length) {
    const std::vector<uint8_t>& bytecode = program.bytecode;
    const Tape<Cell> cells(static_cast<Cell*>(std::calloc(options.tape, sizeof(Cell))), &std::free);
    if (cells == nullptr) {
        return fail(name, "out of memory for a tape of " + std::to_string(options.tape) + " cells",
                    status::out_of_memory);
    }
    if (!output::begin(name)) {
        return fail(name, "writing standard output failed", status::output_failed);
    }
    Monitor console(options.eof, program.from_input && !program.input_follows, program.ahead);
    const Stop stop =
        interpret<form>(bytecode.data(), static_cast<uint32_t>(bytecode.size()), cells.get(), length, console);
    if (stop.outcome != Outcome::finished) {
        return fail(name, stop_message(program, stop), status::stopped);
    }
    if (!output_written()) {
        return fail(name, "writing standard output failed", status::output_failed);
    }
    if (console.failed) {
        return fail(name, "reading standard input failed", status::unreadable);
    }
    return status::ok;
}

// Runs the program on cells of one width, on the usual tape, whose length
// the loop then holds as a constant, or on another; with --debug on a tape
// of any length, as debugging needs no speed.
template <Dispatch form, class Cell>
int execute_on(const Program& program, const Options& options) {
    if (options.debug) {
        return execute<form, Cell, size_t, DebugConsole>(program, options, size_t{options.tape});
    }
    return options.tape == UsualTape::value ? execute<form, Cell, UsualTape, Console>(program, options, UsualTape{})
                                            : execute<form, Cell, size_t, Console>(program, options, size_t{options.tape});
}

// Runs the program on cells of the width the options say.
template <Dispatch form>
int execute_form(const Program& program, const Options& options) {
    switch (options.cell_bits) {
    case 16: return execute_on<form, uint16_t>(program, options);
    case 32: return execute_on<form, uint32_t>(program, options);
    default: return execute_on<form, uint8_t>(program, options);
    }
}

// Whether the file at path is one whose size its file system tells, and
// too long for 32-bit positions, so that it need not be read to be refused.
bool known_too_long(const char* const path) {
    struct stat about {};
    return stat(path, &about) == 0 && S_ISREG(about.st_mode) &&
           static_cast<uint64_t>(about.st_size) >= std::numeric_limits<uint32_t>::max();
}

// Reads the program: from its file, or from standard input for -, up to
// a '!' there.
bool read_program(const char* const path, Program& program) {
    return program.from_input ? read_until_bang(0, program.text, program.ahead, program.input_follows)
                              : read_file(path, program.text);
}

// Reads, checks and recodes the program, then runs it.
int run(const Options& options) {
    const bool from_input = std::strcmp(options.file, "-") == 0;
    Program program{from_input ? "<stdin>" : options.file, {}, {}, {}, from_input, false, {}, options.debug};
    std::string& text = program.text;
    // The commands and their terminating NUL are counted in 32 bits.
    const std::string too_long = std::string(options.file) + ": longer than 4294967294 bytes";
    if (known_too_long(options.file)) {
        return fail(name, too_long, status::too_long);
    }
    if (!read_program(options.file, program)) {
        return fail(name, "cannot read " + std::string(options.file) + ": " + std::strerror(errno), status::unreadable);
    }
    if (text.size() >= std::numeric_limits<uint32_t>::max()) {
        return fail(name, too_long, status::too_long);
    }
    try {
        // Positions in the file, comments counted.
        check_brackets(text.data(), static_cast<uint32_t>(text.size()));
    } catch (const BracketError& error) {
        return fail(name, program.place(error.position) + ": " + error.fault, status::unbalanced);
    }
    // The NUL ends the bytecode as it ends an embedded program's.
    program.commands = commands_of(text, options.debug);
    program.commands.push_back('\0');
    program.bytecode = bytecode_of(program.commands.data(), static_cast<uint32_t>(program.commands.size()));
    // The recoder grows the bytecode as it writes it, up to twice its size;
    // the run keeps it throughout, beside the plan.
    program.bytecode.shrink_to_fit();
    if (options.dump_ir) {
        return dump_ir(program, options);
    }
    return options.dispatch == Dispatch::switch_table ? execute_form<Dispatch::switch_table>(program, options)
                                                      : execute_form<Dispatch::threaded>(program, options);
}

}  // namespace

int main(const int argc, char** const argv) {
    Options options;
    const std::string wrong = parse(argc, argv, options);
    if (!wrong.empty()) {
        std::fprintf(stderr, "%s: %s\n%s", name, wrong.c_str(), usage);
        return status::usage;
    }
    if (options.help) {
        std::fputs(usage, stdout);
        std::fputs(help, stdout);
        return status::ok;
    }
    if (options.version) {
        std::puts("bf " MANDELBROT_VERSION);
        return status::ok;
    }
    try {
        return run(options);
    } catch (const std::length_error& error) {
        return fail(name, error.what(), status::too_long);
    } catch (const std::bad_alloc&) {
        return fail(name, "out of memory", status::out_of_memory);
    }
}
