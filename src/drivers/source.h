#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

// BF source text: its commands, and reading it from a file.

// Whether the byte is one of the eight BF commands.
constexpr bool is_command(const char c) {
    switch (c) {
    case '>': case '<': case '+': case '-': case '.': case ',': case '[': case ']': return true;
    default: return false;
    }
}

// Whether the byte is a command: one of the eight, or with `debug` also
// '#', which shows the tape.
constexpr bool is_command(const char c, const bool debug) {
    return is_command(c) || (debug && c == '#');
}

// The BF commands of a source text in order, every other byte dropped as a
// comment, so that commented sources can be embedded, run and measured: a
// comment's letters would otherwise reach the bytecode, where a to x are
// instructions. With `debug`, '#' is a command too.
inline std::string commands_of(const std::string& text, const bool debug = false) {
    // Every byte is written and the count moves past commands only: no
    // branch per byte, which a file of commands and comments mixed would
    // mispredict.
    // Room for the NUL that ends a program, so that adding it copies nothing.
    std::string commands;
    commands.reserve(text.size() + 1);
    commands.resize(text.size());
    size_t count = 0;
    for (const char c : text) {
        commands[count] = c;
        count += is_command(c, debug);
    }
    commands.resize(count);
    return commands;
}

// The position in text of its command number k, counting from 0, as
// commands_of keeps them; text.size() where it has no such command.
inline size_t command_position(const std::string& text, size_t k, const bool debug = false) {
    for (size_t at = 0; at < text.size(); ++at) {
        if (is_command(text[at], debug) && k-- == 0) {
            return at;
        }
    }
    return text.size();
}

// A position in text as compilers name one: "LINE:COLUMN", both from 1,
// lines ended by '\n' and columns counted in bytes.
inline std::string line_and_column(const std::string& text, const size_t position) {
    size_t line = 1;
    size_t line_start = 0;
    for (size_t at = 0; at < position && at < text.size(); ++at) {
        if (text[at] == '\n') {
            ++line;
            line_start = at + 1;
        }
    }
    return std::to_string(line) + ":" + std::to_string(position - line_start + 1);
}

// Appends what is left of a stream to text; false where a read fails.
inline bool read_stream(std::FILE* const stream, std::string& text) {
    char buffer[1 << 16];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        text.append(buffer, got);
    }
    return std::ferror(stream) == 0;
}

// The most that one read of read_until_bang takes, and so the most input it
// leaves after a '!'.
constexpr size_t bang_chunk = 1 << 16;

// Reads a program from the stream of file descriptor fd: up to its first
// '!', which ends the program, or else to its end. What followed the '!' in
// the last read is left in rest, and the stream then holds the rest of the
// program's input; `ended` says whether there was a '!'. False where a
// read fails.
inline bool read_until_bang(const int fd, std::string& text, std::string& rest, bool& ended) {
    char buffer[bang_chunk];
    ended = false;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        const char* const start = buffer;
        const char* const end = start + got;
        const char* const bang = std::find(start, end, '!');
        text.append(start, bang);
        if (bang != end) {
            rest.assign(bang + 1, end);
            ended = true;
            return true;
        }
    }
}

// Reads the whole file at path into text; false, with errno set, when it
// cannot be read. A directory opens but fails to read, and so fails here.
inline bool read_file(const char* const path, std::string& text) {
    std::FILE* const file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    // A regular file is read into a text of its size: growing as it is
    // read would hold up to twice that.
    struct stat about {};
    if (fstat(fileno(file), &about) == 0 && S_ISREG(about.st_mode)) {
        text.reserve(text.size() + static_cast<size_t>(about.st_size));
    }
    const bool read = read_stream(file, text);
    const int error = errno;
    std::fclose(file);
    errno = error;
    return read;
}
