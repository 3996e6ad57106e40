// What a pixel kernel hands to the render cache, through the exports: the depth it computes, its coverage mask, a
// colour for each of several targets, the second colour of dual-source blending, and the first target's alpha turned
// into coverage for every target. Two triangles cover each pixel of the target, and each pixel writes values of its own
// place, so a part sent from the wrong registers or to the wrong pixels shows.
#include "host/runtime/device.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 32;
constexpr uint32_t kUntouched = 0xDEADBEEF;

uint32_t Word(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// r0.x and r0.y are the pixel's column and row, r0.z its index y * 32 + x.
constexpr char kPlace[] = "ftou r0.xy, v0.xyxx; imad r0.z, r0.y, l(32), r0.x;";

class PixelOutputs : public testing::TestWithParam<const char*> {
protected:
    PixelOutputs()
    {
        m_Device.SetShader(m_Device.CreateShader("vs_4_0; dcl_input v0; dcl_output_siv o0, position; mov o0, v0; ret"));
        std::vector<Shader::Registers> corners(6);
        constexpr std::array<std::array<float, 2>, 6> kCorners = {
            {{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, -1}}};
        for (size_t i = 0; i < corners.size(); ++i) {
            corners[i][0] = {Word(kCorners[i][0]), Word(kCorners[i][1]), Word(0.5f), Word(1.0f)};
        }
        BindRegisterVertices(m_Device, corners, 1);
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        m_Device.SetViewport(kSize, kSize);
    }

    CResource Target(DXGI_FORMAT format, uint32_t bytesPerPixel)
    {
        const std::vector<uint32_t> untouched(kSize * kSize * bytesPerPixel / 4, kUntouched);
        return m_Device.CreateResource(
            {.Format = format, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET},
            std::as_bytes(std::span(untouched)));
    }

    // Binds the target with a float depth buffer cleared to 1, which the test writes; returns the depth buffer.
    CResource BindWithDepth(const CResource& colour, D3D10_DDI_COMPARISON_FUNC test)
    {
        const CResource depth = m_Device.CreateResource(
            {.Format = DXGI_FORMAT_D32_FLOAT, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
        const CDepthStencilView view = m_Device.CreateDepthStencilView(depth);
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)}, view);
        m_Device.Clear(view, 1.0f);
        D3D10_DDI_DEPTH_STENCIL_DESC tests = {};
        tests.DepthEnable = true;
        tests.DepthWriteMask = D3D10_DDI_DEPTH_WRITE_MASK_ALL;
        tests.DepthFunc = test;
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(tests));
        return depth;
    }

    void Draw(const std::string& body, const std::string& outputs, const std::string& inputs = "")
    {
        m_Device.SetShader(m_Device.CreateShader("ps_4_1; dcl_input_ps_siv linear noperspective v0.xy, position;" +
                                                 inputs + outputs + "dcl_temps 3;" + kPlace + body + "ret"));
        m_Device.Draw(6);
    }

    // A parameter that names a switching device makes the device on a machine of its own.
    const std::unique_ptr<SKindsMachine> m_Switching =
        IsSwitching(GetParam()) ? SwitchingMachine(ProfileOf(GetParam())) : nullptr;
    CSystem m_System{ProfileOf(GetParam())};
    CDevice m_Device{m_Switching ? *m_Switching->Adapter : m_System.Adapter, Interface::Direct3D11};
};

// The depth is the pixel's index over 1024, or below 0 on every fourth row, which the clamp to the viewport's range
// makes 0; the depth test passes them all.
TEST_P(PixelOutputs, TheComputedDepthReachesTheDepthBuffer)
{
    const CResource colour = Target(DXGI_FORMAT_R32_UINT, 4);
    const CResource depth = BindWithDepth(colour, D3D10_DDI_COMPARISON_LESS);
    Draw("utof r1.x, r0.z; mul r1.x, r1.x, l(0.0009765625); and r0.w, r0.y, l(3); movc oDepth, r0.w, r1.x, l(-0.5);"
         "mov o0.x, r0.z;",
         "dcl_output o0.x; dcl_output oDepth;");
    const std::vector<float> depths = m_Device.Read<float>(depth);
    const std::vector<uint32_t> colours = m_Device.Read<uint32_t>(colour);
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        const float expected = (i / kSize) % 4 == 0 ? 0.0f : static_cast<float>(i) / 1024;
        EXPECT_EQ(depths[i], expected) << "pixel " << i;
        EXPECT_EQ(colours[i], i) << "pixel " << i;
    }
}

