#include "host/shader/assembler.h"
#include "host/shader/container.h"

#include <gmock/gmock.h>

#include <bit>
#include <cstring>

namespace Host::Shader {
namespace {

using Words = std::vector<uint32_t>;

TEST(Assembler, EncodesTheTokenFormat)
{
    const std::pair<std::string, Words> cases[] = {
        {"mov o0.xyzw, v1.xyzw", {0x05000036, 0x001020F2, 0, 0x00101E46, 1}},
        {"mad_sat r0.xy, -|v1.x|, cb0[r1.y + 2].wzyx, l(1.0)",
         {0x0D002032, 0x00100032, 0, 0x8010100A, 0xC1, 1, 0x062081B6, 0, 2, 0x0010001A, 1, 0x00004001, 0x3F800000}},
        {" 12: mul [precise(xy)] r0.xy, icb[r0.x + 0].xy, l(-1, 0x10, -1.#INF00, 0.5) // a comment",
         {0x0B180038, 0x00100032, 0, 0x00909546, 0x0010000A, 0, 0x00004002, 0xFFFFFFFF, 0x10, 0xFF800000, 0x3F000000}},
        {"dmov r0.xy, d(1.000000l, -2.0l)", {0x080000C7, 0x00100032, 0, 0x00005002, 0, 0x3FF00000, 0, 0xC0000000}},
        {"if_nz r0.x", {0x0304001F, 0x0010000A, 0}},
        {"udiv null, r0.x, vPrim, l(3)", {0x0700004E, 0x0000D000, 0x00100012, 0, 0x0000B001, 0x00004001, 3}},
        {"sample_aoffimmi_indexable(-1,2,0)(texture2d)(float,float,float,float) r0, v0.xyxx, t1.xyzw, s2",
         {0x8C000045, 0x80005E01, 0x800000C2, 0x00155543, 0x001000F2, 0, 0x00101046, 0, 0x00107E46, 1, 0x00106000, 2}},
        {"resinfo_indexable(texture2d)(float,float,float,float)_uint r0.x, l(0), t0.xyzw",
         {0x8900103D, 0x800000C2, 0x00155543, 0x00100012, 0, 0x00004001, 0, 0x00107E46, 0}},
        {"ld_structured_indexable(structured_buffer, stride=16)(mixed,mixed,mixed,mixed) r0.x, l(0), l(0), t0.xxxx",
         {0x8B0000A7, 0x80008302, 0x00199983, 0x00100012, 0, 0x00004001, 0, 0x00004001, 0, 0x00107006, 0}},
        {"sync_uglobal_g_t", {0x010058BE}},
        {"emit_then_cut_stream m1", {0x03000077, 0x00110000, 1}},
        {"fcall fp1[2][3]", {0x05000078, 3, 0x00213000, 1, 2}},
        {"dcl_constantbuffer CB0[4], dynamicIndexed", {0x04000859, 0x00208E46, 0, 4}},
        {"dcl_resource_texture2dms(4) (uint,uint,uint,uint) t3", {0x04042058, 0x00107000, 3, 0x4444}},
        {"dcl_uav_structured_glc_opc u1, 8", {0x0481009E, 0x0011E000, 1, 8}},
        {"dcl_input_ps_siv linear noperspective v0.xy, position", {0x04002064, 0x00101032, 0, 1}},
        {"dcl_output oDepth", {0x02000065, 0x0000C001}},
        {"dcl_inputprimitive patch3", {0x0100505D}},
        {"dcl_globalFlags refactoringAllowed | forceEarlyDepthStencil", {0x0100286A}},
        {"dcl_indexableTemp x1[8], 2", {0x04000069, 1, 8, 2}},
        {"dcl_hs_max_tessfactor l(64.000000)", {0x02000098, 0x42800000}},
        {"dcl_interface_dynamicindexed fp0[3][1] = {ft0, ft2}", {0x06000892, 0, 1, 0x00030002, 0, 2}},
        {"dcl_immediateConstantBuffer { { 1.000000, 0,\n 0, 7} }", {0x1835, 6, 0x3F800000, 0, 0, 7}},
    };
    for (auto [text, expected] : cases) {
        expected.insert(expected.begin(), {0x00010050, static_cast<uint32_t>(expected.size() + 2)});
        EXPECT_EQ(Assemble("vs_5_0\n" + text).Tokens, expected) << text;
    }
}

TEST(Assembler, NamesTheLineOfAnError)
{
    for (const std::string text :
         {"frob r0", "mov r0", "mov r0, r1, r2", "mov r0.yx, r1", "mov r0, q1", "mov r0, cb0", "mov r0, l(1, 2)",
          "mov r0, l(4294967296)", "mov r0, |r1", "if r0.x", "iadd_sat r0, r0, r0", "dcl_input_siv v0, nothing",
          "dcl_function_table ft0 = {", "dcl_immediateConstantBuffer {{1"}) {
        EXPECT_THAT([&] { Assemble("ps_4_0\n// comment\n" + text); },
                    testing::ThrowsMessage<CShaderError>(testing::StartsWith("line 3: ")))
            << text;
    }
}

TEST(Assembler, DerivesSignaturesFromDeclarations)
{
    const SShader shader =
        Assemble("hs_5_0; hs_decls; hs_fork_phase; dcl_input vicp[3][1].x; dcl_input vicp[3][1].z; dcl_input vPrim;"
                 "dcl_output_siv o0.x, finalTriInsideTessFactor; dcl_output o0.yz; hs_join_phase; dcl_input vpc0.x");
    EXPECT_EQ(shader.Inputs, (Signature{{SystemValue::None, 1, 0b0101}}));
    EXPECT_EQ(shader.Outputs, shader.Inputs);
    EXPECT_EQ(shader.PatchConstants,
              (Signature{{SystemValue::TriangleInside, 0, 0b0001}, {SystemValue::None, 0, 0b0110}}));
}

TEST(Assembler, PrefersTheListingsSignatureTables)
{
    const SShader shader = Assemble(R"(
// Patch Constant signature:
//
// Name                 Index   Mask Register SysValue  Format   Used
// -------------------- ----- ------ -------- -------- ------- ------
// SV_TessFactor            2   x           2 QUADEDGE   float
// TEXCOORD                 1    yz         2     NONE   float    y
//
ds_5_0
dcl_input vpc2.y)");
    EXPECT_EQ(shader.PatchConstants, (Signature{{SystemValue::QuadEdgeU1, 2, 1, 0, "SV_TessFactor", 2},
                                                {SystemValue::None, 2, 6, 0, "TEXCOORD", 1}}));
}

TEST(Container, GivesCodeAndSignaturesAndRefusesDamage)
{
    const auto tag = [](const char(&text)[5]) {
        return std::bit_cast<uint32_t>(std::array{text[0], text[1], text[2], text[3]});
    };
    const Words words = {tag("DXBC"), 0,  0,          0, 0,         1, 108, 2, 40, 88,     tag("OSG5"),
                         40,          1,  8,          2, 36,        5, 1,   3, 7,  0x000F, tag("POS\0"),
                         tag("SHEX"), 12, 0x00020050, 3, 0x0100003E};
    std::vector<uint8_t> file(words.size() * 4);
    std::memcpy(file.data(), words.data(), file.size());

    const SShader shader = ReadContainer(file);
    EXPECT_EQ(shader.Tokens, Assemble("gs_5_0; ret").Tokens);
    EXPECT_EQ(shader.Outputs, (Signature{{SystemValue::Position, 7, 15, 2, "POS", 5}}));

    // The tag, sizes, counts and offsets.
    for (const size_t word : {0, 6, 7, 8, 11, 12, 13, 15, 22, 23, 25}) {
        std::vector<uint8_t> damaged = file;
        damaged[word * 4 + 3] = 0xFF;
        EXPECT_THROW(ReadContainer(damaged), CShaderError) << word;
    }
}

} // namespace
} // namespace Host::Shader
