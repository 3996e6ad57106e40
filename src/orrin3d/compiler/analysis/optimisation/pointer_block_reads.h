#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

// The constant that a value holds on every path: a literal move, seen through copies and through phis whose inputs
// all hold the same literal.
std::optional<uint32_t> FindConstantValue(ValueNumber value, const COrvSSAMappingTable& table);

// Reads the dwords of a pointer that every channel holds alike, at a constant address of a constant surface, as one
// block for all channels, which each channel's words are then taken from. In SSA form, with the def-use table current.
void ReadUniformPointerBlocks(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, COrvShaderSymbolTable& symbols);
void ReadUniformPointerBlocks(COrvKernelFunctionList& kernel);

// Gives the messages that can take it the constant address that every channel reaches, as a literal, which spares
// the register and the copy into the payload.
void SetConstantPointerAddresses(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