// A colour and a depth that the shader saturates last arrive clamped to 0 and 1, whether the clamp is made by the
// instruction or by the message.
TEST_P(PixelOutputs, SaturatedOutputsArriveClamped)
{
    const CResource colour = Target(DXGI_FORMAT_R32G32B32A32_FLOAT, 16);
    const CResource depth = BindWithDepth(colour, D3D10_DDI_COMPARISON_ALWAYS);
    Draw("utof r1.x, r0.z; mad r1.x, r1.x, l(0.00390625), l(-1.5); mov_sat o0, r1.xxxx; mul_sat oDepth, r1.x, l(-1.0);",
         "dcl_output o0.xyzw; dcl_output oDepth;");
    const std::vector<float> colours = m_Device.Read<float>(colour);
    const std::vector<float> depths = m_Device.Read<float>(depth);
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        SCOPED_TRACE(testing::Message() << "pixel " << i);
        const float value = static_cast<float>(i) * 0.00390625f - 1.5f;
        const float clamped = std::clamp(value, 0.0f, 1.0f);
        for (uint32_t c = 0; c < 4; ++c) {
            ASSERT_EQ(colours[4 * i + c], clamped);
        }
        ASSERT_EQ(depths[i], std::clamp(-value, 0.0f, 1.0f));
    }
}

// A pixel whose mask leaves out its one sample writes nothing.
TEST_P(PixelOutputs, ACoverageMaskWithoutTheSampleKeepsThePixelUnwritten)
{
    const CResource colour = Target(DXGI_FORMAT_R32_UINT, 4);
    m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)});
    Draw("xor r1.x, r0.x, r0.y; and oMask, r1.x, l(1); mov o0.x, r0.z;", "dcl_output o0.x; dcl_output oMask;");
    const std::vector<uint32_t> colours = m_Device.Read<uint32_t>(colour);
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        EXPECT_EQ(colours[i], ((i % kSize) ^ (i / kSize)) & 1 ? i : kUntouched) << "pixel " << i;
    }
}

// Each of three targets gets its own colour, with and without a computed depth behind them.
TEST_P(PixelOutputs, EachTargetGetsItsOwnColour)
{
    for (const bool withDepth : {false, true}) {
        SCOPED_TRACE(withDepth ? "with depth" : "without depth");
        const std::array<CResource, 3> targets = {Target(DXGI_FORMAT_R32_UINT, 4), Target(DXGI_FORMAT_R32_UINT, 4),
                                                  Target(DXGI_FORMAT_R32_UINT, 4)};
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(targets[0]),
                                   m_Device.CreateRenderTargetView(targets[1]),
                                   m_Device.CreateRenderTargetView(targets[2])});
        Draw(std::string("mov o0.x, r0.z; imul null, o1.x, r0.z, l(3); xor o2.x, r0.z, l(0x5555);") +
                 (withDepth ? "mov oDepth, l(0.25);" : ""),
             std::string("dcl_output o0.x; dcl_output o1.x; dcl_output o2.x;") +
                 (withDepth ? "dcl_output oDepth;" : ""));
        const std::array<std::vector<uint32_t>, 3> colours = {m_Device.Read<uint32_t>(targets[0]),
                                                              m_Device.Read<uint32_t>(targets[1]),
                                                              m_Device.Read<uint32_t>(targets[2])};
        for (uint32_t i = 0; i < kSize * kSize; ++i) {
            SCOPED_TRACE(testing::Message() << "pixel " << i);
            ASSERT_EQ(colours[0][i], i);
            ASSERT_EQ(colours[1][i], i * 3);
            ASSERT_EQ(colours[2][i], i ^ 0x5555u);
        }
    }
}

