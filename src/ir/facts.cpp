// The loops' facts: one walk, with the loops being walked on a stack.

#include "ir/facts.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// A visitor for walk_tree: enter appends a loop's facts, so they stay in tree order, node updates
// only the innermost open loop, and leave settles that loop and folds it into the one around it.
// open and reach grow and shrink together.
struct FindFacts {
    const Tree& tree;
    uint32_t all_ones;
    std::vector<LoopFacts> facts;
    // The loops being walked: their places in facts, and their bodies'
    // reach so far.
    std::vector<uint32_t> open;
    std::vector<Reach> reach;

    bool enter(const uint32_t k) {
        open.push_back(static_cast<uint32_t>(facts.size()));
        reach.push_back({});
        facts.push_back({k, 0, 0, true, false, false});
        return true;
    }
    void leave(uint32_t) {
        LoopFacts& done = facts[open.back()];
        const Reach body = reach.back();
        open.pop_back();
        reach.pop_back();
        done.balanced = done.balanced && body.base == 0;
        // INT32_MIN itself counts as far, which keeps the range the same either way.
        done.far = body.low < INT32_MIN + 1 || body.high > INT32_MAX;
        done.low = done.far ? 0 : static_cast<int32_t>(body.low);
        done.high = done.far ? 0 : static_cast<int32_t>(body.high);
        if (!open.empty()) {
            LoopFacts& outer = facts[open.back()];
            outer.balanced = outer.balanced && done.balanced;
            outer.ends_zero = true;  // the loop just left ended on a 0
            // The outer base stays put even if the inner loop moves D; outer.balanced is then
            // already false.
            reach.back().include(body);
        }
    }
    void node(const uint32_t k) {
        if (open.empty()) {
            return;
        }
        LoopFacts& inner = facts[open.back()];
        const Node& n = tree[k];
        inner.balanced = inner.balanced && n.op != Op::scan;
        // Masked to the cell's width: with all_ones 255, setting 256 clears.
        const bool clears = n.op == Op::set && n.offset == 0 && (n.value & all_ones) == 0;
        // Any other node drops the flag: a set to 0 then a move of 1 gives false.
        inner.ends_zero = clears || (inner.ends_zero && n.op == Op::move && n.amount == 0);
        reach.back().node(n);
    }
};

}  // namespace

std::vector<LoopFacts> loop_facts(const Tree& tree, const uint32_t all_ones) {
    FindFacts find{tree, all_ones, {}, {}, {}};
    find.facts.reserve(static_cast<size_t>(
        std::count_if(tree.begin(), tree.end(), [](const Node& n) { return n.op == Op::loop; })));
    walk_tree(tree, find);
    // A member of a local is not moved implicitly, so without std::move it would be copied.
    return std::move(find.facts);
}
