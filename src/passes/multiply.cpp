// multiply: loops that only add constants, run as their products.
//
// Assumes: any tree; finds most after offsets, which puts a loop's adds at
// their offsets, and combine.
// Guarantees: a loop whose body holds only adds and moves of 0 (as offsets
// leaves a body that returns to its cell), and adds an odd s to its own
// cell per pass, is replaced by what its passes do: it runs t times, where
// C + t * s is 0 modulo the cell's range, t = C * (-s)^-1, so each other
// cell it adds k to gains k * t, a mul by k * (-s)^-1; then its cell is
// set to 0, and the moves' record is kept. The nodes stand for the whole
// loop's span. Every other node is unchanged.
//
// After offsets:            After multiply:
//   add [0] 5                 add [0] 5
//   loop                      mul [1] [0]*2
//     add [0] -1              mul [3] [0]*-1
//     add [1] 2               set [0] 0
//     add [3] -1              move 0 (0..3)
//     move 0 (0..3)
// (the program + + + + + [ - > + + > > - < < < ])

#include <algorithm>
#include <cstdint>
#include <vector>

#include "passes/pipeline.h"

namespace {

// The inverse of an odd number modulo 2^32, by Newton's iteration: each
// step doubles the bits that are right, from the 3 that x itself has.
uint32_t inverse(const uint32_t x) {
    uint32_t y = x;
    for (int k = 0; k < 4; ++k) {
        y *= 2 - x * y;
    }
    return y;
}

struct Multiply {
    const Tree& in;
    const PassContext& context;
    Builder out;

    // Whether loop k's body only adds and moves by 0, adding an odd amount
    // to its own cell, which is then in step.
    bool linear(const uint32_t k, uint32_t& step) const {
        step = 0;
        for (uint32_t j = k + 1; j <= k + in[k].size; ++j) {
            const Node& n = in[j];
            if (!(n.op == Op::add || (n.op == Op::move && n.amount == 0))) {
                return false;
            }
            step += n.op == Op::add && n.offset == 0 ? n.value : 0;
        }
        return (step & context.all_ones & 1) != 0;
    }
    // The nodes of linear loop k, adding `step` per pass to its cell.
    void products(const uint32_t k, const uint32_t step) {
        const Node& loop = in[k];
        const uint32_t per_pass = inverse(0 - step);
        Node moves = make_node(Op::move, loop.first, loop.last);
        bool moved = false;
        for (uint32_t j = k + 1; j <= k + loop.size; ++j) {
            const Node& n = in[j];
            if (n.op == Op::move) {
                moves.low = std::min(moves.low, n.low);
                moves.high = std::max(moves.high, n.high);
                moved = true;
            } else if (n.offset != 0) {
                Node product = make_node(Op::mul, loop.first, loop.last);
                product.offset = n.offset;
                product.value = n.value * per_pass;
                out.add(product);
            }
        }
        out.add(make_node(Op::set, loop.first, loop.last));
        if (moved) {
            out.add(moves);
        }
    }
    bool enter(const uint32_t k) {
        uint32_t step = 0;
        if (linear(k, step)) {
            products(k, step);
            return false;
        }
        out.open_loop(in[k]);
        return true;
    }
    void leave(uint32_t) { out.close_loop(); }
    void node(const uint32_t k) { out.add(in[k]); }
};

}  // namespace

Tree multiply(const Tree& tree, const PassContext& context) {
    Multiply pass{tree, context, {}};
    walk_tree(tree, pass);
    return std::move(pass.out.tree);
}
