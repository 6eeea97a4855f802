#include "bf.h"

void Bf::go(const int cell) {
    text_.append(cell > at_ ? cell - at_ : at_ - cell, cell > at_ ? '>' : '<');
    at_ = cell;
}

void Bf::add(const int cell, const int n) {
    go(cell);
    text_.append(n > 0 ? n : -n, n > 0 ? '+' : '-');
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
