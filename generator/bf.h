#pragma once

#include <string>

// Writes BF text while tracking where the data pointer is, so that code is
// written in terms of named cells and the moves between them are computed.
// Every loop body returns to its loop's cell, so the position is known
// statically everywhere outside a scan.
class Bf {
public:
    const std::string& text() const { return text_; }
    // The cell the data pointer is on.
    int at() const { return at_; }

    // Moves the data pointer to cell.
    void go(int cell);
    // cell += n (n < 0 subtracts), modulo 256; nothing at all for n = 0.
    void add(int cell, int n);
    // cell = 0, as the clear loop.
    void clear(int cell);
    // to += from, from = 0: a transfer loop.
    void transfer(int from, int to);
    // to -= from, from = 0.
    void transfer_sub(int from, int to);
    // Writes the cell's value.
    void write(int cell);

    // while (cell != 0) body(); body may use any cells but must leave the
    // pointer anywhere: the loop returns it to cell before the close.
    template <class Body>
    void loop(const int cell, Body body) {
        go(cell);
        text_ += '[';
        body();
        go(cell);
        text_ += ']';
    }

    // if (cell != 0) { body(); } with cell consumed: cell must hold 0 or 1,
    // and is 0 afterwards.
    template <class Body>
    void if_set(const int cell, Body body) {
        loop(cell, [&] {
            body();
            clear(cell);
        });
    }

    // Runs body once for each of a row of cells `stride` apart, starting at
    // `first`, for as long as that cell is non-zero: a loop whose every pass
    // moves one stride on. body is written for the first pass, in the cells
    // of that pass, and may end anywhere. The loop stops on the first zero
    // cell of the row, which the caller names as `stop`.
    template <class Body>
    void walk(const int first, const int stride, const int stop, Body body) {
        go(first);
        text_ += '[';
        body();
        go(first + stride);
        text_ += ']';
        at_ = stop;
    }

    // Moves from `from` in steps of `stride` cells to the first zero cell,
    // which the caller names as `stop`: a scan loop.
    void scan(int from, int stride, int stop);

private:
    // Appends n commands `up` (n < 0: -n commands `down`), first taking back
    // as many `down` (`up`) as the text ends with, so that no move or change
    // is written next to its undoing.
    void append(int n, char up, char down);

    std::string text_;
    int at_ = 0;
};
