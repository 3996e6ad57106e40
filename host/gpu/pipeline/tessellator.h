#pragma once

#include "host/gpu/commands/held_state.h"
#include "host/gpu/pipeline/primitive.h"

namespace Host::Gpu {

using DomainPoint = std::array<float, 3>; // the third is 0 but in the triangle domain

struct STessellation {
    std::vector<DomainPoint> Points; // none: the patch is culled
    Shape Kind = Shape::Point;
    std::vector<std::vector<uint32_t>> Primitives;
};

// Divides one patch by the factors in its entry, under every partitioning: the points in 16.16 fixed point turned to
// floats, each once, and the primitives over them. Point output gives a point for each point of the layout in its
// order (coinciding points again where fractional steps make them meet); triangles are wound as the output asks.
STessellation Tessellate(const SCommand& tessellator, const CTrackedMemory& patch);

} // namespace Host::Gpu
