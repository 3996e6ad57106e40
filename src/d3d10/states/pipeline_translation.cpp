/*
 * Converts topology codes, viewports and scissor rectangles from the runtime's form to the state
 * processor's. The three translations are independent, keep no state and report no errors: input
 * that cannot be expressed becomes Undefined, a saturated integer or an empty rectangle.
 */
#include "d3d10/states/pipeline_translation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace D3D10 {
namespace {

using Orrin3D::PrimitiveTopology;

struct STopology {
    D3D10_DDI_PRIMITIVE_TOPOLOGY Code;
    PrimitiveTopology Topology;
};

constexpr STopology kTopologies[] = {
    {D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, PrimitiveTopology::PointList},
    {D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST, PrimitiveTopology::LineList},
    {D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP, PrimitiveTopology::LineStrip},
    {D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, PrimitiveTopology::TriangleList},
    {D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, PrimitiveTopology::TriangleStrip},
    {D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST_ADJ, PrimitiveTopology::LineListAdjacency},
    {D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ, PrimitiveTopology::LineStripAdjacency},
    {D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ, PrimitiveTopology::TriangleListAdjacency},
    {D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ, PrimitiveTopology::TriangleStripAdjacency},
};

// Truncates toward zero, and saturates where the value is beyond the integers or not a number.
template <typename T>
T Truncate(float value)
{
    // The comparison is negated so that a NaN, which fails every ordered comparison, takes this
    // branch too. For uint32_t, a NaN or -3.5 gives 0.
    if (!(value > static_cast<float>(std::numeric_limits<T>::min()))) {
        return std::numeric_limits<T>::min();
    }
    // The largest int32_t rounds up to 2147483648 as a float, which no longer fits the type. Hence
    // `>=`: that value has to saturate here, because casting it would be undefined behaviour.
    if (value >= static_cast<float>(std::numeric_limits<T>::max())) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}

} // namespace

PrimitiveTopology TranslateTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY topology)
{
    // The patch-list codes are consecutive, so the distance from the first one gives the number of
    // control points: the third code gives 3.
    if (topology >= D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST &&
        topology <= D3D11_DDI_PRIMITIVE_TOPOLOGY_32_CONTROL_POINT_PATCHLIST) {
        return Orrin3D::PatchListTopology(topology - D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 1);
    }
    for (const STopology& entry : kTopologies) {
        if (entry.Code == topology) {
            return entry.Topology;
        }
    }
    return PrimitiveTopology::Undefined;
}

Orrin3D::SViewport TranslateViewport(const D3D10_DDI_VIEWPORT& viewport)
{
    return {
        .X = Truncate<int32_t>(viewport.TopLeftX),
        .Y = Truncate<int32_t>(viewport.TopLeftY),
        .Width = Truncate<uint32_t>(viewport.Width),
        .Height = Truncate<uint32_t>(viewport.Height),
        .MinDepth = viewport.MinDepth,
        .MaxDepth = viewport.MaxDepth,
        .ExactX = viewport.TopLeftX,
        .ExactY = viewport.TopLeftY,
        .ExactWidth = viewport.Width,
        .ExactHeight = viewport.Height,
    };
}

Orrin3D::SBounds<int32_t> TranslateScissorRect(const D3D10_DDI_RECT& rectangle, uint32_t width, uint32_t height)
{
    // The target's size is unsigned and the rectangle's edges are signed. Widening to 64 bits
    // keeps a negative edge from turning into a huge unsigned number in the comparisons below.
    const auto w = static_cast<int64_t>(width);
    const auto h = static_cast<int64_t>(height);
    if (rectangle.right < 0 || rectangle.left >= w || rectangle.right <= rectangle.left || rectangle.bottom < 0 ||
        rectangle.top >= h || rectangle.bottom <= rectangle.top) {
        return {.Left = 1, .Right = 0, .Top = 1, .Bottom = 0};
    }
    // The runtime's right and bottom edges are exclusive and the result's are inclusive, hence the
    // subtraction of one. In a target 64 wide, left -5 and right 100 become 0 and 63.
    return {
        .Left = std::max(rectangle.left, 0),
        .Right = static_cast<int32_t>(std::min<int64_t>(rectangle.right - int64_t{1}, w - 1)),
        .Top = std::max(rectangle.top, 0),
        .Bottom = static_cast<int32_t>(std::min<int64_t>(rectangle.bottom - int64_t{1}, h - 1)),
    };
}

} // namespace D3D10
