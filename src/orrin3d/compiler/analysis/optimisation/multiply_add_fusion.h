#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

class COrvSSAMappingTable;

// For an addition whose one operand a multiplication computes, the multiply-add that takes its place, or null. The
// four kinds are the single and double precision of both ALUs. The multiplication stays for the unused-result sweep;
// an instruction of a shader that asked for precise results is never fused.
LIRPtr<> FuseMultiplyAdd(const COrvLIRInstruction& addition, const COrvSSAMappingTable& table);

} // namespace Orrin3D
