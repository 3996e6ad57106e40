/*
 * Cuts a run of vertices into primitives according to a topology code. Assemble looks up the
 * shape, the vertex count and the step, slides over the run, and asks IndicesOf for the vertex
 * order at each place. WithoutAdjacency later reduces such a primitive to its corners.
 */
#include "host/gpu/pipeline/primitive.h"

#include <numeric>

namespace Host::Gpu {
namespace {

constexpr uint32_t kFirstPatchList = 0x20;

struct STopology {
    uint32_t Code;
    Shape Kind;
    uint32_t Vertices;
    // How far the next primitive starts behind this one; a step smaller than Vertices marks a
    // strip.
    uint32_t Step;
    bool HasAdjacency;
};

constexpr STopology kTopologies[] = {
    {0x1, Shape::Point, 1, 1, false},     {0x2, Shape::Line, 2, 2, false},     {0x3, Shape::Line, 2, 1, false},
    {0x4, Shape::Triangle, 3, 3, false},  {0x5, Shape::Triangle, 3, 1, false}, {0x9, Shape::Line, 4, 4, true},
    {0xA, Shape::Line, 4, 1, true},       {0xB, Shape::Triangle, 6, 6, true},  {0xC, Shape::Triangle, 6, 2, true},
    {0xF, Shape::Rectangle, 3, 3, false},
};

STopology FindTopology(uint32_t code)
{
    if (code >= kFirstPatchList) {
        // Each code from 0x20 up is one more control point, so 0x22 is a patch of three.
        return {code, Shape::Patch, code - kFirstPatchList + 1, code - kFirstPatchList + 1, false};
    }
    for (const STopology& topology : kTopologies) {
        if (topology.Code == code) {
            return topology;
        }
    }
    Fail("topology 0x%x is not modelled", code);
}

std::vector<size_t> IndicesOf(const STopology& topology, size_t first, size_t runLength)
{
    const bool isTriangleStrip = topology.Kind == Shape::Triangle && topology.Step < topology.Vertices;
    const bool isOdd = first / topology.Step % 2 == 1;
    if (isTriangleStrip && topology.HasAdjacency) {
        // The neighbours at the ends of the strip lie elsewhere than those inside. A run of 8
        // gives 0, 1, 2, 6, 4, 3 and then 2, 5, 6, 7, 4, 0.
        const size_t before = first == 0 ? 1 : first - 2;
        const size_t after = first + 8 > runLength ? first + 5 : first + 6;
        return isOdd ? std::vector{first, first + 3, first + 4, after, first + 2, before}
                     : std::vector{first, before, first + 2, after, first + 4, first + 3};
    }
    if (isTriangleStrip && isOdd) {
        return {first, first + 2, first + 1};
    }
    std::vector<size_t> indices(topology.Vertices);
    std::iota(indices.begin(), indices.end(), first);
    return indices;
}

} // namespace

SPrimitive SPrimitive::WithoutAdjacency() const
{
    if (!HasAdjacency) {
        return *this;
    }
    return {Kind, false,
            Kind == Shape::Line ? std::vector{Vertices[1], Vertices[2]}
                                : std::vector{Vertices[0], Vertices[2], Vertices[4]},
            Id, Stream};
}

void Assemble(uint32_t code, const std::vector<Vertex>& run, Primitives& primitives)
{
    const STopology topology = FindTopology(code);
    // Vertices left over make nothing: 5 vertices give one triangle as a list, but three as a
    // strip.
    for (size_t first = 0; first + topology.Vertices <= run.size(); first += topology.Step) {
        SPrimitive primitive = {topology.Kind, topology.HasAdjacency, {}, static_cast<uint32_t>(primitives.size())};
        for (const size_t index : IndicesOf(topology, first, run.size())) {
            primitive.Vertices.push_back(run[index]);
        }
        primitives.push_back(std::move(primitive));
    }
}

} // namespace Host::Gpu
