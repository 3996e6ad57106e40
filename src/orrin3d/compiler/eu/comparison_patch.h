#pragma once

#include "orrin3d/hardware/pipeline_state.h"

#include <cstddef>
#include <span>

namespace Orrin3D {

// Gives the compares of a finished kernel that hold the placeholder their condition. Only the first
// `instructionLimit` instructions are looked at, or all if that is 0.
void PatchComparisonFunction(std::span<std::byte> code, uint32_t instructionLimit, CompareFunction function);

} // namespace Orrin3D
