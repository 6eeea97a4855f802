#pragma once

#include <cstdint>

#include "ir/tree.h"
#include "lowering/plan.h"

// The threaded form's steps, lowered from the tree of the bytecode after
// every pass: a step per node, and the stretches they run in, each with
// the window its guard checks and the position that checked code goes on
// from where it does not fit. Bytecode with no tree (plan.structured yet an
// instruction cut short) gets no steps, and runs checked.
void lower_threaded(const uint8_t* code, uint32_t size, TapeShape tape, Plan& plan);

// The same from a tree.
void lower_tree(const Tree& tree, const uint8_t* code, uint32_t size, TapeShape tape, Plan& plan);
