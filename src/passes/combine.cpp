// combine: changes to one cell within a stretch, merged.
//
// Assumes: any tree.
// Guarantees: within a stretch, an add to a cell that an add or a set
// before it changed, with no node between that reads or writes the cell
// and no move, is merged into that node: add then add is one add of the
// sum, set then add one set. An add that comes to 0 is removed. Control
// nodes and the other nodes are unchanged, and in their order.
//
// After offsets:            After combine:
//   add [0] 1                 add [0] 3
//   add [1] 1                 add [1] 1
//   add [0] 2                 set [0] 3
//   set [0] 0                 move 0 (0..1)
//   add [0] 3
//   move 0 (0..1)
// (the program + > + < + + [-] + + +)

#include "passes/pipeline.h"
#include "passes/stores.h"

namespace {

bool merge_add(const Node& n, StretchStores& stores) {
    if (n.op != Op::add) {
        return false;
    }
    Node* const before = stores.store_to(n.offset);
    if (before == nullptr) {
        return false;
    }
    before->value += n.value;
    before->last = n.last;
    if (before->op == Op::add && before->value == 0) {
        stores.latest.erase(n.offset);
    }
    return true;
}

}  // namespace

Tree combine(Tree tree, const PassContext&) {
    return rewrite_stores(std::move(tree), merge_add);
}
