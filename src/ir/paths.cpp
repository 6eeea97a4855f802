// Finding a loop's paths: its body run once on symbols, x[cell] for each
// cell as the pass starts, once for each way its forks may go.

#include "ir/paths.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr size_t most_paths = 8;
constexpr size_t most_runs = 4 * most_paths;  // of the body, forks and dead ends included
constexpr uint32_t most_nodes = 64;           // in the body
constexpr size_t most_terms = 8;              // in a sum
constexpr int64_t farthest = int64_t{1} << 16;

// A constant and terms, by cell, none of factor 0 at the width.
struct Sum {
    uint32_t constant = 0;
    std::vector<PathTerm> terms;
};

Sum symbol(const int32_t cell) {
    return Sum{0, {{cell, 1}}};
}

// to += factor * from, at the width.
void add_times(Sum& to, const Sum& from, const uint32_t factor, const uint32_t all_ones) {
    to.constant += factor * from.constant;
    for (const PathTerm& t : from.terms) {
        const auto at = std::lower_bound(to.terms.begin(), to.terms.end(), t.cell,
                                         [](const PathTerm& a, const int32_t cell) { return a.cell < cell; });
        if (at != to.terms.end() && at->cell == t.cell) {
            at->factor += factor * t.factor;
            if ((at->factor & all_ones) == 0) {
                to.terms.erase(at);
            }
        } else if ((factor * t.factor & all_ones) != 0) {
            to.terms.insert(at, PathTerm{t.cell, factor * t.factor});
        }
    }
}

bool is_constant(const Sum& s) {
    return s.terms.empty();
}

// One run of the body, with its forks taken as `ways` says.
struct Run {
    const uint32_t all_ones;
    std::vector<std::pair<int32_t, Sum>> changed;  // the cells written, by offset
    std::vector<std::pair<Sum, bool>> tests;
    int64_t at = 0;  // D, from the loop's cell
    int64_t low = 0;
    int64_t high = 0;

    enum Outcome { path, fork, dead, refused };

    bool reach(const int64_t cell) {
        low = std::min(low, cell);
        high = std::max(high, cell);
        return -farthest <= cell && cell <= farthest;
    }
    Sum value(const int32_t cell) const {
        for (const auto& [c, sum] : changed) {
            if (c == cell) {
                return sum;
            }
        }
        return symbol(cell);
    }
    Sum& place(const int32_t cell) {
        for (auto& [c, sum] : changed) {
            if (c == cell) {
                return sum;
            }
        }
        changed.emplace_back(cell, symbol(cell));
        return changed.back().second;
    }
    // The path goes on where the sum is 0, or is not: false where it is a
    // constant that is not so.
    bool test(const Sum& sum, const bool nonzero) {
        if (is_constant(sum)) {
            return ((sum.constant & all_ones) != 0) == nonzero;
        }
        tests.emplace_back(sum, nonzero);
        return true;
    }
    // What node n does at D.
    Outcome node(const Node& n) {
        const int64_t cell = at + n.offset;
        const bool near = n.op == Op::move ? reach(at + n.low) && reach(at + n.high) : reach(cell);
        if (!near) {
            return refused;
        }
        switch (n.op) {
        case Op::add: place(static_cast<int32_t>(cell)).constant += n.value; break;
        case Op::set: place(static_cast<int32_t>(cell)) = Sum{n.value, {}}; break;
        case Op::mul: {
            if (!reach(at + n.source)) {
                return refused;
            }
            const Sum from = value(static_cast<int32_t>(at + n.source));
            Sum& to = place(static_cast<int32_t>(cell));
            add_times(to, from, n.value, all_ones);
            if (to.terms.size() > most_terms) {
                return refused;
            }
            break;
        }
        case Op::move: at += n.amount; break;
        default: return refused;
        }
        return changed.size() <= most_path_cells ? path : refused;
    }
    // The body of loop k, its forks taken as `ways` says while it says.
    Outcome body(const Tree& tree, const uint32_t k, const std::vector<bool>& ways) {
        size_t taken = 0;
        std::vector<uint32_t> ends;  // of the inner loops run once, where their bodies end
        const uint32_t end = k + 1 + tree[k].size;
        for (uint32_t j = k + 1;;) {
            for (; !ends.empty() && ends.back() == j; ends.pop_back()) {
                if (!test(value(static_cast<int32_t>(at)), false)) {
                    return dead;  // it runs again
                }
            }
            if (j == end) {
                break;
            }
            const Node& n = tree[j];
            if (n.op != Op::loop) {
                const Outcome done = node(n);
                if (done != path) {
                    return done;
                }
                ++j;
                continue;
            }
            if (!reach(at)) {
                return refused;
            }
            const Sum cell = value(static_cast<int32_t>(at));
            bool runs = (cell.constant & all_ones) != 0;
            if (!is_constant(cell)) {
                if (taken == ways.size()) {
                    return fork;
                }
                runs = ways[taken++];
                test(cell, runs);
            }
            if (runs) {
                ends.push_back(j + 1 + n.size);
            }
            j += runs ? 1 : 1 + n.size;
        }
        return at == 0 ? path : dead;
    }
};

