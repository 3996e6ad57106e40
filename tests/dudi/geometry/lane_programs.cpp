/*
 * Turns small geometry programs, each a list of emit steps, into matching forms: shader text for
 * the analysis and two C++ players that carry out the same steps for one lane or for four.
 * SLaneShader joins them on a shader object: it publishes the program in g_program, analyses the
 * text, sets declarations and flags, and has the linkage built. The players read their steps from
 * g_program when they run, so the program must outlive each run, and the SLaneShader built last
 * decides what they play.
 */
#include "tests/dudi/geometry/lane_programs.h"

#include "dudi/geometry/geometry_shader_unit.h"
#include "dudi/objects/element_declaration.h"
#include "tests/dudi/geometry/geometry_fixture.h"
#include "tests/dudi/support/analyzed_shader.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace DUDI::Testing {

// Borrowed, not owned. A player receives nothing but a record, so the steps reach it through this
// pointer; it is null until the first SLaneShader is constructed, and the players dereference it
// unchecked.
const SLaneProgram* g_program = nullptr;

bool SLaneProgram::UsesPrimitiveId() const
{
    // The marker is looked for in `second` alone, since `first` is a vertex number in every step.
    return std::any_of(steps.begin(), steps.end(), [](const SEmitStep& s) { return s.second == kFromPrimitiveId; });
}

std::string SLaneProgram::Text() const
{
    // The vertex count is the array size of both input registers: with k = 3 the text declares
    // v[3][0] and v[3][1].
    const std::string vertices = std::to_string(k);
    std::string text = "gs_4_0; dcl_input v[" + vertices + "][0]; dcl_input v[" + vertices + "][1]; " +
                       (UsesPrimitiveId() ? "dcl_input vPrim; " : "") + "dcl_inputprimitive " + inputPrimitive +
                       "; dcl_outputtopology " + outputName + "; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_maxout " +
                       std::to_string(steps.size()) + "; ";
    for (const SEmitStep& step : steps) {
        text += "mov o0, v[" + std::to_string(step.first) + "][0]; ";
        // vPrim supplies just the x component, so o1 is cleared first; otherwise y, z and w would
        // go out undefined, while PlayFourLanes writes zeros there.
        text += step.second == kFromPrimitiveId ? "mov o1, l(0, 0, 0, 0); mov o1.x, vPrim; "
                                                : "mov o1, v[" + std::to_string(step.second) + "][1]; ";
        text += step.cut ? "emit; cut; " : "emit; ";
    }
    return text + "ret";
}

std::vector<SLaneProgram> LanePrograms()
{
    // Both vertex numbers of a step must stay below k, because they index the input vertices
    // directly; kFromPrimitiveId is the one exception, in `second`. Each step emits once, so the
    // step count is also the output vertex limit. A cut starts a new strip: the line program with
    // four steps and a cut after the third completes one triangle, and its fourth vertex stands
    // alone in a strip too short for another.
    return {
        {"triangles to a triangle strip",
         4,
         3,
         "triangle",
         5,
         "trianglestrip",
         {{0, 2, false}, {1, 0, false}, {2, 1, false}, {0, 0, false}}},
        {"points to cut line strips with the primitive ID",
         1,
         1,
         "point",
         3,
         "linestrip",
         {{0, kFromPrimitiveId, false}, {0, 0, true}, {0, 0, false}, {0, kFromPrimitiveId, false}}},
        {"triangles with adjacency to points",
         12,
         6,
         "triangleadj",
         1,
         "pointlist",
         {{0, 5, false}, {2, kFromPrimitiveId, false}, {4, 1, false}}},
        {"lines to a triangle strip cut after the third vertex",
         2,
         2,
         "line",
         5,
         "trianglestrip",
         {{0, 1, false}, {1, 0, false}, {0, 0, true}, {1, 1, false}}},
        {"points to two line strips, each ended by a cut, the last just before the return",
         1,
         1,
         "point",
         3,
         "linestrip",
         {{0, 0, false}, {0, 0, true}, {0, kFromPrimitiveId, false}, {0, 0, true}}},
        {"lines with adjacency to a line strip",
         10,
         4,
         "lineadj",
         3,
         "linestrip",
         {{3, 0, false}, {2, 1, false}, {1, 2, false}, {0, 3, true}}},
    };
}

