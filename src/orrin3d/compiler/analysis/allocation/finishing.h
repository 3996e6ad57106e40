// What can only be done once the values are registers.
#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

// Renames every value to its register, and drops the copies and definitions that then do nothing.
void ApplyRegisterAssignment(COrvKernelFunctionList& kernel, std::span<const uint32_t> registers);

// Joins the copies of the two halves of a wide value into one.
void JoinHalfCopies(COrvKernelFunctionList& kernel);

// Replaces a fill by copies where registers of its block still hold the slots, and drops the reload of a flag that has
// not changed.
void RemoveRedundantFills(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
