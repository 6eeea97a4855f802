// bf: runs any BF program with the engine that runs mandelbrot's.
//
// usage: bf [--switch | --threaded] [--eof=keep|0|255] FILE.b
//
// FILE is BF source; every byte that is no command is a comment. Standard
// input is the program's input, standard output its output.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver.h"
#include "input.h"
#include "interpreter.h"
#include "recoder.h"
#include "source.h"

namespace {

constexpr const char* name = "bf";
constexpr const char* usage = "usage: bf [--switch | --threaded] [--eof=keep|0|255] FILE.b\n";
constexpr const char* help =
    "Runs the BF program in FILE.b, every byte of it that is no command a comment,\n"
    "on a tape of 30000 cells of 8 bits, with standard input as its input.\n"
    "  --threaded     the threaded dispatch form, the fast one (the default)\n"
    "  --switch       the switch dispatch form, the reference loop\n"
    "  --eof=keep     a read at the end of the input leaves the cell as it is (the default)\n"
    "  --eof=0        ... sets it to 0\n"
    "  --eof=255      ... sets it to 255\n"
    "  -h, --help     this text\n";

struct Options {
    Dispatch dispatch = Dispatch::threaded;
    Eof eof = Eof::keep;
    const char* file = nullptr;
    bool help = false;
};

// Fills options from the command line; returns what is wrong with it, or
// an empty string.
std::string parse(const int argc, char** const argv, Options& options) {
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--switch" || arg == "--threaded") {
            options.dispatch = arg == "--switch" ? Dispatch::switch_table : Dispatch::threaded;
        } else if (arg == "--eof=keep" || arg == "--eof=0" || arg == "--eof=255") {
            options.eof = arg == "--eof=keep" ? Eof::keep : arg == "--eof=0" ? Eof::zero : Eof::all_ones;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option '" + arg + "'";
        } else if (options.file != nullptr) {
            return "more than one program file";
        } else {
            options.file = argv[k];
        }
    }
    return options.file == nullptr && !options.help ? "no program file" : "";
}

// Writes through the standard output buffer, reads standard input and never
// stops the run. The buffer goes out before each read, so that a program's
// prompt shows before it waits.
struct Console {
    static constexpr bool quiet = true;
    Eof eof;

    void put(const uint8_t byte) { std::putchar(byte); }
    void get(uint8_t& cell) {
        std::fflush(stdout);
        const int byte = std::getchar();
        cell = byte == EOF ? at_end_of_input(cell, eof) : static_cast<uint8_t>(byte);
    }
    bool tick(uint8_t, uint32_t) { return true; }
};
static_assert(is_quiet<Console>::value && has_input<Console>::value, "bf reads, and runs whole loops as steps");

// Runs the bytecode on a fresh tape in one dispatch form and returns the
// exit status. One function per form, as mandelbrot's execute holds its one
// loop: with both loops in one function GCC allocates the switch loop's
// registers worse, an instruction more per dispatch.
template <Dispatch form>
int execute(const std::vector<uint8_t>& bytecode, const Eof eof) {
    uint8_t cells[tape_size];
    std::memset(cells, 0, sizeof cells);
    Console console{eof};
    const Stop stop = interpret<form>(bytecode.data(), static_cast<uint32_t>(bytecode.size()), cells, console);
    if (stop.outcome != Outcome::finished) {
        return fail(name, describe(stop), status::stopped);
    }
    if (!output_written()) {
        return fail(name, "writing standard output failed", status::output_failed);
    }
    if (std::ferror(stdin)) {
        return fail(name, "reading standard input failed", status::unreadable);
    }
    return status::ok;
}

// Reads, checks and recodes the program, then runs it.
int run(const Options& options) {
    std::string text;
    if (!read_file(options.file, text)) {
        return fail(name, "cannot read " + std::string(options.file) + ": " + std::strerror(errno), status::unreadable);
    }
    // The commands and their terminating NUL are counted in 32 bits.
    if (text.size() >= std::numeric_limits<uint32_t>::max()) {
        return fail(name, std::string(options.file) + ": longer than 4294967294 bytes", status::too_long);
    }
    try {
        // Positions in the file, comments counted.
        check_brackets(text.data(), static_cast<uint32_t>(text.size()));
    } catch (const std::invalid_argument& error) {
        return fail(name, std::string(options.file) + ": " + error.what(), status::unbalanced);
    }
    const std::string commands = commands_of(text);
    // The NUL ends the bytecode as it ends an embedded program's.
    const std::vector<uint8_t> bytecode = bytecode_of(commands.c_str(), static_cast<uint32_t>(commands.size() + 1));
    return options.dispatch == Dispatch::switch_table ? execute<Dispatch::switch_table>(bytecode, options.eof)
                                                      : execute<Dispatch::threaded>(bytecode, options.eof);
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
    try {
        return run(options);
    } catch (const std::length_error& error) {
        return fail(name, error.what(), status::too_long);
    } catch (const std::bad_alloc&) {
        return fail(name, "out of memory", status::out_of_memory);
    }
}