// Each target blends as its own state says, and one that the shader does not write keeps what it had: the third adds
// what the shader gives to what it holds, the second would subtract but gets nothing, the first takes the shader's
// value.
TEST_P(PixelOutputs, EachTargetBlendsByItsOwnStateAndAnUnwrittenOneKeepsItsContents)
{
    std::array<CResource, 3> targets;
    std::vector<CRenderTargetView> views;
    for (CResource& target : targets) {
        target = Target(DXGI_FORMAT_R32_FLOAT, 4);
        views.push_back(m_Device.CreateRenderTargetView(target));
        m_Device.Clear(views.back(), {1.5f, 0, 0, 0});
    }
    m_Device.SetRenderTargets(views);
    D3D10_1_DDI_BLEND_DESC description = kDefaultBlend;
    description.IndependentBlendEnable = true;
    for (uint32_t i = 0; i < 3; ++i) {
        description.RenderTarget[i] = kDefaultTargetBlend;
        description.RenderTarget[i].BlendEnable = i != 0;
        description.RenderTarget[i].DestBlend = D3D10_DDI_BLEND_ONE;
    }
    description.RenderTarget[1].BlendOp = D3D10_DDI_BLEND_OP_SUBTRACT;
    m_Device.SetBlendState(m_Device.CreateBlendState(description));
    Draw("utof r1.x, r0.z; mov o0.x, r1.x; add o2.x, r1.x, r1.x;", "dcl_output o0.x; dcl_output o2.x;");
    const std::array<std::vector<float>, 3> colours = {
        m_Device.Read<float>(targets[0]), m_Device.Read<float>(targets[1]), m_Device.Read<float>(targets[2])};
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        SCOPED_TRACE(testing::Message() << "pixel " << i);
        ASSERT_EQ(colours[0][i], static_cast<float>(i));
        ASSERT_EQ(colours[1][i], 1.5f);
        ASSERT_EQ(colours[2][i], static_cast<float>(2 * i) + 1.5f);
    }
}

// With nothing culled, the upper left triangle faces the viewer and the lower right one, wound the other way, does not.
// A pixel whose centre lies on the shared edge is left out.
TEST_P(PixelOutputs, TheFrontFaceTellsTheWinding)
{
    std::vector<Shader::Registers> corners(6);
    constexpr std::array<std::array<float, 2>, 6> kCorners = {{{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {-1, -1}, {1, -1}}};
    for (size_t i = 0; i < corners.size(); ++i) {
        corners[i][0] = {Word(kCorners[i][0]), Word(kCorners[i][1]), Word(0.5f), Word(1.0f)};
    }
    BindRegisterVertices(m_Device, corners, 1);
    D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
    rasterizer.CullMode = D3D10_DDI_CULL_NONE;
    m_Device.SetRasterizerState(m_Device.CreateRasterizerState(rasterizer));
    const CResource colour = Target(DXGI_FORMAT_R32_UINT, 4);
    m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)});
    Draw("movc o0.x, v1.x, l(1), l(2);", "dcl_output o0.x;", "dcl_input_ps_sgv constant v1.x, is_front_face;");
    const std::vector<uint32_t> colours = m_Device.Read<uint32_t>(colour);
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        const uint32_t sum = i % kSize + i / kSize;
        if (sum != kSize - 1) {
            EXPECT_EQ(colours[i], sum < kSize - 1 ? 1u : 2u) << "pixel " << i;
        }
    }
}

