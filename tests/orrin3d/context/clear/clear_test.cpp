/*
 * Checks clears and raw surface copies by their effect on memory: the commands are drawn on a
 * model of the processor and the bytes read back are compared with worked-out values. A test
 * builds a rig for one profile, makes a surface, acquires views of it and usually lays down a
 * known background before the operation under test. Operations mostly go through the rig's Run,
 * which flushes and repeats them when the batch is full, and ReadBack flushes again before it
 * copies. The retry test swaps in a state processor that answers from a script in a global, so
 * that script has to be set and emptied around the clear.
 */
#include "orrin3d/state/emission/ryss_state_processor.h"
#include "orrin3d/transport/auxiliary_records.h"
#include "orrin3d/transport/generation_factory.h"
#include "services/tallow/resource_info.h"
#include "tests/orrin3d/context/clear/clear_rig.h"

#include <cmath>
#include <limits>

namespace {

using namespace Orrin3D;
using namespace Test;

// The integer formats below have no value for these inputs. The cases expect an infinity to become
// the nearest limit of the type, and NaN to become zero.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The parameter is the profile name that the tests hand to SClearRig, so each TEST_P body runs
// three times, on a rig of its own.
class Clears : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Generations, Clears, testing::Values("welk", "ryss0", "ryss5"));

// Where a mip level lies in the locked allocation.
Tallow::SSubresourceOffset PlaceOf(const CSurfaceResource& surface, uint32_t mip)
{
    // Only the mip is named, so the place is that of the first slice. Tests of arrays ask for the
    // place with ArrayIndex themselves.
    return Tallow::ResourceInfoGetOffset(*surface.GetLayout(), {.MipLevel = mip});
}

// Copies one texel out of a read-back allocation. Nothing checks the range, so x and y have to lie
// within the level that `place` describes.
std::vector<uint8_t> TexelAt(const std::vector<uint8_t>& bytes, const Tallow::SSubresourceOffset& place, uint32_t x,
                             uint32_t y, uint32_t size)
{
    // Plain row arithmetic serves tiled surfaces too, because the locked view shows tiles as rows.
    // With 4-byte texels, x = 2 and y = 1 give LockOffset + LockPitch + 8. The casts widen the
    // products before they can overflow 32 bits.
    const size_t at = place.LockOffset + size_t{y} * place.LockPitch + size_t{x} * size;
    return {bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + size)};
}

// One row of the colour table. Texel needs exactly BitsPerElement / 8 bytes, since it is compared
// as a whole vector with what TexelAt returns.
struct SColorCase {
    const char* Name;
    DriverFormat Format;
    uint32_t BitsPerElement;
    Tiling Layout;
    uint32_t Mip;
    std::optional<SClearRectangle> Rectangle; // of the mip; else all of it
    SColor Color;
    std::vector<uint8_t> Texel; // as memory holds it
};

