#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

class COrvCodeGeneratorContext;

// Where one channel of a buffer load's address comes from: that channel of Base, plus a literal offset.
struct SBufferLoadAddress {
    ValueNumber Base = 0;
    uint32_t Channel = 0;
    uint32_t Offset = 0;

    bool operator==(const SBufferLoadAddress&) const = default;
};

// Follows the address of a channel-parallel LOAD_L back through the earlier instructions of its block: through
// copies, unmodified integer moves and preserved channels, up to the first add of a literal.
SBufferLoadAddress TraceBufferLoadAddress(const COrvLIRInstruction& load);

// Merges the loads of a block that read one buffer at one base and differ only in the literal offset into groups of
// up to four, each served by one LOAD_L_SIMD8. The grouped load has no native form yet, so the pipeline never runs
// this. In SSA form; the def-use table is rebuilt afterwards.
void BuildLoadBufferBlocks(COrvKernelFunctionList& kernel, const COrvCodeGeneratorContext& context);

} // namespace Orrin3D
