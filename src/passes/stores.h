#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "ir/tree.h"
#include "passes/pipeline.h"

// What the passes that merge and drop stores within a stretch share: the
// tree being built, and for each cell the latest node of the stretch that
// reads or writes it. A node is dropped by making it an add of 0, and the
// stretch's adds of 0 go when it ends; so indices into the stretch stay
// valid while it is built, and nothing is moved but once.
struct StretchStores {
    const Tree& in;
    Builder out;
    std::unordered_map<int32_t, uint32_t> latest;  // by its index in out
    uint32_t stretch = 0;                          // where the stretch being built starts in out

    void touch(const int32_t cell) { latest[cell] = static_cast<uint32_t>(out.size); }
    // The latest node that touched the cell, if it is an add or a set of it.
    Node* store_to(const int32_t cell) {
        const auto found = latest.find(cell);
        if (found == latest.end()) {
            return nullptr;
        }
        Node& n = out.tree[found->second];
        return (n.op == Op::add || n.op == Op::set) && n.offset == cell ? &n : nullptr;
    }
    // The latest node that touched the cell, if it is a store to it: an
    // add, a set or a mul into it.
    Node* written(const int32_t cell) {
        const auto found = latest.find(cell);
        if (found == latest.end()) {
            return nullptr;
        }
        Node& n = out.tree[found->second];
        const bool store = n.op == Op::add || n.op == Op::set || n.op == Op::mul;
        return store && n.offset == cell ? &n : nullptr;
    }
    static void drop(Node& n) {
        n.op = Op::add;
        n.value = 0;
    }
    void end_stretch() {
        forget(latest);
        const auto dropped = [](const Node& n) { return n.op == Op::add && n.value == 0; };
        const auto built = out.tree.begin() + static_cast<std::ptrdiff_t>(out.size);
        out.size = static_cast<size_t>(std::remove_if(out.tree.begin() + stretch, built, dropped) - out.tree.begin());
    }
    void start_stretch() { stretch = static_cast<uint32_t>(out.size); }
    bool enter(const uint32_t k) {
        end_stretch();
        out.open_loop(in[k]);
        start_stretch();
        return true;
    }
    void leave(uint32_t) {
        end_stretch();
        out.close_loop();
        start_stretch();
    }
    // A node that the rule leaves as it is: one that ends the stretch (a
    // move too, from which the cells' addresses change), or one that
    // touches its cells.
    void keep(const Node& n) {
        if (n.op == Op::move || is_control(n.op)) {
            end_stretch();
            out.add(n);
            start_stretch();
            return;
        }
        touch(n.offset);
        if (n.op == Op::mul) {
            touch(n.source);
        }
        out.add(n);
    }
};

// The tree with each node given to rule(node, stores), which builds it
// into stores.out as it sees fit and returns true, or returns false to
// have it kept.
template <class Rule>
Tree rewrite_stores(Tree tree, const Rule& rule) {
    struct Walk : StretchStores {
        const Rule& rule;
        void node(const uint32_t k) {
            if (!rule(in[k], *this)) {
                keep(in[k]);
            }
        }
    };
    Walk walk{{tree, Builder(tree), {}, 0}, rule};
    walk_tree(tree, walk);
    walk.end_stretch();
    return walk.out.finish();
}