// Each clear is read back byte for byte; every texel outside the rectangle, and every other mip, keeps what an earlier
// clear of the whole surface left.
TEST_P(Clears, RenderTargetClearsWriteTheirRectangleExactly)
{
    // The bytes follow from the format's conversion. As unorm8, 0.5 is 127.5 and rounds to 0x80,
    // 0.25 is 63.75 and gives 0x40, and 0.75 is 191.25 and gives 0xBF. In sRGB, 0.5 encodes to
    // about 0.735, which is 0xBC, while alpha stays linear. Integers truncate towards zero, so
    // -3.75 becomes -3, or FD FF FF FF in little-endian order, and 3.9 becomes 3; a negative input
    // to an unsigned channel becomes 0. The 9s for R32_FLOAT fall on channels that the format
    // lacks.
    const SColorCase cases[] = {
        {"unorm8 rectangle",
         DriverFormat::R8G8B8A8_UNORM,
         32,
         Tiling::Linear,
         0,
         SClearRectangle{2, 10, 1, 5},
         {1.0f, 0.5f, 0.0f, 1.0f},
         {0xFF, 0x80, 0x00, 0xFF}},
        {"sRGB blue first, all of a tiled target",
         DriverFormat::B8G8R8A8_UNORM_SRGB,
         32,
         Tiling::TileY,
         0,
         {},
         {1.0f, 0.5f, 0.0f, 1.0f},
         {0x00, 0xBC, 0xFF, 0xFF}},
        {"two pixels an element",
         DriverFormat::R8G8B8A8_UNORM,
         32,
         Tiling::TileX,
         0,
         SClearRectangle{2, 6, 0, 8},
         {0.25f, 0.5f, 0.75f, 1.0f},
         {0x40, 0x80, 0xBF, 0xFF}},
        {"four pixels an element",
         DriverFormat::R8G8B8X8_UNORM,
         32,
         Tiling::TileX,
         0,
         SClearRectangle{4, 12, 2, 3},
         {0.0f, 1.0f, 0.0f, 0.0f},
         {0x00, 0xFF, 0x00, 0x00}},
        {"signed integers",
         DriverFormat::R32G32B32A32_SINT,
         128,
         Tiling::Linear,
         0,
         SClearRectangle{1, 3, 0, 2},
         {kInfinity, -kInfinity, kNaN, -3.75f},
         {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0x80, 0, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF}},
        {"unsigned integers",
         DriverFormat::R16G16B16A16_UINT,
         64,
         Tiling::TileY,
         0,
         {},
         {-1.0f, kInfinity, 3.9f, kNaN},
         {0, 0, 0xFF, 0xFF, 3, 0, 0, 0}},
        {"one float channel",
         DriverFormat::R32_FLOAT,
         32,
         Tiling::TileY,
         0,
         SClearRectangle{0, 16, 7, 8},
         {0.125f, 9, 9, 9},
         {0x00, 0x00, 0x00, 0x3E}},
        {"the second mip",
         DriverFormat::R8G8B8A8_UNORM,
         32,
         Tiling::TileY,
         1,
         {},
         {0.0f, 0.0f, 1.0f, 1.0f},
         {0x00, 0x00, 0xFF, 0xFF}},
    };
    // The second mip is 8 by 4. The rectangles in the table all belong to mip 0 and fit in 16 by
    // 8; a new one has to fit its own mip.
    constexpr uint32_t kWidth = 16, kHeight = 8, kMips = 2;
    for (const SColorCase& row : cases) {
        // A new rig for each row keeps bindings, views and batches of one case out of the next.
        SClearRig rig(GetParam());
        const auto surface = rig.MakeSurface({.Use = PrivateSurfaceUse::Color,
                                              .Width = kWidth,
                                              .Height = kHeight,
                                              .MipCount = kMips,
                                              .BitsPerElement = row.BitsPerElement,
                                              .Usage = Binding::RenderTarget,
                                              .Tiling = row.Layout});
        const uint32_t size = row.BitsPerElement / 8;
        // Filled in mip order, so that views[row.Mip] below is the view of the mip under test.
        std::vector<Plinth::CRef<CSurfaceState>> views;
        for (uint32_t mip = 0; mip < kMips; ++mip) {
            views.push_back(rig.MakeView(*surface, row.Format, mip));
            // A background of ones in every bit that the format keeps.
            const SClearRectangle all = {0, static_cast<float>(kWidth >> mip), 0, static_cast<float>(kHeight >> mip)};
            // This entry point takes the bits of each channel rather than floats, and one write
            // flag a channel.
            ASSERT_OK(rig.Run([&] {
                return rig.Clears().ClearRenderTargetRect(*views[mip], all, {~0u, ~0u, ~0u, ~0u},
                                                          {true, true, true, true});
            }));
        }
        // What the ones turned into depends on the format, so it is read from memory instead of
        // being computed. One texel of mip 0 stands for both mips, which got the same clear. It
        // has to be read before the clear under test, which may cover that texel.
        std::vector<uint8_t> background(size);
        {
            const std::vector<uint8_t> bytes = rig.ReadBack(*surface);
            background = TexelAt(bytes, PlaceOf(*surface, 0), 0, 0, size);
        }
        // A null rectangle asks for the whole mip; the `whole` rectangle in the loop below is the
        // matching expectation.
        const SClearRectangle* rectangle = row.Rectangle ? &*row.Rectangle : nullptr;
        ASSERT_OK(rig.Run([&] { return rig.Clears().ClearRenderTarget(*views[row.Mip], row.Color, rectangle); }))
            << row.Name;
        const std::vector<uint8_t> bytes = rig.ReadBack(*surface);
        for (uint32_t mip = 0; mip < kMips; ++mip) {
            const uint32_t width = kWidth >> mip, height = kHeight >> mip;
            const SClearRectangle whole = {0, static_cast<float>(width), 0, static_cast<float>(height)};
            const SClearRectangle cleared = row.Rectangle.value_or(whole);
            for (uint32_t y = 0; y < height; ++y) {
                for (uint32_t x = 0; x < width; ++x) {
                    // Right and Bottom are exclusive: {2, 10, 1, 5} covers x from 2 to 9 and y
                    // from 1 to 4, 32 texels in all. A texel of the other mip is never inside, so
                    // it has to show the background.
                    const bool inside = mip == row.Mip && x >= cleared.Left && x < cleared.Right && y >= cleared.Top &&
                                        y < cleared.Bottom;
                    EXPECT_EQ(TexelAt(bytes, PlaceOf(*surface, mip), x, y, size), inside ? row.Texel : background)
                        << row.Name << ": mip " << mip << " at " << x << ", " << y;
                }
            }
        }
    }
}

