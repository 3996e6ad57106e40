// Conversions to half floats through the exports: one of a literal, which the compiler works out itself, and one of a
// constant, which the kernel works out, must round alike, toward zero.
#include "host/scenes/shader_run.h"
#include "host/shader/assembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Host {
namespace {

struct SHalfCase {
    const char* Literal; // a float as the assembler reads it, or a bit pattern
    uint32_t Value;      // its bits, for the constant buffer
    uint32_t Half;
};

constexpr SHalfCase kHalfCases[] = {
    {"65536.0", 0x47800000, 0x7BFF},       // past the greatest finite half
    {"-1000000000.0", 0xCE6E6B28, 0xFBFF}, // far past it
    {"65520.0", 0x477FF000, 0x7BFF},       // between the greatest and the next power of two
    {"1.0", 0x3F800000, 0x3C00},           {"0x7F800000", 0x7F800000, 0x7C00}, // an infinity stays one
};

std::string StageText(const char* stage, const std::string& operand)
{
    const std::string output =
        std::string(stage) == "vs_5_0" ? "dcl_output_siv o0.xyzw, position;" : "dcl_output o0.xyzw;";
    return std::string(stage) + "; dcl_constantbuffer cb0[1], immediateIndexed; " + output + " f32tof16 o0.xyzw, " +
           operand + "; ret";
}

class HalfConversions : public testing::TestWithParam<const char*> {};

TEST_P(HalfConversions, RoundTowardZeroWhetherFoldedOrRun)
{
    for (const char* stage : {"vs_5_0", "ps_5_0"}) {
        for (const SHalfCase& row : kHalfCases) {
            SCOPED_TRACE(std::string(stage) + " " + row.Literal);
            const std::string literal = row.Literal;
            const std::vector<uint32_t> words(4, row.Value);
            std::vector<uint8_t> bytes(words.size() * sizeof(uint32_t));
            std::memcpy(bytes.data(), words.data(), bytes.size());
            for (const std::string& operand :
                 {"l(" + literal + ", " + literal + ", " + literal + ", " + literal + ")", std::string("cb0[0]")}) {
                SCOPED_TRACE(operand);
                CSystem system(GetParam());
                const SShaderKernel result = CompileShaderKernel(system, Shader::Assemble(StageText(stage, operand)),
                                                                 {.Run = true, .Constants = {bytes}});
                ASSERT_TRUE(result.Output.has_value());
                EXPECT_EQ(result.Output->Vertices.at(0), Shader::Vector({row.Half, row.Half, row.Half, row.Half}));
            }
        }
    }
}

// Welk has no shader model 5.
INSTANTIATE_TEST_SUITE_P(EachGenerationWithHalfConversions, HalfConversions, testing::Values("ryss0", "ryss5"));

} // namespace
} // namespace Host
