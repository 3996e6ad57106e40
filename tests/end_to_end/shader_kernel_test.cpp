#include "host/scenes/shader_run.h"
#include "host/shader/assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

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
    EXPECT_EQ((*result.Output)[2], kThree);
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, ShaderKernel, testing::Values("welk", "ryss0", "ryss5"));

} // namespace
} // namespace Host
