#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

class COrvSSAMappingTable;

// The reciprocal of a square root becomes a reciprocal square root, and the reciprocal of that a square root. Null
// when the reciprocal's operand comes from neither.
LIRPtr<> RewriteReciprocalRoot(const COrvLIRInstruction& reciprocal, const COrvSSAMappingTable& table);

// A base-2 exponential of a product with a base-2 logarithm becomes a power of the logarithm's operand, or null.
// Where the processor expands powers itself, nothing is formed.
LIRPtr<> FusePower(const COrvLIRInstruction& exponential, const COrvSSAMappingTable& table);

} // namespace Orrin3D
