/*
 * Recodes a built-in program to bytecode, runs it on a zeroed tape and turns the way it ends into
 * an exit status. The interpreter writes through Console; failures come back either as a Stop,
 * which execute reports, or as exceptions, which main catches.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "drivers/driver.h"
#include "dispatch/interpreter.h"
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

int fail(const std::string& what, const int status) {
    // The leading :: is needed, as plain lookup would end at this two-argument fail.
    return ::fail("mandelbrot", what, status);
}

// Runs the bytecode on a fresh tape and returns the exit status.
int execute(const std::vector<uint8_t>& recoded) {
    uint8_t cells[default_tape_length];
    std::memset(cells, 0, sizeof cells);
    const uint32_t recoded_size = static_cast<uint32_t>(recoded.size());
    const uint8_t* const recoded_data = recoded.data();
    std::printf("Recoded Program Size: %u\n", static_cast<unsigned>(recoded_size));
    Console console;
    const Stop stop = interpret(recoded_data, recoded_size, cells, UsualTape{}, console);
    if (stop.outcome != Outcome::finished) {
        return fail(describe(stop), status::stopped);
    }
    // put ignores what putchar returns, so a failed write is reported only here, and only after a
    // run that finished.
    if (!output_written()) {
        return fail("writing standard output failed", status::output_failed);
    }
    return status::ok;
}

}  // namespace

int main() {
    const char* const code = program;
    const uint32_t code_len = sizeof program;
    std::puts("Generating Mandelbrot via Brainfsck");
    try {
        // recode returns before execute starts, so if it throws, no size line is printed.
        return execute(recode(code, code_len));
    } catch (const std::invalid_argument& error) {
        return fail(error.what(), status::unbalanced);
    } catch (const std::length_error& error) {
        return fail(error.what(), status::too_long);
    } catch (const std::bad_alloc&) {
        return fail("out of memory", status::out_of_memory);
    }
}
