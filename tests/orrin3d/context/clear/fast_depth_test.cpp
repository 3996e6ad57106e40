#include "host/gpu/snapshot.h"
#include "orrin3d/transport/auxiliary_records.h"
#include "services/tallow/resource_info.h"
#include "tests/orrin3d/context/clear/clear_rig.h"

namespace {

using namespace Orrin3D;
using namespace Test;

class FastDepthClears : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Generations, FastDepthClears, testing::Values("welk", "ryss0"));

constexpr uint32_t kWidth = 16, kHeight = 8;

// A tiled 32-bit depth surface of one level, the size of the tests' clears.
auto MakeDepthSurface(SClearRig& rig)
{
    return rig.MakeSurface({.Use = PrivateSurfaceUse::Color,
                            .Width = kWidth,
                            .Height = kHeight,
                            .BitsPerElement = 32,
                            .Usage = Binding::DepthStencil,
                            .Tiling = Tiling::TileY});
}

std::vector<uint32_t> DepthsOf(SClearRig& rig, const CSurfaceResource& surface)
{
    const std::vector<uint8_t> bytes = rig.ReadBack(surface);
    const uint32_t pitch = Tallow::ResourceInfoGetOffset(*surface.GetLayout(), {}).LockPitch;
    std::vector<uint32_t> depths;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint32_t texel = 0;
            std::memcpy(&texel, &bytes[y * pitch + 4 * x], 4);
            depths.push_back(texel & 0xFFFFFF);
        }
    }
    return depths;
}

// A clear of whole blocks is fast and leaves a resolve to do; a later clear of another value over part of the mip
// writes the first one out before it draws.
TEST_P(FastDepthClears, TheRecordFollowsFastAndPartialClears)
{
    SClearRig rig(GetParam());
    const auto surface = MakeDepthSurface(rig);
    // The view's mip level gets its hierarchical depth when the view is acquired.
    const auto view = rig.MakeView(*surface, DriverFormat::D24_UNORM_S8_UINT);
    SDepthAuxiliaryRecord* const found = rig.FindHierarchicalDepth(*surface);
    ASSERT_NE(found, nullptr);
    SDepthAuxiliaryRecord& record = *found;
    ASSERT_NE(record.CompanionView, nullptr);
    EXPECT_EQ(record.Width, kWidth);
    EXPECT_EQ(record.Height, kHeight);

    ASSERT_OK(rig.Run([&] { return rig.Clears().ClearDepthStencilView(*view, {0.5f, 0, true, false}); }));
    EXPECT_TRUE(record.ResolveNeeded);
    EXPECT_EQ(record.FastClearDepth, 0.5f);
    EXPECT_TRUE(rig.Clears().IsFastClearPending(view.Get()));

    // Smaller than a block in height: drawn, and the fast clear stays outstanding.
    const SClearRectangle thin = {0, 16, 0, 2};
    ASSERT_OK(rig.Run([&] { return rig.Clears().ClearDepthStencil(*view, thin, {0.5f, 0, true, false}); }));
    EXPECT_TRUE(record.ResolveNeeded);

    const SClearRectangle part = {2, 12, 1, 7};
    ASSERT_OK(rig.Run([&] { return rig.Clears().ClearDepthStencil(*view, part, {0.25f, 0, true, false}); }));
    // Every depth clear leaves its value to be resolved, whether it was fast or not.
    EXPECT_TRUE(record.ResolveNeeded);
    EXPECT_EQ(record.FastClearDepth, 0.25f);
    EXPECT_TRUE(rig.Clears().IsFastClearPending(view.Get()));
    const std::vector<uint32_t> depths = DepthsOf(rig, *surface);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool inside = x >= 2 && x < 12 && y >= 1 && y < 7;
            EXPECT_EQ(depths[y * kWidth + x], inside ? 0x400000u : 0x800000u) << x << ", " << y;
        }
    }
}