// A tiled target of 8 by 4 pixels of four bytes.
Plinth::CRef<CSurfaceResource> MakeSmallTarget(SClearRig& rig)
{
    // One mip and one slice suffice here, and ExpectEveryTexel relies on the 4-byte element.
    return rig.MakeSurface({.Use = PrivateSurfaceUse::Color,
                            .Width = 8,
                            .Height = 4,
                            .BitsPerElement = 32,
                            .Usage = Binding::RenderTarget,
                            .Tiling = Tiling::TileY});
}

// Compares mip 0 of the first slice with one 4-byte value. ReadBack flushes first, so a clear that
// is still in the open batch is drawn before the comparison.
void ExpectEveryTexel(SClearRig& rig, const CSurfaceResource& surface, const std::vector<uint8_t>& texel)
{
    const std::vector<uint8_t> bytes = rig.ReadBack(surface);
    for (uint32_t y = 0; y < surface.GetHeight(); ++y) {
        for (uint32_t x = 0; x < surface.GetWidth(); ++x) {
            EXPECT_EQ(TexelAt(bytes, PlaceOf(surface, 0), x, y, 4), texel) << x << ", " << y;
        }
    }
}

TEST_P(Clears, AMaskedClearKeepsTheOtherChannels)
{
    SClearRig rig(GetParam());
    const auto surface = MakeSmallTarget(rig);
    const auto view = rig.MakeView(*surface, DriverFormat::R8G8B8A8_UNORM);
    ASSERT_OK(rig.Run([&] { return rig.Clears().ClearRenderTarget(*view, {0.0f, 0.0f, 1.0f, 1.0f}, nullptr); }));
    // The masked clear takes raw bits, so 1.0 has to be passed as its float pattern; an integer 1
    // would be a tiny denormal.
    const uint32_t one = std::bit_cast<uint32_t>(1.0f);
    ASSERT_OK(rig.Run([&] {
        // The flags run red, green, blue, alpha. Starting from {0, 0, FF, FF}, green takes 1.0 and
        // alpha takes 0, while red and blue keep their bytes although the call passes 1.0 and 0
        // for them. The result is {0, FF, FF, 0}.
        return rig.Clears().ClearRenderTargetRect(*view, {0, 8, 0, 4}, {one, one, 0, 0}, {false, true, false, true});
    }));
    ExpectEveryTexel(rig, *surface, {0, 0xFF, 0xFF, 0});
}

