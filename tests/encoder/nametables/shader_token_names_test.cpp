#include "encoder/nametables/shader_token_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace WGFShaderCompiler;

namespace {

TEST(ShaderTokenNames, OpcodesFromFirstToCount)
{
    struct SCase {
        size_t Opcode;
        std::string_view Name;
    };
    constexpr SCase kCases[] = {
        {0, "add"},
        {53, "dcl_immediateConstantBuffer"},
        {77, "sincos"},
        {113, "hs_decls"},
        {201, "dtof"},
        {202, "ftod"}, // single to double, as shader listings spell it
        {203, "eval_snapped"},
        {207, "idiv"},
        {227, "dsincos"},
        {234, "phase"},
        {235, "num_opcodes"},
    };
    for (const SCase& test : kCases) {
        EXPECT_EQ(OpcodeNames[test.Opcode], test.Name) << test.Opcode;
    }
    EXPECT_EQ(OpcodeNames.size(), 236u);
}

TEST(ShaderTokenNames, OnlyDeclarationsBeginWithDcl)
{
    // The format's declaration opcodes, independent of the table's text.
    const std::vector<size_t> kDeclarations = {53,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100,
                                               101, 102, 103, 104, 105, 106, 143, 144, 145, 146, 147, 148, 149, 150,
                                               151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 206};
    for (size_t opcode = 0; opcode < OpcodeNames.size(); ++opcode) {
        const bool declaration = std::find(kDeclarations.begin(), kDeclarations.end(), opcode) != kDeclarations.end();
        EXPECT_EQ(OpcodeNames[opcode].starts_with("dcl"), declaration) << opcode << " " << OpcodeNames[opcode];
        EXPECT_FALSE(OpcodeNames[opcode].empty()) << opcode;
    }
}

TEST(ShaderTokenNames, DeclarationValuesAndTheirPlaceholders)
{
    struct SCase {
        std::string_view Table;
        std::string_view Actual;
        std::string_view Expected;
    };
    const SCase kCases[] = {
        {"input primitive 4", InputPrimitiveNames[4], "NotInUse"},
        {"input primitive 5", InputPrimitiveNames[5], "NotInUse"},
        {"topology 6", PrimitiveTopologyNames[6], "NotInUse"},
        {"topology 9", PrimitiveTopologyNames[9], "NotInUse"},
        {"return type 0", ResourceReturnTypeNames[0], "NotInUse"},
        {"system value 0", SystemValueNames[0], "Undefined"},
        {"domain 0", TessellatorDomainNames[0], "Undefined"},
        {"partitioning 0", TessellatorPartitioningNames[0], "Undefined"},
        {"output primitive 0", TessellatorOutputPrimitiveNames[0], "Undefined"},
        {"input primitive 0", InputPrimitiveNames[0], "undefined"},
        {"topology 0", PrimitiveTopologyNames[0], "undefined"},
        {"interpolation 0", InterpolationModeNames[0], "undefined"},
        {"dimension 0", ResourceDimensionNames[0], "Unknown"},
        {"input primitive 8", InputPrimitiveNames[8], "patch1"},
        {"input primitive 38", InputPrimitiveNames[38], "patch31"},
        {"input primitive 39", InputPrimitiveNames[39], "patch32"},
        {"dimension 9", ResourceDimensionNames[9], "Texture2DArrayMS"},
        {"dimension 12", ResourceDimensionNames[ResourceDimensionNames.size() - 1], "StructuredBuffer"},
        {"return type 6", ResourceReturnTypeNames[ResourceReturnTypeNames.size() - 1], "mixed"},
        {"system value 22", SystemValueNames[SystemValueNames.size() - 1], "finalLineDensityTessFactor"},
        {"interpolation 7", InterpolationModeNames[InterpolationModeNames.size() - 1], "linear_noperspective_sample"},
        {"topology 13", PrimitiveTopologyNames[PrimitiveTopologyNames.size() - 1], "trianglestripadj"},
        {"sampler 2", SamplerModeNames[2], "mode_mono"},
        {"access 1", ConstantBufferAccessNames[1], "dynamicIndexed"},
    };
    for (const SCase& test : kCases) {
        EXPECT_EQ(test.Actual, test.Expected) << test.Table;
    }
}

TEST(ShaderTokenNames, GlobalFlagsAreNamedInListOrder)
{
    const auto names = [](uint32_t value) {
        std::string text;
        for (size_t position = 0; position < GlobalFlagMasks.size(); ++position) {
            if (value & GlobalFlagMasks[position]) {
                text += std::string(GlobalFlagNames[position]) + " ";
            }
        }
        return text;
    };
    EXPECT_EQ(names(0x1800), "enableDoublePrecisionFloatOps refactoringAllowed ");
    EXPECT_EQ(names(0x8000), "");
    EXPECT_EQ(names(0x7800), "enableDoublePrecisionFloatOps refactoringAllowed forceEarlyDepthStencil "
                             "enableRawAndStructuredBuffers ");
}

} // namespace
