#pragma once

#include <cstdint>

namespace Orrin3D {

// Topologies as the device layer and the shader objects name them. The primitive command has codes of its own.
enum class PrimitiveTopology : uint32_t {
    PointList,
    PointListBackFace,
    LineList,
    LineListAdjacency,
    LineStrip,
    LineStripContinued,
    LineStripBackFace,
    LineStripContinuedBackFace,
    LineStripAdjacency,
    LineLoop,
    TriangleList,
    TriangleListAdjacency,
    TriangleStrip,
    TriangleStripAdjacency,
    TriangleStripReversed,
    TriangleFan,
    TriangleFanNoStipple,
    QuadList,
    QuadStrip,
    Polygon,
    RectangleList,
    RectangleListInternal,
    FirstPatchList, // One control point; the lists of 2 to 32 control points follow.
    LastPatchList = FirstPatchList + 31,
    Undefined,
};

constexpr PrimitiveTopology PatchListTopology(uint32_t controlPoints)
{
    return static_cast<PrimitiveTopology>(static_cast<uint32_t>(PrimitiveTopology::FirstPatchList) + controlPoints - 1);
}

} // namespace Orrin3D
