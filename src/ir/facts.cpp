// The loops' facts: one walk, with the loops being walked on a stack.

#include "ir/facts.h"

#include <cstdint>
#include <vector>

namespace {

struct FindFacts {
    const Tree& tree;
    uint32_t all_ones;
    std::vector<LoopFacts> facts;
    std::vector<uint32_t> open;  // the loops being walked, by their place in facts

    bool enter(const uint32_t k) {
        open.push_back(static_cast<uint32_t>(facts.size()));
        facts.push_back({k, true, false, {}});
        return true;
    }
    void leave(uint32_t) {
        LoopFacts& done = facts[open.back()];
        open.pop_back();
        done.balanced = done.balanced && done.reach.base == 0;
        if (!open.empty()) {
            LoopFacts& outer = facts[open.back()];
            outer.balanced = outer.balanced && done.balanced;
            outer.ends_zero = true;  // the loop just left ended on a 0
            outer.reach.include(done.reach);
        }
    }
    void node(const uint32_t k) {
        if (open.empty()) {
            return;
        }
        LoopFacts& inner = facts[open.back()];
        const Node& n = tree[k];
        inner.balanced = inner.balanced && n.op != Op::scan;
        const bool clears = n.op == Op::set && n.offset == 0 && (n.value & all_ones) == 0;
        inner.ends_zero = clears || (inner.ends_zero && n.op == Op::move && n.amount == 0);
        inner.reach.node(n);
    }
};

}  // namespace

std::vector<LoopFacts> loop_facts(const Tree& tree, const uint32_t all_ones) {
    FindFacts find{tree, all_ones, {}, {}};
    walk_tree(tree, find);
    return std::move(find.facts);
}
