/*
 * Drives CompileShader with a compiler that answers from a script, so that the choice between the
 * lane-parallel and the one-lane program, the fallback from one to the other and the mapping of
 * failures to HRESULTs can be tested case by case. The fixture lends a parser and that compiler to
 * the process-wide pools. A test queues result codes in Results, passes assembled tokens in, then
 * compares the shader's program pointers with the containers and stages the compiler recorded. The
 * sampler offset test needs no pools and checks arithmetic alone.
 */
#include "brisk/front/bytecode_parser.h"
#include "brisk/interface/sampler_record.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_compilation.h"
#include "host/shader/assembler.h"
#include "tests/dudi/support/scripted_compiler.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace DUDI {
namespace {

using Testing::CScriptedCompiler;

// Lends the process pools one parser and the scripted compiler for the test's life.
class ShaderCompilation : public ::testing::Test {
protected:
    void SetUp() override
    {
        CStateManager& manager = GetStateManager();
        ASSERT_TRUE(manager.m_Parsers.Push(&m_Parser));
        ASSERT_TRUE(manager.m_Compilers.Push(&m_Compiler));
    }
    void TearDown() override
    {
        CStateManager& manager = GetStateManager();
        // Both objects must leave the process-wide pools before the fixture dies, or later tests
        // would find dangling pointers there. Getting the same addresses back also shows that the
        // code under test returned what it borrowed.
        EXPECT_EQ(manager.m_Parsers.TryPop(), &m_Parser);
        EXPECT_EQ(manager.m_Compilers.TryPop(), &m_Compiler);
    }

