#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// Whether a source reads its value as it is: whole registers, no modifier.
bool IsUnmodifiedSource(const SLIRSource& source);

// Walks back from `position` for as long as `value` only carries `channel` on, through copies and the preserved
// channels of partial writes, and updates `value` on the way. Returns the instruction that computes the channel, or
// null if no earlier instruction of the block does.
const COrvLIRInstruction* FindChannelComputation(const COrvLIRInstruction& position, ValueNumber& value,
                                                 uint32_t channel);

} // namespace Orrin3D
