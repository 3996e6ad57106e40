#include "host/scenes/shader_run.h"
#include "host/shader/assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace Host {
namespace {

// Whether the code holds the word, as an instruction's immediate would.
bool HoldsWord(const std::vector<uint8_t>& code, uint32_t word)
{
    std::array<uint8_t, sizeof(word)> bytes;
    std::memcpy(bytes.data(), &word, sizeof(word));
    return std::ranges::search(code, bytes).begin() != code.end();
}

class ShaderKernel : public testing::TestWithParam<const char*> {};

// The driver uploads, clears and copies with pixel kernels of its own before and after the shader's draw; the kernel
// reported is the shader's, which alone writes these literals.
TEST_P(ShaderKernel, IsTheKernelOfTheShadersOwnDraw)
{
    constexpr uint32_t kThree = 0x40400000; // 3.0
    constexpr uint32_t kFour = 0x40800000;  // 4.0
    const Shader::SShader shader = Shader::Assemble("ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 2.0, 3.0, 4.0); ret");
    CSystem system(GetParam());
    const SShaderKernel result = CompileShaderKernel(system, shader, {.Run = true});
    EXPECT_TRUE(HoldsWord(result.Code, kThree) && HoldsWord(result.Code, kFour));
    ASSERT_TRUE(result.Output.has_value());
    EXPECT_EQ(result.Output->Vertices.at(0)[2], kThree);
}

// The constants that the kernel reads are pushed into its registers beside the interpolated attributes; on Ryss the
// pixel stage must ask for them.
TEST_P(ShaderKernel, APixelShaderReadsItsConstantsBesideItsAttributes)
{
    const Shader::SShader shader =
        Shader::Assemble("ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_input_ps linear v1.xyzw;"
                         "dcl_output o0.xyzw; mov o0, cb0[0]; ret");
    const std::array<uint32_t, 4> constants = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    std::vector<uint8_t> bytes(sizeof(constants));
    std::memcpy(bytes.data(), constants.data(), bytes.size());
    CSystem system(GetParam());
    const SShaderKernel result = CompileShaderKernel(system, shader, {.Run = true, .Constants = {bytes}});
    ASSERT_TRUE(result.Output.has_value());
    for (size_t channel = 0; channel < constants.size(); ++channel) {
        EXPECT_EQ(result.Output->Vertices.at(0)[channel], constants[channel]) << "channel " << channel;
    }
}

// A geometry shader gets a vertex shader that feeds its inputs and a draw of its input primitive; its emits are tested
// against the declared limit, so the kernel branches.
TEST_P(ShaderKernel, AGeometryShaderIsDrawnWithItsInputPrimitive)
{
    constexpr uint32_t kSeven = 0x40E00000; // 7.0
    const Shader::SShader shader = Shader::Assemble(
        "gs_4_0; dcl_input_siv v[2][0].xyzw, position; dcl_input v[2][3].xyzw; dcl_inputprimitive line; "
        "dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_maxout 2; "
        "mov o0, v[1][0]; add o1, v[0][3], l(7.0, 7.0, 7.0, 7.0); emit; mov o0, v[0][0]; emit; ret");
    CSystem system(GetParam());
    const SShaderKernel result = CompileShaderKernel(system, shader, {});
    EXPECT_TRUE(HoldsWord(result.Code, kSeven));
    EXPECT_FALSE(result.Output.has_value());
}

// A vertex shader is drawn as one point, whose output 0 is streamed out and read back.
TEST_P(ShaderKernel, AVertexShaderIsDrawnAsAPoint)
{
    constexpr uint32_t kLiteral = 0x41120000; // 9.125, which no packed vector immediate holds
    const Shader::SShader shader =
        Shader::Assemble("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
                         "add o0, v0, l(9.125, 9.125, 9.125, 9.125); mov o1, l(1.0, 1.0, 1.0, 1.0); ret");
    CSystem system(GetParam());
    const SShaderKernel result = CompileShaderKernel(system, shader, {.Run = true});
    EXPECT_TRUE(HoldsWord(result.Code, kLiteral));
    ASSERT_TRUE(result.Output.has_value());
    EXPECT_EQ(result.Output->Vertices.at(0)[0], kLiteral);
}

// The kernel is handed over before any thread of its draw runs, so that one whose draw then fails can still be
// listed.
TEST_P(ShaderKernel, IsHandedOverBeforeItRuns)
{
    const Shader::SShader shader = Shader::Assemble("vs_4_0; dcl_output_siv o0.xyzw, position; ret");
    CSystem system(GetParam());
    const auto vertexThreads = [&] { return system.Gpu.Counts.Threads[static_cast<size_t>(Gpu::Stage::Vertex)]; };
    std::vector<uint8_t> handedOver;
    uint64_t threadsBefore = 0;
    SShaderRun run;
    run.OnKernel = [&](const std::vector<uint8_t>& code) {
        handedOver = code;
        threadsBefore = vertexThreads();
    };
    const SShaderKernel result = CompileShaderKernel(system, shader, run);
    EXPECT_FALSE(handedOver.empty());
    EXPECT_EQ(handedOver, result.Code);
    EXPECT_LT(threadsBefore, vertexThreads());
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, ShaderKernel, testing::Values("welk", "ryss0", "ryss5"));

class ComputeShaderKernel : public testing::TestWithParam<const char*> {};

// A compute shader is dispatched as one group.
TEST_P(ComputeShaderKernel, IsDispatchedAsOneGroup)
{
    constexpr uint32_t kLiteral = 0x0BADF00D;
    const Shader::SShader shader = Shader::Assemble(
        "cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened; dcl_temps 1; dcl_thread_group 16, 1, 1;"
        "ishl r0.x, vThreadIDInGroupFlattened.x, l(2); iadd r0.y, vThreadIDInGroupFlattened.x, l(0x0BADF00D);"
        "store_raw u0.x, r0.x, r0.y; ret");
    CSystem system(GetParam());
    const SShaderKernel result = CompileShaderKernel(system, shader, {});
    EXPECT_TRUE(HoldsWord(result.Code, kLiteral));
}

INSTANTIATE_TEST_SUITE_P(EachGenerationWithComputeShaders, ComputeShaderKernel, testing::Values("ryss0", "ryss5"));

class TessellationShaderKernel : public testing::TestWithParam<const char*> {
protected:
    // Each text is drawn with the stages that feed it, and its kernel holds the word.
    void ExpectEachKernelHoldsWord(std::span<const char* const> texts, uint32_t word)
    {
        for (const char* text : texts) {
            SCOPED_TRACE(text);
            CSystem system(GetParam());
            const SShaderKernel result = CompileShaderKernel(system, Shader::Assemble(text), {});
            EXPECT_TRUE(HoldsWord(result.Code, word));
        }
    }
};

// A hull shader gets a domain shader that takes its patch, and a domain shader a hull shader that hands one on; the
// kernel reported is the shader's own, which alone holds its literal.
TEST_P(TessellationShaderKernel, AHullOrDomainShaderIsDrawnWithAPatch)
{
    constexpr uint32_t kLiteral = 0x41120000; // 9.125
    const char* const texts[] = {
        "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
        "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
        "dcl_tessellator_output_primitive output_point; hs_control_point_phase; dcl_input vOutputControlPointID;"
        "dcl_input v[3][0].xyzw; dcl_output o0.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;"
        "add o0, v[r0.x][0], l(9.125, 9.125, 9.125, 9.125); ret; hs_fork_phase;"
        "dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, finaltriveq0edgetessfactor;"
        "dcl_output_siv o2.x, finaltriweq0edgetessfactor; dcl_output_siv o3.x, finaltriinsidetessfactor;"
        "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0); ret",
        "ds_5_0; dcl_tessellator_domain domain_isoline; dcl_input_control_point_count 2; dcl_input vDomain.xy;"
        "dcl_input_siv vpc0.x, finallinedetailtessfactor; dcl_input_siv vpc0.y, finallinedensitytessfactor;"
        "dcl_input vicp[2][0].xyzw; dcl_output_siv o0.xyzw, position; mad o0, vicp[1][0], vDomain.xxxx, "
        "l(9.125, 9.125, 9.125, 9.125); ret",
    };
    ExpectEachKernelHoldsWord(texts, kLiteral);
}

// The tessellator reads the factors of its domain whether the domain shader declares them or not, so the hull shader
// that feeds a domain shader writes them all, beside the patch constants that the domain shader declares.
TEST_P(TessellationShaderKernel, ADomainShaderIsFedTheFactorsItDoesNotDeclare)
{
    constexpr uint32_t kLiteral = 0x41120000; // 9.125
    const char* const texts[] = {
        "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
        "dcl_input vicp[3][0].xyzw; dcl_output_siv o0.xyzw, position;"
        "mad o0, vicp[1][0], vDomain.xxxx, l(9.125, 9.125, 9.125, 9.125); ret",
        "ds_5_0; dcl_tessellator_domain domain_quad; dcl_input_control_point_count 4; dcl_input vDomain.xy;"
        "dcl_input vpc1.xyzw; dcl_input vicp[4][0].xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1;"
        "add r0, vicp[3][0], vpc1; mad o0, r0, vDomain.yyyy, l(9.125, 9.125, 9.125, 9.125); ret",
        "ds_5_0; dcl_tessellator_domain domain_isoline; dcl_input_control_point_count 2; dcl_input vDomain.xy;"
        "dcl_input_siv vpc0.y, finallinedensitytessfactor; dcl_input vicp[2][0].xyzw; dcl_output_siv o0.xyzw, position;"
        "mad o0, vicp[0][0], vpc0.yyyy, l(9.125, 9.125, 9.125, 9.125); ret",
    };
    ExpectEachKernelHoldsWord(texts, kLiteral);
}

INSTANTIATE_TEST_SUITE_P(EachGenerationWithTessellation, TessellationShaderKernel, testing::Values("ryss0", "ryss5"));

} // namespace
} // namespace Host
