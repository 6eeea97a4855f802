// known_values: what the cells are known to hold, used.
//
// Assumes: any tree; knows most after offsets and multiply.
// Guarantees: along the code, and across the loops and scans it removes,
// the values known are followed: every cell 0 as a run on a tape of zeros
// starts, a cell an add or a set made from known values, the cell a loop
// ends on, 0, and the cell a scan ends on, the value it seeks. As each
// pass of a balanced loop starts, and after the loop, a cell holds what it
// held before the loop where the pass's last stretch sets it to that
// value; nothing else is known there, nor after a loop that moves on. Then
// a loop on a cell known to be 0, or a scan on one known to hold the value
// it seeks, is removed, as it never runs, and a loop that runs at most
// once (its pass ends on 0, ir/facts.h) on a cell known not to be 0 is
// its body, with what is known going on into it; a set of a cell to the value it
// holds is removed; an add to a known cell becomes a set; a mul from a
// cell known to be 0 becomes a move of 0 that records the cell it
// addressed, which the stretch's reach keeps, and one from a known value
// becomes an add (and so perhaps a set). A read makes its cell unknown. Every other
// node is unchanged.
//
// After multiply:           After known_values:
//   add [0] 5                 set [0] 5
//   mul [1] [0]*2             set [1] 10
//   set [0] 0                 set [0] 0
//   move 0 (0..1)             move 0 (0..1)
//   loop                      write [1]
//     ...
//   write [1]
// (the program + + + + + [ - > + + < ] [ . ] > . < on a tape of zeros)

#include <algorithm>
#include <cstdint>
#include <utility>
#include <unordered_map>
#include <vector>

#include "ir/facts.h"
#include "passes/pipeline.h"

namespace {

constexpr int64_t unknown = -1;

struct KnownValues {
    const Tree& in;
    const PassContext& context;
    Builder out;
    // By the cell's distance from where D was when the knowledge began,
    // so that a move only moves `base`: a value, or unknown.
    std::unordered_map<int64_t, int64_t> known;
    int64_t base = 0;        // D, from there
    bool rest_zero = false;  // a cell not in known holds 0
    const std::vector<LoopFacts> facts;
    // The loops being walked: whether one runs once and is its body here;
    // else whether it is balanced, and what holds as each pass starts: the
    // last `held` values of holds, which keeps those of the loops about it
    // before them.
    struct Loop {
        bool inlined;
        bool balanced;
        uint32_t held;
    };
    std::vector<Loop> loops;
    std::vector<std::pair<int64_t, int64_t>> holds;

