// Lowering: the tree after the passes, as the threaded form's steps.
//
// A step per node, in the tree's order, so that a loop's body follows its
// open's step and its close's step follows the body. Stretches of steps
// end at scans and at the brackets of loops that are not balanced (whose
// passes may end on another cell, or hold a scan); a balanced loop lies
// inside the stretch about it, with the reach of its whole body, since
// every pass starts from the same cell. Each stretch's first step holds
// its window and the bytecode position it starts at, where checked code
// goes on if the window does not fit; the plan's index finds it there,
// for checked code's guards.

#include "lowering/threaded.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "ir/facts.h"
#include "ir/paths.h"
#include "passes/pipeline.h"

namespace {

// The window of a stretch of this reach, on a tape of this length.
Window window_of(const Reach& reach, const uint32_t length) {
    const int64_t span = reach.high - reach.low;
    if (span > int64_t{length} - 1) {
        return Window{length, 0};
    }
    return Window{static_cast<uint32_t>(-reach.low), static_cast<uint32_t>(length - 1 - span)};
}

struct Lower {
    const Tree& tree;
    const std::vector<LoopFacts>& facts;
    const uint8_t* code;
    uint32_t length;  // the tape's
    uint32_t all_ones;  // a cell's
    Plan& plan;
    uint32_t loops = 0;       // loops lowered so far
    uint32_t in_balanced = 0;  // balanced loops about the node
    struct Open {
        uint32_t step;
        bool balanced;
        bool once;  // balanced, and ends on 0: its close would never jump back
    };
    std::vector<Open> open;
    // The stretch being lowered: whether it has a step yet, where its
    // bytecode starts, its first step and its reach.
    bool started = false;
    int32_t pending = 0;  // the move not yet done by a step
    uint32_t resume = 0;
    uint32_t first = 0;
    Reach reach;

