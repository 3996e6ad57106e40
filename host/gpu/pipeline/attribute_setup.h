#pragma once

#include "host/gpu/commands/held_state.h"
#include "host/gpu/pipeline/primitive.h"

namespace Host::Gpu {

// The end of a pixel thread's payload. Each component of each attribute has four dwords: its change towards the second
// and the third vertex, nothing, and its value at the first.
std::vector<SValue> SetUpAttributes(const CHeldState& state, const SPrimitive& primitive,
                                    const CTrackedMemory& provoking);

} // namespace Host::Gpu
