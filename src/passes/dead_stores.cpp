// dead_stores: stores within a stretch that a later set overwrites.
//
// Assumes: any tree.
// Guarantees: within a stretch, an add, a set or a mul into a cell that a
// later set of the same cell overwrites, with no node between that reads
// or writes the cell and no move, is removed. Everything else is unchanged, and in
// its order.
//
// After combine:            After dead_stores:
//   add [0] 3                 add [1] 1
//   add [1] 1                 set [0] 3
//   set [0] 3                 move 0 (0..1)
//   move 0 (0..1)

#include "passes/pipeline.h"
#include "passes/stores.h"

namespace {

bool overwrite(const Node& n, StretchStores& stores) {
    if (n.op != Op::set) {
        return false;
    }
    if (Node* const before = stores.written(n.offset)) {
        StretchStores::drop(*before);
    }
    return false;  // the set itself is kept, and now the cell's latest
}

}  // namespace

Tree dead_stores(Tree tree, const PassContext&) {
    return rewrite_stores(std::move(tree), overwrite);
}
