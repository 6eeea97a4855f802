// Runs a program with its standard input and output pipes of this driver's,
// or its output a pseudo-terminal, to test what only they show: that bf
// writes its output before it waits for input, that an interrupted run
// writes out what it printed, that a terminal sees each line as it is
// printed, and what a closed pipe does.
//
// usage: pipe_driver prompt PROMPT ANSWER COMMAND...
//   Exits 0 when the command printed PROMPT, then, given ANSWER, the rest
//   of its output was ANSWER and it exited 0.
// usage: pipe_driver signal NUMBERS RUNS EXPECTED COMMAND...
//   Runs the command RUNS times; each time, once it has run a moment, with
//   nothing written to its input, sends it the signals NUMBERS (such as
//   2,15) one after another. Exits 0 when in every run its whole output was
//   the file EXPECTED and one of those signals ended it.
// usage: pipe_driver terminal LINE COMMAND...
//   Runs the command with its standard output a pseudo-terminal and its
//   input empty, and exits 0 when the command printed LINE, a newline after
//   it, while it still ran; 77 where the system has no pseudo-terminal.
// usage: pipe_driver closed COMMAND...
//   Runs the command with its standard output a pipe that nobody reads and
//   SIGPIPE's default action, and exits 0 when SIGPIPE ended it and it
//   wrote nothing to standard error.
// Else it says what went wrong and exits 1.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int wait_ms = 10'000;
// What `terminal` exits with where the system has no pseudo-terminal: the
// test is skipped (its SKIP_RETURN_CODE), not failed.
constexpr int no_terminal = 77;
// How long a program is let run, once it takes the signals, before it is
// sent one: long enough to have printed what it prints before it loops.
constexpr useconds_t settle_us = 100'000;

// What comes out of fd until `want` bytes have, the end, or wait_ms with none.
std::string read_some(const int fd, const size_t want) {
    std::string got;
    while (got.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

struct Child {
    pid_t pid;
    int input;   // its standard input, to write
    int output;  // its standard output, to read
};

// Starts the command with the given descriptors as its standard input,
// output and error (-1: this driver's own), no other descriptor of ours,
// and the default actions of the signals the tests send or provoke, as a
// shell gives them, whatever this driver was started with.
pid_t spawn(char** const command, const int input, const int output, const int error) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (const int sig : {SIGPIPE, SIGINT, SIGTERM}) {
            signal(sig, SIG_DFL);
        }
        const int fds[] = {input, output, error};
        for (int fd = 0; fd < 3; ++fd) {
            if (fds[fd] >= 0) {
                dup2(fds[fd], fd);
            }
        }
        closefrom(3);
        execv(command[0], command);
        _exit(127);
    }
    return pid;
}

Child start(char** const command) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) {
        std::perror("pipe_driver: pipe");
        std::exit(2);
    }
    const pid_t pid = spawn(command, to_child[0], from_child[1], -1);
    close(to_child[0]);
    close(from_child[1]);
    return Child{pid, to_child[1], from_child[0]};
}

int fail(const std::string& what, const Child& child) {
    std::fprintf(stderr, "pipe_driver: %s\n", what.c_str());
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    return 1;
}

std::string how_it_ended(const int status) {
    return WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                             : "ended by signal " + std::to_string(WTERMSIG(status));
}

int prompt(const std::string& prompt, const std::string& answer, char** const command) {
    const Child child = start(command);
    const std::string before = read_some(child.output, prompt.size());
    if (before != prompt) {
        return fail("the program printed '" + before + "' before its read, not '" + prompt + "'", child);
    }
    if (write(child.input, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
        return fail("cannot write the program's input", child);
    }
    close(child.input);
    const std::string after = read_some(child.output, answer.size() + 1);
    int status = 0;
    waitpid(child.pid, &status, 0);
    if (after != answer || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "pipe_driver: after the answer the program printed '%s' and %s\n", after.c_str(),
                     how_it_ended(status).c_str());
        return 1;
    }
    return 0;
}

// The signals of a list such as "2,15", in its order.
std::vector<int> signals_of(const std::string& list) {
    std::vector<int> signals;
    for (size_t at = 0; at < list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        signals.push_back(std::atoi(list.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    return signals;
}

// Waits, for wait_ms at most, until the process takes SIGINT and SIGTERM
// with handlers of its own, as its /proc status shows (SigCgt, a mask of
// hexadecimal digits, bit n - 1 for signal n).
void await_handlers(const pid_t pid) {
    const unsigned long long both = 1ULL << (SIGINT - 1) | 1ULL << (SIGTERM - 1);
    for (int ms = 0; ms < wait_ms; ++ms) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & both) == both) {
                return;
            }
        }
        usleep(1000);
    }
}

