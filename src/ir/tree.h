#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The program as one tree of operations on the cells about the data pointer
// D, decoded once from the bytecode and rewritten by the passes
// (passes/pipeline.h). A node acts on the cell at D + offset; a loop holds
// its body.
//
// The tree is flat, in the order the program runs its code: a loop's node
// is followed by the `size` nodes of its body, so that building, walking
// and freeing it need no recursion however deep its loops nest.
//
// Stretches: the nodes between two control nodes (loops, scans and dumps)
// of one body are a stretch. Where one starts, the tape and D are what the
// bytecode has at the position after the control node before it (or at 0,
// or just after its loop's open): every pass keeps that so. A stretch may
// then be run from its bytecode instead of its nodes, instruction by
// instruction, with the same effect; that is how a run stops exactly where
// the program leaves the tape, whatever the passes made of the stretch.
// So may a scan, from the first position it stands for, on any cell it
// tests: the tape is what the bytecode has there.
//
// A stretch's reach is every cell its nodes address and every cell its
// moves pass: the bytecode leaves the tape in a stretch only where that
// reach does not fit. So a pass keeps a move's low and high, and removes
// no node whose cell the program addresses, unless a move's record or
// another node still covers it.

// Each kind of node, once: its name and what it does. C[o] is the cell at D + o.
#define IR_NODES(NODE)                                  \
    NODE(add)    /* C[offset] += value */              \
    NODE(set)    /* C[offset] = value */               \
    NODE(mul)    /* C[offset] += value * C[source] */  \
    NODE(move)   /* D += amount, passing D + low to D + high */ \
    NODE(read)   /* C[offset] = the next input byte */ \
    NODE(write)  /* writes C[offset] */                \
    NODE(dump)   /* shows D and the cells about it */  \
    NODE(scan)   /* while C[0] != value: D += amount */ \
    NODE(loop)   /* while C[0] != 0: its body */

enum class Op : uint8_t {
#define IR_NODE_ENUM(name) name,
    IR_NODES(IR_NODE_ENUM)
#undef IR_NODE_ENUM
};

// Values are held modulo 2^32; a run reduces them to its cell's width.
struct Node {
    Op op;
    int32_t offset;   // the cell acted on, from D
    union {           // no kind has two of these: a node takes 32 bytes
        int32_t source;   // mul: the cell multiplied, from D
        int32_t amount;   // move, scan: D's change
        uint32_t size;    // loop: the nodes of its body
    };
    int32_t low;      // move: the lowest and highest cells, from D, that D
    int32_t high;     // passes on its way, where the program may stop
    uint32_t value;   // add, set: the constant; mul: the factor; scan: the one sought;
                      // loop: its paths, where its passes run as them (passes/paths.cpp)
    uint32_t first;   // the bytecode positions of the first and the last
    uint32_t last;    // instruction it stands for
};

using Tree = std::vector<Node>;

// A node of the kind for the instructions from first to last, its numbers 0.
constexpr Node make_node(const Op op, const uint32_t first, const uint32_t last) {
    return Node{op, 0, {0}, 0, 0, 0, first, last};
}

constexpr bool is_control(const Op op) {
    return op == Op::loop || op == Op::scan || op == Op::dump;
}

// The name of the kind, as the tree prints it.
const char* op_name(Op op);

// A move of more than 2^31 - 1 cells either way leaves any tape; the tree
// holds it as this amount, which does too.
constexpr int32_t beyond_any_tape = INT32_MIN;

// The tree of well-formed bytecode: every operand whole and the jumps
// proper loops, each open's target past its close and each close's
// distance back to its open. Returns false, leaving tree empty, for any
// other. Each instruction becomes a node, or two (a transfer is a mul and a
// set), at offsets 0; NULs and bytes that are no opcode do nothing and
// become none.
bool decode(const uint8_t* code, uint32_t size, Tree& tree);

// One node a line, indented by nesting (beyond 32 loops, by their number
// in brackets): its kind, its operands, and the positions it stands for,
// with `place` of its first position after them if it is given ("1:5",
// say).
std::string print_tree(const Tree& tree, std::string (*place)(uint32_t, const void*) = nullptr,
                       const void* context = nullptr);

// Walks the tree in order, with a visitor's
//   bool enter(uint32_t k)  for loop k, before its body: whether to walk it,
//   void node(uint32_t k)   for node k that is no loop,
//   void leave(uint32_t k)  for loop k, after its body, if it was walked.
// The visitor may rewrite the nodes it has been given (a pass's Builder
// does): a loop's size is read before it is entered.
template <class Visitor>
void walk_tree(const Tree& tree, Visitor& visitor) {
    struct Open {
        uint32_t loop;
        uint32_t end;  // the node after its body
    };
    std::vector<Open> loops;  // those being walked
    for (uint32_t k = 0; k < tree.size();) {
        if (tree[k].op != Op::loop) {
            visitor.node(k);
            ++k;
        } else {
            const uint32_t end = k + 1 + tree[k].size;
            if (visitor.enter(k)) {
                loops.push_back({k, end});
                ++k;
            } else {
                k = end;
            }
        }
        while (!loops.empty() && loops.back().end == k) {
            visitor.leave(loops.back().loop);
            loops.pop_back();
        }
    }
}

// Builds a tree in order: nodes are appended, and a loop's size is known
// when its body is closed. A pass builds its tree over the one it reads,
// which it owns: it never gives more nodes than it has read, so each is
// written where the nodes read are done with, and the tree is never held
// twice.
struct Builder {
    Tree& tree;
    size_t size = 0;             // the nodes built
    std::vector<uint32_t> open;  // the loops whose bodies are being built

    explicit Builder(Tree& into) : tree(into) {}
    void add(const Node& node) {
        if (size < tree.size()) {
            tree[size] = node;
        } else {
            tree.push_back(node);
        }
        ++size;
    }
    void open_loop(const Node& node) {
        open.push_back(static_cast<uint32_t>(size));
        add(node);
    }
    void close_loop() {
        Node& loop = tree[open.back()];
        loop.size = static_cast<uint32_t>(size) - open.back() - 1;
        open.pop_back();
    }
    // The tree built, the nodes past it let go.
    Tree finish() {
        tree.resize(size);
        return std::move(tree);
    }
};
