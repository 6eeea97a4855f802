/*
 * Builds BF text by editing only its end, turning cell numbers into moves relative to the tracked
 * position. That position must match where the finished text would leave the pointer. A scan's
 * length depends on the tape, so there the caller supplies it.
 */
#include "bf.h"

void Bf::append(const int n, const char up, const char down) {
    int left = n;
    // With text ending in "<<", append(3, '>', '<') removes both and adds one '>'. A bracket at
    // the end stops the cancelling.
    for (; left > 0 && !text_.empty() && text_.back() == down; --left) {
        text_.pop_back();
    }
    for (; left < 0 && !text_.empty() && text_.back() == up; ++left) {
        text_.pop_back();
    }
    text_.append(left > 0 ? left : -left, left > 0 ? up : down);
}

void Bf::go(const int cell) {
    append(cell - at_, '>', '<');
    at_ = cell;
}

void Bf::add(const int cell, const int n) {
    if (n != 0) {
        go(cell);
        append(n, '+', '-');
    }
}

void Bf::clear(const int cell) {
    go(cell);
    text_ += "[-]";
}

void Bf::transfer(const int from, const int to) {
    loop(from, [&] {
        add(from, -1);
        add(to, 1);
    });
}

void Bf::transfer_sub(const int from, const int to) {
    loop(from, [&] {
        add(from, -1);
        add(to, -1);
    });
}

void Bf::write(const int cell) {
    go(cell);
    text_ += '.';
}

void Bf::scan(const int from, const int stride, const int stop) {
    go(from);
    text_ += '[';
    text_.append(stride > 0 ? stride : -stride, stride > 0 ? '>' : '<');
    text_ += ']';
    at_ = stop;
}
