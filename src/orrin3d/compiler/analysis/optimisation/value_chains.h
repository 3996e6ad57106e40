#pragma once

#include "orrin3d/compiler/lir/instruction.h"

#include <span>

namespace Orrin3D {

class COrvSSAMappingTable;

// The value that holds one channel of `value` where `position` stands, found by walking back through the block: past
// register copies, which pass it on, and past partial writes that carry that channel over from an older value. The
// walk stops at the first instruction that computes the channel, and at the block's start.
ValueNumber TraceChannelValue(const COrvLIRInstruction& position, ValueNumber value, uint32_t channel);

// Of two placement blocks, the one that comes first in `order`, provided the other is in it too; else
// SLIRPassState::kPinned.
uint32_t SelectEarlierPlacement(uint32_t a, uint32_t b, std::span<const uint32_t> order);

// The block from which all inputs of the instruction are available: the placements of the instructions that
// compute its sources, other than repeated registers, and its flags, reduced to the earliest on `order`. 0 where
// nothing is placed; kPinned as soon as one input is pinned.
uint32_t ComputeSourcePlacement(const COrvLIRInstruction& instruction, const COrvSSAMappingTable& table,
                                std::span<const uint32_t> order);

} // namespace Orrin3D
