#include "orrin3d/context/clear/ryss_clear_processor.h"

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
