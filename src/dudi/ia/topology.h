// The Direct3D primitive topology codes as the input assembler reads them.
#pragma once

#include <cstdint>

namespace DUDI {

namespace Topology {
constexpr uint32_t PointList = 1;
constexpr uint32_t LineList = 2;
constexpr uint32_t LineStrip = 3;
constexpr uint32_t TriangleList = 4;
constexpr uint32_t TriangleStrip = 5;
constexpr uint32_t LineListAdjacency = 10;
constexpr uint32_t LineStripAdjacency = 11;
constexpr uint32_t TriangleListAdjacency = 12;
constexpr uint32_t TriangleStripAdjacency = 13;
constexpr uint32_t FirstPatchList = 33;
constexpr uint32_t LastPatchList = 64;
constexpr uint32_t FourPointPatchList = 36;
} // namespace Topology

// Patch list codes are contiguous, one for each control point count, and both ends belong to the
// range: 33 and 64 are patch lists, 32 and 65 are not.
inline constexpr bool IsPatchList(uint32_t code)
{
    return code >= Topology::FirstPatchList && code <= Topology::LastPatchList;
}

// Vertices of one primitive.
inline constexpr uint32_t PrimitiveVertices(uint32_t code)
{
    switch (code) {
    case Topology::PointList:
        return 1;
    case Topology::LineList:
    case Topology::LineStrip:
        return 2;
    case Topology::TriangleList:
    case Topology::TriangleStrip:
        return 3;
    // The line's two vertices plus one neighbour at each end.
    case Topology::LineListAdjacency:
    case Topology::LineStripAdjacency:
        return 4;
    case Topology::TriangleListAdjacency:
    case Topology::TriangleStripAdjacency:
        return 6;
    default:
        // A patch code is its control point count plus 32, so 36 gives 4 and 64 gives 32. A code
        // that names no topology here, such as 0, counts 3 like a triangle.
        return IsPatchList(code) ? code - 32 : 3;
    }
}

} // namespace DUDI
