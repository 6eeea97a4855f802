// The order of the passes, and running them.

#include "passes/pipeline.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

const std::vector<PassInfo> pass_order = {
    // Every pass after it finds more where cells are addressed from the
    // stretch's start and D moves once.
    {"offsets", offsets},
    // A loop's body then holds one add per cell, as multiply reads it.
    {"combine", combine},
    {"multiply", multiply},
    // The loops multiply replaced leave their stretches joined, with the
    // moves of the parts in the middle, and their changes to merge.
    {"offsets", offsets},
    {"combine", combine},
    // After multiply, whose products it may know the sources of.
    {"known_values", known_values},
    // known_values turns adds into sets, which overwrite the stores before
    // them.
    {"dead_stores", dead_stores},
    // Again: the products of inner loops, of cells that their outer loop's
    // pass sets, are constants now, and the outer loop's body may have
    // become one that multiply takes; and again what follows from that.
    {"multiply", multiply},
    {"offsets", offsets},
    {"combine", combine},
    {"known_values", known_values},
    {"dead_stores", dead_stores},
};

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
    for (const PassInfo& pass : pass_order) {
        if (only != nullptr && std::find(only->begin(), only->end(), pass.name) == only->end()) {
            continue;
        }
        tree = pass.run(tree, context);
        if (after != nullptr) {
            after(pass.name, tree, data);
        }
    }
    return tree;
}
