// Turns a hull shader's declaration section and phases into one program with subroutines: a dispatcher calls each
// phase, as a subroutine, once per instance with the instance number in the phase's ID register, and every output
// written on behalf of a phase names the control point or patch-constant slot it belongs to.
#pragma once

#include "brisk/interface/decoded_instruction.h"

#include <cstdint>

namespace WGFShaderCompiler {

// An output written outside the control-point phase goes to this first index, past every control point.
inline constexpr int32_t kPatchConstantSlot = 32;

} // namespace WGFShaderCompiler
