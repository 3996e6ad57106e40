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

// How much of its result a producer may write besides the channels that the source reads through the walk.
enum class Coverage : uint8_t {
    Exact, // none that some reader takes: the producer computes those channels for this source alone
    Any,
};

// What computes the channels that a channel-parallel source reads. The walk looks through whole register copies,
// through unclamped and unmodified moves, and through the previous value that a partial write keeps in the channels
// read, composing the swizzles on the way: field c of the swizzle names the producer's channel that channel c of the
// reader stands for. With exact coverage each move on the way, and the producer, must be read in no channel besides
// those that the walk reads of it. None qualifies when a step of another channel group, or a move with a clamp, a
// modifier or a predicate, stands in the way.
SProducer FindSourceProducer(const COrvSSAMappingTable& table, const COrvLIRInstruction& reader, uint32_t source,
                             Coverage coverage = Coverage::Exact);

// An unpredicated register copy of its whole source into its whole destination.
bool IsWholeCopy(const COrvLIRInstruction& instruction);

// The definer of a source's first value, seen through whole register copies of the given channel group, or null.
const COrvLIRInstruction* SkipTieCopies(const COrvSSAMappingTable& table, const SLIRSource& source,
                                        uint32_t channelGroup);

// The definer of a source seen through whole register copies of the reader's channel group, if it and each copy on
// the way have no reader but the next instruction on the way to the reader, which then takes the definer's place
// alone; null otherwise.
const COrvLIRInstruction* FindSoleDefiner(const COrvSSAMappingTable& table, const COrvLIRInstruction& reader,
                                          const SLIRSource& source);

// Field c of the result is field (outer c) of inner, for the channels of `channels`; the others keep the identity.
SILSwizzle ComposeSwizzles(SILSwizzle inner, SILSwizzle outer, ComponentMask channels);

// Gives the replacement the result, the clamp, the masks, the implicit sources, the flags and the place of the
// instruction that it replaces. Fails when the result sizes differ.
Status TakeOverResult(const COrvLIRInstruction& replaced, COrvLIRInstruction& replacement);

// Source `to` reads what source `from` of another instruction reads, with its modifiers and swizzle.
Status CopyFullSource(const COrvLIRInstruction& other, uint32_t from, COrvLIRInstruction& instruction, uint32_t to);

} // namespace Orrin3D
