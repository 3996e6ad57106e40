#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

// Counts, per value, what a spill of it would cost in the block: a store at each of its definitions, a fill for each
// stretch of reads behind which another value's live range ends, and nine definitions more for a range in which no
// other range ends at all, as spilling it frees no register where the registers are short. Registers and flags are
// counted apart; `flags` tells which values are flags. Liveness must be current.
//
// It also marks the values that a spill needs not store: a definition that nothing reads, and a value that already has
// a copy in memory or in a register home, as what a scratch write stores, a scratch read loads, the flag a move to a
// register saves, or the flag a move from a register restores.
struct SSpillCostCounts {
    std::vector<float> Definitions;
    std::vector<float> Crossings;
    std::vector<uint8_t> StoredMarks;
};
void ComputeSpillCosts(const COrvLIRBasicBlock& block, const CValueSet& flags, bool isEntry, bool startsDead,
                       SSpillCostCounts& counts);

// The cost of spilling each value: twice its definitions plus twice its crossings, summed over the functions. The
// cheapest is spilled first. With them, the marks of the values that need no store, over all functions. Liveness must
// be current.
struct SSpillCosts {
    std::vector<float> Costs;
    std::vector<uint8_t> StoredMarks;
};
SSpillCosts AccumulateSpillCosts(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
