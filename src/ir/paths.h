#pragma once

#include <cstdint>
#include <vector>

#include "ir/tree.h"

// The paths of a loop's pass: the ways one pass may go through its body,
// each arithmetic on the cells about the loop's cell. An inner loop that
// the pass may skip or run once is a fork: the path that skips it tests
// its cell to be 0, the path that runs it tests its cell not to be 0 and,
// after its body, the cell it then ends on to be 0, so that it ran once.
// A path that ends on another cell than the pass started on is not one.
// Where the cells as a pass starts pass every test of a path, the pass
// takes that path and leaves each cell it changes holding its sum; where
// they pass none, the pass goes another way, which a run finds by running
// it.
//
// The division of BF's common idiom [->-[>+>>]>[+[-<+>]>+>>]<<<<<] (n d
// 0 0 0 0) has two: where d - 1 is not 0, and cells 4 and 5 are, it takes
// 1 from n and from d and adds 1 to cell 2; where d - 1 is 0, and cell 5
// is, it takes 1 from n, sets d to cell 2 + 1 and cell 2 to 0, and adds 1
// to cell 3. The first only adds constants, and runs for as many passes as
// its tests hold in one step (dispatch/paths.h).

// factor * x[cell], where x is the cells as a pass starts, by their
// offsets from the loop's cell.
struct PathTerm {
    int32_t cell;
    uint32_t factor;
};

// The sum of a constant and `count` terms, from terms[first] on.
struct PathSum {
    uint32_t first;
    uint32_t count;
    uint32_t constant;
};

struct PathTest {
    PathSum sum;
    bool nonzero;  // the path takes it where the sum is not 0; else where it is
};

// A cell the path changes, and its value after the pass.
struct PathCell {
    int32_t cell;
    PathSum sum;
};

struct Path {
    uint32_t first_test;
    uint32_t tests;
    uint32_t first_cell;
    uint32_t cells;
    // Every cell it changes by a constant: a cell's sum is x[cell] plus
    // the constant.
    bool adds;
};

// The most cells a path may change, so that a run holds their values in
// an array of this size.
constexpr uint32_t most_path_cells = 16;

// Cycles: where each path changes the loop's cell by the same constant,
// and no path tests it or sums it into another cell, the passes after a
// pass that leaves the other cells the paths read as an earlier pass of
// the same path left them repeat the passes between those two, but for
// the `counted` cells, which each path only adds a constant to and no path
// reads, and which those passes changed by what they add up to: they can
// be run as many times over as the loop's cell allows, in one step.
constexpr uint32_t most_cycle_cells = 32;

struct LoopPaths {
    std::vector<Path> paths;
    std::vector<PathTest> tests;
    std::vector<PathCell> cells;
    std::vector<PathTerm> terms;
    int32_t low = 0;  // the cells every path reaches, from the loop's cell
    int32_t high = 0;
    bool cycles = false;           // the passes may be run by cycles
    std::vector<int32_t> read;     // where they may: the cells the paths read but the loop's
    std::vector<int32_t> counted;  // and the counted ones
};

// What a pass of path p adds to the cell, where p changes it by a
// constant or leaves it.
inline uint32_t added_by(const LoopPaths& loop, const Path& p, const int32_t cell) {
    for (uint32_t k = p.first_cell; k < p.first_cell + p.cells; ++k) {
        if (loop.cells[k].cell == cell) {
            return loop.cells[k].sum.constant;
        }
    }
    return 0;
}

// The paths of loop k of the tree, at a cell's width, where its body is
// all adds, sets, muls, moves and loops, and no more than a few: at most
// 8 paths, each changing at most most_path_cells cells, within 2^16 cells
// of the loop's, and at least one of them only adding constants. Else
// none.
LoopPaths loop_paths(const Tree& tree, uint32_t k, uint32_t all_ones);
