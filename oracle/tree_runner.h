#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytecode/bytecode.h"
#include "dispatch/interpreter.h"
#include "ir/facts.h"
#include "ir/paths.h"
#include "ir/tree.h"
#include "oracle.h"

// The tree's meaning, run plainly: slow and plain, for the tests, which
// hold every pass to it. A stretch runs from its nodes where all the cells
// they address, and all the cells D passes through, are on the tape; else
// the rest of the run is the bytecode's, from the stretch's first
// position, one instruction at a time, which stops exactly where the
// program leaves the tape.

template <class Cell>
struct TreeRun {
    Stop stop;
    std::string output;
    std::vector<Cell> tape;
    bool fell_back;  // a stretch did not fit, and the bytecode ran on
};

namespace tree_run {

template <class Cell>
struct State {
    const std::vector<uint8_t>& code;
    std::vector<Cell> tape;
    Input input;
    uint64_t left;
    std::string output;
    size_t d = 0;

    Cell& at(const int64_t offset) { return tape[static_cast<size_t>(static_cast<int64_t>(d) + offset)]; }
    bool on_tape(const int64_t offset) const {
        const int64_t cell = static_cast<int64_t>(d) + offset;
        return cell >= 0 && cell < static_cast<int64_t>(tape.size());
    }
    bool spend() { return left-- != 0; }
};

// The position after the instruction at `at`.
inline uint32_t after(const std::vector<uint8_t>& code, const uint32_t at) {
    return at + 1 + operand_width(code[at]);
}

// Runs the bytecode from position ip to its end, every instruction checked.
template <class Cell>
Stop run_bytecode_from(State<Cell>& s, uint32_t ip) {
    const uint32_t size = static_cast<uint32_t>(s.code.size());
    while (ip < size) {
        if (!s.spend()) {
            return {Outcome::out_of_budget, ip, static_cast<uint32_t>(s.d)};
        }
        const OpcodeInfo& info = info_of(s.code[ip]);
        const uint32_t operand = load_operand(s.code.data() + ip + 1, info.width);
        const int64_t amount = amount_of(info, operand);
        const Stop off{Outcome::off_tape, ip, static_cast<uint32_t>(s.d)};
        uint32_t next = after(s.code, ip);
        switch (info.kind) {
        case Kind::nothing:
        case Kind::dump: break;
        case Kind::write: s.output += static_cast<char>(static_cast<uint8_t>(s.at(0))); break;
        case Kind::read: s.input.get(s.at(0)); break;
        case Kind::change: s.at(0) = static_cast<Cell>(s.at(0) + static_cast<uint32_t>(amount)); break;
        case Kind::clear: s.at(0) = 0; break;
        case Kind::move:
            if (!s.on_tape(amount)) {
                return off;
            }
            s.d = static_cast<size_t>(static_cast<int64_t>(s.d) + amount);
            break;
        case Kind::add_to:
        case Kind::subtract_from:
            if (s.at(0) != 0) {
                if (!s.on_tape(amount)) {
                    return off;
                }
                const Cell c = s.at(0);
                s.at(amount) = static_cast<Cell>(info.kind == Kind::add_to ? s.at(amount) + c : s.at(amount) - c);
                s.at(0) = 0;
            }
            break;
        case Kind::scan:
            while (s.at(0) != 0) {
                if (!s.spend()) {
                    return {Outcome::out_of_budget, ip, static_cast<uint32_t>(s.d)};
                }
                if (!s.on_tape(amount)) {
                    return {Outcome::off_tape, ip, static_cast<uint32_t>(s.d)};
                }
                s.d = static_cast<size_t>(static_cast<int64_t>(s.d) + amount);
            }
            break;
        case Kind::open: next = s.at(0) == 0 ? operand : next; break;
        case Kind::close: next = s.at(0) != 0 ? ip - operand : next; break;
        }
        ip = next;
    }
    return {Outcome::finished, ip, static_cast<uint32_t>(s.d)};
}

// Whether the stretch from node k to the next control node, or the end of
// its body, keeps to the tape from D.
template <class Cell>
bool stretch_fits(const Tree& tree, uint32_t k, const uint32_t end, const State<Cell>& s) {
    Reach reach;
    for (; k < end && !is_control(tree[k].op); ++k) {
        reach.node(tree[k]);
    }
    return s.on_tape(reach.low) && s.on_tape(reach.high);
}

// Runs node n of a stretch that fits.
template <class Cell>
void run_node(const Node& n, State<Cell>& s) {
    switch (n.op) {
    case Op::add: s.at(n.offset) = static_cast<Cell>(s.at(n.offset) + n.value); break;
    case Op::set: s.at(n.offset) = static_cast<Cell>(n.value); break;
    case Op::mul: s.at(n.offset) = static_cast<Cell>(s.at(n.offset) + n.value * uint32_t{s.at(n.source)}); break;
    case Op::move: s.d = static_cast<size_t>(static_cast<int64_t>(s.d) + n.amount); break;
    case Op::read: s.input.get(s.at(n.offset)); break;
    case Op::write: s.output += static_cast<char>(static_cast<uint8_t>(s.at(n.offset))); break;
    case Op::dump:
    case Op::scan:
    case Op::loop: break;  // the walk's own
    }
}

// Runs the passes of loop k that its paths do, if it has them and they
// fit (passes/paths.cpp), as the fast form does.
template <class Cell>
void run_paths_of(const Tree& tree, const uint32_t k, State<Cell>& s) {
    if (tree[k].value == 0 || s.at(0) == 0) {
        return;
    }
    constexpr uint32_t all_ones = static_cast<Cell>(~Cell{0});
    const LoopPaths paths = loop_paths(tree, k, all_ones);
    if (!paths.paths.empty() && s.on_tape(paths.low) && s.on_tape(paths.high)) {
        run_paths(paths, &s.at(0));
    }
}

}  // namespace tree_run

