// Runs a program with its standard input and output pipes of this driver's,
// to test what only a pipe shows: that bf writes its output before it waits
// for input, and that an interrupted run writes out what it printed.
//
// usage: pipe_driver prompt PROMPT ANSWER COMMAND...
//   Exits 0 when the command printed PROMPT, then, given ANSWER, the rest
//   of its output was ANSWER and it exited 0.
// usage: pipe_driver signal NUMBER HEAD COMMAND...
//   Sends the signal once the command has run a moment, with nothing written
//   to its input, and exits 0 when its output began with HEAD and the signal
//   ended it.
// Else it says what went wrong and exits 1.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int wait_ms = 10'000;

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

Child start(char** const command) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) {
        std::perror("pipe_driver: pipe");
        std::exit(2);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[1]);
        close(from_child[0]);
        execv(command[0], command);
        _exit(127);
    }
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

int interrupt(const int signal, const std::string& head, char** const command) {
    const Child child = start(command);
    usleep(500'000);
    kill(child.pid, signal);
    const std::string printed = read_some(child.output, static_cast<size_t>(-1));
    int status = 0;
    waitpid(child.pid, &status, 0);
    if (printed.compare(0, head.size(), head) != 0 || !WIFSIGNALED(status) || WTERMSIG(status) != signal) {
        std::fprintf(stderr, "pipe_driver: the program printed %zu bytes, '%s' at first, and %s\n", printed.size(),
                     printed.substr(0, head.size()).c_str(), how_it_ended(status).c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(const int argc, char** const argv) {
    if (argc < 5 || (std::strcmp(argv[1], "prompt") != 0 && std::strcmp(argv[1], "signal") != 0)) {
        std::fprintf(stderr, "usage: pipe_driver prompt PROMPT ANSWER COMMAND...\n"
                             "       pipe_driver signal NUMBER HEAD COMMAND...\n");
        return 2;
    }
    return std::strcmp(argv[1], "prompt") == 0 ? prompt(argv[2], argv[3], argv + 4)
                                                : interrupt(std::atoi(argv[2]), argv[3], argv + 4);
}
