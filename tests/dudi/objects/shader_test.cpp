#include "dudi/objects/shader.h"

#include <gtest/gtest.h>

#include <functional>

namespace DUDI {
namespace {

// A geometry shader runs four lanes wide only when its lanes cannot diverge in what they emit and its vertices fit
// the lane buffers; a shader that declares instances or emits in loops runs one lane at a time.
TEST(ShaderLaneWidth, GeometryShadersRunOneLaneWhereLanesWouldDiverge)
{
    struct SCase {
        const char* Name;
        std::function<void(CGeometryShader&)> Change;
        uint32_t Width;
    };
    const SCase cases[] = {
        {"simple triangles", [](CGeometryShader&) {}, 4},
        {"dynamic input index", [](CGeometryShader& s) { s.m_DynamicInputIndex = 1; }, 1},
        {"cut inside a conditional", [](CGeometryShader& s) { s.m_CutsInsideConditionals = 1; }, 1},
        {"emit inside a conditional", [](CGeometryShader& s) { s.m_EmitsInsideConditionals = 2; }, 1},
        {"five output vertices", [](CGeometryShader& s) { s.m_MaxOutputVertexCount = 5; }, 1},
        {"outputs past the lane buffer", [](CGeometryShader& s) { s.m_OutputDeclaration.ElementCount = 6; }, 1},
        {"inputs past the lane buffer", [](CGeometryShader& s) { s.m_InputDeclaration.ElementCount = 6; }, 1},
        {"inputs that just fit", [](CGeometryShader& s) { s.m_InputDeclaration.ElementCount = 5; }, 4},
        {"stream instructions", [](CGeometryShader& s) { s.m_UsesStreamInstructions = 1; }, 1},
        {"patch input", [](CGeometryShader& s) { s.m_InputPrimitive = 8 + 3; }, 1},
        {"instances or emits in loops", [](CGeometryShader& s) { s.m_NeedsOneLane = 1; }, 1},
    };
    for (const SCase& c : cases) {
        CGeometryShader shader;
        shader.m_InputPrimitive = 3; // triangle
        shader.m_OutputTopology = 5;
        shader.m_MaxOutputVertexCount = 3;
        shader.m_InputDeclaration.ElementCount = 2;
        shader.m_OutputDeclaration.ElementCount = 4;
        c.Change(shader);
        EXPECT_EQ(shader.GetLaneWidth(), c.Width) << c.Name;
    }
}

TEST(ShaderLaneWidth, ComputeShadersRunFourLanesForWholeQuadsOfThreads)
{
    for (const auto& [threads, width] : {std::pair{64u, 4u}, {4u, 4u}, {6u, 1u}, {1u, 1u}}) {
        CSWCSShader shader;
        shader.m_ThreadCount = threads;
        EXPECT_EQ(shader.GetLaneWidth(), width) << threads;
    }
}

} // namespace
} // namespace DUDI
