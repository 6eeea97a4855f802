#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ir/tree.h"

// What each loop of a tree does as a whole, found in one walk, each loop's
// at its end from its body's nodes and the facts of the loops inside it.

// The cells a stretch or a loop's body reaches from where it starts: every
// cell a node addresses, and every cell a move passes.
struct Reach {
    int64_t base = 0;  // D, from there
    int64_t low = 0;
    int64_t high = 0;

    void at(const int64_t cell) {
        low = std::min(low, cell);
        high = std::max(high, cell);
    }
    // A node that is no loop; a loop's node, for the test of its cell.
    void node(const Node& n) {
        switch (n.op) {
        case Op::mul: at(base + n.source); [[fallthrough]];
        case Op::add:
        case Op::set:
        case Op::read:
        case Op::write: at(base + n.offset); break;
        case Op::move:
            at(base + n.low);
            at(base + n.high);
            base += n.amount;
            break;
        case Op::dump:
        case Op::scan:
        case Op::loop: at(base); break;
        }
    }
    // A balanced loop's body, run from here.
    void include(const Reach& body) {
        at(base + body.low);
        at(base + body.high);
    }
};

struct LoopFacts {
    uint32_t node;   // the loop's, in the tree
    // Its body's reach, from the cell it starts on, where it is within
    // 2^31 - 1 cells either way; else `far`, as it fits on no tape.
    int32_t low;
    int32_t high;
    // Its body returns D to where the pass started, with no scan inside,
    // and so does every loop inside it.
    bool balanced;
    // A pass ends on a cell of 0: its last node (but for moves of 0) sets
    // the cell at D to 0, or is a loop, which ends on one. The loop then
    // runs at most once.
    bool ends_zero;
    bool far;

    Reach reach() const {
        constexpr int64_t beyond = int64_t{1} << 40;
        return far ? Reach{0, -beyond, beyond} : Reach{0, low, high};
    }
};

// The facts of every loop, in the tree's order, at a cell's width.
std::vector<LoopFacts> loop_facts(const Tree& tree, uint32_t all_ones);

// The facts of the loop whose node is at `node`.
inline const LoopFacts& facts_of(const std::vector<LoopFacts>& facts, const uint32_t node) {
    return *std::lower_bound(facts.begin(), facts.end(), node,
                             [](const LoopFacts& f, const uint32_t at) { return f.node < at; });
}