// The clears draw in records of their own: the application finds its record current, with its bindings, after a
// clear that worked and after one that failed.
TEST_P(Clears, TheApplicationsStateStaysAsItWas)
{
    SClearRig rig(GetParam());
    const auto surface = MakeSmallTarget(rig);
    const auto target = rig.MakeView(*surface, DriverFormat::R8G8B8A8_UNORM);
    // A second view of the same surface: the final check compares pointers, so it can tell the
    // application's binding from the target of the clear.
    const auto other = rig.MakeView(*surface, DriverFormat::R8G8B8A8_UNORM);
    CPublicStateProcessor& state = rig.State();
    // The address of the record is kept as well as its contents, because the test ends by asking
    // whether this very record is current again.
    SWelkStateProcessorContext& application = state.Record();
    ASSERT_TRUE(state.Bindings().SetRenderTargetView(other.Get(), 0));
    state.OutputMerger().SetBlendEnable(0, true);
    state.Viewports().SetScissorEnable(true);

    ASSERT_OK(rig.Run([&] { return rig.Clears().ClearRenderTarget(*target, {1, 1, 1, 1}, nullptr); }));
    Plinth::CRef<CBufferState> buffer;
    // A buffer view cannot be cleared as depth, which gives the failing path. The call is made
    // without Run, as its exact status is what matters.
    ASSERT_OK(CBufferState::Create(DriverFormat::R32_UINT, 0, 16, nullptr, buffer));
    EXPECT_EQ(rig.Clears().ClearDepthStencilView(*buffer, {0.5f, 0, true, false}), Status::Failed);

    EXPECT_EQ(&state.Record(), &application);
    EXPECT_EQ(application.RenderTargets[0].Get(), other.Get());
    // The application bound no shaders, so a pixel or geometry shader found here could only have
    // come from a clear that drew in this record.
    EXPECT_EQ(application.PixelShader, nullptr);
    EXPECT_EQ(application.GeometryShader, nullptr);
}

// The statuses that the state emission answers, one a call, before it emits for real.
struct SEmissionScript {
    // Consumed from the front, one status a call. Once it is empty, calls reach the real emission.
    std::vector<Status> Failures;
    // Counts scripted and real calls alike, so two failures followed by a success make 3.
    size_t Calls = 0;
};
// A global, because the factory receives only the context and the reference to fill, which leaves
// no way to pass a script in.
SEmissionScript g_Emission;

// Derives from whichever generation's processor it is given, so one override scripts both and the
// rest of the processor behaves as usual.
template <typename Processor>
class CScriptedEmission final : public Processor {
public:
    using Processor::Processor;

    Status EmitDirtyState() override
    {
        ++g_Emission.Calls;
        if (g_Emission.Failures.empty()) {
            return Processor::EmitDirtyState();
        }
        // Copied before the erase, which would leave a reference to the front element dangling.
        const Status failure = g_Emission.Failures.front();
        g_Emission.Failures.erase(g_Emission.Failures.begin());
        return failure;
    }
};

Status CreateScriptedEmission(CContextBase& context, Plinth::CRef<CPublicStateProcessor>& processor)
{
    // The Welk type comes first and the Ryss type second; the context's generation decides which
    // one is made.
    return CreateForGeneration<CScriptedEmission<CWelkStateProcessor>, CScriptedEmission<CRyssStateProcessor>>(
        context.GetGeneration(), processor, context);
}

