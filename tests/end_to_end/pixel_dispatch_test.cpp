// Whether pixel threads run, and whether the depth and stencil tests come before or after them, judged by what an
// application can see: occlusion counts, pixel-shader invocations, a view's counter and what stays in the depth and
// stencil. One 16x16 quad at depth 0.5 covers the whole target, facing the viewer unless the row says otherwise.
//
// The rules, one a line:
// - alpha to coverage takes away the samples that the alpha does not cover, so an occlusion query counts none of a
//   pixel of alpha 0 and all of one of alpha 1, whatever the colour and depth writes; the shader runs for every pixel;
// - the sample mask takes samples away as well, with alpha to coverage or without;
// - a pixel that alpha to coverage takes away writes no depth;
// - a shader without outputs leaves the depth test and write to the interpolated depth;
// - a shader that writes views runs for every covered pixel and its depth is tested after it, unless it forces the
//   early depth and stencil test;
// - with that test forced early, a pixel that fails it does not run the shader, and one that passes has its depth and
//   stencil written before the shader runs, so a discard does not take them back nor the samples from the count;
// - the stencil reference is taken to the 8 bits of the stencil, in the test and in REPLACE, on either face.
#include "host/runtime/device.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <optional>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 16;
constexpr uint32_t kPixels = kSize * kSize;
constexpr float kQuadDepth = 0.5f;

constexpr char kOpaque[] = "ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 1.0, 1.0, 1.0); ret";
constexpr char kTransparent[] = "ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 1.0, 1.0, 0.0); ret";
// Alpha 0 left of the middle column, 1 from it on.
constexpr char kAlphaRamp[] = "ps_4_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw;"
                              "dcl_temps 1; ge r0.x, v0.x, l(8.0); mov o0.xyz, l(1.0, 1.0, 1.0, 0.0);"
                              "movc o0.w, r0.x, l(1.0), l(0.0); ret";
// Each counts itself on u1's counter, then writes a colour.
constexpr char kCounting[] = "ps_5_0; dcl_output o0.xyzw; dcl_uav_structured u1, 4; dcl_temps 1;"
                             "imm_atomic_alloc r0.x, u1; mov o0, l(1.0, 1.0, 1.0, 1.0); ret";
// With the early test forced: a discard that no pixel takes, and one that every pixel takes after counting itself.
constexpr char kEarlyRarelyDiscarding[] =
    "ps_5_0; dcl_globalFlags forceEarlyDepthStencil; dcl_input_ps_siv linear noperspective v0.xy, position;"
    "dcl_output o0.xyzw; dcl_uav_structured u1, 4; dcl_temps 1; imm_atomic_alloc r0.x, u1;"
    "lt r0.y, v0.x, l(0.0); discard_nz r0.y; mov o0, l(1.0, 1.0, 1.0, 1.0); ret";
constexpr char kEarlyDiscarding[] =
    "ps_5_0; dcl_globalFlags forceEarlyDepthStencil; dcl_input_ps_siv linear noperspective v0.xy, position;"
    "dcl_output o0.xyzw; dcl_uav_structured u1, 4; dcl_temps 1; imm_atomic_alloc r0.x, u1;"
    "ge r0.y, v0.x, l(0.0); discard_nz r0.y; mov o0, l(1.0, 1.0, 1.0, 1.0); ret";
// With the early test forced and a depth output, which the test does not read.
constexpr char kEarlyWritingDepth[] =
    "ps_5_0; dcl_globalFlags forceEarlyDepthStencil; dcl_output o0.xyzw; dcl_output oDepth;"
    "dcl_uav_structured u1, 4; dcl_temps 1; imm_atomic_alloc r0.x, u1; mov o0, l(1.0, 1.0, 1.0, 1.0);"
    "mov oDepth, l(0.125); ret";

struct SStencil {
    D3D10_DDI_STENCIL_OP FrontPass = D3D10_DDI_STENCIL_OP_KEEP;
    D3D10_DDI_STENCIL_OP BackPass = D3D10_DDI_STENCIL_OP_KEEP;
    D3D10_DDI_COMPARISON_FUNC Test = D3D10_DDI_COMPARISON_ALWAYS;
    std::vector<uint32_t> References; // one draw with each, in turn
};

struct SRow {
    const char* Name;
    const char* PixelShader;
    bool AlphaToCoverage = false;
    uint8_t WriteMask = 0; // of the target's channels
    uint32_t SampleMask = ~0u;
    bool DepthWrites = false;
    float ClearedDepth = 1.0f;
    std::optional<SStencil> Stencil;
    uint8_t ClearedStencil = 0;
    bool BackFacing = false;
    bool WritesViews = false; // Direct3D 11 hardware only
    // What Direct3D gives.
    std::optional<uint64_t> Passed = 0; // samples, by an occlusion query; unset where Direct3D leaves it open
    std::optional<uint64_t> Invocations = {};
    std::optional<uint32_t> Counted = {};
    float DepthLeft = 1.0f; // left of the middle column, then from it on
    float DepthRight = 1.0f;
    std::optional<uint8_t> Stencilled = {};
};

