#pragma once

#include "host/gpu/pipeline/pipeline.h"
#include "host/gpu/pipeline/primitive.h"

namespace Host::Gpu {

enum class ClipMode : uint32_t { Normal, RejectAll = 3, AcceptAll = 4 };

ClipMode ClipModeOf(const SCommand& clip);

// A corner of what is left of a primitive.
struct SClipVertex {
    std::array<double, 4> Position{};
    std::array<double, 3> Weights{}; // of the primitive's vertices in it
};

// Returns a point, a line or a convex polygon, or nothing.
std::vector<SClipVertex> Clip(const CHeldState& state, const SPrimitive& primitive, uint32_t viewport);

} // namespace Host::Gpu