    uint32_t after(const uint32_t at) const { return at + 1 + operand_width(code[at]); }
    Step& push(const uint8_t handler, const Node& n) {
        plan.steps.push_back(Step{{handler}, {0}, n.offset, n.source, n.value, 0, Window{length, 0}, n.last, 0});
        return plan.steps.back();
    }
    // The stretch starts with the next step, if it has not yet.
    void start() {
        if (!started) {
            started = true;
            first = static_cast<uint32_t>(plan.steps.size());
            reach = Reach{};
            plan.step_at.set(resume, first);
        }
    }
    uint32_t emit(const uint8_t handler, const Node& n) {
        start();
        if (pending != 0 && !step::moves_first[handler]) {
            push(step::step_move, make_node(Op::move, n.first, n.first)).offset = pending;
            pending = 0;
        }
        push(handler, n).move = step::moves_first[handler] ? pending : 0;
        pending = step::moves_first[handler] ? 0 : pending;
        if (in_balanced == 0) {
            reach.node(n);
        }
        return static_cast<uint32_t>(plan.steps.size() - 1);
    }
    // The stretch ends with the step just lowered; the next starts at `next`.
    void end_stretch(const uint32_t next) {
        plan.steps[first].window = window_of(reach, length);
        plan.steps[first].resume = resume;
        started = false;
        resume = next;
    }
    // Whether loop k's pass only adds, sets and multiplies cells, then
    // moves D by a stride, as its last node.
    bool is_walk(const uint32_t k) const {
        const Node& loop = tree[k];
        if (loop.size == 0) {
            return false;
        }
        const Node& last = tree[k + loop.size];
        if (last.op != Op::move || last.amount == 0 || last.amount == beyond_any_tape) {
            return false;
        }
        for (uint32_t j = k + 1; j < k + loop.size; ++j) {
            const Op op = tree[j].op;
            if (op != Op::add && op != Op::set && op != Op::mul) {
                return false;
            }
        }
        return true;
    }
    // The term of a walk's node n, with the node after it if that clears
    // n's source: whether it took that one too.
    bool term(const Node& n, const Node& next) {
        const bool clears = n.op == Op::mul && next.op == Op::set && next.offset == n.source &&
                            n.offset != n.source && (next.value & all_ones) == 0;
        switch (n.op) {
        case Op::add: plan.walk_terms.push_back({n.offset, n.offset, 0, keep_all, n.value}); break;
        case Op::set: plan.walk_terms.push_back({n.offset, n.offset, 0, 0, n.value}); break;
        default: plan.walk_terms.push_back({n.source, n.offset, n.value, clears ? 0 : keep_all, 0}); break;
        }
        return clears;
    }
    // The walk of loop k: its step, which ends the stretch before it and
    // goes on to the one after the loop. The step's window is one that each
    // pass is tested against, and its position where checked code goes on
    // from where one does not fit: the loop's open, which runs the pass
    // again, as the cell is not 0. A walk that starts its stretch has the
    // stretch's window, which then holds a pass from where the stretch
    // starts as well as from where the walk does.
    void walk(const uint32_t k) {
        const Node& loop = tree[k];
        Reach pass;
        Walk w{static_cast<uint32_t>(plan.walk_terms.size()), 0, tree[k + loop.size].amount};
        for (uint32_t j = k + 1; j <= k + loop.size; ++j) {
            pass.node(tree[j]);
        }
        for (uint32_t j = k + 1; j < k + loop.size; ++j) {
            j += term(tree[j], tree[j + 1]);
        }
        w.count = static_cast<uint32_t>(plan.walk_terms.size()) - w.first;
        const bool adds = w.count == 1 && plan.walk_terms[w.first].factor == 0 &&
                          plan.walk_terms[w.first].keep == keep_all;
        const uint32_t step = emit(adds ? step::step_walk_add : step::step_walk, loop);
        Step& s = plan.steps[step];
        if (adds) {
            // its one term and its stride, in the step
            s.offset = plan.walk_terms[w.first].to;
            s.value = plan.walk_terms[w.first].value;
            s.source = w.stride;
            plan.walk_terms.pop_back();
        } else {
            s.source = static_cast<int32_t>(plan.walks.size());
            plan.walks.push_back(w);
        }
        s.target = step + 1;
        s.position = loop.first;
        if (step == first) {
            reach.include(pass);
            reach.at(pass.low);
            reach.at(pass.high);
        } else {
            s.window = window_of(pass, length);
        }
        end_stretch(after(loop.last));
    }
    // The open's step of loop k: a path step where the loop has paths,
    // which it holds in plan.path_loops, by its source.
    uint32_t open_step(const uint32_t k, const LoopFacts& f) {
        const uint8_t plain = f.balanced ? step::step_open : step::step_guarded_open;
        LoopPaths paths = tree[k].value == 0 ? LoopPaths{} : loop_paths(tree, k, all_ones);
        if (paths.paths.empty()) {
            return emit(plain, tree[k]);
        }
        const uint32_t step = emit(f.balanced ? step::step_paths_open : step::step_paths, tree[k]);
        plan.steps[step].source = static_cast<int32_t>(plan.path_loops.size());
        const Window window = window_of(Reach{0, paths.low, paths.high}, length);
        plan.path_loops.push_back(PathLoop{std::move(paths), window});
        return step;
    }
    bool enter(const uint32_t k) {
        const Node& loop = tree[k];
        const LoopFacts& f = facts[loops++];
        if (!f.balanced && in_balanced == 0 && is_walk(k)) {
            walk(k);
            return false;
        }
        open.push_back({open_step(k, f), f.balanced, f.balanced && f.ends_zero});
        if (f.balanced && in_balanced == 0) {
            reach.include(f.reach());
        }
        in_balanced += f.balanced;
        if (!f.balanced) {
            end_stretch(after(loop.first));
        }
        return true;
    }
    void leave(const uint32_t k) {
        const Open o = open.back();
        open.pop_back();
        in_balanced -= o.balanced;
        if (o.once) {
            // no close: the open's way out is the step after the body
            plan.steps[o.step].target = static_cast<uint32_t>(plan.steps.size());
            return;
        }
        const uint32_t close = emit(o.balanced ? step::step_close : step::step_guarded_close, tree[k]);
        plan.steps[close].target = o.step + 1;
        plan.steps[o.step].target = close + 1;
        if (!o.balanced) {
            end_stretch(after(tree[k].last));
        }
    }
    void node(const uint32_t k) {
        const Node& n = tree[k];
        switch (n.op) {
        case Op::add: emit(step::step_add, n); return;
        case Op::set: emit(step::step_set, n); return;
        case Op::mul: emit(step::step_mul, n); return;
        case Op::read: emit(step::step_read, n); return;
        case Op::write: emit(step::step_write, n); return;
        case Op::dump: emit(step::step_dump, n); return;
        case Op::move:
            if (n.amount == 0) {
                // a record of the cells passed, with nothing to do
                start();
                if (in_balanced == 0) {
                    reach.node(n);
                }
                return;
            }
            // done by the next step that moves first, or a move of its own
            start();
            if (pending != 0) {
                push(step::step_move, n).offset = pending;
            }
            pending = n.amount;
            if (in_balanced == 0) {
                reach.node(n);
            }
            return;
        case Op::scan: {
            const uint8_t kind = n.amount == 1    ? step::step_seek_right
                                 : n.amount == -1 ? step::step_seek_left
                                                  : step::step_scan;
            Step& s = plan.steps[emit(kind, n)];
            s.offset = n.amount;
            s.position = n.first;  // where checked code goes on, should it leave the tape
            end_stretch(after(n.last));
            return;
        }
        case Op::loop: return;  // the walk's own
        }
    }
};

// For each two kinds of step, the pair they make, or none: PLAN_PAIRS as a
// table, so that pairing looks once per step.
constexpr uint8_t no_pair = step::count;
struct PairTable {
    uint8_t of[step::count][step::count];
};
constexpr PairTable pair_table() {
    PairTable table{};
    for (auto& row : table.of) {
        for (uint8_t& pair : row) {
            pair = no_pair;
        }
    }
#define PAIR_ROW(name, first, second) table.of[step::first][step::second] = step::name;
    PLAN_PAIRS(PAIR_ROW)
#undef PAIR_ROW
    return table;
}
constexpr PairTable pairs = pair_table();

// Gives the first step of each pair of PLAN_PAIRS the pair's kind, looking
// at each step's own kind: the one after it keeps its own until its turn.
void pair_steps(std::vector<Step>& steps) {
    for (size_t k = 0; k + 1 < steps.size(); ++k) {
        const uint8_t pair = pairs.of[steps[k].handler][steps[k + 1].handler];
        if (pair != no_pair) {
            steps[k].handler = pair;
        }
    }
}

}  // namespace

