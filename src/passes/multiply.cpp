// multiply: loops that only add constants, run as their products.
//
// Assumes: any tree; finds most after offsets, which puts a loop's adds at
// their offsets, and combine.
// Guarantees: a loop whose body holds only adds, sets of other cells,
// muls of its own cell into cells the pass has set, and moves of 0 (as
// offsets leaves a body that returns to its cell), and adds an odd s to
// its own cell per pass, is replaced by what its passes do: it runs t
// times, where C + t * s is 0 modulo the cell's range, t = C * (-s)^-1, so
// each other cell it only adds k to gains k * t, a mul by k * (-s)^-1;
// each cell it sets ends as the last pass leaves it, which starts with its
// cell at -s; then its cell is set to 0, and the moves' record is kept. The nodes stand for the
// whole loop's span. A loop that sets cells becomes a loop of those nodes,
// which runs once if at all; one that does not, straight nodes. Every
// other node is unchanged.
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
#include <unordered_map>
#include <unordered_set>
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

    // Whether loop k's body only adds, sets cells other than its own,
    // multiplies its own cell into cells it has set, and moves by 0, adding
    // an odd amount to its own cell, which is then in step; and whether it
    // sets a cell.
    bool linear(const uint32_t k, uint32_t& step, bool& sets) const {
        step = 0;
        sets = false;
        std::unordered_set<int32_t> set_cells;
        for (uint32_t j = k + 1; j <= k + in[k].size; ++j) {
            const Node& n = in[j];
            const bool set_other = n.op == Op::set && n.offset != 0;
            const bool into_set = n.op == Op::mul && n.source == 0 && set_cells.count(n.offset) != 0;
            if (!(n.op == Op::add || set_other || into_set || (n.op == Op::move && n.amount == 0))) {
                return false;
            }
            step += n.op == Op::add && n.offset == 0 ? n.value : 0;
            if (set_other) {
                set_cells.insert(n.offset);
            }
            sets = sets || set_other;
        }
        return (step & context.all_ones & 1) != 0;
    }
    // What a pass leaves in each cell it changes other than the loop's, in
    // the order they first come: a constant it adds, or, where it sets the
    // cell, the value it ends with. That may hold a multiple of the loop's
    // cell: the last pass starts with it at -step, as the pass then brings
    // it to 0, and a product adds factor * (-step + what the pass has added
    // to it so far); per_step is the sum of those factors.
    struct CellEffect {
        int32_t offset;
        bool set;
        uint32_t value;
        uint32_t per_step;

        uint32_t last(const uint32_t step) const { return value - per_step * step; }
    };
    std::vector<CellEffect> effects(const uint32_t k, Node& moves, bool& moved) const {
        std::vector<CellEffect> cells;
        std::unordered_map<int32_t, size_t> index;  // of each cell's effect in cells
        moved = false;
        uint32_t so_far = 0;  // added to the loop's cell so far in the pass
        for (uint32_t j = k + 1; j <= k + in[k].size; ++j) {
            const Node& n = in[j];
            if (n.op == Op::move) {
                moves.low = std::min(moves.low, n.low);
                moves.high = std::max(moves.high, n.high);
                moved = true;
                continue;
            }
            if (n.offset == 0) {
                so_far += n.value;
                continue;
            }
            const auto found = index.emplace(n.offset, cells.size());
            if (found.second) {
                cells.push_back({n.offset, false, 0, 0});
            }
            CellEffect& cell = cells[found.first->second];
            cell.set = cell.set || n.op == Op::set;
            if (n.op == Op::set) {
                cell.value = n.value;
                cell.per_step = 0;
            } else if (n.op == Op::mul) {
                cell.value += n.value * so_far;
                cell.per_step += n.value;
            } else {
                cell.value += n.value;
            }
        }
        return cells;
    }
    // The nodes of linear loop k, adding `step` per pass to its cell: a
    // mul for each cell it adds to, then a set of each cell it sets, of
    // what the last pass leaves there, and its own cell's clear. Where it
    // sets a cell, that must happen only if the loop runs: the nodes are
    // then the body of a loop that runs at most once, as it ends on 0.
    void products(const uint32_t k, const uint32_t step, const bool sets) {
        const Node loop = in[k];  // its place is built over
        const uint32_t per_pass = inverse(0 - step);
        Node moves = make_node(Op::move, loop.first, loop.last);
        bool moved = false;
        const std::vector<CellEffect> cells = effects(k, moves, moved);
        if (sets) {
            out.open_loop(loop);
        }
        for (const CellEffect& cell : cells) {
            if (!cell.set) {
                Node product = make_node(Op::mul, loop.first, loop.last);
                product.offset = cell.offset;
                product.value = cell.value * per_pass;
                out.add(product);
            }
        }
        for (const CellEffect& cell : cells) {
            if (cell.set) {
                Node last = make_node(Op::set, loop.first, loop.last);
                last.offset = cell.offset;
                last.value = cell.last(step);
                out.add(last);
            }
        }
        out.add(make_node(Op::set, loop.first, loop.last));
        if (moved) {
            out.add(moves);
        }
        if (sets) {
            out.close_loop();
        }
    }
    bool enter(const uint32_t k) {
        uint32_t step = 0;
        bool sets = false;
        if (linear(k, step, sets)) {
            products(k, step, sets);
            return false;
        }
        out.open_loop(in[k]);
        return true;
    }
    void leave(uint32_t) { out.close_loop(); }
    void node(const uint32_t k) { out.add(in[k]); }
};

}  // namespace

Tree multiply(Tree tree, const PassContext& context) {
    Multiply pass{tree, context, Builder(tree)};
    walk_tree(tree, pass);
    return pass.out.finish();
}
