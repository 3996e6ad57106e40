#include "orrin3d/kernels/kernel_description.h"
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

} // namespace
} // namespace Orrin3D
