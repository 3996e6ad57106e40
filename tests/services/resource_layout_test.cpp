// The driver's descriptions and offsets, with the kernel stand-in's layout between them.

#include "host/kernel/profiles.h"
#include "host/kernel/surface_layout.h"
#include "services/tallow/platform_record.h"
#include "services/tallow/resource_info.h"
#include "tests/support/failing_allocation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <gtest/gtest.h>
#include <random>

namespace Tallow {
namespace {

using Platform::SAdapterInfo;

const SAdapterInfo& Use(const SAdapterInfo& adapter)
{
    PlatformInit(adapter.Platform, adapter.SkuTable, adapter.WaTable, kDirect3D10ClientId);
    return adapter;
}

const SAdapterInfo& Use(std::string_view profile)
{
    return Use(Host::GetAdapterProfile(profile).Info);
}

ResourceInfoDescriptor Texture(uint32_t width, uint32_t height, uint32_t usage = Usage::Texture | Usage::RenderTarget)
{
    return {.Type = ResourceType::Texture2D,
            .Format = Format::Generic32,
            .Flags = {Placement::TiledY, usage},
            .Width = width,
            .Height = height,
            .Depth = 1,
            .ArraySize = 1};
}

template <typename TChange>
ResourceInfoDescriptor With(ResourceInfoDescriptor descriptor, TChange change)
{
    change(descriptor);
    return descriptor;
}

ResourceInfoPtr LaidOut(std::string_view profile, const ResourceInfoDescriptor& descriptor)
{
    const SAdapterInfo& adapter = Use(profile);
    ResourceInfoPtr info = ResourceInfoCreate(descriptor);
    return info && Host::LayOutSurface(adapter, *info) ? std::move(info) : nullptr;
}

TEST(ResourceInfo, RefusesWhatMakesNoSurface)
{
    Use("ryss0");
    const ResourceInfoDescriptor cases[] = {
        With(Texture(8, 8), [](auto& d) { d.Format = Format::Invalid; }),
        With(Texture(8, 8), [](auto& d) { d.Format = Format{96}; }),
        With(Texture(8, 8), [](auto& d) { d.Flags.Placement |= Placement::SystemMemory; }),
        With(Texture(8, 8, Usage::Auxiliary), [](auto& d) { d.Flags.Placement = Placement::Linear; }),
        With(Texture(8, 8, Usage::Auxiliary), [](auto& d) { d.Format = Format::Generic16; }),
        Texture(0, 8, Usage::SeparateStencil),
        Texture(8, 0, Usage::HierarchicalDepth),
    };
    for (const auto& descriptor : cases) {
        EXPECT_FALSE(ResourceInfoCreate(descriptor)) << &descriptor - cases;
    }
    const ::Test::CFailingAllocation failure(0);
    EXPECT_FALSE(ResourceInfoCreate(Texture(8, 8)));
}

TEST(ResourceInfo, DerivesSpecialSurfacesFromTheirMainSurface)
{
    const auto tiledX = [](auto& d) { d.Flags.Placement = Placement::TiledX; };
    const struct {
        const char* Profile;
        ResourceInfoDescriptor Main;
        uint32_t Width, Height, Bits;
    } cases[] = {
        {"ryss0", Texture(1024, 768, Usage::HierarchicalDepth), 1024, 624, 8},
        {"welk", Texture(1024, 768, Usage::HierarchicalDepth), 1024, 384, 8},
        {"ryss0", Texture(1920, 1080, Usage::Auxiliary), 240, 36, 8},
        {"ryss5", Texture(1920, 1080, Usage::Auxiliary), 256, 36, 8},
        {"ryss0", With(Texture(1920, 1080, Usage::Auxiliary), tiledX), 128, 68, 8},
        {"ryss0", With(Texture(50, 30, Usage::Auxiliary), [](auto& d) { d.SampleCount = 4; }), 50, 30, 8},
        {"ryss0", With(Texture(50, 30, Usage::Auxiliary), [](auto& d) { d.SampleCount = 8; }), 50, 30, 32},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        const ResourceInfoPtr info = LaidOut(row.Profile, row.Main);
        ASSERT_TRUE(info);
        EXPECT_EQ(std::tuple(info->Width, info->Height, info->BitsPerElement, info->SampleCount),
                  std::tuple(row.Width, row.Height, row.Bits, 1u));
        EXPECT_EQ(ResourceInfoGetTileMode(*info), TileMode::Y);
    }
}

TEST(ResourceInfo, WorkaroundsForbidDiscards)
{
    SAdapterInfo adapter = Host::GetAdapterProfile("ryss0").Info;
    const auto allowed = [&] {
        Use(adapter);
        const auto linear = [](auto& d) { d.Flags.Placement = Placement::Linear; };
        return std::tuple(
            ResourceInfoAllowsDiscard(*ResourceInfoCreate(Texture(8, 8))),
            ResourceInfoAllowsDiscard(*ResourceInfoCreate(With(Texture(8, 8, Usage::FlipChain), linear))));
    };
    EXPECT_EQ(allowed(), std::tuple(true, true));
    adapter.Set(Platform::Capability::PinnedDisplaySurfaces);
    EXPECT_EQ(allowed(), std::tuple(true, false));
    adapter.Set(Platform::Workaround::AllowDiscardOfDisplaySurfaces);
    adapter.Set(Platform::Workaround::NoDiscardOfTiledSurfaces);
    EXPECT_EQ(allowed(), std::tuple(false, true));
}

TEST(ResourceLayout, MatchesHandWorkedNumbers)
{
    EXPECT_EQ(AlignHeight(5, 4, 8), 12u);
    EXPECT_EQ(AlignWidth(5, 4, 8), 24u);

    ResourceInfoDescriptor descriptor = With(Texture(256, 256), [](auto& d) { d.HighestMipLevel = 8; });
    ResourceInfoPtr info = LaidOut("ryss0", descriptor);
    EXPECT_EQ(std::tuple(info->RenderPitch, info->LockSize, info->RenderSize, info->Size),
              std::tuple(1024u, 425984u, 425984u, 425984u));
    EXPECT_EQ(std::tuple(info->Array.MipColumn[2], info->Array.MipRow[2], info->Array.MipRow[3]),
              std::tuple(512u, 256u, 320u));
    EXPECT_EQ(ResourceInfoGetOffset(*info, {.MipLevel = 2}).RenderOffset, 278528u);
    const SSubresourceOffset level5 = ResourceInfoGetOffset(*info, {.MipLevel = 5});
    EXPECT_EQ(std::tuple(level5.RenderOffset, level5.X, level5.Y), std::tuple(352 * 1024 + 4 * 4096u, 0u, 16u));

    descriptor.ArraySize = 4;
    info = LaidOut("ryss0", descriptor);
    EXPECT_EQ(std::tuple(info->Array.RenderArrayPitch, info->Size, info->ArraySpacingLod0),
              std::tuple(442368u, 1728 * 1024u, 0u));
    EXPECT_EQ(LaidOut("welk", descriptor)->Array.RenderArrayPitch, 428 * 1024u);

    descriptor.HighestMipLevel = 0;
    info = LaidOut("ryss0", descriptor);
    EXPECT_EQ(std::tuple(info->Array.RenderArrayPitch, info->ArraySpacingLod0), std::tuple(256 * 1024u, 1u));

    info = LaidOut("ryss0", With(Texture(64, 16), [](auto& d) {
                       d.Type = ResourceType::Texture3D, d.Depth = 8, d.HighestMipLevel = 1;
                   }));
    EXPECT_EQ(ResourceInfoGetOffset(*info, {.MipLevel = 1, .Slice = 3}).LockOffset, (8 * 16 + 8) * 256 + 32 * 4u);
}

TEST(ResourceLayout, EverySampleHasRoom)
{
    for (const char* profile : {"welk", "ryss0"}) {
        for (const uint32_t usage : {Usage::RenderTarget, Usage::Depth}) {
            const ResourceInfoPtr info =
                LaidOut(profile, With(Texture(256, 64, usage), [](auto& d) { d.SampleCount = 4; }));
            EXPECT_EQ(info->Size, 256 * 64 * 4 * 4u) << profile << " " << usage;
            EXPECT_EQ(std::pair(ResourceInfoGetMipWidth(*info, 0), ResourceInfoGetMipHeight(*info, 0)),
                      std::pair(256u, 64u));
        }
    }
}

TEST(ResourceLayout, RefusesWhatTheHardwareCannotHold)
{
    const std::pair<const char*, ResourceInfoDescriptor> cases[] = {
        {"welk", Texture(8193, 1)},
        {"welk", With(Texture(8, 8), [](auto& d) { d.SampleCount = 8; })},
        {"welk", With(Texture(8, 8), [](auto& d) { d.Format = Format{16}; })},
        {"welk", Texture(8, 8, Usage::Auxiliary)},
        {"ryss0", Texture(8, 8, 0)},
        {"ryss0", With(Texture(8, 4), [](auto& d) { d.Type = ResourceType::Cube; })},
        {"ryss0", With(Texture(8, 8, Usage::Depth), [](auto& d) { d.Flags.Placement = Placement::TiledX; })},
        {"ryss0", With(Texture(16384, 16384), [](auto& d) { d.ArraySize = 2048; })},
    };
    for (const auto& row : cases) {
        EXPECT_FALSE(LaidOut(row.first, row.second)) << &row - cases;
    }
}

ResourceInfoDescriptor RandomImage(std::mt19937& random)
{
    const auto pick = [&](auto... choices) { return std::array{choices...}[random() % sizeof...(choices)]; };
    const auto upTo = [&](uint32_t limit) { return static_cast<uint32_t>(1 + random() % limit); };

    ResourceInfoDescriptor d = Texture(upTo(pick(4u, 70u, 300u)), upTo(pick(4u, 70u)));
    d.Type = ResourceType{upTo(4)};
    d.Format = Format{pick(1u, 2u, 4u, 6u, 7u, 8u, 9u, 10u, 35u)};
    d.Flags.Placement = pick(Placement::TiledX, Placement::TiledY, Placement::Linear);
    d.Height = d.Type == ResourceType::Texture1D ? 1 : d.Type == ResourceType::Cube ? d.Width : d.Height;
    (d.Type == ResourceType::Texture3D ? d.Depth : d.ArraySize) = upTo(pick(1u, 9u));
    d.HighestMipLevel = upTo(std::bit_width(std::max({d.Width, d.Height, d.Depth}))) - 1;
    return d;
}

// The bytes of every row of every subresource, as ranges.
std::vector<std::pair<uint32_t, uint32_t>> RowsOf(const ResourceInfo& info)
{
    const uint32_t block = IsCompressed(info.Format) ? 4 : 1;
    const bool cube = info.Type == ResourceType::Cube;
    std::vector<std::pair<uint32_t, uint32_t>> rows;
    for (uint32_t level = 0; level <= info.HighestMipLevel; ++level) {
        const auto elements = [&](uint32_t size, uint32_t unit) {
            return (std::max(size >> level, 1u) + unit - 1) / unit;
        };
        const uint32_t slices = info.ArraySize * (cube ? 6 : 1) * elements(info.Depth, 1);
        const uint32_t rowBytes = elements(info.Width, block) * info.BitsPerElement / 8;
        for (uint32_t slice = 0; slice < slices; ++slice) {
            const SSubresourceOffset at =
                ResourceInfoGetOffset(info, {cube ? slice / 6 : slice, level, slice, slice % 6});
            EXPECT_LE(at.LockOffset % at.LockPitch + rowBytes, at.LockPitch);
            for (uint32_t row = 0; row < elements(info.Height, block); ++row) {
                rows.emplace_back(at.LockOffset + row * at.LockPitch, at.LockOffset + row * at.LockPitch + rowBytes);
            }
        }
    }
    return rows;
}

TEST(ResourceLayout, SubresourcesNeverOverlap)
{
    for (uint32_t seed = 0; seed < 1500; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        const ResourceInfoDescriptor descriptor = RandomImage(random);
        const ResourceInfoPtr info = LaidOut(Host::AdapterProfiles()[seed % 3].Name, descriptor);
        ASSERT_TRUE(info);

        const ResourceInfoPtr unplaced = ResourceInfoCreate(descriptor);
        ChooseAlignment(*unplaced);
        ASSERT_EQ(std::pair(unplaced->HAlign, unplaced->VAlign), std::pair(info->HAlign, info->VAlign));

        auto rows = RowsOf(*info);
        std::ranges::sort(rows);
        ASSERT_TRUE(std::ranges::adjacent_find(rows, [](auto a, auto b) { return a.second > b.first; }) == rows.end());
        ASSERT_LE(rows.back().second, info->LockSize);
    }
}

} // namespace
} // namespace Tallow
