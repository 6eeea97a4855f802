// The order of the passes, and running them.

#include "passes/pipeline.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// A pass by its name.
#define PASS(name) PassInfo{#name, name}

// The passes that run first, once.
const PassInfo opening[] = {
    // Every pass after it finds more where cells are addressed from the
    // stretch's start and D moves once.
    PASS(offsets),
    // A loop's body then holds one add per cell, as multiply reads it,
    // and copies through other cells come to what they leave.
    PASS(combine),
    // Loops of two adds and a move, as combine leaves them.
    PASS(searches),
    PASS(linear),
    PASS(multiply),
    // The loops multiply replaced leave their stretches joined, with the
    // moves of the parts in the middle, and their changes to merge.
    PASS(offsets),
    PASS(combine),
    // After multiply, whose products it may know the sources of.
    PASS(known_values),
    // known_values turns adds into sets, which overwrite the stores before
    // them.
    PASS(dead_stores),
};

// The passes that run again, as a round, and how many rounds at most: each
// takes one more level of loops nested in loops. The products of inner
// loops, of cells that their outer loop's pass sets, are constants once
// known_values has run, and the outer loop's body may then be one that
// multiply takes; or, running once, be its body where its cell is known.
// linear ends the round, on the stretches known_values and dead_stores
// left, so that the next round's multiply reads each cell's effect once.
const PassInfo round[] = {
    PASS(multiply), PASS(offsets), PASS(combine),
    PASS(known_values), PASS(dead_stores), PASS(linear),
};
constexpr int rounds = 3;

// The passes that run last, once, on what the rounds leave.
const PassInfo closing[] = {
    // On the bodies as the rounds leave them, each loop's inner loops
    // either gone or not to be taken further.
    PASS(paths),
};

std::vector<PassInfo> order() {
    std::vector<PassInfo> passes(std::begin(opening), std::end(opening));
    for (int k = 0; k < rounds; ++k) {
        passes.insert(passes.end(), std::begin(round), std::end(round));
    }
    passes.insert(passes.end(), std::begin(closing), std::end(closing));
    return passes;
}

// A digest of every field of every node. Each pass's tree depends on the
// tree it reads alone, so a round that gives back the tree it was given
// would give it back again, and the rounds after it too: they are not
// run. Two trees of one digest end the rounds as well, which is never
// wrong, as a round only finds more.
uint64_t digest(const Tree& tree) {
    uint64_t hash = 14695981039346656037u;
    const auto mix = [&](const uint32_t word) { hash = (hash ^ word) * 1099511628211u; };
    for (const Node& n : tree) {
        mix(static_cast<uint32_t>(n.op));
        mix(static_cast<uint32_t>(n.offset));
        mix(n.size);
        mix(static_cast<uint32_t>(n.low));
        mix(static_cast<uint32_t>(n.high));
        mix(n.value);
        mix(n.first);
        mix(n.last);
    }
    return hash;
}

}  // namespace

#undef PASS

const std::vector<PassInfo> pass_order = order();

bool is_pass(const std::string& name) {
    return std::any_of(pass_order.begin(), pass_order.end(), [&](const PassInfo& pass) { return name == pass.name; });
}

std::vector<std::string> pass_names() {
    std::vector<std::string> names;
    for (const PassInfo& pass : pass_order) {
        if (std::find(names.begin(), names.end(), pass.name) == names.end()) {
            names.push_back(pass.name);
        }
    }
    return names;
}

Tree run_passes(Tree tree, const PassContext& context, const std::vector<std::string>* const only,
                void (*const after)(const char*, const Tree&, void*), void* const data) {
    const auto run = [&](const PassInfo& pass) {
        if (only != nullptr && std::find(only->begin(), only->end(), pass.name) == only->end()) {
            return;
        }
        tree = pass.run(std::move(tree), context);
        if (after != nullptr) {
            after(pass.name, tree, data);
        }
    };
    for (const PassInfo& pass : opening) {
        run(pass);
    }
    for (int k = 0; k < rounds; ++k) {
        const uint64_t given = digest(tree);
        for (const PassInfo& pass : round) {
            run(pass);
        }
        if (digest(tree) == given) {
            break;
        }
    }
    for (const PassInfo& pass : closing) {
        run(pass);
    }
    return tree;
}
