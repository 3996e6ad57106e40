// The bound on the index entries that the pre-raster output may write for a draw without geometry amplification:
// the output checks it against its buffers before it chooses emitters that do not test for room.
#pragma once

#include <cstdint>

namespace DUDI {

// The bound of a draw whose output cannot be foreseen (geometry shading, tessellation), or that would not fit 32 bits.
constexpr uint32_t kNoOutputBound = 0xFFFFFFFF;

struct SOutputBoundInput {
    uint32_t Topology;            // the input topology, before the strips become lists
    uint32_t VerticesPerInstance; // the vertex or index count of one instance
    uint32_t Instances;
    bool DepthClip;
    uint32_t ClipDistances; // clip-distance components of the last stage's output
};

// The most index entries the primitives of the draw can become, clipping included: a clipped triangle of p planes is
// at most p + 1 triangles, a line stays one line. kNoOutputBound when the product leaves 32 bits.
[[nodiscard]] uint32_t OutputIndexBound(const SOutputBoundInput& input);

} // namespace DUDI
