#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ir/tree.h"

// The passes that rewrite the tree, each in a file of its own that says
// what it assumes of the tree and what it guarantees, and the one order
// they run in.

// What the passes know of the run: the cell's width, and whether it starts
// on a tape of zeros.
struct PassContext {
    uint32_t all_ones;  // the value of a cell whose bits are all ones
    bool zero_tape;     // every cell is 0 as the run starts
};

// A pass takes the tree it rewrites, and rewrites it where it lies.
// Empties a map in time for what it holds: clear() alone goes over every
// bucket the map has ever had, and one long stretch gives it many, which
// every short stretch after it would pay for again.
template <class Map>
void forget(Map& map) {
    if (map.bucket_count() > 2 * map.size() + 8) {
        map = Map();
    } else {
        map.clear();
    }
}

using PassFunction = Tree (*)(Tree tree, const PassContext& context);

// Every pass, once, by name.
#define IR_PASSES(PASS) \
    PASS(offsets)       \
    PASS(combine)       \
    PASS(searches)      \
    PASS(linear)        \
    PASS(multiply)      \
    PASS(known_values)  \
    PASS(dead_stores)   \
    PASS(paths)

#define IR_PASS_DECLARE(name) Tree name(Tree tree, const PassContext& context);
IR_PASSES(IR_PASS_DECLARE)
#undef IR_PASS_DECLARE

struct PassInfo {
    const char* name;
    PassFunction run;
};

// The order the passes run in, a pass perhaps more than once (pipeline.cpp
// says why each is where it is).
extern const std::vector<PassInfo> pass_order;

// Whether a pass of that name exists.
bool is_pass(const std::string& name);

// The passes' names, each once, in their order.
std::vector<std::string> pass_names();

// Runs the passes in their order, only those named in `only` if it is
// given, and gives the tree after each to `after`, with the pass's name.
// The rounds of passes that run again stop after one that changes nothing.
Tree run_passes(Tree tree, const PassContext& context, const std::vector<std::string>* only = nullptr,
                void (*after)(const char* pass, const Tree& tree, void* data) = nullptr, void* data = nullptr);
