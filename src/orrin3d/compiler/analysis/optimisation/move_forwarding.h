#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

class COrvSSAMappingTable;

// A channel-parallel instruction that reads the result of an unclamped move reads the move's source, through both
// swizzles and with both modifiers; the previous value that a partial write carries over, where a partial move made
// it, is read where the move found those channels. Returns whether a source changed.
bool ForwardParallelMoves(COrvLIRInstruction& reader, COrvSSAMappingTable& table);

// The same for channel-serial moves, also of the previous value that a predicated write keeps; and a channel-serial
// move that is its source's only reader becomes part of the instruction that computes that source, which then writes
// the move's result. Returns whether anything changed.
bool ForwardSerialMoves(COrvLIRInstruction& reader, COrvSSAMappingTable& table);

// A channel-parallel move that repeats the one channel that an instruction computes, and is its only reader, becomes
// that instruction computing every channel the move writes; null where it cannot. The producer is left for the sweep.
LIRPtr<> FoldScalarBroadcast(const COrvLIRInstruction& move, const COrvSSAMappingTable& table);

} // namespace Orrin3D
