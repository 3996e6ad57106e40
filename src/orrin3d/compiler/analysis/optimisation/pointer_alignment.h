#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

// Whether every channel of a value holds a multiple of 4 on every path: a literal one, in the instruction or moved into
// a register, a sum, a shift by two or more or a mask of such, seen through copies and phis. In SSA form, with the
// def-use table current.
bool IsKnownDwordMultiple(ValueNumber value, const COrvSSAMappingTable& table);

// Marks the Welk pointer accesses whose addresses are known multiples of 4, which their messages need; a write or an
// atomic that stays unmarked cannot be emitted.
void ProvePointerAlignment(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