// Runs the tree of the bytecode on the tape, with the input, for at most
// budget nodes and instructions.
template <class Cell>
TreeRun<Cell> run_tree(const Tree& tree, const std::vector<uint8_t>& code, std::vector<Cell> tape, const Input& input,
                       const uint64_t budget) {
    tree_run::State<Cell> s{code, std::move(tape), input, budget, {}};
    const auto result = [&](const Stop stop, const bool fell_back) {
        return TreeRun<Cell>{stop, std::move(s.output), std::move(s.tape), fell_back};
    };
    std::vector<uint32_t> loops;  // the loops whose bodies run
    uint32_t resume = 0;          // where the bytecode of the stretch at k starts
    bool starts = true;           // a stretch starts at k
    for (uint32_t k = 0;;) {
        const uint32_t end = loops.empty() ? static_cast<uint32_t>(tree.size()) : loops.back() + 1 + tree[loops.back()].size;
        if (!s.spend()) {
            return result({Outcome::out_of_budget, resume, static_cast<uint32_t>(s.d)}, false);
        }
        if (k == end) {
            if (loops.empty()) {
                return result({Outcome::finished, static_cast<uint32_t>(code.size()), static_cast<uint32_t>(s.d)}, false);
            }
            const Node& loop = tree[loops.back()];
            const bool again = s.at(0) != 0;
            k = again ? loops.back() + 1 : end;
            resume = again ? tree_run::after(code, loop.first) : tree_run::after(code, loop.last);
            if (!again) {
                loops.pop_back();
            }
            starts = true;
            continue;
        }
        if (starts && !tree_run::stretch_fits(tree, k, end, s)) {
            return result(tree_run::run_bytecode_from(s, resume), true);
        }
        starts = false;
        const Node& n = tree[k];
        if (n.op == Op::loop) {
            tree_run::run_paths_of(tree, k, s);
            const bool enter = s.at(0) != 0;
            if (enter) {
                loops.push_back(k);
            }
            resume = enter ? tree_run::after(code, n.first) : tree_run::after(code, n.last);
            k += enter ? 1 : 1 + n.size;
            starts = true;
        } else if (n.op == Op::scan || n.op == Op::dump) {
            while (n.op == Op::scan && s.at(0) != static_cast<Cell>(n.value)) {
                if (!s.spend()) {
                    return result({Outcome::out_of_budget, n.first, static_cast<uint32_t>(s.d)}, false);
                }
                if (!s.on_tape(n.amount)) {
                    return result(tree_run::run_bytecode_from(s, n.first), true);
                }
                s.d = static_cast<size_t>(static_cast<int64_t>(s.d) + n.amount);
            }
            resume = tree_run::after(code, n.last);
            ++k;
            starts = true;
        } else {
            tree_run::run_node(n, s);
            ++k;
        }
    }
}