// The clear's own emission tries three times. A failure that names no fault is tried again in the same batch; a
// failure, a status that asks for a new batch, and memory that stays short with nothing to give back go to the caller.
TEST_P(Clears, TheStateEmissionTriesAgainAfterAFailureThatNamesNoFault)
{
    // Calls separates a retry from giving up. Two refusals and then a real emission make 3 calls
    // and Success, whereas a third refusal uses up the last try and is returned. Statuses combine
    // as flags: OutOfMemory alone is tried again, but with Failed added it comes back after one
    // call, both flags intact.
    const struct {
        const char* Name;
        std::vector<Status> Failures;
        Status Expected;
        size_t Calls;
    } cases[] = {
        {"memory short once", {Status::OutOfMemory}, Status::Success, 2},
        {"a graphics allocation refused twice",
         {Status::OutOfGraphicsMemory, Status::OutOfGraphicsMemory},
         Status::Success,
         3},
        {"memory short three times",
         {Status::OutOfMemory, Status::OutOfMemory, Status::OutOfMemory},
         Status::OutOfMemory,
         3},
        {"memory short, with a fault", {Status::OutOfMemory | Status::Failed}, Status::OutOfMemory | Status::Failed, 1},
        {"a fault", {Status::Failed}, Status::Failed, 1},
        {"a heap that started over", {Status::NotReady}, Status::NotReady, 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        SClearRig rig(GetParam(), CreateScriptedEmission);
        const auto surface = MakeSmallTarget(rig);
        const auto view = rig.MakeView(*surface, DriverFormat::R8G8B8A8_UNORM);
        // Set only after the surface and view exist, so that nothing emitted during the setup can
        // use up a status or add to the count.
        g_Emission = {row.Failures, 0};
        // Called directly, since Run might repeat the whole clear and blur both the status and the
        // number of calls.
        EXPECT_EQ(rig.Clears().ClearRenderTarget(*view, {0.0f, 1.0f, 0.0f, 1.0f}, nullptr), row.Expected);
        EXPECT_EQ(g_Emission.Calls, row.Calls);
        // With the script empty, any emission from here on is real, including what the read-back
        // may cause.
        g_Emission = {};
        if (Succeeded(row.Expected)) {
            ExpectEveryTexel(rig, *surface, {0, 0xFF, 0, 0xFF});
        }
    }
}

// Depth and Stencil are what the rectangle holds afterwards, which differs from what Clear asks
// for wherever a flag is off.
struct SDepthCase {
    const char* Name;
    SDepthStencilClear Clear;
    uint32_t Depth; // 24 bits
    uint8_t Stencil;
};

// A 24-bit depth and an 8-bit stencil, which both generations keep in a surface of its own once the view is acquired;
// each clear writes only what it was asked to.
TEST_P(Clears, DepthStencilClearsWriteDepthAndStencilApart)
{
    // The flags are depth, then stencil. Depth is scaled by 0xFFFFFF and rounded: 0.5 gives
    // 8388607.5, hence 0x800000. "depth only" passes stencil 0x5A but expects the background's
    // 0x11, and "stencil only" passes depth 0.0 but expects 0x400000, the background's 0.25.
    const SDepthCase cases[] = {
        {"both", {0.5f, 0x5A, true, true}, 0x800000, 0x5A},
        {"depth only", {1.0f, 0x5A, true, false}, 0xFFFFFF, 0x11},
        {"stencil only", {0.0f, 0x77, false, true}, 0x400000, 0x77},
    };
    for (const SDepthCase& row : cases) {
        SClearRig rig(GetParam());
        const auto surface = rig.MakeSurface({.Use = PrivateSurfaceUse::Color,
                                              .Width = 16,
                                              .Height = 8,
                                              .BitsPerElement = 32,
                                              .Usage = Binding::DepthStencil,
                                              .Tiling = Tiling::TileY});
        const auto view = rig.MakeView(*surface, DriverFormat::D24_UNORM_S8_UINT);
        ASSERT_OK(rig.Run([&] { return rig.Clears().ClearDepthStencilView(*view, {0.25f, 0x11, true, true}); }));
        // Covers x from 4 to 11 and y from 2 to 5, so it straddles the edge at x = 8 between two
        // blocks of the stencil layout.
        const SClearRectangle rectangle = {4, 12, 2, 6};
        ASSERT_OK(rig.Run([&] { return rig.Clears().ClearDepthStencil(*view, rectangle, row.Clear); })) << row.Name;

        // Looked up after the view was acquired, since it is the acquisition that gives the level
        // its separate stencil.
        const SDepthAuxiliaryTable* table = surface->GetDepthAuxiliaryTable();
        const CSurfaceResource* separate = table ? table->Mips[0].Stencil.Get() : nullptr;
        ASSERT_NE(separate, nullptr) << "the stencil lies in a surface of its own";
        const std::vector<uint8_t> bytes = rig.ReadBack(*surface);
        const std::vector<uint8_t> stencil = separate ? rig.ReadBack(*separate) : std::vector<uint8_t>{};
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 16; ++x) {
                uint32_t texel = 0;
                // The vector that TexelAt returns lives until the end of this statement, long
                // enough for the copy.
                std::memcpy(&texel, TexelAt(bytes, PlaceOf(*surface, 0), x, y, 4).data(), 4);
                const bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
                const uint32_t depth = texel & 0xFFFFFF;
                EXPECT_EQ(depth, inside ? row.Depth : 0x400000u) << row.Name << " at " << x << ", " << y;
                // The stencil surface is read in its own tiled order. Pixel (9, 2) lies in the
                // second block at byte 16 + 1 + 8 = 25 of row 0, and pixel (4, 2) at byte 8 of row
                // 1.
                const uint32_t held = separate ? stencil[StencilPlaneOffset(x, y, separate->GetPitch())] : texel >> 24;
                EXPECT_EQ(held, inside ? row.Stencil : 0x11u) << row.Name << " at " << x << ", " << y;
            }
        }
    }
}

