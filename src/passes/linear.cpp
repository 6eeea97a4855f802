// linear: a run of adds, sets and products rewritten as what it leaves in
// each cell, a sum of a constant and multiples of the cells' values where
// it starts.
//
// Assumes: any tree; finds most after offsets, where a stretch's nodes
// address their cells from one D.
// Guarantees: each run of adds, sets and muls with no other node between
// (no move, read, write or control node), and a mul among them, is
// replaced, where that takes fewer nodes, by nodes that leave every cell as
// it did: for each cell it changes, in an order where a cell is written
// only after every node that reads its first value, a mul of the cell by
// itself, then an add or a set of the constant, then a mul from each other
// cell. Each new node stands
// for the span of the nodes that wrote its cell. A run is kept as it is
// where a cell's sum would need more than a few terms, or where two cells
// each need the other's first value (a swap). Every other node is
// unchanged, and in its order.
//
// After offsets:            After linear:
//   mul [1] [0]*1             set [1] 0
//   mul [2] [0]*1             mul [1] [2]*1
//   set [0] 0                 mul [1] [0]*1
//   mul [0] [2]*1             mul [2] [0]*1
//   set [2] 0                 set [0] 0
//   set [1] 0                 move 0 (0..2)
//   mul [1] [2]*1
//   mul [1] [0]*1
//   move 0 (0..2)
// (a copy of [0] into [1] through [2], which is known only where the run
// starts: set [1] 0 at its end wrote it again)

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

#include "passes/pipeline.h"

namespace {

// The most terms a cell's sum may hold: more, and its run stays as it is,
// so that the rewrite is linear in the run's length.
constexpr size_t most_terms = 8;

struct Term {
    int32_t cell;
    uint32_t factor;
};

// c + the sum of factor * (the cell's value where the run starts), held
// in place: one term more than a sum may have, where the run is given up.
struct Sum {
    uint32_t constant = 0;
    uint32_t count = 0;
    Term terms[most_terms + 1];

    const Term* begin() const { return terms; }
    const Term* end() const { return terms + count; }
};

// What a run leaves in each cell it writes, in the order it first writes
// them, with the span of the nodes that wrote it.
struct Effect {
    int32_t cell;
    Sum sum;
    uint32_t first;
    uint32_t last;
};

struct Run {
    uint32_t all_ones;
    std::vector<Effect> effects;
    std::unordered_map<int32_t, size_t> index;  // of each cell's effect
    bool too_wide = false;

