#include "orrin3d/kernels/kernel_description.h"
#include "orrin3d/shaders/domain_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "orrin3d/state/emission/stage_builders.h"
#include "tests/orrin3d/state/state_fixture.h"

namespace Orrin3D {
namespace {

TEST(StageThreads, ScratchSpaceLimitsTheThreadsButNotBelowTheMinimum)
{
    struct SCase {
        SCountRange Threads;
        uint32_t ScratchSize;
        uint32_t Expected;
    };
    const SCase cases[] = {
        {{1, 60}, 0, 60},
        {{1, 60}, 64 * 1024, 32},
        {{1, 60}, 16 * 1024, 60},
        {{4, 60}, 1024 * 1024, 4},
    };
    for (const SCase& row : cases) {
        EXPECT_EQ(GetStageThreadLimit(row.Threads, row.ScratchSize), row.Expected) << row.ScratchSize;
    }
}

// 512 rows of 128 bytes, shared in entries of whole rows; a kernel reports its entry size in 32-byte units.
TEST(WelkUrb, SharesTheRowsBetweenTheStagesInGroupsOfFour)
{
    struct SCase {
        const char* Name;
        std::optional<uint32_t> VertexUnits; // Without one, no vertex shader and three elements.
        std::optional<uint32_t> GeometryUnits;
        uint32_t VertexEntries, VertexRows, GeometryEntries, GeometryRows;
    };
    const SCase cases[] = {
        {"elements alone", std::nullopt, std::nullopt, 256, 1, 0, 1},
        {"a vertex kernel", 10, std::nullopt, 168, 3, 0, 1},
        {"both stages", 8, 12, 100, 2, 100, 3},
        {"an entry too large is not taken", 24, std::nullopt, 0, 1, 0, 1},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kWelk);
        SWelkStateProcessorContext& record = state.Record;
        record.Derived.VertexElementCount = 3;
        Plinth::CRef<CVertexShader> shader;
        SKernelDescription vertex;
        SKernelDescription geometry;
        if (row.VertexUnits) {
            ASSERT_EQ(CVertexShader::Create(ShaderLevel::Model4_0, shader), Status::Success);
            record.VertexShader = shader.Get();
            vertex.UrbEntrySize = *row.VertexUnits;
        }
        if (row.GeometryUnits) {
            record.Derived.Presence.Bound[ShaderStage::Geometry] = true;
            geometry.UrbEntrySize = *row.GeometryUnits;
        }
        ASSERT_EQ(BuildWelkUrbAllocation(record, &vertex, &geometry), Status::Success) << row.Name;
        const WelkUrbCommand& urb = record.Images.Welk.Urb;
        EXPECT_EQ(urb.Get(urb.VertexEntries), row.VertexEntries) << row.Name;
        EXPECT_EQ(urb.Get(urb.VertexSizeMinusOne) + 1, row.VertexRows) << row.Name;
        EXPECT_EQ(urb.Get(urb.GeometryEntries), row.GeometryEntries) << row.Name;
        EXPECT_EQ(urb.Get(urb.GeometrySizeMinusOne) + 1, row.GeometryRows) << row.Name;
    }
}

TEST(WelkUrb, ABoundStageWithoutAKernelFails)
{
    SCleanRecord state(kWelk);
    Plinth::CRef<CVertexShader> shader;
    ASSERT_EQ(CVertexShader::Create(ShaderLevel::Model4_0, shader), Status::Success);
    state.Record.VertexShader = shader.Get();
    EXPECT_EQ(BuildWelkUrbAllocation(state.Record, nullptr, nullptr), Status::Failed);
}

// The area is 15 KB, handed out in the order vertex, geometry, pixel, hull, domain. Shares in KB, by the commands'
// stage order vertex, hull, domain, geometry, pixel; {0, 0} for a stage that is not bound.
TEST(RyssPushConstants, TheBoundStagesShareTheAreaInTheirOrder)
{
    using SShare = std::pair<uint32_t, uint32_t>; // Size, offset.
    struct SCase {
        const char* Name;
        bool Hull, Domain, Geometry, Pixel;
        std::array<SShare, 5> Shares;
    };
    const SCase cases[] = {
        {"vertex alone", false, false, false, false, {{{15, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}}},
        {"with pixel", false, false, false, true, {{{8, 0}, {0, 0}, {0, 0}, {0, 0}, {8, 8}}}},
        {"geometry before pixel", false, false, true, true, {{{6, 0}, {0, 0}, {0, 0}, {5, 6}, {5, 11}}}},
        {"pixel before hull", true, false, false, true, {{{6, 0}, {5, 11}, {0, 0}, {0, 0}, {5, 6}}}},
        {"tessellation", true, true, false, true, {{{4, 0}, {4, 8}, {4, 12}, {0, 0}, {4, 4}}}},
        {"all five", true, true, true, true, {{{4, 0}, {3, 10}, {3, 13}, {3, 4}, {3, 7}}}},
    };
    Plinth::CRef<CHullShader> hull;
    Plinth::CRef<CDomainShader> domain;
    Plinth::CRef<CGeometryShader> geometry;
    Plinth::CRef<CPixelShader> pixel;
    ASSERT_EQ(CHullShader::Create(hull), Status::Success);
    ASSERT_EQ(CDomainShader::Create(domain), Status::Success);
    ASSERT_EQ(CGeometryShader::Create(ShaderLevel::Model4_0, geometry), Status::Success);
    ASSERT_EQ(CPixelShader::Create(ShaderLevel::Model4_0, pixel), Status::Success);

    SCleanRecord state(kRyss);
    SWelkStateProcessorContext& record = state.Record;
    std::array<SShare, 5> before = {}; // A new record gives no stage any room.
    for (const SCase& row : cases) {
        record.HullShader = row.Hull ? hull.Get() : nullptr;
        record.DomainShader = row.Domain ? domain.Get() : nullptr;
        record.GeometryShader = row.Geometry ? geometry.Get() : nullptr;
        record.PixelShader = row.Pixel ? pixel.Get() : nullptr;
        BuildRyssPushConstantPartition(record);
        for (uint32_t stage = 0; stage < 5; ++stage) {
            const PushConstantAllocationCommand& image = record.Images.Ryss.PushConstantAllocations[stage];
            EXPECT_EQ(SShare(image.Get(image.SizeKiB), image.Get(image.OffsetKiB)), row.Shares[stage])
                << row.Name << " stage " << stage;
            EXPECT_EQ(record.Dirty.Any(Nth(BufferImageDirty::PushConstantAllocations, stage)),
                      row.Shares[stage] != before[stage])
                << row.Name << " stage " << stage;
        }
        before = row.Shares;
        // Only what changed is marked, so the same stages again leave the images alone.
        state.Clean();
        BuildRyssPushConstantPartition(record);
        EXPECT_TRUE(state.IsClean()) << row.Name;
    }
}

} // namespace
} // namespace Orrin3D
