#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

#include <optional>

namespace Orrin3D {

class COrvShaderSymbolTable;

// An address as a value times a constant, and a constant number of bytes added. Without a value the address is the
// constant.
struct SConstantOffsetAddress {
    CValueList Base;
    uint32_t Offset = 0;
    uint32_t Scale = 1;
};

// Follows a source of an instruction back through register copies, additions of literals and multiply-adds of two
// literals.
std::optional<SConstantOffsetAddress> FindConstantOffset(const COrvLIRInstruction& instruction, uint32_t source,
                                                         const COrvSSAMappingTable& table);

// One load of a buffer that may share the message of a whole 16-byte block with others.
struct SLdInstructionDescriptor {
    COrvLIRInstruction* Load = nullptr;
    COrvLIRInstruction* Split = nullptr; // the only reader of the answer, which takes it apart into its channels
    SConstantOffsetAddress Address;
    uint32_t DwordIndex = 0;           // of the first dword that the load reads, in its block
    uint32_t UsedDestinationCount = 0; // of the split: one more than the last that is read
};

// Whether a channel-serial load of a raw or structured buffer can be served from its block, and how.
std::optional<SLdInstructionDescriptor> AnalyseLoad(COrvLIRInstruction& instruction, const COrvSSAMappingTable& table);

// Replaces the loads of a compute kernel's block that read the same 16-byte block of a buffer, at constant distances
// from one address, by one load of the block in front of the first of them, whose channels their readers then take.
// A store, an atomic, a barrier or a call between two loads keeps them apart. The old loads are left to the removal of
// dead code. In SSA form, with the def-use table current; returns whether a group was merged.
bool CoalesceLoads(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, COrvShaderSymbolTable& symbols);
// Of a compute kernel after Welk; any other is left alone.
void CoalesceLoads(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