    Sum value_of(const int32_t cell) const {
        const auto found = index.find(cell);
        if (found != index.end()) {
            return effects[found->second].sum;
        }
        Sum first;
        first.count = 1;
        first.terms[0] = {cell, 1};
        return first;
    }
    // sum += factor * other, dropping terms that come to 0
    void add_to(Sum& sum, const Sum& other, const uint32_t factor) {
        sum.constant += factor * other.constant;
        for (const Term& t : other) {
            uint32_t k = 0;
            while (k < sum.count && sum.terms[k].cell != t.cell) {
                ++k;
            }
            if (k == sum.count) {
                if (sum.count > most_terms) {
                    too_wide = true;
                    return;
                }
                sum.terms[sum.count++] = {t.cell, 0};
            }
            sum.terms[k].factor += factor * t.factor;
            if ((sum.terms[k].factor & all_ones) == 0) {
                sum.terms[k] = sum.terms[--sum.count];
            }
        }
        too_wide = too_wide || sum.count > most_terms;
    }
    void write(const Node& n, const Sum& sum) {
        const auto found = index.emplace(n.offset, effects.size());
        if (found.second) {
            effects.push_back({n.offset, sum, n.first, n.last});
            return;
        }
        Effect& effect = effects[found.first->second];
        effect.sum = sum;
        effect.first = std::min(effect.first, n.first);
        effect.last = std::max(effect.last, n.last);
    }
    void node(const Node& n) {
        Sum sum;
        if (n.op == Op::set) {
            sum.constant = n.value;
        } else if (n.op == Op::add) {
            sum = value_of(n.offset);
            sum.constant += n.value;
        } else {
            sum = value_of(n.offset);
            add_to(sum, value_of(n.source), n.value);
        }
        write(n, sum);
    }
};

uint32_t factor_of(const Sum& sum, const int32_t cell) {
    for (const Term& t : sum) {
        if (t.cell == cell) {
            return t.factor;
        }
    }
    return 0;
}

// Whether the run leaves the cell as it found it, at a width of all_ones.
bool unchanged(const Effect& e, const uint32_t all_ones) {
    return (e.sum.constant & all_ones) == 0 && e.sum.count == 1 && e.sum.terms[0].cell == e.cell &&
           (e.sum.terms[0].factor & all_ones) == 1;
}

// The nodes that leave the cell holding its sum, where every other cell it
// names still holds its first value.
void emit(const Effect& e, const uint32_t all_ones, std::vector<Node>& nodes) {
    const auto node = [&](const Op op, const int32_t source, const uint32_t value) {
        Node n = make_node(op, e.first, e.last);
        n.offset = e.cell;
        n.source = source;
        n.value = value;
        nodes.push_back(n);
    };
    const uint32_t own = factor_of(e.sum, e.cell) & all_ones;
    if (own == 0) {
        node(Op::set, 0, e.sum.constant);
    } else {
        if (own != 1) {
            node(Op::mul, e.cell, own - 1);
        }
        if ((e.sum.constant & all_ones) != 0) {
            node(Op::add, 0, e.sum.constant);
        }
    }
    for (const Term& t : e.sum) {
        if (t.cell != e.cell) {
            node(Op::mul, t.cell, t.factor);
        }
    }
}

// The run's nodes in an order where each cell is written after every cell
// that reads its first value; false if there is none.
bool rewrite(const Run& run, std::vector<Node>& nodes) {
    const size_t count = run.effects.size();
    std::vector<std::vector<size_t>> before(count);  // the effects each must come before
    std::vector<size_t> waiting(count, 0);           // the effects each must wait for
    for (size_t k = 0; k < count; ++k) {
        for (const Term& t : run.effects[k].sum) {
            const auto found = run.index.find(t.cell);
            if (t.cell != run.effects[k].cell && found != run.index.end()) {
                before[k].push_back(found->second);
                ++waiting[found->second];
            }
        }
    }
    std::deque<size_t> ready;
    for (size_t k = 0; k < count; ++k) {
        if (waiting[k] == 0) {
            ready.push_back(k);
        }
    }
    size_t done = 0;
    for (; !ready.empty(); ++done) {
        const size_t k = ready.front();
        ready.pop_front();
        if (!unchanged(run.effects[k], run.all_ones)) {
            emit(run.effects[k], run.all_ones, nodes);
        }
        for (const size_t later : before[k]) {
            if (--waiting[later] == 0) {
                ready.push_back(later);
            }
        }
    }
    return done == count;
}

struct Linear {
    const Tree& in;
    const PassContext& context;
    Builder out;
    std::vector<Node> run;  // the run of adds, sets and muls being read
    bool products = false;  // whether it holds a mul

    void flush() {
        if (!products) {
            // combine and dead_stores leave such a run a node a cell
            for (const Node& n : run) {
                out.add(n);
            }
            run.clear();
            return;
        }
        products = false;
        Run effects{context.all_ones, {}, {}, false};
        for (size_t k = 0; k < run.size() && !effects.too_wide; ++k) {
            effects.node(run[k]);
        }
        std::vector<Node> nodes;
        if (run.size() < 2 || effects.too_wide || !rewrite(effects, nodes) || nodes.size() >= run.size()) {
            nodes = std::move(run);
        }
        for (const Node& n : nodes) {
            out.add(n);
        }
        run.clear();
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
        const Node& n = in[k];
        if (n.op == Op::add || n.op == Op::set || n.op == Op::mul) {
            run.push_back(n);
            products = products || n.op == Op::mul;
            return;
        }
        flush();
        out.add(n);
    }
};

}  // namespace

Tree linear(Tree tree, const PassContext& context) {
    Linear pass{tree, context, Builder(tree), {}};
    walk_tree(tree, pass);
    pass.flush();
    return pass.out.finish();
}