// A stencil clear of some slices of an array writes their planes of the separate stencil and no other, and leaves
// the depth alone.
TEST_P(Clears, AStencilClearOfSomeSlicesWritesTheirPlanes)
{
    constexpr uint32_t kSlices = 4, kWidth = 16, kHeight = 8;
    SClearRig rig(GetParam());
    const auto surface = rig.MakeSurface({.Use = PrivateSurfaceUse::Color,
                                          .Width = kWidth,
                                          .Height = kHeight,
                                          .ArraySize = kSlices,
                                          // A second level spaces the slices as those of a depth buffer.
                                          .MipCount = 2,
                                          .BitsPerElement = 32,
                                          .Usage = Binding::DepthStencil,
                                          .Tiling = Tiling::TileY});
    const auto all = rig.MakeView(*surface, DriverFormat::D24_UNORM_S8_UINT, 0, 0, kSlices - 1);
    // The last slice is inclusive, so this view covers slices 1 and 2 of the four.
    const auto some = rig.MakeView(*surface, DriverFormat::D24_UNORM_S8_UINT, 0, 1, 2);
    ASSERT_OK(rig.Run([&] { return rig.Clears().ClearDepthStencilView(*all, {0.25f, 0x11, true, true}); }));
    // The depth flag is off, so the 0.0 must not reach memory; every slice is still expected to
    // hold 0x400000, the 0.25 of the first clear.
    ASSERT_OK(rig.Run([&] { return rig.Clears().ClearDepthStencilView(*some, {0.0f, 0x77, false, true}); }));

    const SDepthAuxiliaryTable* table = surface->GetDepthAuxiliaryTable();
    const CSurfaceResource* separate = table ? table->Mips[0].Stencil.Get() : nullptr;
    ASSERT_NE(separate, nullptr) << "the stencil lies in a surface of its own";
    const std::vector<uint8_t> bytes = rig.ReadBack(*surface);
    const std::vector<uint8_t> stencil = rig.ReadBack(*separate);
    for (uint32_t slice = 0; slice < kSlices; ++slice) {
        const Tallow::SSubresourceOffset place =
            Tallow::ResourceInfoGetOffset(*surface->GetLayout(), {.ArrayIndex = slice});
        // The stencil surface has a layout of its own, so its slice offset and pitch have to come
        // from there and not from the depth surface.
        const Tallow::SSubresourceOffset plane =
            Tallow::ResourceInfoGetOffset(*separate->GetLayout(), {.ArrayIndex = slice});
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint32_t texel = 0;
                std::memcpy(&texel, TexelAt(bytes, place, x, y, 4).data(), 4);
                EXPECT_EQ(texel & 0xFFFFFF, 0x400000u) << "slice " << slice << " at " << x << ", " << y;
                EXPECT_EQ(stencil[plane.LockOffset + StencilPlaneOffset(x, y, plane.LockPitch)],
                          slice == 1 || slice == 2 ? 0x77 : 0x11)
                    << "slice " << slice << " at " << x << ", " << y;
            }
        }
    }
}