constexpr D3D10_DDI_STENCIL_OP kReplace = D3D10_DDI_STENCIL_OP_REPLACE;

// A shader that counts itself on a view and writes colour and depth, over a depth cleared to `cleared`: the quad's
// 0.5 passes 1 and fails 0.25. Direct3D runs it `runs` times. With a `reference`, the stencil replaces with it.
SRow ViewRow(const char* name, const char* shader, float cleared, uint64_t runs, std::optional<uint8_t> reference = {})
{
    const bool passes = cleared > kQuadDepth;
    SRow row = {.Name = name,
                .PixelShader = shader,
                .WriteMask = 0xF,
                .DepthWrites = true,
                .ClearedDepth = cleared,
                .WritesViews = true,
                .Passed = passes ? kPixels : 0,
                .Invocations = runs,
                .Counted = static_cast<uint32_t>(runs),
                .DepthLeft = passes ? kQuadDepth : cleared,
                .DepthRight = passes ? kQuadDepth : cleared,
                .Stencilled = reference};
    if (reference) {
        row.Stencil = SStencil{.FrontPass = kReplace, .References = {*reference}};
    }
    return row;
}

// An opaque quad drawn once with each of the stencil's references, each draw passing; the stencil starts as `cleared`
// and Direct3D leaves `stencilled`.
SRow StencilRow(const char* name, const SStencil& stencil, uint8_t stencilled, uint8_t cleared = 0,
                bool backFacing = false)
{
    const uint64_t draws = stencil.References.size();
    return {.Name = name,
            .PixelShader = kOpaque,
            .Stencil = stencil,
            .ClearedStencil = cleared,
            .BackFacing = backFacing,
            .Passed = draws * kPixels,
            .Stencilled = stencilled};
}

const SRow kRows[] = {
    {.Name = "alpha 0 under alpha to coverage, colour and depth writes off",
     .PixelShader = kTransparent,
     .AlphaToCoverage = true,
     .Passed = 0,
     .Invocations = kPixels},
    {.Name = "an alpha ramp under alpha to coverage, colour and depth writes off",
     .PixelShader = kAlphaRamp,
     .AlphaToCoverage = true,
     .Passed = kPixels / 2,
     .Invocations = kPixels},
    {.Name = "an alpha ramp under alpha to coverage, colour written",
     .PixelShader = kAlphaRamp,
     .AlphaToCoverage = true,
     .WriteMask = 0xF,
     .Passed = kPixels / 2,
     .Invocations = kPixels},
    {.Name = "an alpha ramp under alpha to coverage writes the depth of the covered half",
     .PixelShader = kAlphaRamp,
     .AlphaToCoverage = true,
     .DepthWrites = true,
     .Passed = kPixels / 2,
     .Invocations = kPixels,
     .DepthRight = kQuadDepth},
    {.Name = "alpha 1 under alpha to coverage",
     .PixelShader = kOpaque,
     .AlphaToCoverage = true,
     .Passed = kPixels,
     .Invocations = kPixels},
    {.Name = "alpha 1 under alpha to coverage with the sample mask of the other samples",
     .PixelShader = kOpaque,
     .AlphaToCoverage = true,
     .SampleMask = ~1u,
     .Passed = 0},
    {.Name = "an alpha ramp under alpha to coverage with the sample mask of the first sample",
     .PixelShader = kAlphaRamp,
     .AlphaToCoverage = true,
     .SampleMask = 1,
     .Passed = kPixels / 2,
     .Invocations = kPixels},
    {.Name = "a shader without outputs, depth writes on",
     .PixelShader = "ps_4_0; ret",
     .DepthWrites = true,
     .Passed = kPixels,
     .DepthLeft = kQuadDepth,
     .DepthRight = kQuadDepth},
    ViewRow("a shader that writes views, every pixel failing the depth test", kCounting, 0.25f, kPixels),
    ViewRow("a shader that writes views, every pixel passing the depth test", kCounting, 1.0f, kPixels),
    ViewRow("early depth forced, a discard in the shader, every pixel failing the test", kEarlyRarelyDiscarding, 0.25f,
            0),
    // The samples that a discard takes away after they passed the early test still count.
    ViewRow("early depth forced, every pixel passing and then discarded, keeps the depth and stencil it wrote",
            kEarlyDiscarding, 1.0f, kPixels, 0x5C),
    ViewRow("early depth forced, the shader's depth output left out of the test", kEarlyWritingDepth, 0.25f, 0),
    StencilRow("stencil reference 0x1A7 after 0x11, replacing", {.FrontPass = kReplace, .References = {0x11, 0x1A7}},
               0xA7),
    StencilRow("stencil reference 255 after 0x11, replacing", {.FrontPass = kReplace, .References = {0x11, 0xFF}},
               0xFF),
    StencilRow("stencil reference 256 after 0x11, replacing", {.FrontPass = kReplace, .References = {0x11, 0x100}}, 0),
    StencilRow("stencil reference 0xFFFFFFFF after 0x11, replacing",
               {.FrontPass = kReplace, .References = {0x11, 0xFFFFFFFF}}, 0xFF),
    StencilRow("stencil reference 0x1A7 compared equal with a stencil of 0xA7",
               {.Test = D3D10_DDI_COMPARISON_EQUAL, .References = {0x1A7}}, 0xA7, 0xA7),
    StencilRow("stencil reference 0x1A7 after 0x11, replacing on the back face",
               {.BackPass = kReplace, .References = {0x11, 0x1A7}}, 0xA7, 0, true),
    StencilRow("stencil reference 0x1A7 after 0x11 on a back face that keeps, the front replacing",
               {.FrontPass = kReplace, .References = {0x11, 0x1A7}}, 0x3C, 0x3C, true),
};

