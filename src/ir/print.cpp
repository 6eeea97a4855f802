// The tree as text: one node a line, indented two spaces per loop about it.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ir/tree.h"

namespace {

const char* const names[] = {
#define IR_NODE_NAME(name) #name,
    IR_NODES(IR_NODE_NAME)
#undef IR_NODE_NAME
};

std::string cell(const int32_t offset) {
    return "[" + std::to_string(offset) + "]";
}

std::string signed_text(const uint32_t value) {
    return std::to_string(static_cast<int32_t>(value));
}

std::string amount_text(const int32_t amount) {
    return amount == beyond_any_tape ? "beyond" : std::to_string(amount);
}

// The kind and the operands: "add [1] -1", "mul [2] [0]*3", "move 2".
std::string operation(const Node& n) {
    const std::string name = op_name(n.op);
    switch (n.op) {
    case Op::add:
    case Op::set: return name + " " + cell(n.offset) + " " + signed_text(n.value);
    case Op::mul: return name + " " + cell(n.offset) + " " + cell(n.source) + "*" + signed_text(n.value);
    case Op::move:
        return name + " " + amount_text(n.amount) + " (" + amount_text(n.low) + ".." + std::to_string(n.high) + ")";
    case Op::scan: return name + " " + amount_text(n.amount) + (n.value != 0 ? " for " + signed_text(n.value) : "");
    case Op::read:
    case Op::write: return name + " " + cell(n.offset);
    case Op::loop:
        return n.value == 0 ? name : name + ", " + std::to_string(n.value) + (n.value == 1 ? " path" : " paths");
    case Op::dump: return name;
    }
    return name;  // unreachable: the switch names every kind
}

// Two spaces a loop about the node, up to deepest_indent loops; deeper, the
// number of loops in brackets after those, so that a program nested a
// million deep prints in lines of a bounded length, not of megabytes.
constexpr size_t deepest_indent = 32;

std::string indent(const size_t loops) {
    const std::string spaces(2 * std::min(loops, deepest_indent), ' ');
    return loops <= deepest_indent ? spaces : spaces + "(" + std::to_string(loops) + ") ";
}

std::string positions(const Node& n) {
    return "@" + std::to_string(n.first) + (n.last != n.first ? "-" + std::to_string(n.last) : "");
}

}  // namespace

const char* op_name(const Op op) {
    return names[static_cast<uint8_t>(op)];
}

std::string print_tree(const Tree& tree, std::string (*const place)(uint32_t, const void*), const void* const context) {
    std::string text;
    std::vector<uint32_t> ends;  // the index after each open loop's body
    for (uint32_t k = 0; k < tree.size(); ++k) {
        while (!ends.empty() && ends.back() == k) {
            ends.pop_back();
        }
        const Node& n = tree[k];
        std::string line = indent(ends.size()) + operation(n);
        line.resize(std::max<size_t>(line.size() + 1, 27), ' ');
        line += positions(n);
        if (place != nullptr) {
            line += " " + place(n.first, context);
        }
        text += line + "\n";
        if (n.op == Op::loop) {
            ends.push_back(k + 1 + n.size);
        }
    }
    return text;
}
