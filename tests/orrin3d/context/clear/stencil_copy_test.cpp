#include "orrin3d/transport/auxiliary_records.h"
#include "services/tallow/resource_info.h"
#include "tests/orrin3d/context/clear/clear_rig.h"

#include <cstring>

namespace {

using namespace Orrin3D;
using namespace Test;

class StencilCopies : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Generations, StencilCopies, testing::Values("welk", "ryss0"));

constexpr uint32_t kWidth = 16, kHeight = 8;

uint8_t StencilOf(uint32_t x, uint32_t y)
{
    return static_cast<uint8_t>(7 * x + 31 * y + 1);
}

uint32_t DepthTexelOf(uint32_t x, uint32_t y)
{
    return 0xA5000000 | (x << 12) | y;
}

struct SStencilRig : SClearRig {
    using SClearRig::SClearRig;

    Plinth::CRef<CSurfaceResource> MakeDepth()
    {
        return MakeSurface({.Use = PrivateSurfaceUse::Color,
                            .Width = kWidth,
                            .Height = kHeight,
                            .BitsPerElement = 32,
                            .Usage = Binding::RenderTarget | Binding::PixelShaderResource,
                            .Tiling = Tiling::TileY});
    }

    // A stencil surface of its own, made the depth surface's for mip 0.
    Plinth::CRef<CSurfaceResource> AttachStencil(CSurfaceResource& depth)
    {
        auto stencil = MakeSurface({.Use = PrivateSurfaceUse::Stencil,
                                    .Width = kWidth,
                                    .Height = kHeight,
                                    .BitsPerElement = 8,
                                    .Usage = Binding::RenderTarget | Binding::PixelShaderResource,
                                    .Tiling = Tiling::TileY});
        auto table = std::make_unique<SDepthAuxiliaryTable>();
        table->Mips[0].Stencil = stencil;
        depth.SetDepthAuxiliaryTable(std::move(table));
        return stencil;
    }

    // Writes through the CPU's view of the allocation, in which tiles are plain rows.
    template <typename Fill>
    void Write(CSurfaceResource& surface, Fill&& fill)
    {
        AllocationHandle allocation = surface.GetAllocationHandle();
        std::byte* bytes = Rig.Device->Lock(allocation, LockMode::WriteNoWait);
        ASSERT_NE(bytes, nullptr);
        fill(reinterpret_cast<uint8_t*>(bytes));
        ASSERT_TRUE(Rig.Device->Unlock(allocation));
    }

    // Texels that tell where they lie, with a top byte that no stencil has, and a different stencil for each pixel.
    void Fill(CSurfaceResource& depth, CSurfaceResource& plane)
    {
        const uint32_t depthPitch = LockPitch(depth), planePitch = LockPitch(plane);
        Write(depth, [&](uint8_t* bytes) {
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    const uint32_t texel = DepthTexelOf(x, y);
                    std::memcpy(bytes + y * depthPitch + 4 * x, &texel, 4);
                }
            }
        });
        Write(plane, [&](uint8_t* bytes) {
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    bytes[StencilPlaneOffset(x, y, planePitch)] = StencilOf(x, y);
                }
            }
        });
    }

    uint32_t LockPitch(const CSurfaceResource& surface) const
    {
        return Tallow::ResourceInfoGetOffset(*surface.GetLayout(), {}).LockPitch;
    }
};

// A copy from a depth surface that keeps its stencil apart into one that keeps it in the top byte of each texel, and
// the other way round.
TEST_P(StencilCopies, RawCopiesCarryTheStencilWhereEachSideKeepsIt)
{
    SStencilRig rig(GetParam());
    const auto apart = rig.MakeDepth();
    const auto plane = rig.AttachStencil(*apart);
    const auto together = rig.MakeDepth();
    const uint32_t depthPitch = rig.LockPitch(*apart);
    rig.Fill(*apart, *plane);

    ASSERT_OK(rig.Run([&] { return rig.Clears().CopySubresourceRaw({*together, 0, 0}, {*apart, 0, 0}, 32); }));
    const std::vector<uint8_t> combined = rig.ReadBack(*together);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint32_t texel = 0;
            std::memcpy(&texel, &combined[y * depthPitch + 4 * x], 4);
            EXPECT_EQ(texel, (DepthTexelOf(x, y) & 0xFFFFFF) | uint32_t{StencilOf(x, y)} << 24)
                << "combined at " << x << ", " << y;
        }
    }

    // Back into a surface with a stencil of its own.
    const auto again = rig.MakeDepth();
    const auto againPlane = rig.AttachStencil(*again);
    ASSERT_OK(rig.Run([&] { return rig.Clears().CopySubresourceRaw({*again, 0, 0}, {*together, 0, 0}, 32); }));
    const std::vector<uint8_t> extracted = rig.ReadBack(*againPlane);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            EXPECT_EQ(extracted[StencilPlaneOffset(x, y, rig.LockPitch(*againPlane))], StencilOf(x, y))
                << "extracted at " << x << ", " << y;
        }
    }
    EXPECT_EQ(rig.ReadBack(*again), combined);
}

// Resolving the stencil writes a separate stencil back into the top byte of each texel and leaves the depth bits.
TEST_P(StencilCopies, AStencilResolveMergesThePlaneIntoTheTexels)
{
    SStencilRig rig(GetParam());
    const auto depth = rig.MakeDepth();
    const auto plane = rig.AttachStencil(*depth);
    SDepthAuxiliaryRecord& record = depth->GetDepthAuxiliaryTable()->Mips[0];
    record.HierarchicalDepth = rig.MakeDepth();
    const uint32_t depthPitch = rig.LockPitch(*depth);
    rig.Fill(*depth, *plane);
    // Nothing to merge while the separate stencil is not known to be valid.
    ASSERT_OK(rig.Run([&] { return rig.Clears().ResolveFastClear(*depth, 0, DepthResolve::Stencil); }));
    EXPECT_EQ(rig.ReadBack(*depth)[3], 0xA5);

    record.StencilValid = true;
    ASSERT_OK(rig.Run([&] { return rig.Clears().ResolveFastClear(*depth, 0, DepthResolve::Stencil); }));
    EXPECT_TRUE(record.StencilValid);
    const std::vector<uint8_t> merged = rig.ReadBack(*depth);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint32_t texel = 0;
            std::memcpy(&texel, &merged[y * depthPitch + 4 * x], 4);
            EXPECT_EQ(texel, (DepthTexelOf(x, y) & 0xFFFFFF) | uint32_t{StencilOf(x, y)} << 24)
                << "merged at " << x << ", " << y;
        }
    }
}

} // namespace