// A clear of some slices of an array runs through the slice kernel, which routes each rectangle to its slice: the
// slices of the view take the colour and the others keep theirs.
TEST(Clears, AClearOfSomeSlicesLeavesTheOthersAlone)
{
    constexpr uint32_t kSlices = 4, kWidth = 16, kHeight = 8;
    // A plain TEST has no parameter, so the profiles are looped over here, with one rig each.
    for (const char* profile : {"welk", "ryss0"}) {
        SCOPED_TRACE(profile);
        SClearRig rig(profile);
        const auto surface = rig.MakeSurface({.Use = PrivateSurfaceUse::Color,
                                              .Width = kWidth,
                                              .Height = kHeight,
                                              .ArraySize = kSlices,
                                              .BitsPerElement = 32,
                                              .Usage = Binding::RenderTarget | Binding::PixelShaderResource,
                                              .Tiling = Tiling::TileY});
        const auto all = rig.MakeView(*surface, DriverFormat::R8G8B8A8_UNORM, 0, 0, kSlices - 1);
        const auto some = rig.MakeView(*surface, DriverFormat::R8G8B8A8_UNORM, 0, 1, 2);
        ASSERT_OK(rig.Run([&] { return rig.Clears().ClearRenderTarget(*all, {0.0f, 0.0f, 1.0f, 1.0f}, nullptr); }));
        ASSERT_OK(rig.Run([&] { return rig.Clears().ClearRenderTarget(*some, {1.0f, 0.0f, 0.0f, 1.0f}, nullptr); }));

        const std::vector<uint8_t> bytes = rig.ReadBack(*surface);
        for (uint32_t slice = 0; slice < kSlices; ++slice) {
            const Tallow::SSubresourceOffset place =
                Tallow::ResourceInfoGetOffset(*surface->GetLayout(), {.ArrayIndex = slice});
            // Slices 1 and 2 take the second clear's red; 0 and 3 keep the blue that the first
            // clear gave all four.
            const std::vector<uint8_t> expected = slice == 1 || slice == 2 ? std::vector<uint8_t>{0xFF, 0, 0, 0xFF}
                                                                           : std::vector<uint8_t>{0, 0, 0xFF, 0xFF};
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    EXPECT_EQ(TexelAt(bytes, place, x, y, 4), expected)
                        << "slice " << slice << " at " << x << ", " << y;
                }
            }
        }
    }
}

// A raw copy of a cube draws all six faces at once through the slice kernel; each face arrives where it was.
TEST(RyssCopies, ARawCopyOfACubeCarriesEveryFace)
{
    constexpr uint32_t kFaces = 6, kSize = 16;
    SClearRig rig("ryss0");
    // Both surfaces are made from the same description, which is why the source's layout can
    // locate texels in the destination below.
    const auto describe = [] {
        return SPrivateSurfaceDescription{.Dimension = ResourceKind::SurfaceCube,
                                          .Use = PrivateSurfaceUse::Color,
                                          .Width = kSize,
                                          .Height = kSize,
                                          .ArraySize = kFaces,
                                          .BitsPerElement = 32,
                                          .Usage = Binding::RenderTarget | Binding::PixelShaderResource,
                                          .Tiling = Tiling::TileY};
    };
    const auto source = rig.MakeSurface(describe());
    const auto destination = rig.MakeSurface(describe());
    for (uint32_t face = 0; face < kFaces; ++face) {
        const auto view = rig.MakeView(*source, DriverFormat::R8G8B8A8_UNORM, 0, face, face);
        // Runs from 1/8 to 6/8, so no two faces share a colour and none is zero in red. A face
        // that was dropped or landed in another's place would show.
        const float shade = static_cast<float>(face + 1) / 8.0f;
        ASSERT_OK(rig.Run([&] {
            return rig.Clears().ClearRenderTarget(*view, {shade, 0.0f, 1.0f - shade, 1.0f}, nullptr);
        })) << face;
    }
    ASSERT_OK(rig.Run([&] { return rig.Clears().CopySurfaceRaw(*destination, 0, 32, *source); }));

    const std::vector<uint8_t> copied = rig.ReadBack(*destination);
    const std::vector<uint8_t> painted = rig.ReadBack(*source);
    for (uint32_t face = 0; face < kFaces; ++face) {
        const Tallow::SSubresourceOffset place =
            Tallow::ResourceInfoGetOffset(*source->GetLayout(), {.ArrayIndex = face});
        // The byte that unorm8 makes of the shade: face 0 gives 31.875, so 32, and face 3 gives
        // 127.5, which lround takes up to 128.
        const uint8_t red = static_cast<uint8_t>(std::lround((face + 1) / 8.0 * 255.0));
        // Steps of 3 visit 0, 3, 6, 9, 12 and 15, so the first and last rows and columns are among
        // the 36 texels checked on a face.
        for (uint32_t y = 0; y < kSize; y += 3) {
            for (uint32_t x = 0; x < kSize; x += 3) {
                // The source is checked against the computed red first; without that, a copy of a
                // source that was never painted would match it and pass.
                EXPECT_EQ(TexelAt(painted, place, x, y, 4)[0], red) << "face " << face;
                EXPECT_EQ(TexelAt(copied, place, x, y, 4), TexelAt(painted, place, x, y, 4))
                    << "face " << face << " at " << x << ", " << y;
            }
        }
    }
}

} // namespace
