#include "orrin3d/context/clear/clear_values.h"
#include "orrin3d/context/clear/ryss_clear_processor.h"
#include "orrin3d/transport/auxiliary_records.h"
#include "tests/orrin3d/context/clear/clear_rig.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace Orrin3D;

// One pixel of a fast clear covers a block of the surface: 128 by 32 pixels of 32 bits, unless the surface is tiled
// in Y; the control data of multisampled surfaces has an element for 8 or 2 pixels of two rows.
TEST(FastColorClears, TheAuxiliaryPassesDrawOnePixelForEachBlock)
{
    struct SCase {
        const char* Name;
        SPixelExtent Extent;
        SPixelExtent Expected;
    };
    const SCase cases[] = {
        {"fast clear, X tiles", ComputeFastClearExtent(1000, 600, 32, Tiling::TileX), {8, 20}},
        {"fast clear, Y tiles", ComputeFastClearExtent(1000, 600, 32, Tiling::TileY), {16, 10}},
        {"fast clear, 128 bits", ComputeFastClearExtent(100, 64, 128, Tiling::TileX), {4, 2}},
        {"resolve, Y tiles", ComputeFastClearResolveExtent(1000, 601, 32, Tiling::TileY), {250, 301}},
        {"resolve, X tiles", ComputeFastClearResolveExtent(1000, 601, 32, Tiling::TileX), {125, 601}},
        {"4 samples", ComputeMultisampleControlExtent(1920, 1080, 4), {240, 540}},
        {"8 samples", ComputeMultisampleControlExtent(1920, 1080, 8), {960, 540}},
        {"2 samples have none", ComputeMultisampleControlExtent(1920, 1080, 2), {0, 0}},
    };
    for (const SCase& row : cases) {
        EXPECT_EQ(row.Extent.Width, row.Expected.Width) << row.Name;
        EXPECT_EQ(row.Extent.Height, row.Expected.Height) << row.Name;
    }
}

} // namespace