// Follows the instruction order of Text(): both output registers, then the emit, then the optional
// cut. The emit has to come after both writes, because it takes the register values as they are at
// that moment.
void ZOQ_MS_ABI PlayOneLane(void* record)
{
    const SProgramView gs = View(record);
    for (const SEmitStep& step : g_program->steps) {
        gs.Write(0, gs.Input(step.first, 0));
        // The marker is tested before `second` is used as a vertex number, as no program has a
        // vertex 99.
        if (step.second == kFromPrimitiveId) {
            gs.WritePrimitiveId(1);
        } else {
            gs.Write(1, gs.Input(step.second, 1));
        }
        gs.Emit();
        if (step.cut) {
            gs.Cut();
        }
    }
}

void ZOQ_MS_ABI PlayFourLanes(void* record)
{
    const SProgramView gs = View(record);
    auto* output = reinterpret_cast<uint32_t*>(gs.record.Output);
    // One register takes four components of four lanes, 16 words or 64 bytes, so register 1 starts
    // at word 16.
    constexpr uint32_t kSecondRegister = 16; // words
    for (const SEmitStep& step : g_program->steps) {
        const auto* first = reinterpret_cast<const uint32_t*>(gs.record.Inputs[step.first]);
        // The remainder keeps the array index in range: 99 % 99 = 0 picks vertex 0, which every
        // program has and whose words are then not used, while a real vertex number is below 99
        // and stays unchanged.
        const auto* second = reinterpret_cast<const uint32_t*>(gs.record.Inputs[step.second % kFromPrimitiveId]);
        for (uint32_t lane = 0; lane < kGeometryLanes; ++lane) {
            for (uint32_t c = 0; c < 4; ++c) {
                // Lanes lie side by side within a component: component 2 of lane 3 is word 4 * 2 +
                // 3 = 11.
                const uint32_t word = 4 * c + lane;
                output[word] = first[word];
                if (step.second == kFromPrimitiveId) {
                    output[kSecondRegister + word] = c == 0 ? gs.record.PrimitiveId[lane] : 0;
                } else {
                    output[kSecondRegister + word] = second[kSecondRegister + word];
                }
            }
        }
        // One emit, and likewise one cut, serves all four lanes, so the lanes cannot differ in
        // their steps.
        gs.Emit();
        if (step.cut) {
            gs.Cut();
        }
    }
}

SElementDeclaration TwoRegisters()
{
    SElementDeclaration declaration;
    ResetDeclaration(declaration);
    DeclareElementMask(declaration, 0, 0xF);
    DeclareElementMask(declaration, 1, 0xF);
    FinishDeclaration(declaration);
    return declaration;
}

// The input primitive codes of the shader bytecode by vertices: point, line, triangle, line and triangle with
// adjacency.
uint32_t InputPrimitiveCode(uint32_t vertices)
{
    // One, two and three vertices are their own codes; the adjacency forms are not, so the program
    // with k = 4 gets 6 and the one with k = 6 gets 7.
    switch (vertices) {
    case 4:
        return 6;
    case 6:
        return 7;
    default:
        return vertices;
    }
}

SLaneShader::SLaneShader(CGeometryShader& target, const SLaneProgram& program, bool lanes) : shader(&target)
{
    // Keeps the address, not a copy: a temporary program would leave the players with a dangling
    // pointer.
    g_program = &program;
    // gtest's ASSERT macros return from the function and cannot be used in a constructor, so
    // failures here are recorded and construction goes on.
    EXPECT_TRUE(pools.Ready());
    // The cut flag comes from the shader object's own walk of the program; the rest is set for the stand-ins.
    Analyze(*shader, program.Text());
    shader->m_InputDeclaration = TwoRegisters();
    shader->m_OutputDeclaration = TwoRegisters();
    shader->m_InputPrimitive = InputPrimitiveCode(program.k);
    shader->m_OneLaneProgram = &oneLane;
    shader->m_LaneProgram = lanes ? &fourLanes : nullptr;
    EXPECT_EQ(shader->BuildLinkage(), 0u);
    // These assignments follow BuildLinkage, so the linkage is built with the values that the
    // analysis left in these fields, and the program's own values stand from here on.
    shader->m_OutputTopology = program.outputTopology;
    shader->m_MaxOutputVertexCount = static_cast<uint32_t>(program.steps.size());
    shader->m_InstanceCount = program.instances;
    shader->m_UsesPrimitiveId = program.UsesPrimitiveId();
    shader->m_Compiled = 1;
}

// The target shader is borrowed and may live on, while the two programs it points to are members
// that die with this object; the pointers are therefore cleared here.
SLaneShader::~SLaneShader()
{
    shader->m_OneLaneProgram = nullptr;
    shader->m_LaneProgram = nullptr;
}

} // namespace DUDI::Testing
