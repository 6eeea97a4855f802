#pragma once

#include <cstdint>
#include <initializer_list>

#include "bf.h"

// Numbers are kept as a row of records, one record per bit: record k holds
// bit k of every number, each number in its own lane, and a mark lane holds
// 1 in every record. Records -1 and `size` are sentinels with zero marks, so
// a loop on the mark lane that moves one record per pass walks the whole row,
// and a scan of the record's stride finds either end of it.
//
// The row is crossed only by walks and scans, and every operation on it
// starts and ends at its lower end, next to the cells left of it: a walk up
// is followed by a scan back down, and a walk down is preceded by a scan up.
struct Row {
    int base;    // the cell of lane 0 in record 0
    int size;    // records 0 to size - 1
    int stride;  // cells per record
    int mark;    // the lane of the marks

    int cell(const int record, const int lane) const { return base + record * stride + lane; }
    int bottom() const { return cell(-1, mark); }
    int top() const { return cell(size, mark); }
};

// Brings the pointer to the bottom: by a scan down from the mark of the
// record it is in, or the nearest, where that is shorter than a move.
void to_bottom(Bf& bf, const Row& row);
// Brings the pointer to the top: by a scan up from the mark of the record it
// is in, or the nearest, where that is shorter than a move.
void to_top(Bf& bf, const Row& row);

// Runs body(k) for every record from record 0 up, as one loop on the mark
// lane, then runs at_top there and scans back to the bottom. body writes the
// code of one pass, in the cells of record k and of the records next to it.
template <class Body, class AtTop>
void walk_up(Bf& bf, const Row& row, Body body, AtTop at_top) {
    to_bottom(bf, row);
    bf.walk(row.cell(0, row.mark), row.stride, row.top(), [&] { body(0); });
    at_top();
    to_bottom(bf, row);
}

template <class Body>
void walk_up(Bf& bf, const Row& row, Body body) {
    walk_up(bf, row, body, [] {});
}

// Scans up to the top, then runs body(k) for every record from the top one
// down, ending at the bottom: for passes that may run in either order.
template <class Body>
void walk_down(Bf& bf, const Row& row, Body body) {
    to_top(bf, row);
    const int k = row.size - 1;
    bf.walk(row.cell(k, row.mark), -row.stride, row.bottom(), [&] { body(k); });
}

// Every operation below takes numbers of one bit per record, modulo
// 2^size, and leaves its temporary lanes zero as it found them, except where
// it says it builds column sums: records holding counts, each below 256,
// whose value is sum(count_k 2^k).

// A source lane of add_terms, added as it is or negated, and kept or, at its
// last use, moved: emptied as it is added.
struct Term {
    int lane;
    bool negated;
    bool moved = false;
};

// dst += the sum of the terms as column sums, in one walk, and `each` in
// every record; a negated term adds ~src + 1, which with a carry pass
// subtracts it.
void add_terms(Bf& bf, const Row& row, int dst, int tmp, std::initializer_list<Term> terms, int each = 0);
// Adds the bits of value to the column sums of lane.
void add_constant(Bf& bf, const Row& row, int lane, uint64_t value);
// What a carry pass does with the carry out of the row.
enum class CarryOut { kept, dropped };

// Turns the column sums of lane into bits, passing carries upward; the carry
// out is added to the lane's cell in record size, and left there or cleared.
// odd and bit are zero lanes. The walk clears the `cleared` lanes as it goes.
void carry(Bf& bf, const Row& row, int lane, int odd, int bit, CarryOut out, std::initializer_list<int> cleared = {});
// Clears the lanes, in one walk.
void clear(Bf& bf, const Row& row, std::initializer_list<int> lanes);
// Two lanes, the source and the destination of a move or a copy.
struct Pair {
    int src;
    int dst;
};

// dst += src, src = 0, for each pair, in one walk: numbers or column sums
// moved to other lanes.
void move(Bf& bf, const Row& row, std::initializer_list<Pair> pairs);
// dst = src, src kept, for each pair, and the `cleared` lanes = 0, in one walk.
void assign(Bf& bf, const Row& row, std::initializer_list<Pair> pairs, std::initializer_list<int> cleared, int tmp);
// lane = the count in the lane's cell of record size, which moves down into
// record 0 as the walk clears the lane's records.
void take_carry(Bf& bf, const Row& row, int lane);
// Inverts every bit.
void complement(Bf& bf, const Row& row, int lane, int tmp);
// lane += 1; the number must not be all ones.
void increment(Bf& bf, const Row& row, int lane);
// Replaces the two's complement number in lane by its magnitude; the number
// must not be -2^(size - 1), whose magnitude the row cannot hold.
void absolute(Bf& bf, const Row& row, int lane, int tmp);

// The lanes a square works in, all zero on entry but acc.
struct SquareLanes {
    int acc;           // the number on entry, its square on return
    int multiplier;    // the bits still to multiply by, the lowest in record 0
    int multiplicand;  // the number, moved `shift` records up by the first steps
    int tmp;
};

// acc = floor(m * m * 2^shift / 2^bits) for the unsigned m in acc, which must
// be below 2^bits, with m * 2^shift below 2^size. One pass per multiplier
// bit, lowest first: if the bit is set, add the multiplicand; then halve, or
// in the first `shift` passes move the multiplicand up a record instead.
// count is a zero cell outside records 0 to size.
void square(Bf& bf, const Row& row, SquareLanes lanes, int count, int bits, int shift);
