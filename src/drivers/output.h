#pragma once

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What bf's run prints, in a buffer of the process's own written to
// standard output with write(2) rather than through stdio: a write that
// fails stops the run at once, and an interrupted run (SIGINT, SIGTERM)
// still writes out what it printed before it ends as the signal ends it.
// bf runs one program, so there is one buffer for the process. mandelbrot
// prints through stdio, as the workload always has; for it the buffer
// stays empty.
namespace output {

inline char buffer[1 << 16];
// The bytes of buffer the program has printed and no write has taken yet.
// A byte is stored before the count grows past it, so that a signal
// handler that reads the count finds every byte below it written.
inline volatile std::sig_atomic_t used = 0;
inline const char* failure_of = nullptr;  // the name a failed write is reported under
// Whether the output is a terminal, where it goes out at each newline too,
// as line-buffered stdio's does, so that a line shows when it is printed.
inline bool by_line = false;
// The count at which put stops to look: the buffer's end off a terminal,
// so that a byte costs there what it always did; on a terminal the next
// byte, each of which put then looks at for a newline.
inline std::sig_atomic_t limit = sizeof buffer;

// The limit of an empty buffer.
inline std::sig_atomic_t first_limit() {
    return by_line ? 1 : static_cast<std::sig_atomic_t>(sizeof buffer);
}

// Writes bytes to standard output, whole, retrying where a signal broke in;
// false where a write fails. Safe in a signal handler: write(2) is.
inline bool write_all(const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(1, bytes, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// The signals that write out the output before they end the run.
inline sigset_t ending_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Writes out the buffer with SIGINT and SIGTERM held off, so that the
// handler never writes a byte a second time; false where the write fails.
inline bool flush() {
    const sigset_t held = ending_signals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &held, &before);
    const bool written = write_all(buffer, static_cast<size_t>(used));
    used = 0;
    limit = first_limit();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return written;
}

// Stops the process at a failed write, as "NAME: writing standard output
// failed" with status 3.
[[noreturn]] inline void stop_at_failed_write() {
    std::fprintf(stderr, "%s: writing standard output failed\n", failure_of);
    std::_Exit(3);
}

// Where put's count reaches its limit: the buffer goes out when it is
// full or, on a terminal, at a newline; else put looks at the next byte.
[[gnu::noinline, gnu::cold]] inline void at_limit(const uint8_t byte) {
    if (!by_line || byte == '\n' || used == static_cast<std::sig_atomic_t>(sizeof buffer)) {
        if (!flush()) {
            stop_at_failed_write();
        }
        return;
    }
    limit = used + 1;
}

// Prints a byte: into the buffer, which goes out whenever it is full, and
// on a terminal at each newline.
inline void put(const uint8_t byte) {
    const std::sig_atomic_t at = used;
    buffer[at] = static_cast<char>(byte);
    std::atomic_signal_fence(std::memory_order_release);
    used = at + 1;
    if (used == limit) {
        at_limit(byte);
    }
}

// Writes out what the run printed, then ends the process as the signal
// does. SIGINT and SIGTERM are both held off while it runs (the action's
// mask), so a second signal, of either kind, waits until the output is out
// and then finds nothing left to write. The default action comes back only
// now, just before the signal is raised again; that signal is held until
// the handler returns, and then ends the process. It calls only write(2),
// sigaction(2) and raise(3), which are async-signal-safe, and reads the
// buffer below a count that counts only stored bytes.
extern "C" inline void on_signal(const int signal) {
    std::atomic_signal_fence(std::memory_order_acquire);
    write_all(buffer, static_cast<size_t>(used));
    used = 0;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    std::raise(signal);
}

// Takes the signal with on_signal, unless it came in ignored, as a shell
// leaves SIGINT for a job it starts in the background: it stays so.
inline void write_out_at(const int signal) {
    struct sigaction before {};
    sigaction(signal, nullptr, &before);
    if (before.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_mask = ending_signals();
    sigaction(signal, &action, nullptr);
}

// Before a run: what stdio holds goes out first, since the run's output
// follows it; the name is what a failed write is reported under; and
// SIGINT and SIGTERM write out the run's output before they end it. False
// where stdio's output cannot be written.
inline bool begin(const char* const name) {
    failure_of = name;
    by_line = isatty(1) == 1;
    limit = first_limit();
    write_out_at(SIGINT);
    write_out_at(SIGTERM);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}  // namespace output
