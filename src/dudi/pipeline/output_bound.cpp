#include "dudi/pipeline/output_bound.h"

#include "dudi/ia/topology.h"

namespace DUDI {

namespace {

// The planes a triangle may be clipped against: the four sides of the guard band, near and far with depth clip, and
// every clip distance.
uint64_t ClipPlanes(const SOutputBoundInput& input)
{
    return (input.DepthClip ? 6u : 4u) + uint64_t{input.ClipDistances};
}

uint64_t EntriesPerInstance(const SOutputBoundInput& input)
{
    const uint64_t n = input.VerticesPerInstance;
    const uint64_t triangleEntries = 3 * (ClipPlanes(input) + 1);
    switch (input.Topology) {
    case Topology::LineStrip:
        return n >= 2 ? 2 * (n - 1) : 0;
    case Topology::LineStripAdjacency:
        return n >= 4 ? 2 * (n - 3) : 0;
    case Topology::TriangleStrip:
        return n >= 3 ? triangleEntries * (n - 2) : 0;
    case Topology::TriangleStripAdjacency:
        return n >= 6 ? triangleEntries * ((n - 4 + 1) / 2) : 0;
    case Topology::TriangleList:
    case Topology::TriangleListAdjacency:
        // A list of n vertices holds at most n / 3 triangles: n (2p - 3) covers their 3 (p + 1) entries each.
        return n * (2 * ClipPlanes(input) - 3);
    default:
        return n;
    }
}

} // namespace

uint32_t OutputIndexBound(const SOutputBoundInput& input)
{
    const uint64_t perInstance = EntriesPerInstance(input);
    const uint64_t instances = input.Instances;
    if (instances != 0 && perInstance > (kNoOutputBound - 1) / instances) {
        return kNoOutputBound;
    }
    return static_cast<uint32_t>(perInstance * instances);
}

} // namespace DUDI