namespace {

using namespace Test;

struct SFastCase {
    const char* Name;
    SColor Color;
    std::optional<SClearRectangle> Rectangle;
    SChannelMask Channels;
    bool Predicated;
    bool Fast;
};

// A single-sample render target of 32-bit texels with a fast-clear surface beside it.
Plinth::CRef<CSurfaceResource> MakeFastClearTarget(SClearRig& rig, uint32_t width, uint32_t height)
{
    const auto surface = rig.MakeSurface({.Use = PrivateSurfaceUse::Color,
                                          .Width = width,
                                          .Height = height,
                                          .BitsPerElement = 32,
                                          .Usage = Binding::RenderTarget,
                                          .Tiling = Tiling::TileY});
    auto auxiliary = std::make_unique<SColorAuxiliaryRecord>();
    auxiliary->Surface = rig.MakeSurface({.Use = PrivateSurfaceUse::ColorAuxiliary,
                                          .Width = 16,
                                          .Height = 16,
                                          .BitsPerElement = 32,
                                          .Usage = Binding::Auxiliary,
                                          .Tiling = Tiling::TileY});
    surface->SetColorAuxiliaryRecord(std::move(auxiliary));
    return surface;
}

// Only a clear of the whole surface to channels of 0 or 1, with all of them written and no predicate, is fast; the
// others draw. Either way the surface reads back the colour, once a pending fast clear is resolved.
TEST(FastColorClears, OnlyWholeClearsToZeroOrOneAreFast)
{
    constexpr SChannelMask kAll = {true, true, true, true};
    const SFastCase cases[] = {
        {"whole, ones and zeros", {1, 0, 0, 1}, {}, kAll, false, true},
        {"a half", {0.5f, 0, 0, 1}, {}, kAll, false, false},
        {"a part", {1, 0, 0, 1}, SClearRectangle{0, 128, 0, 64}, kAll, false, false},
        {"a channel left out", {1, 0, 0, 1}, {}, {true, true, false, true}, false, false},
        {"predicated", {1, 0, 0, 1}, {}, kAll, true, false},
    };
    constexpr uint32_t kWidth = 256, kHeight = 64;
    for (const SFastCase& row : cases) {
        SClearRig rig("ryss0");
        const auto surface = MakeFastClearTarget(rig, kWidth, kHeight);
        const SColorAuxiliaryRecord& record = *surface->GetColorAuxiliaryRecord();
        const auto view = rig.MakeView(*surface, DriverFormat::R8G8B8A8_UNORM);
        rig.Clears().SetFastClearVeto(row.Predicated);
        const SClearRectangle whole = {0, kWidth, 0, kHeight};
        const SClearRectangle rectangle = row.Rectangle.value_or(whole);
        ASSERT_OK(rig.Run([&] {
            return rig.Clears().ClearRenderTargetRect(*view, rectangle, ConvertClearColor(view->GetFormat(), row.Color),
                                                      row.Channels);
        })) << row.Name;
        EXPECT_EQ(record.FastClearPending, row.Fast) << row.Name;
        EXPECT_EQ(surface->FastClear().Pending, row.Fast) << row.Name;
        ASSERT_OK(rig.Run([&] { return rig.Clears().ResolveColorFastClear(*surface); })) << row.Name;
        EXPECT_FALSE(record.FastClearPending) << row.Name;
        if (row.Predicated) {
            continue; // the draw waits for a predicate that nothing set
        }
        const std::vector<uint8_t> bytes = rig.ReadBack(*surface);
        const uint8_t red = static_cast<uint8_t>(row.Color[0] * 255.0f + 0.5f);
        for (uint32_t y = 0; y < kHeight; y += 7) {
            for (uint32_t x = 0; x < static_cast<uint32_t>(rectangle.Right); x += 5) {
                const uint8_t* texel = &bytes[y * surface->GetPitch() + 4 * x];
                EXPECT_EQ(texel[0], red) << row.Name << " at " << x << ", " << y;
                EXPECT_EQ(texel[3], 0xFF) << row.Name << " at " << x << ", " << y;
            }
        }
    }
}

// The resolve of a pending fast clear reads the auxiliary data and the surface only once the writes before it are in
// memory: its draw comes after a pipe control that flushes the render cache and waits for the streamer.
TEST(FastColorClears, TheResolveWaitsForTheWritesBeforeIt)
{
    constexpr uint32_t kWidth = 256, kHeight = 64;
    SClearRig rig("ryss0");
    const auto surface = MakeFastClearTarget(rig, kWidth, kHeight);
    const auto view = rig.MakeView(*surface, DriverFormat::R8G8B8A8_UNORM);
    ASSERT_OK(rig.Run([&] {
        return rig.Clears().ClearRenderTargetRect(*view, {0, kWidth, 0, kHeight},
                                                  ConvertClearColor(view->GetFormat(), {1, 0, 0, 1}),
                                                  {true, true, true, true});
    }));
    ASSERT_TRUE(surface->FastClear().Pending);
    FlushBatch(*rig.Context);

    CBatchRecorder batches;
    rig.Rig.Kernel.SetCommandProcessor(&batches);
    ASSERT_OK(rig.Run([&] { return rig.Clears().ResolveColorFastClear(*surface); }));
    FlushBatch(*rig.Context);
    ASSERT_EQ(batches.Batches.size(), 1u);
    // Past the batch header.
    EXPECT_TRUE(FlushesBeforeTheDraw(std::span(batches.Batches[0]).subspan(4),
                                     {PipeControlCommand::FlushRenderCache, PipeControlCommand::StreamerStall}));
    rig.Rig.Kernel.SetCommandProcessor(&rig.Rig.Streamer);
}

// A colour surface of four or eight samples gets control data with its first view, and one of a single sample that can
// be a render target a fast-clear surface; through either a clear of the whole surface to ones and zeros is fast, and
// the resolve still finds the colour in every sample once a pending fast clear is written out.
TEST(FastColorClears, MultisampledSurfacesGetControlDataAndClearThroughIt)
{
    constexpr uint32_t kWidth = 32, kHeight = 16;
    for (const uint32_t samples : {1u, 4u, 8u}) {
        SCOPED_TRACE(samples);
        SClearRig rig("ryss0");
        const auto describe = [&](uint32_t count) {
            return SPrivateSurfaceDescription{.Use = PrivateSurfaceUse::Color,
                                              .Width = kWidth,
                                              .Height = kHeight,
                                              .SampleCount = count,
                                              .BitsPerElement = 32,
                                              .Usage = Binding::RenderTarget | Binding::PixelShaderResource,
                                              .Tiling = Tiling::TileY};
        };
        const auto source = rig.MakeSurface(describe(samples));
        const auto destination = rig.MakeSurface(describe(1));
        const auto view = rig.MakeView(*source, DriverFormat::R8G8B8A8_UNORM);
        ASSERT_TRUE(view);
        const SColorAuxiliaryRecord* record = source->GetColorAuxiliaryRecord();
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->Surface);
        EXPECT_EQ(record->Enabled, samples > 1);
        EXPECT_EQ(record->Surface->GetSampleCount(), samples);

        ASSERT_OK(rig.Run([&] { return rig.Clears().ClearRenderTarget(*view, {0.0f, 1.0f, 0.0f, 1.0f}, nullptr); }));
        EXPECT_EQ(record->MultisampleFastCleared, samples > 1);
        EXPECT_EQ(record->FastClearPending, samples == 1);
        ASSERT_OK(rig.Run([&] { return rig.Clears().ResolveColorFastClear(*source); }));
        EXPECT_FALSE(record->FastClearPending);
        if (samples > 1) {
            ASSERT_OK(rig.Run([&] {
                return rig.Clears().ResolveSubresource({*destination, 0, 0}, {*source, 0, 0},
                                                       DriverFormat::R8G8B8A8_UNORM);
            }));
        }
        const std::vector<uint8_t> bytes = rig.ReadBack(samples > 1 ? *destination : *source);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint32_t texel = 0;
                std::memcpy(&texel, &bytes[y * destination->GetPitch() + 4 * x], sizeof(texel));
                EXPECT_EQ(texel, 0xFF00FF00u) << "at " << x << ", " << y;
            }
        }
    }
}

} // namespace