void lower_tree(const Tree& tree, const uint8_t* const code, const uint32_t size, const TapeShape tape, Plan& plan) {
    const std::vector<LoopFacts> facts = loop_facts(tree, tape.all_ones);
    plan.step_at.assign(size + size_t{1});
    // A step a node at most, a close a loop that may run again, the end and
    // the step that never fits: the steps are made once at their size.
    const auto closes = std::count_if(facts.begin(), facts.end(),
                                      [](const LoopFacts& f) { return !(f.balanced && f.ends_zero); });
    plan.steps.reserve(tree.size() + static_cast<size_t>(closes) + 2);
    Lower lower{tree, facts, code, tape.length, tape.all_ones, plan, 0, 0, {}, false, 0, 0, 0, {}};
    walk_tree(tree, lower);
    lower.emit(step::step_end, make_node(Op::loop, size, size));
    lower.end_stretch(size);
    // Where no stretch starts: a step whose window never fits.
    plan.step_at.none = static_cast<uint32_t>(plan.steps.size());
    plan.steps.push_back(Step{{step::step_end}, {0}, 0, 0, 0, 0, Window{tape.length, 0}, size, size});
    pair_steps(plan.steps);
}

void lower_threaded(const uint8_t* const code, const uint32_t size, const TapeShape tape, Plan& plan) {
    Tree tree;
    if (!decode(code, size, tree)) {
        return;
    }
    // The tape a run starts on may hold anything.
    const PassContext context{tape.all_ones, false};
    lower_tree(run_passes(std::move(tree), context), code, size, tape, plan);
}
