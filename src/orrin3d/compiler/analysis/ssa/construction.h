#pragma once

#include "orrin3d/compiler/analysis/dataflow/lanes.h"

namespace Orrin3D {

// What the writes of a value number say about it before renaming.
struct SVariable {
    ValueKind Kind = ValueKind::Register;
    SLanes Lanes; // for masked copies of it
    uint32_t WriteCount = 0;
    bool HasUnmaskedWrite = false;
};

std::vector<SVariable> DescribeVariables(COrvKernelFunctionList& kernel);

// Removes dead code, gives every definition a value of its own, merges them with phis, folds plain copies away and
// activates the def-use table. A value that is read before any write keeps its number and has no definer.
//
// From here until allocation the values of an operand need not be consecutive.
void ConvertToSSA(COrvKernelFunctionList& kernel);

// Makes every reader of one value read another.
void ReplaceValueUses(COrvSSAMappingTable& table, ValueNumber from, ValueNumber to);

} // namespace Orrin3D
