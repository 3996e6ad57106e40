/*
 * Checks the conversion of topologies, viewports and scissor rectangles from the runtime's
 * structures to the driver's. Each conversion is called directly with plain values, so the tests
 * share no state and can run in any order.
 */
#include "d3d10/states/pipeline_translation.h"

#include <gmock/gmock.h>

#include <cmath>

namespace Tests {
namespace {

using Orrin3D::PrimitiveTopology;

TEST(PipelineTranslation, NamesEachTopologyOfTheRuntime)
{
    // Patch lists are coded as 32 plus the number of control points, so 40 means 8 points. The
    // last three rows are codes beside the valid ranges, which must give Undefined.
    const std::pair<uint32_t, PrimitiveTopology> cases[] = {
        {1, PrimitiveTopology::PointList},
        {3, PrimitiveTopology::LineStrip},
        {4, PrimitiveTopology::TriangleList},
        {11, PrimitiveTopology::LineStripAdjacency},
        {13, PrimitiveTopology::TriangleStripAdjacency},
        {33, Orrin3D::PatchListTopology(1)},
        {40, Orrin3D::PatchListTopology(8)},
        {64, Orrin3D::PatchListTopology(32)},
        {6, PrimitiveTopology::Undefined},
        {32, PrimitiveTopology::Undefined},
        {65, PrimitiveTopology::Undefined},
    };
    for (const auto& [code, topology] : cases) {
        EXPECT_EQ(D3D10::TranslateTopology(static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(code)), topology) << code;
    }
    // The codes that the primitive command and the shader objects read.
    EXPECT_EQ(static_cast<uint32_t>(D3D10::TranslateTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP)), 12u);
    EXPECT_EQ(static_cast<uint32_t>(Orrin3D::PatchListTopology(8)), 29u);
}

TEST(PipelineTranslation, AViewportKeepsItsExactValuesBesideTheWholePixels)
{
    const D3D10_DDI_VIEWPORT viewport = {-3.75f, 10.5f, 639.9f, 480.0f, 0.25f, 0.75f};
    const Orrin3D::SViewport converted = D3D10::TranslateViewport(viewport);
    // The fraction is cut off toward zero, so -3.75 becomes -3 and not -4, and 639.9 becomes 639.
    EXPECT_EQ(converted.X, -3);
    EXPECT_EQ(converted.Y, 10);
    EXPECT_EQ(converted.Width, 639u);
    EXPECT_EQ(converted.Height, 480u);
    EXPECT_EQ(converted.MinDepth, 0.25f);
    EXPECT_EQ(converted.MaxDepth, 0.75f);
    EXPECT_EQ(converted.ExactX, -3.75f);
    EXPECT_EQ(converted.ExactWidth, 639.9f);

    // Values that no integer holds saturate rather than wrap.
    const D3D10_DDI_VIEWPORT wild = {1e20f, -1e20f, -5.0f, std::nanf(""), 0, 1};
    // The cast of such a float to an integer is undefined in C++, so the limits have to be applied
    // before it.
    const Orrin3D::SViewport saturated = D3D10::TranslateViewport(wild);
    EXPECT_EQ(saturated.X, INT32_MAX);
    EXPECT_EQ(saturated.Y, INT32_MIN);
    // Sizes are unsigned: the negative width and the height that is not a number both become 0.
    EXPECT_EQ(saturated.Width, 0u);
    EXPECT_EQ(saturated.Height, 0u);
}

TEST(PipelineTranslation, AScissorRectangleIsClampedToTheTarget)
{
    using SBounds = Orrin3D::SBounds<int32_t>;
    // Bounds are left, right, top, bottom and include their last pixel, so a right edge below the
    // left one means no pixels.
    const SBounds empty = {1, 0, 1, 0};
    // The runtime's right and bottom edges are exclusive: 10 to 30 becomes 10 to 29. The target is
    // 100 by 50, which caps the bounds at 99 and 49.
    const std::pair<D3D10_DDI_RECT, SBounds> cases[] = {
        {{10, 20, 30, 40}, {10, 29, 20, 39}},
        {{-5, -5, 1000, 1000}, {0, 99, 0, 49}},
        {{10, 0, 10, 40}, empty},   // no width
        {{0, 30, 40, 20}, empty},   // bottom above top
        {{100, 0, 120, 40}, empty}, // right of the target
        {{0, -20, 40, -1}, empty},  // above it
        {{99, 49, 200, 200}, {99, 99, 49, 49}},
    };
    for (const auto& [rectangle, bounds] : cases) {
        SCOPED_TRACE(testing::Message() << rectangle.left << " " << rectangle.top << " " << rectangle.right << " "
                                        << rectangle.bottom);
        EXPECT_EQ(D3D10::TranslateScissorRect(rectangle, 100, 50), bounds);
    }
}

} // namespace
} // namespace Tests