// A resolve draws in a record of its own, which must hold the same fixed pipeline as the clear's: among it both colour
// clamps of every blend entry (bits 0 and 1 of its second word), which nothing else in a resolve sets.
TEST_P(FastDepthClears, AResolveDrawsWithTheFixedPipelineOfAClear)
{
    SClearRig rig(GetParam());
    std::vector<Host::Gpu::Snapshot> snapshots;
    rig.Processor.Observer = [&](const Host::Gpu::CHeldState& held, const Host::Gpu::SCommand& work) {
        snapshots.push_back(Host::Gpu::TakeSnapshot(held, work));
    };
    const auto surface = MakeDepthSurface(rig);
    const auto view = rig.MakeView(*surface, DriverFormat::D24_UNORM_S8_UINT);
    ASSERT_OK(rig.Run([&] { return rig.Clears().ClearDepthStencilView(*view, {0.5f, 0, true, false}); }));
    ASSERT_TRUE(rig.Clears().IsFastClearPending(view.Get()));
    ASSERT_OK(rig.Run([&] { return rig.Clears().ResolveFastClear(*surface, 0, DepthResolve::Depth); }));
    FlushBatch(*rig.Context);

    ASSERT_GE(snapshots.size(), 2u);
    const std::string kBlend = "blend state";
    ASSERT_TRUE(snapshots.front().contains(kBlend));
    ASSERT_TRUE(snapshots.back().contains(kBlend));
    constexpr uint32_t kBothClamps = 0x3;
    EXPECT_EQ(snapshots.front().at(kBlend)[1] & kBothClamps, kBothClamps) << "the clear";
    EXPECT_EQ(snapshots.back().at(kBlend)[1] & kBothClamps, kBothClamps) << "the resolve";
}

// When the last view of a level goes, so do its hierarchical depth and the table with the last surface; on Ryss, whose
// levels share them, when the last view of the resource goes. A pending fast clear and a separate stencil, which the
// resource lacks, keep their surfaces.
TEST_P(FastDepthClears, TheSurfacesGoWithTheLastViewUnlessTheyHoldWhatTheResourceLacks)
{
    struct SCase {
        const char* Name;
        DriverFormat Format;
        bool FastClear;
        bool Kept; // after both views went
    };
    const SCase cases[] = {
        {"depth alone", DriverFormat::R32_FLOAT, false, false},
        {"a pending fast clear", DriverFormat::R32_FLOAT, true, true},
        {"a separate stencil", DriverFormat::D24_UNORM_S8_UINT, false, true},
    };
    const bool welk = std::string_view(GetParam()) == "welk";
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SClearRig rig(GetParam());
        const auto surface = rig.MakeSurface({.Use = PrivateSurfaceUse::Color,
                                              .Width = kWidth,
                                              .Height = kHeight,
                                              .MipCount = 2,
                                              .BitsPerElement = 32,
                                              .Usage = Binding::DepthStencil,
                                              .Tiling = Tiling::TileY});
        const auto first = rig.MakeView(*surface, row.Format, 0);
        const auto second = rig.MakeView(*surface, row.Format, 1);
        ASSERT_NE(rig.FindHierarchicalDepth(*surface), nullptr);
        if (row.FastClear) {
            ASSERT_OK(rig.Run([&] { return rig.Clears().ClearDepthStencilView(*first, {0.5f, 0, true, false}); }));
            ASSERT_TRUE(rig.Clears().IsFastClearPending(first.Get()));
        }

        rig.ReleaseView(first);
        // Welk's levels each have their own; Ryss keeps them while any level has a view.
        const bool firstKept = row.Kept || !welk;
        EXPECT_EQ(rig.FindHierarchicalDepth(*surface) != nullptr, firstKept);
        ASSERT_NE(surface->GetDepthAuxiliaryTable(), nullptr);
        EXPECT_NE(surface->GetDepthAuxiliaryTable()->Mips[1].HierarchicalDepth, nullptr);

        rig.ReleaseView(second);
        EXPECT_EQ(surface->GetDepthAuxiliaryTable() != nullptr, row.Kept);
        if (row.Kept) {
            EXPECT_NE(rig.FindHierarchicalDepth(*surface), nullptr);
        }
        // A view made afterwards finds its surfaces, kept or new.
        const auto again = rig.MakeView(*surface, row.Format, 0);
        ASSERT_NE(again, nullptr);
        EXPECT_NE(rig.FindHierarchicalDepth(*surface), nullptr);
        EXPECT_EQ(rig.Clears().IsFastClearPending(again.Get()), row.FastClear);
    }
}

} // namespace
