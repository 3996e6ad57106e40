/*
 * Feeds viewports, bound targets and workarounds to the code that builds scissors, the drawing
 * rectangle and clip viewports, and compares the bounds that come out. Scissors have two results:
 * the exact rectangle, which the record keeps under Derived, and the command image, which may be
 * wider for multisampled targets. The inputs have to be in the record before a builder runs.
 * Integer rectangles name their first and last pixel, both included.
 */
#include "orrin3d/state/emission/viewport_builder.h"
#include "orrin3d/state/setters/rasterizer_setters.h"
#include "orrin3d/state/setters/viewport_setters.h"
#include "tests/orrin3d/state/state_fixture.h"

namespace Orrin3D {
namespace {

using SRect = SBounds<int32_t>;

// The rectangle that a scissor image holds.
SRect BoundsOf(const ScissorImage& image)
{
    return {static_cast<int32_t>(image.Get(image.MinX)), static_cast<int32_t>(image.Get(image.MaxX)),
            static_cast<int32_t>(image.Get(image.MinY)), static_cast<int32_t>(image.Get(image.MaxY))};
}

// The far edge is start plus extent minus one, taken before the near edge is cut to the range: X
// -10 with width 100 ends at 89, and moving the start to 0 does not push the end along.
TEST(Scissor, CoversTheViewportWithinTheCoordinateRange)
{
    // Both ends are valid coordinates, so a viewport that starts at 8192 lies wholly outside.
    constexpr SRange<int32_t> kRange = {0, 8191};
    const SRect scissor = {10, 40, 20, 30};
    struct SCase {
        const char* Name;
        SViewport Viewport;
        const SRect* Scissor;
        bool PixelStageRuns;
        SRect Expected;
    };
    // Applied tells an untouched viewport from one set to nothing: zero extents cover the whole
    // range without it and no pixel with it. With exact values a pixel belongs if its centre lies
    // at or after the near edge and before the far one. X 1.5 with width 11 ends at 12.5, so
    // centres 1.5 to 11.5 count and pixels 1 to 11 remain; 3.6 to 4.4 holds neither 3.5 nor 4.5.
    const SCase cases[] = {
        {"inside", {4, 6, 100, 50}, nullptr, true, {4, 103, 6, 55}},
        {"left of the target keeps its far edge", {-10, -3, 100, 50}, nullptr, true, {0, 89, 0, 46}},
        {"beyond the far edge", {8000, 8100, 500, 500}, nullptr, true, {8000, 8191, 8100, 8191}},
        {"wholly left", {-200, 0, 100, 50}, nullptr, true, kEmptyScissor},
        {"wholly below", {0, 8192, 100, 50}, nullptr, true, kEmptyScissor},
        {"ends just inside", {-100, -50, 101, 51}, nullptr, true, {0, 0, 0, 0}},
        {"no extent covers everything", {0, 0, 0, 0}, nullptr, true, {0, 8191, 0, 8191}},
        {"a set viewport without width covers nothing",
         {.X = 4, .Height = 50, .Applied = true},
         nullptr,
         true,
         kEmptyScissor},
        {"a set viewport without height covers nothing",
         {.Y = 4, .Width = 50, .Applied = true},
         nullptr,
         true,
         kEmptyScissor},
        {"a set viewport of one pixel",
         {.X = 4, .Width = 1, .Height = 1, .Applied = true},
         nullptr,
         true,
         {4, 4, 0, 0}},
        {"fractional, the pixels whose centres it holds",
         {.X = 1,
          .Y = 2,
          .Width = 11,
          .Height = 9,
          .ExactX = 1.5f,
          .ExactY = 2.25f,
          .ExactWidth = 11.0f,
          .ExactHeight = 9.5f,
          .Applied = true},
         nullptr,
         true,
         {1, 11, 2, 11}},
        {"fractional, narrower than a pixel and holding no centre",
         {.X = 3, .Width = 0, .Height = 4, .ExactX = 3.6f, .ExactWidth = 0.8f, .ExactHeight = 4, .Applied = true},
         nullptr,
         true,
         kEmptyScissor},
        {"intersected with the scissor", {0, 0, 100, 50}, &scissor, true, {10, 40, 20, 30}},
        {"scissor outside the viewport", {50, 0, 100, 50}, &scissor, true, kEmptyScissor},
        {"no pixel stage", {0, 0, 100, 50}, nullptr, false, kEmptyScissor},
    };
    for (const SCase& row : cases) {
        EXPECT_EQ(ComputeScissor(row.Viewport, {row.Scissor, kRange, row.PixelStageRuns}), row.Expected) << row.Name;
    }
}

// With the workaround the image's near edges go down to an even pixel and its far edges up to an
// odd one, while the derived rectangle stays exact. Start 3 with extent 8 covers 3 to 10, and the
// image 2 to 11.
TEST(Scissor, MultisampledRectanglesAreWidenedOnlyInTheImage)
{
    SCleanRecord state(kWelk);
    state.Adapter.Set(Platform::Workaround::EvenMultisampleRectangles);
    SWelkStateProcessorContext& record = state.Record;
    auto depth = MakeTextureView();
    record.DepthStencil = depth.Get();
    record.Derived.SampleCount = 4;
    record.Derived.Presence.PixelStageNeeded = true;
    record.Rasterizer.Viewports[0] = {3, 3, 8, 8};
    BuildScissorRectangles(record);

    EXPECT_EQ(record.Derived.EffectiveScissors[0], (SRect{3, 10, 3, 10}));
    // Bound by reference, so the second build is seen through it as well.
    const ScissorImage& image = record.Images.Scissors[0];
    EXPECT_EQ(BoundsOf(image), (SRect{2, 11, 2, 11}));
    EXPECT_TRUE(record.Dirty.Any(Nth(ViewportDirty::Scissor, 0), CommandGroup::Scissors));

    // The empty rectangle stays empty: widened it would let two pixels of each axis through.
    record.Derived.Presence.PixelStageNeeded = false;
    BuildScissorRectangles(record);
    EXPECT_EQ(BoundsOf(image), kEmptyScissor);
}

// On Ryss a multisampled render target in any slot widens the rectangles, as the first one does.
TEST(Scissor, RyssWidensForARenderTargetInAnySlot)
{
    SCleanRecord state(kRyss);
    state.Adapter.Set(Platform::Workaround::EvenMultisampleRectangles);
    SWelkStateProcessorContext& record = state.Record;
    auto target = MakeTextureView();
    // Slot 0 is not set in this test, so a builder that looked at the first slot alone would leave
    // 3 to 10 and 5 to 10 in the image.
    record.RenderTargets[1] = target.Get();
    record.Derived.SampleCount = 4;
    record.Derived.Presence.PixelStageNeeded = true;
    record.Rasterizer.Viewports[0] = {3, 5, 8, 6};
    BuildScissorRectangles(record);

    EXPECT_EQ(record.Derived.EffectiveScissors[0], (SRect{3, 10, 5, 10}));
    const ScissorImage& image = record.Images.Scissors[0];
    EXPECT_EQ(BoundsOf(image), (SRect{2, 11, 4, 11}));
}

// The drawing rectangle keeps to the depth buffer's mip level when no written target is bound, negative corners become
// 0, and the request itself stays, so that a larger target bound later is drawn whole.
TEST(DrawingRectangle, KeepsToTheTargetAndKeepsTheRequest)
{
    struct SCase {
        const char* Name;
        ResourceKind Kind;
        // The size is that of level 0, and Mip picks the level that the view shows: 64 by 32 at
        // level 1 is drawn as 32 by 16.
        uint32_t Width, Height, Mip;
        SRect Request, Expected;
        SurfaceStateMode Mode = SurfaceStateMode::Normal;
    };
    constexpr int32_t kLargest = 8191;
    using enum SurfaceStateMode;
    // With four pixels an element at level 1, the width goes from 64 to 32 and then to 8, so X
    // ends at 7, while the height of 16 is not divided. A line keeps its full width even in that
    // mode, and overriding the format leaves the size alone.
    const SCase cases[] = {
        {"a whole surface", ResourceKind::Surface2D, 64, 32, 0, {0, kLargest, 0, kLargest}, {0, 63, 0, 31}},
        {"its second level", ResourceKind::Surface2D, 64, 32, 1, {0, kLargest, 0, kLargest}, {0, 31, 0, 15}},
        {"a line", ResourceKind::Surface1D, 64, 1, 0, {0, kLargest, 0, kLargest}, {0, 63, 0, 0}},
        {"negative corners", ResourceKind::Surface2D, 64, 32, 0, {-5, 20, -3, 10}, {0, 20, 0, 10}},
        {"a larger target", ResourceKind::Surface2D, 256, 128, 0, {0, kLargest, 0, kLargest}, {0, 255, 0, 127}},
        // A wide clear writes two or four pixels as one element.
        {"two pixels an element",
         ResourceKind::Surface2D,
         64,
         32,
         0,
         {0, kLargest, 0, kLargest},
         {0, 31, 0, 31},
         DoubleWidth},
        {"four pixels an element",
         ResourceKind::Surface2D,
         64,
         32,
         1,
         {0, kLargest, 0, kLargest},
         {0, 7, 0, 15},
         QuadrupleWidth},
        {"a line of four pixels an element",
         ResourceKind::Surface1D,
         64,
         1,
         0,
         {0, kLargest, 0, kLargest},
         {0, 63, 0, 0},
         QuadrupleWidth},
        {"another format",
         ResourceKind::Surface2D,
         64,
         32,
         0,
         {0, kLargest, 0, kLargest},
         {0, 63, 0, 31},
         OverrideFormat},
    };
    // One record serves the rows in turn, so a build must replace the image of the row before: the
    // 256 wide target follows a row that left X at 0 to 20.
    SCleanRecord state(kWelk);
    SWelkStateProcessorContext& record = state.Record;
    for (const SCase& row : cases) {
        const auto depth = MakeImageView(
            row.Kind, {.Pitch = 256, .Width = row.Width, .Height = row.Height, .MipCount = 2},
            {.Format = DriverFormat::R32_FLOAT,
             .Range = {.Width = row.Width, .Height = row.Height, .FirstMip = row.Mip, .LastMip = row.Mip}});
        record.DepthStencil = depth.Get();
        record.Rasterizer.DrawingRectangle = row.Request;
        record.SurfaceMode = row.Mode;
        BuildDrawingRectangle(record);
        const DrawingRectangleCommand& image = record.Images.DrawingRectangle;
        EXPECT_EQ((SRect{static_cast<int32_t>(image.Get(DrawingRectangleCommand::MinX)),
                         static_cast<int32_t>(image.Get(DrawingRectangleCommand::MaxX)),
                         static_cast<int32_t>(image.Get(DrawingRectangleCommand::MinY)),
                         static_cast<int32_t>(image.Get(DrawingRectangleCommand::MaxY))}),
                  row.Expected)
            << row.Name;
        EXPECT_EQ(record.Rasterizer.DrawingRectangle, row.Request) << row.Name;
    }
}

// The viewport's centre is 512, 384. The band reaches 8192 pixels below it and 8191 above it on
// each axis: 512 - 8192 is -7680 and 512 + 8191 is 8703. Normalized bounds are those distances
// divided by half the viewport's size, such as -8192 / 512 = -16. Without the guardband test the
// band is the viewport itself, -1 to 1.
TEST(ClipViewports, HalfTheGuardbandLiesAroundTheViewportsCentre)
{
    struct SCase {
        const char* Name;
        bool GuardbandTest;
        bool Normalized;
        SBounds<float> Expected;
    };
    const SCase cases[] = {
        {"in pixels", true, false, {-7680.0f, 8703.0f, -7808.0f, 8575.0f}},
        {"normalized", true, true, {-16.0f, 8191.0f / 512.0f, -8192.0f / 384.0f, 8191.0f / 384.0f}},
        {"without the test", false, false, {-1.0f, 1.0f, -1.0f, 1.0f}},
    };
    for (const SCase& row : cases) {
        // Each row gets a new record, since a dirty bit left over from the row before would
        // satisfy the check below.
        SCleanRecord state(kWelk);
        SWelkStateProcessorContext& record = state.Record;
        // Two bits in the images of other commands steer the build, so they have to be in place
        // before it: one turns the band on, the other selects normalized units.
        record.Images.Clip.Set(ClipCommand::GuardbandTest, row.GuardbandTest);
        record.Images.Welk.Setup.Set(WelkSetupCommand::ViewportTransform, row.Normalized);
        record.Rasterizer.Viewports[0] = {0, 0, 1024, 768};
        BuildClipViewports(record);

        const WelkClipViewport& image = record.Images.Welk.ClipViewports[0];
        const SBounds<float> band = {image.GetFloat(image.GuardbandMinX), image.GetFloat(image.GuardbandMaxX),
                                     image.GetFloat(image.GuardbandMinY), image.GetFloat(image.GuardbandMaxY)};
        EXPECT_EQ(band, row.Expected) << row.Name;
        EXPECT_TRUE(record.Dirty.Any(Nth(ViewportDirty::Clip, 0))) << row.Name;
        // Only viewport 0 was given a size; a build that marked both slots would pass the check
        // above and fail here.
        EXPECT_FALSE(record.Dirty.Any(Nth(ViewportDirty::Clip, 1))) << row.Name;
    }
}

} // namespace
} // namespace Orrin3D
