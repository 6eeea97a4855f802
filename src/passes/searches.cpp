// searches: walks whose passes undo each other's changes, run as searches.
//
// Assumes: any tree; finds them after offsets and combine, which leave a
// pass of such a loop as its two adds and its move.
// Guarantees: a loop whose body is an add of a to its own cell, an add of
// -a (modulo the cell's range, a not 0) to the cell a stride s away, and a
// move of s that passes only the cells from 0 to s, whose instructions all
// come after the first add's in the bytecode and before the second's, is
// replaced by a loop that runs once: the first add, a scan of stride s for
// the value a, and a set of the cell it finds to 0. Each pass after the
// first finds its cell changed by -a from the pass before and changes it
// by a again, so it leaves every cell it passes as it was, and the loop
// ends on the first cell, s, 2s and so on from where it started, that
// holds a; the scan may start on the first cell, which the add leaves
// other than a, as it was not 0. The scan stands for the move's
// instructions: at every cell it tests, the tape is what the bytecode has
// at the first of them (the pass's first add done, its second not yet),
// so a run can go on from there wherever the scan would leave the tape.
// The tree keeps its size. Every other node is unchanged.
//
// After offsets:            After searches:
//   loop                      loop
//     add [0] -1                add [0] -1
//     add [1] 1                 scan 1 for -1
//     move 1 (0..1)             set [0] 0
// (the program [ - > + ]: the first cell from the next one on that holds
// all ones, which it leaves 0)

#include <cstdint>

#include "passes/pipeline.h"

namespace {

// Whether the body of loop k, in[k + 1] to in[k + 3], is such a walk.
bool cancels(const Tree& in, const uint32_t k, const uint32_t all_ones) {
    if (in[k].size != 3) {
        return false;
    }
    const Node& own = in[k + 1];
    const Node& next = in[k + 2];
    const Node& move = in[k + 3];
    const int32_t s = move.amount;
    return own.op == Op::add && own.offset == 0 && (own.value & all_ones) != 0 && next.op == Op::add &&
           move.op == Op::move && s != 0 && s != beyond_any_tape && next.offset == s &&
           ((own.value + next.value) & all_ones) == 0 && move.low == (s < 0 ? s : 0) &&
           move.high == (s < 0 ? 0 : s) && own.last < move.first && move.last < next.first;
}

struct Searches {
    const Tree& in;
    const PassContext& context;
    Builder out;

    bool enter(const uint32_t k) {
        if (!cancels(in, k, context.all_ones)) {
            out.open_loop(in[k]);
            return true;
        }
        // read before the nodes are built over
        const Node loop = in[k];
        const Node own = in[k + 1];
        const Node next = in[k + 2];
        const Node move = in[k + 3];
        Node scan = make_node(Op::scan, move.first, move.last);
        scan.amount = move.amount;
        scan.value = own.value;
        out.open_loop(loop);
        out.add(own);
        out.add(scan);
        out.add(make_node(Op::set, next.first, next.last));
        out.close_loop();
        return false;
    }
    void leave(uint32_t) { out.close_loop(); }
    void node(const uint32_t k) { out.add(in[k]); }
};

}  // namespace

Tree searches(Tree tree, const PassContext& context) {
    Searches pass{tree, context, Builder(tree)};
    walk_tree(tree, pass);
    return pass.out.finish();
}
