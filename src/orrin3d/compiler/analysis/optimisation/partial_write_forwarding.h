#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

namespace Orrin3D {

class COrvLIRBasicBlock;

// Partial writes of channel-parallel code: an instruction that writes some channels of a value and carries the others
// over from the value's previous version, its implicit source.

// A reader that takes only channels that the partial write behind its source carried over reads the previous version
// instead, and so does an implicit source that keeps only such channels. Returns whether a source changed.
bool ForwardAroundPartialWrites(COrvLIRInstruction& reader, COrvSSAMappingTable& table);

// Two partial writes of one operation on the same operands, the second continuing the first in other channels,
// become the second writing both. The first is marked removed. Returns whether they merged.
bool MergePartialWrites(COrvLIRInstruction& first, COrvSSAMappingTable& table);

// Forwards every channel-parallel instruction of the block as long as that changes it.
bool ForwardAroundPartialWritesInBlock(COrvLIRBasicBlock& block, COrvSSAMappingTable& table);

} // namespace Orrin3D
