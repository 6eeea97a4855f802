// offsets: the moves of each stretch folded into the addresses of its nodes.
//
// Assumes: any tree.
// Guarantees: a stretch holds at most one move, its last node, whose low
// and high record every cell its moves passed; every other node of it
// addresses its cell from D as the stretch starts. But no address, nor a
// move's low or high, is taken past 2^30 cells either way, so that sums of
// two stay exact in 32 bits: a move or a node that folding would take
// farther puts down the moves folded before it as a move first, so that a
// move farther than that by itself is a node of its own (as is one that
// leaves any tape). Control nodes, loops' spans and every other node are
// unchanged.
//
// Before:  > + > > - < . [ - ]        After:  add [1] 1
//                                            add [3] -1
//                                            write [2]
//                                            move 2 (0..3)
//                                            loop ...

#include <algorithm>
#include <cstdint>

#include "passes/pipeline.h"

namespace {

constexpr int64_t farthest_fold = int64_t{1} << 30;

struct Offsets {
    const Tree& in;
    Builder out;
    bool moved = false;  // the stretch has moved
    Node move = make_node(Op::move, 0, 0);

    // The moves folded so far, as one move at the stretch's end.
    void flush() {
        if (moved) {
            out.add(move);
        }
        moved = false;
        move = make_node(Op::move, 0, 0);
    }
    // Whether a cell this far from D may be folded into an address.
    static bool near(const int64_t cell) { return std::abs(cell) <= farthest_fold; }
    // Whether the moves folded so far may be folded into the address of a
    // cell at this offset.
    bool folds(const int32_t offset) const { return near(int64_t{move.amount} + offset); }
    void fold(const Node& n) {
        if (n.amount == beyond_any_tape) {
            flush();
            out.add(n);
            return;
        }
        if (!folds(n.amount) || !folds(n.low) || !folds(n.high)) {
            flush();
        }
        if (!moved) {
            move.first = n.first;
        }
        move.last = n.last;
        move.low = std::min(move.low, move.amount + n.low);
        move.high = std::max(move.high, move.amount + n.high);
        move.amount += n.amount;
        moved = true;
    }
    bool enter(const uint32_t k) {
        flush();
        out.open_loop(in[k]);
        return true;
    }
    void leave(uint32_t) {
        flush();
        out.close_loop();
    }
    void node(const uint32_t k) {
        Node n = in[k];
        if (n.op == Op::move) {
            fold(n);
        } else if (is_control(n.op)) {
            flush();
            out.add(n);
        } else {
            if (!folds(n.offset) || (n.op == Op::mul && !folds(n.source))) {
                flush();
            }
            n.offset += move.amount;
            n.source += n.op == Op::mul ? move.amount : 0;
            out.add(n);
        }
    }
};

}  // namespace

Tree offsets(Tree tree, const PassContext&) {
    Offsets pass{tree, Builder(tree)};
    walk_tree(tree, pass);
    pass.flush();
    return pass.out.finish();
}
