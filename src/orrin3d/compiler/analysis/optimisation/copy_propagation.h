#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

#include <unordered_map>

namespace Orrin3D {

class COrvLIRBasicBlock;

// A value that a replicating move computes: every channel holds the dword `SubRegister` of `Source`, or every four
// channels the four dwords there.
struct SReplicatedValue {
    ValueNumber Source = kNoValue;
    uint32_t SubRegister = 0;
    bool IsVector = false;
};

using CReplicatedValues = std::unordered_map<ValueNumber, SReplicatedValue>;

// Records the results of the block's replicating moves.
void CollectCopies(const COrvLIRBasicBlock& block, CReplicatedValues& values);

// Makes the readers of a replicated value read the move's source through a region that repeats it, which leaves
// the move to the unused-result sweep. In SSA form, with the def-use table current.
void PropagateCopies(COrvLIRBasicBlock& block, const CReplicatedValues& values, const Platform::SAdapterInfo& adapter,
                     COrvSSAMappingTable& table);

// Both steps over every block of the kernel: first all moves are collected, then the readers rewritten.
void PropagateCopies(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
