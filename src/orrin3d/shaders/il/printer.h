// IL as text, for debugging and for the messages of failing tests: "Mad_sat r0.xy, -|v1.xxxx|, cb0[r1.x + 2], l(1)".
#pragma once

#include "orrin3d/shaders/il/instruction_list.h"

#include <string>

namespace Orrin3D {

std::string ToString(const SDecodedILInstruction& instruction);
// One instruction a line.
std::string ToString(const CShaderInstructionList& list);

} // namespace Orrin3D
