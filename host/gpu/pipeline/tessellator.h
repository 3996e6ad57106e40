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

// Covers factors that come to the same whole number on all edges and inside, and any whole numbers for isolines.
STessellation Tessellate(const SCommand& tessellator, const CTrackedMemory& patch);

} // namespace Host::Gpu
