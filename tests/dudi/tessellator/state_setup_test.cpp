#include "dudi/objects/draw_state.h"
#include "dudi/objects/shader.h"
#include "dudi/tessellator/tessellation_unit.h"
#include "tests/dudi/units/stand_in_program.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace DUDI {
namespace {

constexpr uint32_t kTriangleDomain = 2;
constexpr uint32_t kIntegerPartitioning = 1;
constexpr uint32_t kTriangleCw = 3;
constexpr uint32_t kEdgeLocation = 4; // register 1, x
constexpr uint32_t kInsideLocation = 5;

// What the stand-in programs see: the unit they run for and the context records they were given.
struct SRunLog {
    CTessellationUnit* Unit = nullptr;
    float Factor = 1;
    std::vector<void*> HullRecords;
    std::vector<void*> DomainRecords;
};
SRunLog g_log;

// The hull shader's patch-constant phase: every factor of the triangle domain is the log's factor.
void ZOQ_MS_ABI HullStandIn(void* record)
{
    g_log.HullRecords.push_back(record);
    for (uint32_t lane = 0; lane < kShaderLanes; ++lane) {
        g_log.Unit->m_hullShaderUnit.PatchConstant(kEdgeLocation, lane) = g_log.Factor;
        g_log.Unit->m_hullShaderUnit.PatchConstant(kInsideLocation, lane) = g_log.Factor;
    }
}

void ZOQ_MS_ABI DomainStandIn(void* record)
{
    g_log.DomainRecords.push_back(record);
}

uint32_t g_primitives = 0;
void CountPrimitive(CPipelineUnit*, SVertexRecord**)
{
    ++g_primitives;
}

// A draw state binding a triangle-domain hull shader and a domain shader, each with the programs asked for.
struct SStateFixture {
    SStateFixture(bool hullFourLane, bool domainFourLane)
    {
        hull.m_Domain = kTriangleDomain;
        hull.m_Partitioning = kIntegerPartitioning;
        hull.m_OutputPrimitive = kTriangleCw;
        hull.m_OutputControlPointCount = 3;
        hull.m_HasControlPointPhase = 1;
        for (uint32_t k = 6; k < 9; ++k) {
            hull.m_TessFactorLocations[k] = kEdgeLocation;
        }
        hull.m_TessFactorLocations[9] = kInsideLocation;
        hull.m_OneLaneProgram = &hullOne;
        hull.m_LaneProgram = hullFourLane ? &hullFour : nullptr;
        domain.m_InputControlPointCount = 3;
        domain.m_OneLaneProgram = &domainOne;
        domain.m_LaneProgram = domainFourLane ? &domainFour : nullptr;
        state->Topology = 32 + 3;
        state->Binding(Stage::Hull).Shader = &hull;
        state->Binding(Stage::Domain).Shader = &domain;
        EXPECT_EQ(unit->Initialize(4), 0u);
        g_log = {};
        g_log.Unit = unit.get();
    }
    ~SStateFixture()
    {
        hull.m_OneLaneProgram = hull.m_LaneProgram = nullptr;
        domain.m_OneLaneProgram = domain.m_LaneProgram = nullptr;
    }

    CStandInProgram hullOne{1, -1, HullStandIn};
    CStandInProgram hullFour{4, -1, HullStandIn};
    CStandInProgram domainOne{1, -1, DomainStandIn};
    CStandInProgram domainFour{4, -1, DomainStandIn};
    CHullShader hull;
    CDomainShader domain;
    std::unique_ptr<SDrawState> state = std::make_unique<SDrawState>();
    std::unique_ptr<CTessellationUnit> unit = std::make_unique<CTessellationUnit>();
};

// The shaders run four lanes wide only when both have a four-lane program; each program runs on the record of the
// context its width needs.
TEST(TessellationStateSetup, BindsBothShadersAtTheWidthBothHave)
{
    struct SCase {
        bool HullFourLane;
        bool DomainFourLane;
        uint32_t Width;
    };
    for (const SCase c : {SCase{true, true, 4}, SCase{true, false, 1}, SCase{false, true, 1}, SCase{false, false, 1}}) {
        SStateFixture fixture(c.HullFourLane, c.DomainFourLane);
        CTessellationUnit& unit = *fixture.unit;
        unit.Setup(*fixture.state, nullptr);
        EXPECT_EQ(unit.m_shaderWidth, c.Width);
        EXPECT_EQ(unit.m_declaration.Domain, kTriangleDomain);
        EXPECT_EQ(unit.m_declaration.FactorLocations[9], kInsideLocation);
        EXPECT_EQ(unit.m_controlPointCount, 3u);
        for (CShaderUnit* shaderUnit :
             {static_cast<CShaderUnit*>(&unit.m_hullShaderUnit), static_cast<CShaderUnit*>(&unit.m_domainShaderUnit)}) {
            EXPECT_EQ(shaderUnit->m_currentContext,
                      c.Width == 4 ? shaderUnit->m_laneContext : shaderUnit->m_scalarContext);
        }
        EXPECT_EQ(unit.m_hullShaderUnit.m_program.Context, unit.m_hullShaderUnit.m_contextRecord);
        EXPECT_EQ(unit.m_domainShaderUnit.m_program.Context, unit.m_domainShaderUnit.m_contextRecord);
    }
}

// A one-lane draw set up from the state alone: the domain shader's outputs go through its own context, and each
// patch of factor 1 becomes one triangle of three shaded points.
TEST(TessellationStateSetup, ADrawSetUpFromTheStateTessellatesEachPatch)
{
    SStateFixture fixture(false, false);
    CTessellationUnit& unit = *fixture.unit;
    unit.Setup(*fixture.state, nullptr);
    CPipelineUnit input;
    CTailUnit next;
    input.LinkToTessellationUnit(&unit);
    unit.LinkToTailUnit(&next);
    unit.m_pfnNextPrimitive = CountPrimitive;
    g_primitives = 0;

    std::vector<SVertexRecord> records(3);
    input.m_pfnNextBeginDraw(&input);
    for (uint32_t patch = 0; patch < 5; ++patch) {
        for (uint32_t i = 0; i < 3; ++i) {
            input.m_vertexPtrs[i] = &records[i];
        }
        input.m_nextPrimitiveIds[0] = patch;
        input.m_pfnNextPrimitive(input.m_nextUnit, input.m_vertexPtrs);
    }
    input.m_pfnNextEndDraw(&input);

    EXPECT_EQ(g_primitives, 5u);
    ASSERT_EQ(g_log.HullRecords.size(), 5u);
    EXPECT_EQ(g_log.HullRecords[0], unit.m_hullShaderUnit.m_scalarContext->GetContextRecord(0));
    ASSERT_EQ(g_log.DomainRecords.size(), 15u);
    EXPECT_EQ(g_log.DomainRecords[0], unit.m_domainShaderUnit.m_scalarContext->GetContextRecord(0));
}

} // namespace
} // namespace DUDI
