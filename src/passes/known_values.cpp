// known_values: what the cells are known to hold, used.
//
// Assumes: any tree; knows most after offsets and multiply.
// Guarantees: along each stretch, and across the loops and scans it
// removes, the values known are followed: every cell 0 as a run on a tape
// of zeros starts, a cell an add or a set made from known values, and the
// cell a loop or a scan ends on, 0. Then a loop or a scan on a cell known
// to be 0 is removed, as it never runs; a set of a cell to the value it
// holds is removed; an add to a known cell becomes a set; a mul from a
// cell known to be 0 is removed, and one from a known value becomes an
// add (and so perhaps a set). Nothing is known inside a loop's body, nor
// after a read of the cell. Every other node is unchanged.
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

#include <cstdint>
#include <unordered_map>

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

    int64_t value_of(const int32_t offset) const {
        const auto found = known.find(base + offset);
        return found != known.end() ? found->second : rest_zero ? 0 : unknown;
    }
    void learn(const int32_t offset, const int64_t value) {
        known[base + offset] = value == unknown ? unknown : value & context.all_ones;
    }
    // Nothing known but that the cell at D is 0, after a loop or a scan.
    void only_zero_here() {
        known.clear();
        base = 0;
        rest_zero = false;
        learn(0, 0);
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
    bool enter(const uint32_t k) {
        if (value_of(0) == 0) {
            return false;
        }
        out.open_loop(in[k]);
        known.clear();
        rest_zero = false;
        return true;
    }
    void leave(uint32_t) {
        out.close_loop();
        only_zero_here();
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
            if (value_of(0) == 0) {
                return;
            }
            only_zero_here();
            break;
        case Op::write:
        case Op::dump:
        case Op::loop: break;
        }
        out.add(n);
    }
};

}  // namespace

Tree known_values(const Tree& tree, const PassContext& context) {
    KnownValues pass{tree, context, {}, {}};
    pass.rest_zero = context.zero_tape;
    walk_tree(tree, pass);
    return std::move(pass.out.tree);
}