// Waits `ns` nanoseconds without sleeping, which would wait far longer.
void spin(const long ns) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    timespec now = start;
    while ((now.tv_sec - start.tv_sec) * 1'000'000'000L + (now.tv_nsec - start.tv_nsec) < ns) {
        clock_gettime(CLOCK_MONOTONIC, &now);
    }
}

// One run: the signals sent one after another, a gap of `gap_ns` between
// them; true when the output was `expected`, exactly, and one of the
// signals ended the program.
bool interrupted_once(const std::vector<int>& signals, const long gap_ns, const std::string& expected,
                      char** const command) {
    const Child child = start(command);
    await_handlers(child.pid);
    usleep(settle_us);
    for (size_t k = 0; k < signals.size(); ++k) {
        if (k > 0) {
            spin(gap_ns);
        }
        kill(child.pid, signals[k]);
    }
    close(child.input);
    const std::string printed = read_some(child.output, static_cast<size_t>(-1));
    close(child.output);
    int status = 0;
    if (waitpid(child.pid, &status, WNOHANG) == 0) {
        kill(child.pid, SIGKILL);  // the signals did not end it
        waitpid(child.pid, &status, 0);
    }
    const bool by_a_signal_sent = WIFSIGNALED(status) &&
                                  std::find(signals.begin(), signals.end(), WTERMSIG(status)) != signals.end();
    if (printed != expected || !by_a_signal_sent) {
        std::fprintf(stderr, "pipe_driver: the program printed %zu bytes of %zu expected and %s\n", printed.size(),
                     expected.size(), how_it_ended(status).c_str());
        return false;
    }
    return true;
}

// Runs the command `runs` times, each time sending it the signals, with
// gaps between them of 0 to 90 microseconds in turn, so that a second
// signal may come before, during or after the first one's handling.
int interrupt(const std::string& list, const int runs, const std::string& expected_file, char** const command) {
    const std::vector<int> signals = signals_of(list);
    std::ifstream file(expected_file, std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    int kept = 0;
    for (int run = 0; run < runs; ++run) {
        kept += interrupted_once(signals, (run % 10) * 10'000L, expected, command);
    }
    std::printf("signals %s: the output kept exactly once in %d runs of %d\n", list.c_str(), kept, runs);
    return kept == runs ? 0 : 1;
}

// A program that prints a line and then goes on shows that line on a
// terminal while it runs.
int terminal(const std::string& line, char** const command) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        std::perror("pipe_driver: no pseudo-terminal to run on, so the test is skipped: openpty");
        return no_terminal;
    }
    const int nothing = open("/dev/null", O_RDONLY);
    const pid_t pid = spawn(command, nothing, slave, -1);
    close(nothing);
    close(slave);
    const Child child{pid, -1, master};
    // a terminal turns the newline into a carriage return and a newline
    const std::string wanted = line + "\r\n";
    const std::string shown = read_some(master, wanted.size());
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != 0) {
        std::fprintf(stderr, "pipe_driver: the program %s\n", how_it_ended(status).c_str());
        return 1;
    }
    if (shown != wanted) {
        return fail("while it ran the terminal showed '" + shown + "', not the line '" + line + "'", child);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return 0;
}

// A closed pipe ends the program as it ends cat: by SIGPIPE, silently.
int closed(char** const command) {
    int output[2];
    int error[2];
    if (pipe(output) != 0 || pipe(error) != 0) {
        std::perror("pipe_driver: pipe");
        return 2;
    }
    close(output[0]);  // before the fork: the pipe has no reader at all
    const pid_t pid = spawn(command, -1, output[1], error[1]);
    close(output[1]);
    close(error[1]);
    const std::string said = read_some(error[0], static_cast<size_t>(-1));
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGPIPE || !said.empty()) {
        std::fprintf(stderr, "pipe_driver: on a closed pipe the program %s and said '%s'\n",
                     how_it_ended(status).c_str(), said.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(const int argc, char** const argv) {
    if (argc >= 5 && std::strcmp(argv[1], "prompt") == 0) {
        return prompt(argv[2], argv[3], argv + 4);
    }
    if (argc >= 3 && std::strcmp(argv[1], "closed") == 0) {
        return closed(argv + 2);
    }
    if (argc >= 4 && std::strcmp(argv[1], "terminal") == 0) {
        return terminal(argv[2], argv + 3);
    }
    if (argc >= 6 && std::strcmp(argv[1], "signal") == 0) {
        return interrupt(argv[2], std::atoi(argv[3]), argv[4], argv + 5);
    }
    std::fprintf(stderr, "usage: pipe_driver prompt PROMPT ANSWER COMMAND...\n"
                         "       pipe_driver signal NUMBERS RUNS EXPECTED COMMAND...\n"
                         "       pipe_driver terminal LINE COMMAND...\n"
                         "       pipe_driver closed COMMAND...\n");
    return 2;
}
