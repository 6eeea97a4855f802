#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "interpreter.h"
#include "program.h"
#include "recoder.h"

namespace {

// Writes through the standard output buffer and never stops the run.
struct Console {
    static constexpr bool quiet = true;
    void put(const uint8_t byte) { std::putchar(byte); }
    bool tick(uint8_t, uint32_t) { return true; }
};
static_assert(is_quiet<Console>::value, "the threaded form runs whole loops as one step for the program");

int fail(const char* const what, const int status) {
    std::fflush(stdout);
    std::fprintf(stderr, "mandelbrot: %s\n", what);
    return status;
}

// Runs the bytecode on a fresh tape and returns the exit status.
int execute(const std::vector<uint8_t>& recoded) {
    uint8_t cells[tape_size];
    std::memset(cells, 0, sizeof cells);
    const uint32_t recoded_size = static_cast<uint32_t>(recoded.size());
    const uint8_t* const recoded_data = recoded.data();
    std::printf("Recoded Program Size: %u\n", static_cast<unsigned>(recoded_size));
    Console console;
    const Stop stop = interpret(recoded_data, recoded_size, cells, console);
    if (stop.outcome != Outcome::finished) {
        return fail(describe(stop).c_str(), 2);
    }
    // The writes themselves go unchecked; the stream remembers any that failed.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return fail("writing standard output failed", 3);
    }
    return 0;
}

}  // namespace

int main() {
    const char* const code = program;
    const uint32_t code_len = sizeof program;
    std::puts("Generating Mandelbrot via Brainfsck");
    try {
        return execute(recode(code, code_len));
    } catch (const std::invalid_argument& error) {
        return fail(error.what(), 1);
    } catch (const std::length_error& error) {
        return fail(error.what(), 4);
    } catch (const std::bad_alloc&) {
        return fail("out of memory", 5);
    }
}
