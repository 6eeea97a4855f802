// Runs bf on a program that prints a prompt and then reads, with standard
// input a pipe that gets its byte only once the prompt has come out: bf must
// write its output before it waits for input.
//
// usage: prompt_driver BF PROGRAM.b PROMPT ANSWER
// Exits 0 when bf printed PROMPT, then, given ANSWER, the rest of its output
// was ANSWER and it exited 0; else says what went wrong and exits 1.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

int fail(const std::string& what, const pid_t child) {
    std::fprintf(stderr, "prompt_driver: %s\n", what.c_str());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 1;
}

}  // namespace

int main(const int argc, char** const argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: prompt_driver BF PROGRAM.b PROMPT ANSWER\n");
        return 2;
    }
    const std::string prompt = argv[3];
    const std::string answer = argv[4];
    int to_bf[2];
    int from_bf[2];
    if (pipe(to_bf) != 0 || pipe(from_bf) != 0) {
        std::perror("prompt_driver: pipe");
        return 2;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(to_bf[0], 0);
        dup2(from_bf[1], 1);
        close(to_bf[1]);
        close(from_bf[0]);
        execl(argv[1], argv[1], argv[2], static_cast<char*>(nullptr));
        _exit(127);
    }
    close(to_bf[0]);
    close(from_bf[1]);
    const std::string before = read_some(from_bf[0], prompt.size());
    if (before != prompt) {
        return fail("bf printed '" + before + "' before its read, not '" + prompt + "'", child);
    }
    if (write(to_bf[1], answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
        return fail("cannot write bf's input", child);
    }
    close(to_bf[1]);
    const std::string after = read_some(from_bf[0], answer.size() + 1);
    int status = 0;
    waitpid(child, &status, 0);
    if (after != answer || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "prompt_driver: after the answer bf printed '%s' and exited with %d\n", after.c_str(),
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return 1;
    }
    return 0;
}
