#pragma once

#include <cstdio>
#include <string>

#include "drivers/output.h"

// What the executables around the interpreter loop, mandelbrot and bf,
// share: their exit statuses and how they report a failure.

// The exit statuses, one per way a run can fail.
namespace status {
enum : int {
    ok = 0,
    unbalanced = 1,     // the source's brackets do not balance
    stopped = 2,        // the run stopped before its end: off the tape, or a cut instruction
    output_failed = 3,  // writing standard output failed
    too_long = 4,       // the source or its bytecode is longer than 32-bit positions reach
    out_of_memory = 5,
    usage = 6,       // bf: a command line it does not take
    unreadable = 7,  // bf: the program's file, or standard input, cannot be read
};
}  // namespace status

// Writes out what the program printed, reports on standard error as
// "NAME: WHAT" and returns the status.
inline int fail(const char* const name, const std::string& what, const int status) {
    output::flush();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", name, what.c_str());
    return status;
}

// Whether everything written to standard output reached it: what the run
// printed, and what went through stdio.
inline bool output_written() {
    return output::flush() && std::fflush(stdout) == 0 && !std::ferror(stdout);
}
