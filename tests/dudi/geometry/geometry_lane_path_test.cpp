#include "dudi/geometry/geometry_shader_unit.h"
#include "dudi/objects/element_declaration.h"
#include "tests/dudi/geometry/geometry_fixture.h"
#include "tests/dudi/geometry/lane_programs.h"

#include <gtest/gtest.h>

#include <vector>

namespace DUDI {
namespace {

using namespace Testing;

// A geometry-shader unit with the shader of a lane program, on the lane path or the one-lane path, between a head
// unit and a recorder, its draw begun.
struct SLaneChain {
    CGeometryShader shader;
    SLaneShader programs;
    SStageBinding binding = {};
    CGeometryShaderUnit unit;
    CTailUnit head;
    CPrimitiveRecorder next;

    SLaneChain(const SLaneProgram& program, bool lanes) : programs(shader, program, lanes)
    {
        binding.Shader = &shader;
        EXPECT_EQ(unit.AttachContexts(new CGeometryContext(1), new CGeometryContext(4)), 0u);
        EXPECT_EQ(unit.InitializeLaneBuffers(kGeometryLanes), 0u);
        EXPECT_TRUE(unit.Setup(binding, program.inputTopology, nullptr, 1));
        EXPECT_EQ(unit.m_lanePath, lanes);
        head.LinkToGeometryShaderUnit(&unit);
        unit.LinkToTailUnit(&next);
        unit.m_pfnNextPrimitive = CPrimitiveRecorder::Take;
        unit.SetDirectStreamEntries(0);
        next.perPrimitive = program.PerPrimitive();
        head.m_pfnNextBeginDraw(&head);
    }

    // Primitive p of the inputs, as the input assembler hands them on: `batches` whole batches of 96 vertex
    // pointers first, then single calls; an instance boundary before primitive `boundary`.
    void Feed(std::vector<SVertexRecord>& inputs, uint32_t k, uint32_t singlesFirst, bool batches, uint32_t boundary)
    {
        const uint32_t primitives = static_cast<uint32_t>(inputs.size()) / k;
        const uint32_t perBatch = kBatchVertices / k;
        std::vector<SVertexRecord*> list(kBatchVertices);
        for (uint32_t p = 0; p < primitives;) {
            if (p == boundary) {
                head.m_pfnNextBeginInstance(&head);
            }
            const bool batch = batches && p >= singlesFirst && p + perBatch <= primitives &&
                               (boundary <= p || boundary >= p + perBatch);
            const uint32_t count = batch ? perBatch : 1;
            for (uint32_t i = 0; i < count * k; ++i) {
                list[i] = &inputs[p * k + i];
            }
            for (uint32_t i = 0; i < count; ++i) {
                head.m_nextPrimitiveIds[i] = 40 + p + i;
            }
            (batch ? head.m_pfnNextBatch : head.m_pfnNextPrimitive)(&unit, list.data());
            p += count;
        }
        head.m_pfnNextEndDraw(&head);
    }
};

// The lane path and the one-lane path hand on what the interpreter's emits make by the strip rule, whether the
// primitives come singly, in batches, after single ones that left a group partly filled, or across an instance
// boundary inside a group; every primitive counts one invocation and padded lanes are not handed on.
TEST(GeometryLanePath, BothPathsHandOnTheInterpreterPrimitives)
{
    struct SFeed {
        const char* name;
        uint32_t singlesFirst;
        bool batches;
        uint32_t boundary;
    };
    const SFeed feeds[] = {
        {"singles", 0, false, 0xFFFFFFFF},
        {"batches", 0, true, 0xFFFFFFFF},
        {"singles then batches", 3, true, 0xFFFFFFFF},
        {"an instance boundary inside a group", 0, false, 6},
        {"batches and a boundary", 1, true, 45},
    };
    for (const SLaneProgram& program : LanePrograms()) {
        const uint32_t primitives = kBatchVertices / program.k * 2 + 7;
        auto inputs = MakeInputs(primitives * program.k);
        const auto expected =
            ReferencePrimitives(program.Text().c_str(), inputs, program.k, program.PerPrimitive(), 40);
        ASSERT_FALSE(expected.empty()) << program.name;
        for (const SFeed& feed : feeds) {
            for (const bool lanes : {true, false}) {
                SCOPED_TRACE(testing::Message() << program.name << ", " << feed.name << (lanes ? ", lanes" : ""));
                SLaneChain chain(program, lanes);
                chain.Feed(inputs, program.k, feed.singlesFirst, feed.batches, feed.boundary);
                EXPECT_EQ(chain.next.vertices, expected);
                EXPECT_EQ(chain.unit.m_invocationTotal, primitives);
                EXPECT_EQ(chain.unit.m_outputPrimitiveTotal, expected.size() / program.PerPrimitive());
            }
        }
    }
}

// With four output registers a lane's region holds four records. A lane program of two instances may emit eight
// vertices: the emits past the region are refused, so each lane's records stay its own.
TEST(GeometryLanePath, EmitsStayInsideEachLaneRegion)
{
    SLaneProgram program = {"points to points", 1, 1, "point", 1, "pointlist", {}};
    for (uint32_t e = 0; e < 4; ++e) {
        program.steps.push_back({0, e % 2 == 0 ? 0u : kFromPrimitiveId, false});
    }
    program.instances = 2;
    SLaneChain chain(program, true);
    chain.shader.m_OutputDeclaration.ElementCount = 4;
    program.steps.insert(program.steps.end(), program.steps.begin(), program.steps.end());
    ASSERT_TRUE(chain.unit.Setup(chain.binding, 1, nullptr, 1));
    chain.head.m_pfnNextBeginDraw(&chain.head);
    auto inputs = MakeInputs(4);
    chain.Feed(inputs, 1, 0, false, 0xFFFFFFFF);
    ASSERT_EQ(chain.next.vertices.size(), 16u);
    for (uint32_t lane = 0; lane < 4; ++lane) {
        for (uint32_t e = 0; e < 4; ++e) {
            const Vertex& vertex = chain.next.vertices[4 * lane + e];
            EXPECT_EQ(vertex[0][0], inputs[lane].attributes[0][0]) << lane << " " << e;
            EXPECT_EQ(vertex[1][0], e % 2 == 0 ? inputs[lane].attributes[1][0] : 40 + lane) << lane << " " << e;
        }
    }
}

// A lane program whose shader lacks its lane routines runs on its one-lane program.
TEST(GeometryLanePath, AShaderWithoutItsLaneRoutinesRunsOneLane)
{
    const SLaneProgram program = LanePrograms()[0];
    SLaneChain chain(program, true);
    chain.shader.m_PrimitiveRoutines.m_Embedded.Reset();
    ASSERT_TRUE(chain.unit.Setup(chain.binding, program.inputTopology, nullptr, 1));
    EXPECT_FALSE(chain.unit.m_lanePath);
}

} // namespace
} // namespace DUDI