// The sum, into the loop's terms.
PathSum keep(LoopPaths& loop, const Sum& sum) {
    const PathSum kept{static_cast<uint32_t>(loop.terms.size()), static_cast<uint32_t>(sum.terms.size()),
                       sum.constant};
    loop.terms.insert(loop.terms.end(), sum.terms.begin(), sum.terms.end());
    return kept;
}

// The run's path, onto the loop's.
void keep(LoopPaths& loop, const Run& run) {
    Path p{static_cast<uint32_t>(loop.tests.size()), static_cast<uint32_t>(run.tests.size()),
           static_cast<uint32_t>(loop.cells.size()), 0, true};
    for (const auto& [sum, nonzero] : run.tests) {
        loop.tests.push_back(PathTest{keep(loop, sum), nonzero});
    }
    for (const auto& [cell, sum] : run.changed) {
        const bool same = sum.terms.size() == 1 && sum.terms[0].cell == cell && sum.terms[0].factor == 1;
        if (same && (sum.constant & run.all_ones) == 0) {
            continue;  // left as it was
        }
        p.adds = p.adds && same;
        loop.cells.push_back(PathCell{cell, keep(loop, sum)});
        ++p.cells;
    }
    loop.paths.push_back(p);
    loop.low = static_cast<int32_t>(std::min<int64_t>(loop.low, run.low));
    loop.high = static_cast<int32_t>(std::max<int64_t>(loop.high, run.high));
}

bool has(const std::vector<int32_t>& cells, const int32_t cell) {
    return std::find(cells.begin(), cells.end(), cell) != cells.end();
}

void add_once(std::vector<int32_t>& cells, const int32_t cell) {
    if (!has(cells, cell)) {
        cells.push_back(cell);
    }
}

// Whether the cell's sum is x[cell] plus a constant.
bool adds_to_itself(const LoopPaths& loop, const PathCell& c) {
    return c.sum.count == 1 && loop.terms[c.sum.first].cell == c.cell && loop.terms[c.sum.first].factor == 1;
}

// The cells the paths change; those a test or another cell's sum reads;
// and those a path changes other than by a constant.
struct CellUses {
    std::vector<int32_t> changed;
    std::vector<int32_t> read;
    std::vector<int32_t> summed;
};

CellUses uses_of(const LoopPaths& loop) {
    CellUses uses;
    for (const PathTest& t : loop.tests) {
        for (uint32_t k = t.sum.first; k < t.sum.first + t.sum.count; ++k) {
            add_once(uses.read, loop.terms[k].cell);
        }
    }
    for (const PathCell& c : loop.cells) {
        add_once(uses.changed, c.cell);
        for (uint32_t k = c.sum.first; k < c.sum.first + c.sum.count; ++k) {
            if (loop.terms[k].cell != c.cell) {
                add_once(uses.read, loop.terms[k].cell);
            }
        }
        if (!adds_to_itself(loop, c)) {
            add_once(uses.summed, c.cell);
        }
    }
    return uses;
}

// Whether every path changes the loop's cell by the same constant.
bool counts_alike(const LoopPaths& loop) {
    for (const Path& p : loop.paths) {
        if (added_by(loop, p, 0) != added_by(loop, loop.paths[0], 0)) {
            return false;
        }
    }
    return true;
}

// Whether the loop's passes may run by cycles, and the cells they read
// and count, onto the loop: the counted cells are those only ever changed
// by a constant and read by nothing; every other cell changed is read, as
// what it holds is part of where a cycle is.
void find_cycles(LoopPaths& loop) {
    const CellUses uses = uses_of(loop);
    for (const int32_t cell : uses.changed) {
        if (cell != 0 && !has(uses.read, cell) && !has(uses.summed, cell)) {
            loop.counted.push_back(cell);
        }
    }
    for (const int32_t cell : uses.read) {
        if (cell != 0) {
            add_once(loop.read, cell);
        }
    }
    for (const int32_t cell : uses.changed) {
        if (cell != 0 && !has(loop.counted, cell)) {
            add_once(loop.read, cell);
        }
    }
    const bool reads_own = has(uses.read, 0) || has(uses.summed, 0);
    loop.cycles = counts_alike(loop) && !reads_own && loop.read.size() <= most_cycle_cells &&
                  loop.counted.size() <= most_cycle_cells;
}

}  // namespace

LoopPaths loop_paths(const Tree& tree, const uint32_t k, const uint32_t all_ones) {
    LoopPaths loop;
    if (tree[k].size > most_nodes) {
        return loop;
    }
    std::vector<std::vector<bool>> ways{{}};  // of the runs to come
    for (size_t runs = 0; !ways.empty(); ++runs) {
        if (runs == most_runs) {
            return LoopPaths{};
        }
        const std::vector<bool> these = std::move(ways.back());
        ways.pop_back();
        Run run{all_ones, {}, {}};
        switch (run.body(tree, k, these)) {
        case Run::path:
            if (loop.paths.size() == most_paths) {
                return LoopPaths{};
            }
            keep(loop, run);
            break;
        case Run::fork:
            for (const bool way : {true, false}) {
                ways.push_back(these);
                ways.back().push_back(way);
            }
            break;
        case Run::dead: break;
        case Run::refused: return LoopPaths{};
        }
    }
    const bool adds = std::any_of(loop.paths.begin(), loop.paths.end(), [](const Path& p) { return p.adds; });
    if (!adds) {
        return LoopPaths{};
    }
    find_cycles(loop);
    return loop;
}