// The target takes the first colour times the second; with a depth the shader computes, and with a coverage mask that
// leaves out the even columns.
TEST_P(PixelOutputs, DualSourceBlendingMultipliesByTheSecondColour)
{
    D3D10_1_DDI_BLEND_DESC description = kDefaultBlend;
    D3D10_DDI_RENDER_TARGET_BLEND_DESC1& blend = description.RenderTarget[0];
    blend.BlendEnable = true;
    blend.SrcBlend = D3D10_DDI_BLEND_SRC1_COLOR;
    blend.DestBlend = D3D10_DDI_BLEND_ZERO;
    blend.SrcBlendAlpha = D3D10_DDI_BLEND_SRC1_ALPHA;
    blend.DestBlendAlpha = D3D10_DDI_BLEND_ZERO;
    m_Device.SetBlendState(m_Device.CreateBlendState(description));
    for (const bool withDepthAndMask : {false, true}) {
        SCOPED_TRACE(withDepthAndMask ? "with depth and mask" : "alone");
        const CResource colour = Target(DXGI_FORMAT_R32G32B32A32_FLOAT, 16);
        const CResource depth = BindWithDepth(colour, D3D10_DDI_COMPARISON_ALWAYS);
        Draw(std::string("utof r1, r0.xyzz; add r1.w, r1.w, l(1.0); mov o0, r1; mov o1, l(2.0, 0.5, 0.25, 4.0);") +
                 (withDepthAndMask ? "mul oDepth, r1.z, l(0.0009765625); and oMask, r0.x, l(1);" : ""),
             std::string("dcl_output o0.xyzw; dcl_output o1.xyzw;") +
                 (withDepthAndMask ? "dcl_output oDepth; dcl_output oMask;" : ""));
        const std::vector<float> colours = m_Device.Read<float>(colour);
        const std::vector<float> depths = m_Device.Read<float>(depth);
        for (uint32_t i = 0; i < kSize * kSize; ++i) {
            SCOPED_TRACE(testing::Message() << "pixel " << i);
            const float x = static_cast<float>(i % kSize), y = static_cast<float>(i / kSize);
            if (withDepthAndMask && i % 2 == 0) {
                ASSERT_EQ(std::bit_cast<uint32_t>(colours[4 * i]), kUntouched);
                ASSERT_EQ(depths[i], 1.0f);
                continue;
            }
            ASSERT_EQ(colours[4 * i], x * 2);
            ASSERT_EQ(colours[4 * i + 1], y * 0.5f);
            ASSERT_EQ(colours[4 * i + 2], static_cast<float>(i) * 0.25f);
            ASSERT_EQ(colours[4 * i + 3], (static_cast<float>(i) + 1) * 4);
            ASSERT_EQ(depths[i], withDepthAndMask ? static_cast<float>(i) / 1024 : 0.5f);
        }
    }
}

// With alpha to coverage the first target's alpha decides for both targets, the second of which has an alpha of its
// own that would let every pixel through.
TEST_P(PixelOutputs, TheFirstTargetsAlphaCoversEveryTarget)
{
    const std::array<CResource, 2> targets = {Target(DXGI_FORMAT_R32_UINT, 4),
                                              Target(DXGI_FORMAT_R32G32B32A32_FLOAT, 16)};
    m_Device.SetRenderTargets(
        {m_Device.CreateRenderTargetView(targets[0]), m_Device.CreateRenderTargetView(targets[1])});
    D3D10_1_DDI_BLEND_DESC description = kDefaultBlend;
    description.AlphaToCoverageEnable = true;
    m_Device.SetBlendState(m_Device.CreateBlendState(description));
    Draw("and r1.x, r0.x, l(1); utof r1.x, r1.x; mov o0.xyzw, r0.zzzx; mov o0.w, r1.x; utof o1.xyz, r0.xyzx;"
         "mov o1.w, l(1.0);",
         "dcl_output o0.xyzw; dcl_output o1.xyzw;");
    const std::vector<uint32_t> first = m_Device.Read<uint32_t>(targets[0]);
    const std::vector<float> second = m_Device.Read<float>(targets[1]);
    for (uint32_t i = 0; i < kSize * kSize; ++i) {
        SCOPED_TRACE(testing::Message() << "pixel " << i);
        const bool covered = i % 2 != 0;
        EXPECT_EQ(first[i], covered ? i : kUntouched);
        EXPECT_EQ(std::bit_cast<uint32_t>(second[4 * i]), covered ? Word(static_cast<float>(i % kSize)) : kUntouched);
        EXPECT_EQ(std::bit_cast<uint32_t>(second[4 * i + 2]), covered ? Word(static_cast<float>(i)) : kUntouched);
    }
}

INSTANTIATE_TEST_SUITE_P(EachGenerationAndKind, PixelOutputs,
                         testing::Values("welk", "ryss0", "ryss5", "welk switching", "ryss0 switching",
                                         "ryss5 switching"));

} // namespace
} // namespace Host