    CBytecodeParser m_Parser;
    CScriptedCompiler m_Compiler;
};

std::vector<uint32_t> Tokens(const std::string& text)
{
    return Host::Shader::Assemble(text).Tokens;
}

// Four threads fill a group of four lanes, so the lane-parallel form is tried first. The three
// threads of kOddGroup do not, and that program goes straight to the one-lane form.
const std::string kQuadGroup = "cs_5_0; dcl_thread_group 4, 1, 1; ret";
const std::string kOddGroup = "cs_5_0; dcl_thread_group 3, 1, 1; ret";
const std::string kHull = "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3; "
                          "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer; "
                          "dcl_tessellator_output_primitive output_triangle_cw; ret";

TEST_F(ShaderCompilation, WidthsRetriesAndFailures)
{
    // Expected is the returned HRESULT. A program flag can be true although the compile failed,
    // because the container of a failed attempt stays on the shader. After a refusal (-4) the lane
    // program is null and the one-lane form is tried instead.
    struct SCase {
        const char* Name;
        const std::string& Text;
        uint32_t Stage;
        bool AlsoOneLane;
        std::deque<int32_t> Results;
        uint32_t Expected;
        bool LaneProgram, OneLaneProgram;
        // This is 1 for the hull shader whose lane-parallel form fails with -3: the one-lane
        // compile is not started, and the 0 queued for it stays unused.
        size_t Compiles;
    };
    const SCase cases[] = {
        {"four lanes", kQuadGroup, 5, false, {0}, 0, true, false, 1},
        {"one lane", kOddGroup, 5, false, {0}, 0, false, true, 1},
        {"a refused lane-parallel form", kQuadGroup, 5, false, {-4, 0}, 0, false, true, 2},
        {"a refusal, then a failure", kQuadGroup, 5, false, {-4, -3}, 0x80004005, false, true, 2},
        {"a failed one-lane compile", kOddGroup, 5, false, {-3}, 0x80004005, false, true, 1},
        // Memory that ran out is reported as such, not as a program that cannot be compiled.
        {"a one-lane compile short of memory", kOddGroup, 5, false, {-2}, 0x8007000E, false, true, 1},
        {"a hull shader gets both", kHull, 3, true, {0, 0}, 0, true, true, 2},
        // A failure other than the refusal is not hidden by the one-lane compile that follows.
        {"a hull shader's failed lane-parallel form", kHull, 3, true, {-3, 0}, 0x80004005, true, false, 1},
        {"a hull shader whose one-lane form fails", kHull, 3, true, {0, -1}, 0x80004005, true, true, 2},
    };
    for (const SCase& c : cases) {
        m_Compiler.Results = c.Results;
        // The compiler lives as long as the fixture, so its records are emptied here; otherwise
        // the counts would add up over the cases.
        m_Compiler.Containers.clear();
        m_Compiler.Stages.clear();
        const std::vector<uint32_t> tokens = Tokens(c.Text);
        std::unique_ptr<CShader> shader;
        if (c.Stage == 3) {
            shader = std::make_unique<CHullShader>();
        } else {
            shader = std::make_unique<CSWCSShader>();
        }
        EXPECT_EQ(CompileShader(c.Stage, tokens.data(), *shader, c.AlsoOneLane), c.Expected) << c.Name;
        EXPECT_EQ(shader->m_LaneProgram != nullptr, c.LaneProgram) << c.Name;
        EXPECT_EQ(shader->m_OneLaneProgram != nullptr, c.OneLaneProgram) << c.Name;
        EXPECT_EQ(m_Compiler.Containers.size(), c.Compiles) << c.Name;
        // Success has to be read from m_Compiled, since a non-null program pointer does not prove
        // it.
        EXPECT_EQ(shader->m_Compiled, c.Expected == 0 ? 1 : 0) << c.Name;
        for (uint32_t stage : m_Compiler.Stages) {
            EXPECT_EQ(stage, c.Stage) << c.Name;
        }
        // With two successful attempts the second container must be the one-lane program, which
        // fixes the order: lane-parallel first, one-lane after it.
        if (c.Compiles == 2 && c.Expected == 0) {
            EXPECT_EQ(m_Compiler.Containers[1], shader->m_OneLaneProgram) << c.Name;
        }
    }
}

// When the one-lane program is required but its container cannot be made, the creation fails for lack of memory.
TEST_F(ShaderCompilation, AMissingOneLaneContainerIsLackOfMemory)
{
    for (auto [text, stage, alsoOneLane, results] :
         {std::tuple{&kQuadGroup, 5u, false, std::deque<int32_t>{-4}}, {&kHull, 3u, true, std::deque<int32_t>{0}}}) {
        // One code is enough, as the second compile is never reached: -4 forces the fallback for
        // the compute shader, while 0 lets the hull shader go on to the one-lane form it also
        // needs.
        m_Compiler.Results = results;
        m_Compiler.Containers.clear();
        m_Compiler.RefuseNextContainer = true;
        const std::vector<uint32_t> tokens = Tokens(*text);
        std::unique_ptr<CShader> shader;
        if (stage == 3) {
            shader = std::make_unique<CHullShader>();
        } else {
            shader = std::make_unique<CSWCSShader>();
        }
        EXPECT_EQ(CompileShader(stage, tokens.data(), *shader, alsoOneLane), 0x8007000Eu) << stage;
        // Struck shows that the error came from the refused container and not from some other
        // failure with the same code.
        EXPECT_TRUE(m_Compiler.Refusal && m_Compiler.Refusal->Struck()) << stage;
        EXPECT_EQ(shader->m_OneLaneProgram, nullptr);
        EXPECT_EQ(shader->m_Compiled, 0);
        m_Compiler.Refusal.reset();
        m_Compiler.RefuseNextContainer = false;
    }
}

TEST_F(ShaderCompilation, PixelShadersAreAnalysedOnlyAndBadInputIsRefused)
{
    const std::vector<uint32_t> tokens = Tokens("ps_4_0; dcl_input vPrim; dcl_output o0; mov o0, l(0,0,0,0); ret");
    CSWGPShader pixel;
    EXPECT_EQ(CompileShader(0, tokens.data(), pixel, false), 0u);
    EXPECT_EQ(pixel.m_UsesPrimitiveId, 1);
    EXPECT_TRUE(m_Compiler.Containers.empty());
    // A pixel shader succeeds with m_Compiled still 0, so that field means that programs exist,
    // not that the call went well.
    EXPECT_EQ(pixel.m_Compiled, 0);
    EXPECT_EQ(pixel.m_LaneProgram, nullptr);
    EXPECT_EQ(pixel.m_OneLaneProgram, nullptr);

    EXPECT_EQ(CompileShader(5, nullptr, pixel, false), 0x80070057u);
    std::vector<uint32_t> damaged = Tokens(kQuadGroup);
    damaged[1] = 0; // a program of no length
    CSWCSShader compute;
    // The parser's own code is passed on unchanged, and the compiler is not reached.
    EXPECT_EQ(CompileShader(5, damaged.data(), compute, false), kParseInvalid);
    EXPECT_TRUE(m_Compiler.Containers.empty());

    // The non-null marker makes the later null meaningful: a failed creation has to overwrite the
    // caller's pointer.
    CSWCSShader* created = reinterpret_cast<CSWCSShader*>(1);
    m_Compiler.Results = {-3};
    const std::vector<uint32_t> good = Tokens(kQuadGroup);
    EXPECT_EQ(CreateComputeShader(good.data(), &created), 0x80004005u);
    EXPECT_EQ(created, nullptr);
    // The script is used up by now, and a compile without a queued result succeeds.
    EXPECT_EQ(CreateComputeShader(good.data(), &created), 0u);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->m_ThreadCount, 4u);
    delete created;
}

TEST(CompilerCallbacks, SamplerCodeOffsets)
{
    CDX10CompilerCallbacks callbacks;
    struct SCase {
        uint32_t Form, Dimension, Lanes;
        uint8_t LevelZero;
        uint64_t Offset;
    };
    // Both tables start with a fallback slot, at 560 or, for level zero, at 8. Three slots follow
    // for each form and dimension pair, for 1, 4 and 8 lanes, in the order (3,2), (3,3), (5,2),
    // (5,3). Form 5, dimension 3 with four lanes is slot 3 * 3 + 2 = 11, so 560 + 88 = 648. The
    // last two cases match no pair and get the fallback slot.
    const SCase cases[] = {
        {5, 3, 4, 0, 560 + 8 * (3 * 3 + 2)},
        {3, 2, 1, 1, 8 + 8 * 1},
        {3, 3, 8, 0, 560 + 8 * (3 * 1 + 3)},
        {5, 2, 7, 1, 8 + 8 * (3 * 2 + 1)}, // an odd lane count counts as one lane
        {1, 3, 4, 0, 560},
        {3, 4, 4, 1, 8},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(callbacks.GetSamplerCodeOffset(c.Form, c.Dimension, c.Lanes, c.LevelZero), c.Offset)
            << c.Form << " " << c.Dimension << " " << c.Lanes;
    }
    EXPECT_EQ(callbacks.GetSamplerDescriptionOffset(), 504u);
    EXPECT_NE(GetStateManager().m_CompilerCallbacks, nullptr);
}

} // namespace
} // namespace DUDI