    int64_t value_of(const int32_t offset) const {
        const auto found = known.find(base + offset);
        return found != known.end() ? found->second : rest_zero ? 0 : unknown;
    }
    void learn(const int32_t offset, const int64_t value) {
        known[base + offset] = value == unknown ? unknown : value & context.all_ones;
    }
    // Nothing known but the last `held` values of holds, by their cells'
    // offsets from D.
    void know_only(const uint32_t held) {
        forget(known);
        base = 0;
        rest_zero = false;
        for (auto it = holds.end() - held; it != holds.end(); ++it) {
            known[it->first] = it->second;
        }
    }
    // Nothing known but that the cell at D is 0, after a loop.
    void only_zero_here() {
        know_only(0);
        learn(0, 0);
    }
    // A node that does nothing to the cells, in place of one removed: a
    // record of the cell it addressed, which the stretch's reach keeps, as
    // the bytecode may leave the tape there.
    void keep_reach(const Node& n) {
        Node record = make_node(Op::move, n.first, n.last);
        record.low = std::min(n.offset, 0);
        record.high = std::max(n.offset, 0);
        out.add(record);
    }
    void set(Node n, const uint32_t value) {
        if (value_of(n.offset) == (value & context.all_ones)) {
            return;
        }
        n.op = Op::set;
        n.value = value;
        learn(n.offset, value);
        out.add(n);
    }
    void add(Node n) {
        const int64_t before = value_of(n.offset);
        if (before != unknown) {
            set(n, static_cast<uint32_t>(before) + n.value);
            return;
        }
        out.add(n);
    }
    void mul(Node n) {
        const int64_t from = value_of(n.source);
        if (from == 0) {
            keep_reach(n);
            return;
        }
        if (from != unknown) {
            n.op = Op::add;
            n.value *= static_cast<uint32_t>(from);
            add(n);
            return;
        }
        learn(n.offset, unknown);
        out.add(n);
    }
    // What a pass of balanced loop k leaves in the cells its last stretch
    // (after its last inner loop) sets, by their offsets from the loop's
    // cell; unknown where a later node there changes them otherwise.
    std::vector<std::pair<int64_t, int64_t>> pass_ends(const uint32_t k) const {
        const uint32_t end = k + 1 + in[k].size;
        uint32_t last = k + 1;  // where the body's last stretch starts
        for (uint32_t j = k + 1; j < end; j += in[j].op == Op::loop ? 1 + in[j].size : 1) {
            last = is_control(in[j].op) ? j + 1 + (in[j].op == Op::loop ? in[j].size : 0) : last;
        }
        std::vector<std::pair<int64_t, int64_t>> ends;
        std::unordered_map<int64_t, size_t> index;  // of each cell's place in ends
        int64_t at = 0;                             // D, from where the stretch starts
        const auto record = [&](const int64_t cell, const int64_t value) {
            const auto found = index.emplace(cell, ends.size());
            if (found.second) {
                ends.emplace_back(cell, value);
            }
            ends[found.first->second].second = value;
        };
        for (uint32_t j = last; j < end; ++j) {
            const Node& n = in[j];
            if (n.op == Op::move) {
                at += n.amount;
            } else if (n.op == Op::set) {
                record(at + n.offset, n.value & context.all_ones);
            } else if (n.op == Op::add || n.op == Op::mul || n.op == Op::read) {
                record(at + n.offset, unknown);
            }
        }
        // the body returns D to the loop's cell: its last stretch ends there
        for (auto& e : ends) {
            e.first -= at;
        }
        return ends;
    }
    // What holds as each pass of loop k starts, and so after the loop too,
    // onto holds: what held before it, in the cells each pass leaves the
    // same. Returns how many.
    uint32_t at_each_pass(const uint32_t k) {
        uint32_t held = 0;
        for (const auto& [cell, value] : pass_ends(k)) {
            if (value != unknown && value_of(static_cast<int32_t>(cell)) == value) {
                holds.emplace_back(cell, value);
                ++held;
            }
        }
        return held;
    }
    bool enter(const uint32_t k) {
        const int64_t c = value_of(0);
        if (c == 0) {
            return false;
        }
        const LoopFacts& f = facts_of(facts, k);
        if (c != unknown && f.ends_zero) {
            // it runs once: its body, here
            loops.push_back({true, false, 0});
            return true;
        }
        const uint32_t held = f.balanced ? at_each_pass(k) : 0;
        loops.push_back({false, f.balanced, held});
        out.open_loop(in[k]);
        know_only(held);
        return true;
    }
    void leave(uint32_t) {
        const Loop loop = loops.back();
        loops.pop_back();
        if (loop.inlined) {
            return;
        }
        out.close_loop();
        if (!loop.balanced) {
            only_zero_here();
            return;
        }
        know_only(loop.held);
        holds.resize(holds.size() - loop.held);
        learn(0, 0);
    }
    void node(const uint32_t k) {
        const Node& n = in[k];
        switch (n.op) {
        case Op::add: add(n); return;
        case Op::set: set(n, n.value); return;
        case Op::mul: mul(n); return;
        case Op::move: base += n.amount; break;
        case Op::read: learn(n.offset, unknown); break;
        case Op::scan:
            if (value_of(0) == (n.value & context.all_ones)) {
                return;
            }
            know_only(0);
            learn(0, n.value);
            break;
        case Op::write:
        case Op::dump:
        case Op::loop: break;
        }
        out.add(n);
    }
};

}  // namespace

Tree known_values(Tree tree, const PassContext& context) {
    KnownValues pass{tree, context, Builder(tree), {}, 0, false, loop_facts(tree, context.all_ones), {}, {}};
    pass.rest_zero = context.zero_tape;
    walk_tree(tree, pass);
    return pass.out.finish();
}
