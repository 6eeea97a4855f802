#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "ir/paths.h"

// Running a loop's passes as its paths' arithmetic (ir/paths.h): as many
// passes as follow a path, and no more.

// The first j > 0 for which a + j * b is 0 modulo the cell's range, for a
// not 0 there; none if there is no such j.
constexpr uint64_t never = UINT64_MAX;

constexpr uint64_t first_zero(const uint32_t a, const uint32_t b, const uint32_t all_ones) {
    if ((b & all_ones) == 0) {
        return never;
    }
    // j * b = -a: b = 2^t * odd, so -a must be a multiple of 2^t, and then
    // j = (-a / 2^t) / odd modulo 2^(width - t)
    const int t = __builtin_ctz(b);
    if (((a & all_ones) & ((1u << t) - 1)) != 0) {
        return never;
    }
    const uint32_t odd = b >> t;
    uint32_t inverse = odd;  // right in 3 bits; each step doubles them
    for (int k = 0; k < 4; ++k) {
        inverse *= 2 - odd * inverse;
    }
    const uint32_t mask = all_ones >> t;
    return ((0u - a) >> t) * inverse & mask;
}

template <class Cell>
uint32_t sum_at(const LoopPaths& loop, const PathSum& sum, const Cell* const c) {
    uint32_t value = sum.constant;
    for (uint32_t k = sum.first; k < sum.first + sum.count; ++k) {
        value += loop.terms[k].factor * uint32_t{c[loop.terms[k].cell]};
    }
    return value;
}

// The path the pass from here takes, or none.
template <class Cell>
const Path* path_at(const LoopPaths& loop, const Cell* const c) {
    for (const Path& p : loop.paths) {
        bool takes = true;
        for (uint32_t k = p.first_test; takes && k < p.first_test + p.tests; ++k) {
            const PathTest& t = loop.tests[k];
            takes = (static_cast<Cell>(sum_at(loop, t.sum, c)) != 0) == t.nonzero;
        }
        if (takes) {
            return &p;
        }
    }
    return nullptr;
}

// How many passes in a row path p takes from here, which it takes now:
// until the loop's cell is 0, or a test of p's fails. The sums it tests
// change by the same amount each pass. never if p goes on for ever.
template <class Cell>
uint64_t passes_of(const LoopPaths& loop, const Path& p, const Cell* const c) {
    constexpr uint32_t all_ones = static_cast<Cell>(~Cell{0});
    uint64_t passes = first_zero(c[0], added_by(loop, p, 0), all_ones);
    for (uint32_t k = p.first_test; k < p.first_test + p.tests; ++k) {
        const PathTest& t = loop.tests[k];
        uint32_t change = 0;
        for (uint32_t j = t.sum.first; j < t.sum.first + t.sum.count; ++j) {
            change += loop.terms[j].factor * added_by(loop, p, loop.terms[j].cell);
        }
        const uint64_t holds = t.nonzero ? first_zero(sum_at(loop, t.sum, c), change, all_ones)
                               : (change & all_ones) != 0 ? 1 : never;
        passes = std::min(passes, holds);
    }
    return passes;
}

// Passes as the loop has run them since a pass of `path`, which left the
// cells it reads and counts as they are held here: where another pass of
// that path leaves the cells read the same, the passes between repeat.
template <class Cell>
struct Cycle {
    const Path* path = nullptr;
    uint64_t passes = 0;  // since then
    Cell read[most_cycle_cells];
    Cell counted[most_cycle_cells];

    void start(const LoopPaths& loop, const Path* const p, const Cell* const c) {
        path = p;
        passes = 0;
        for (size_t k = 0; k < loop.read.size(); ++k) {
            read[k] = c[loop.read[k]];
        }
        for (size_t k = 0; k < loop.counted.size(); ++k) {
            counted[k] = c[loop.counted[k]];
        }
    }
    bool repeats(const LoopPaths& loop, const Cell* const c) const {
        for (size_t k = 0; k < loop.read.size(); ++k) {
            if (read[k] != c[loop.read[k]]) {
                return false;
            }
        }
        return true;
    }
    // Runs the passes since again, as many times over as the loop's cell
    // allows: false where they would go on for ever.
    bool run_again(const LoopPaths& loop, Cell* const c) const {
        constexpr uint32_t all_ones = static_cast<Cell>(~Cell{0});
        const uint32_t step = added_by(loop, loop.paths[0], 0);
        const uint64_t ends = first_zero(c[0], step, all_ones);  // passes from here
        if (ends == never) {
            return false;
        }
        const uint32_t times = static_cast<uint32_t>(ends / passes);
        for (size_t k = 0; k < loop.counted.size(); ++k) {
            const Cell cycle = static_cast<Cell>(c[loop.counted[k]] - counted[k]);
            c[loop.counted[k]] = static_cast<Cell>(c[loop.counted[k]] + times * uint32_t{cycle});
        }
        c[0] = static_cast<Cell>(c[0] + static_cast<uint32_t>(times * passes) * step);
        return true;
    }
};

// Passes in a row that each took a step of their own, after which the
// loop's steps run the rest: they run a pass faster than its sums do.
constexpr uint32_t most_single_passes = 16;

// Runs passes of the loop whose cell is at c, on a tape that holds every
// cell its paths reach, while they follow its paths: it stops where the
// loop's cell is 0, where a pass would go another way, where passes would
// go on for ever, which the loop is left to run, and where they take a
// step each for too long.
template <class Cell>
void run_paths(const LoopPaths& loop, Cell* const c) {
    uint32_t values[most_path_cells];
    Cycle<Cell> cycle;
    uint32_t singles = 0;
    while (c[0] != 0 && singles < most_single_passes) {
        const Path* const p = path_at(loop, c);
        if (p == nullptr) {
            return;
        }
        const PathCell* const cells = loop.cells.data() + p->first_cell;
        if (p->adds) {
            const uint64_t passes = passes_of(loop, *p, c);
            if (passes == never) {
                return;
            }
            for (uint32_t k = 0; k < p->cells; ++k) {
                c[cells[k].cell] = static_cast<Cell>(c[cells[k].cell] + static_cast<uint32_t>(passes) * cells[k].sum.constant);
            }
            cycle.passes += passes;
            singles = passes == 1 ? singles + 1 : 0;
            continue;
        }
        ++singles;
        for (uint32_t k = 0; k < p->cells; ++k) {
            values[k] = sum_at(loop, cells[k].sum, c);
        }
        for (uint32_t k = 0; k < p->cells; ++k) {
            c[cells[k].cell] = static_cast<Cell>(values[k]);
        }
        ++cycle.passes;
        if (!loop.cycles || (cycle.path != nullptr && cycle.path != p)) {
            continue;
        }
        if (cycle.path == p && cycle.repeats(loop, c)) {
            if (!cycle.run_again(loop, c)) {
                return;
            }
            cycle.path = nullptr;
            singles = 0;
            continue;
        }
        cycle.start(loop, p, c);
    }
}
