#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

// Where each instruction's value becomes available: the deepest block on its block's dominator chain from which all
// its inputs are, 0 when they all are at the entry, and SLIRPassState::kPinned for a value that may differ from
// channel to channel or cannot move. A block's anchor is the block at or below which all its code is placed; the
// blocks that a decision placed elsewhere controls take their own index as their anchor, so only code whose inputs
// and controlling decisions all lead back to the entry is placed at block 0. There it is marked Uniform when it has a
// form of one channel. A phi is also controlled by the decisions that chose the ways by which channels reach it.

// A loop as a run of the block order, which is the order of the code: from its header to the end that jumps back.
struct SLoopSpan {
    uint32_t Header = 0;
    uint32_t End = 0;

    bool Contains(const COrvLIRBasicBlock& block) const { return Header <= block.Index && block.Index <= End; }
    bool operator==(const SLoopSpan&) const = default;
};

// Places the instructions of one block and counts those whose placement changed. Returns where the block's last
// branch is placed, or the block's anchor when it has none. Channels may have left the loops of `leftApart` at
// different turns, and so taken different values out of them: what reads such a value outside its loop is pinned.
uint32_t ComputePlacement(COrvLIRBasicBlock& block, const COrvSSAMappingTable& table, uint32_t& changes,
                          std::span<const SLoopSpan> leftApart = {});

// A pinned phi pins everything that computes what it merges, except through the sources of a fixed-register move.
void PinPhiWebs(COrvLIRBasicBlock& block, const COrvSSAMappingTable& table);

// Places every instruction of every function, walking the blocks until nothing changes, and then pins the phi webs.
// Fails when the walks do not settle. In SSA form, with the dominator trees and the def-use table current.
[[nodiscard]] Status PropagateControlLevels(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