SAdapterProfile ProfileOf(const SRun& run)
{
    SAdapterProfile profile = GetAdapterProfile(run.Profile);
    profile.Info.Set(Platform::Workaround::AlphaTestForCoverageAtOneSample, run.TestsAlphaForCoverage);
    return profile;
}

std::unique_ptr<SKindsMachine> MachineOf(const SRun& run)
{
    auto machine = std::make_unique<SKindsMachine>(ProfileOf(run));
    if (run.IsSwitching) {
        machine->Machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kDriverSettingsKey, kDudiModeValue,
                                            CDeviceKindSetting::kSwitchingMode);
    }
    machine->Open();
    return machine;
}

class PixelDispatch : public testing::TestWithParam<SRun> {
protected:
    void SetUp() override
    {
        m_Machine->Kernel.HoldBatches(GetParam().Lags);
        m_Device.SetShader(m_Device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position;"
                                                 "mov o0, v0; ret"));
        m_Device.SetInputLayout(m_Device.CreateElementLayout(
            {{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        D3D10_DDI_RASTERIZER_DESC raster = kDefaultRasterizer;
        raster.CullMode = D3D10_DDI_CULL_NONE;
        m_Device.SetRasterizerState(m_Device.CreateRasterizerState(raster));
        m_Device.SetViewport(kSize, kSize);
        m_Colour = m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        m_Depth = m_Device.CreateResource({.Format = DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
                                           .Width = kSize,
                                           .Height = kSize,
                                           .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
        m_Target = m_Device.CreateRenderTargetView(m_Colour);
        m_DepthView = m_Device.CreateDepthStencilView(m_Depth);
        m_Device.SetRenderTargets({m_Target}, m_DepthView);
    }

    CResource Quad(bool backFacing)
    {
        const auto at = [](float x, float y) { return std::array<float, 4>{x, y, kQuadDepth, 1}; };
        std::array<std::array<float, 4>, 6> corners = {at(-1, 1), at(1, 1),  at(-1, -1),
                                                       at(1, 1),  at(1, -1), at(-1, -1)};
        if (backFacing) {
            std::swap(corners[1], corners[2]);
            std::swap(corners[4], corners[5]);
        }
        return m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(corners)));
    }

    void SetStates(const SRow& row)
    {
        D3D10_1_DDI_BLEND_DESC blend = kDefaultBlend;
        blend.AlphaToCoverageEnable = row.AlphaToCoverage;
        blend.RenderTarget[0].RenderTargetWriteMask = row.WriteMask;
        m_Device.SetBlendState(m_Device.CreateBlendState(blend), {1, 1, 1, 1}, row.SampleMask);
        D3D10_DDI_DEPTH_STENCIL_DESC depth = kDefaultDepthStencil;
        depth.DepthWriteMask = row.DepthWrites ? D3D10_DDI_DEPTH_WRITE_MASK_ALL : D3D10_DDI_DEPTH_WRITE_MASK_ZERO;
        if (row.Stencil) {
            depth.StencilEnable = true;
            depth.StencilReadMask = depth.StencilWriteMask = 0xFF;
            depth.FrontFace = {D3D10_DDI_STENCIL_OP_KEEP, D3D10_DDI_STENCIL_OP_KEEP, row.Stencil->FrontPass,
                               row.Stencil->Test};
            depth.BackFace = {D3D10_DDI_STENCIL_OP_KEEP, D3D10_DDI_STENCIL_OP_KEEP, row.Stencil->BackPass,
                              row.Stencil->Test};
        }
        m_DepthState = m_Device.CreateDepthStencilState(depth);
    }

    // Draws the row's quad once for each stencil reference, and reads back what an application would.
    void Check(const SRow& row)
    {
        SCOPED_TRACE(row.Name);
        m_Device.SetShader(m_Device.CreateShader(row.PixelShader));
        SetStates(row);
        m_Device.SetVertexBuffer(0, Quad(row.BackFacing), 4 * sizeof(float));
        CUnorderedAccessView counted;
        if (row.WritesViews) {
            SResourceDescription structured = BufferDescription(kPixels * 4, D3D11_DDI_BIND_UNORDERED_ACCESS);
            structured.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED;
            structured.Stride = 4;
            counted = m_Device.CreateUnorderedAccessView(
                m_Device.CreateResource(structured),
                {.Format = DXGI_FORMAT_UNKNOWN, .Flags = uint32_t{D3D11_DDI_BUFFER_UAV_FLAG_COUNTER}});
            m_Device.SetUnorderedAccessView(Stage::Pixel, 1, counted, 0);
        }
        m_Device.Clear(m_Target, {0, 0, 0, 0});
        m_Device.Clear(m_DepthView, row.ClearedDepth, row.ClearedStencil);

        const CQuery occlusion = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
        const CQuery statistics = m_Device.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
        m_Device.Begin(occlusion);
        m_Device.Begin(statistics);
        const std::vector<uint32_t> references = row.Stencil ? row.Stencil->References : std::vector<uint32_t>{0};
        for (const uint32_t reference : references) {
            m_Device.SetDepthStencilState(m_DepthState, reference);
            m_Device.Draw(6);
        }
        m_Device.End(statistics);
        m_Device.End(occlusion);
        if (row.WritesViews) {
            // The next row's shader writes no view; leave none bound behind it.
            m_Device.SetUnorderedAccessView(Stage::Pixel, 1, {}, 0);
        }

        const uint64_t passed = m_Device.GetData<uint64_t>(occlusion);
        if (row.Passed) {
            EXPECT_EQ(passed, *row.Passed);
        }
        const auto counts = m_Device.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics);
        if (row.Invocations) {
            EXPECT_EQ(counts.PSInvocations, *row.Invocations * references.size());
        }
        if (row.Counted) {
            const std::array<uint32_t, 1> none = {};
            const CResource count =
                m_Device.CreateBuffer(D3D11_DDI_BIND_UNORDERED_ACCESS, std::as_bytes(std::span(none)));
            m_Device.CopyStructureCount(count, 0, counted);
            EXPECT_EQ(m_Device.Read<uint32_t>(count).at(0), *row.Counted);
        }
        // Two words a pixel: the float depth, then the stencil in the low byte.
        const std::vector<uint32_t> words = m_Device.Read<uint32_t>(m_Depth);
        ASSERT_EQ(words.size(), 2 * kPixels);
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < kPixels && wrong < 4; ++i) {
            const float depth = i % kSize < kSize / 2 ? row.DepthLeft : row.DepthRight;
            const uint32_t stencil = row.Stencilled.value_or(row.ClearedStencil);
            if (words[2 * i] != std::bit_cast<uint32_t>(depth) || (words[2 * i + 1] & 0xFF) != stencil) {
                ADD_FAILURE() << "pixel " << i << ": depth " << std::bit_cast<float>(words[2 * i]) << ", stencil 0x"
                              << std::hex << (words[2 * i + 1] & 0xFF) << "; expected " << depth << " and 0x"
                              << stencil;
                ++wrong;
            }
        }
    }

    bool HasPixelViews() const { return std::string_view(GetParam().Profile) != "welk"; }

    std::unique_ptr<SKindsMachine> m_Machine = MachineOf(GetParam());
    CDevice m_Device{*m_Machine->Adapter, Interface::Direct3D11};
    CResource m_Colour;
    CResource m_Depth;
    CRenderTargetView m_Target;
    CDepthStencilView m_DepthView;
    CDepthStencilState m_DepthState;
};

TEST_P(PixelDispatch, EachRowCountsAndLeavesWhatDirect3DDefines)
{
    for (const SRow& row : kRows) {
        if (row.WritesViews && !HasPixelViews()) {
            continue;
        }
        if (GetParam().TestsAlphaForCoverage && !row.AlphaToCoverage) {
            continue;
        }
        Check(row);
    }
}

std::vector<SRun> Runs()
{
    std::vector<SRun> runs;
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        for (const bool switching : {false, true}) {
            for (const bool lags : {false, true}) {
                runs.push_back({profile, switching, lags});
                runs.push_back({profile, switching, lags, true});
            }
        }
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, PixelDispatch, testing::ValuesIn(Runs()), NameOf);

} // namespace
} // namespace Host
