#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/gpu/tracked_memory.h"

namespace Host::Gpu {

// A vertex's URB entry: a header, the position, possibly eight distances, then the outputs.
using Vertex = std::shared_ptr<const CTrackedMemory>;

namespace VertexDword {
inline constexpr uint32_t kArrayIndex = 1;
inline constexpr uint32_t kViewportIndex = 2;
inline constexpr uint32_t kPointWidth = 3;
inline constexpr uint32_t kPosition = 4;
inline constexpr uint32_t kDistances = 8;
} // namespace VertexDword

// What lies beyond an entry reads as never-written.
inline SValue DwordOf(const CTrackedMemory& entry, uint32_t index)
{
    return entry.Contains(4 * uint64_t{index}, 4) ? entry.Load(4 * uint64_t{index}) : kUnwritten;
}

enum class Shape : uint8_t { Point, Line, Triangle, Rectangle, Patch };

struct SPrimitive {
    Shape Kind = Shape::Point;
    bool HasAdjacency = false;
    std::vector<Vertex> Vertices;
    uint32_t Id = 0;
    uint32_t Stream = 0;

    SPrimitive WithoutAdjacency() const;
};

using Primitives = std::vector<SPrimitive>;

// Appends the whole primitives that a run of vertices makes under a topology code, with ids that count on. The odd
// triangles of a strip keep their first vertex in front and are turned to the winding of the even ones.
void Assemble(uint32_t topology, const std::vector<Vertex>& run, Primitives& primitives);

} // namespace Host::Gpu
