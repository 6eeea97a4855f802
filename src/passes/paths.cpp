// paths: loops whose passes follow a few paths of arithmetic, marked.
//
// Assumes: any tree; finds most after the rounds, which leave what they
// could of each loop's body as straight code.
// Guarantees: a loop that may run more than once (ir/facts.h), and whose
// pass takes one of a few paths (ir/paths.h), at least one of which only
// adds constants, holds the number of its paths as its value: one whose
// inner loops move, or one that the rounds left as a loop, as its pass
// has a loop that runs once inside or takes an even amount from its cell. The run then
// does as many of its passes as follow a path as the paths' arithmetic,
// before the loop runs on from where they leave it. Every other node is
// unchanged.
//
// After the rounds:         After paths:
//   loop                      loop, 2 paths
//     add [0] -1                add [0] -1
//     add [1] -1                add [1] -1
//     move 1 (0..1)             move 1 (0..1)
//     loop                      loop
//       add [1] 1                 add [1] 1
//       move 3 (0..3)             move 3 (0..3)
//     move 1 (0..1)             move 1 (0..1)
//     loop                      loop
//       ...                       ...
//     move -5 (-5..0)           move -5 (-5..0)
// (the program [ - > - [ > + > > ] > [ + [ - < + > ] > + > > ] < < < < < ]:
// n d 0 0 0 0 to 0, d - n mod d, n mod d, n / d)

#include <cstdint>
#include <vector>

#include "ir/facts.h"
#include "ir/paths.h"
#include "passes/pipeline.h"

Tree paths(Tree tree, const PassContext& context) {
    for (const LoopFacts& f : loop_facts(tree, context.all_ones)) {
        if (!(f.balanced && f.ends_zero)) {
            tree[f.node].value = static_cast<uint32_t>(loop_paths(tree, f.node, context.all_ones).paths.size());
        }
    }
    return tree;
}
