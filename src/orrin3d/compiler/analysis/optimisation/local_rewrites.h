#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

class COrvSSAMappingTable;

// What the local rewrites share: finding what computes a source, composing swizzles, and handing an instruction's
// place over to its replacement.

// The instruction that computes what a source reads, and the swizzle through which the source reads its result.
struct SProducer {
    const COrvLIRInstruction* Instruction = nullptr;
    SILSwizzle Swizzle;
};

// The definer of a channel-parallel source, if its one destination is the source's value and writes every channel
// that the reader takes from it.
SProducer FindSourceProducer(const COrvSSAMappingTable& table, const COrvLIRInstruction& reader, uint32_t source);

// An unpredicated register copy of its whole source into its whole destination.
bool IsWholeCopy(const COrvLIRInstruction& instruction);

// The definer of a source's first value, seen through whole register copies of the given channel group, or null.
const COrvLIRInstruction* SkipTieCopies(const COrvSSAMappingTable& table, const SLIRSource& source,
                                        uint32_t channelGroup);

// Field c of the result is field (outer c) of inner, for the channels of `channels`; the others keep the identity.
SILSwizzle ComposeSwizzles(SILSwizzle inner, SILSwizzle outer, ComponentMask channels);

// Gives the replacement the result, the clamp, the masks, the implicit sources, the flags and the place of the
// instruction that it replaces. Fails when the result sizes differ.
Status TakeOverResult(const COrvLIRInstruction& replaced, COrvLIRInstruction& replacement);

// Source `to` reads what source `from` of another instruction reads, with its modifiers and swizzle.
Status CopyFullSource(const COrvLIRInstruction& other, uint32_t from, COrvLIRInstruction& instruction, uint32_t to);

} // namespace Orrin3D
