// The bytecode decoded into the tree: one forward walk, with the loops
// being read on a stack of their own.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "bytecode/bytecode.h"
#include "ir/tree.h"

namespace {

// A loop being read: where its node is, and what its close must say.
struct OpenLoop {
    uint32_t open;    // its open's position
    uint32_t target;  // its open's target: the position after its close
    uint32_t body;    // the position of its body's first instruction
};

// A move's amount, as the tree holds it.
int32_t move_amount(const int64_t amount) {
    return amount > INT32_MAX || amount < INT32_MIN ? beyond_any_tape : static_cast<int32_t>(amount);
}

Node node(const Op op, const uint32_t at) {
    return make_node(op, at, at);
}

// The nodes of one instruction that is no bracket.
void decode_instruction(const OpcodeInfo& info, const int64_t amount, const uint32_t at, Builder& out) {
    Node n = node(Op::add, at);
    switch (info.kind) {
    case Kind::nothing: return;
    case Kind::write: n.op = Op::write; break;
    case Kind::read: n.op = Op::read; break;
    case Kind::dump: n.op = Op::dump; break;
    case Kind::move:
        n.op = Op::move;
        n.amount = move_amount(amount);
        n.low = std::min(n.amount, 0);
        n.high = std::max(n.amount, 0);
        break;
    case Kind::scan: n.op = Op::scan; n.amount = static_cast<int32_t>(amount); break;
    case Kind::change: n.value = static_cast<uint32_t>(amount); break;
    case Kind::clear: n.op = Op::set; break;
    case Kind::add_to:
    case Kind::subtract_from:
        // a transfer's distance is of 8 bits
        n.op = Op::mul;
        n.offset = static_cast<int32_t>(amount);
        n.value = info.kind == Kind::add_to ? 1 : UINT32_MAX;
        out.add(n);
        n = node(Op::set, at);
        break;
    case Kind::open:
    case Kind::close: return;  // the walk's own
    }
    out.add(n);
}

// How many nodes the instructions decode to, so that the tree is made
// once at its size.
size_t count_nodes(const uint8_t* const code, const uint32_t size) {
    size_t nodes = 0;
    for (uint32_t at = 0; at < size; at += 1 + info_of(code[at]).width) {
        const Kind kind = info_of(code[at]).kind;
        nodes += kind == Kind::add_to || kind == Kind::subtract_from ? 2
                 : kind == Kind::nothing || kind == Kind::close    ? 0
                                                                   : 1;
    }
    return nodes;
}

}  // namespace

bool decode(const uint8_t* const code, const uint32_t size, Tree& tree) {
    tree.clear();
    tree.reserve(count_nodes(code, size));
    Builder out(tree);
    std::vector<OpenLoop> loops;
    for (uint32_t at = 0; at < size;) {
        const OpcodeInfo& info = info_of(code[at]);
        if (size - at <= info.width) {
            tree.clear();
            return false;  // cut short
        }
        const uint32_t operand = load_operand(code + at + 1, info.width);
        const uint32_t next = at + 1 + info.width;
        if (info.kind == Kind::open) {
            loops.push_back({at, operand, next});
            out.open_loop(node(Op::loop, at));
        } else if (info.kind == Kind::close) {
            if (loops.empty() || loops.back().target != next || at - operand != loops.back().body) {
                tree.clear();
                return false;
            }
            tree[out.open.back()].last = at;
            out.close_loop();
            loops.pop_back();
        } else {
            decode_instruction(info, amount_of(info, operand), at, out);
        }
        at = next;
    }
    if (!loops.empty()) {
        tree.clear();
        return false;
    }
    return true;
}
