// The device's calls judged by Direct3D's rules alone: the states that a device starts with and that ClearState gives
// back, predication of every call that Direct3D predicates, the slots at their limits, and many draws and devices at
// once. Every expected value is written from the rules below, never from the driver or the processor model, and every
// row runs on every generation, on both device kinds, in step and with the processor lagging.
//
// The rules, one a line:
// - ClearState gives back each state of a new device: solid fill, back faces culled, clockwise faces in front, depth
//   clip on, scissor off; blend off with every channel written and a sample mask of all ones; depth test on with
//   "less" and depth writes, stencil off; no targets, no viewport (a draw covers no pixel), an undefined topology (a
//   draw draws nothing), no shader in any stage (without a pixel shader a draw writes depth and no colour), no constant
//   buffer (a read gives 0), no view (a read gives 0) and the default sampler in every slot: linear in all three
//   filters and clamped in all three coordinates;
// - a predicated call (every draw, dispatch, view clear, copy, update, resolve and generation of mip levels) is
//   skipped exactly when its predicate's result equals the predicate value, whether or not that result is there when
//   the call is made; an occlusion predicate's result is true when a sample passed; the value is a BOOL, which any
//   number but 0 makes TRUE, so that 2 skips what TRUE skips (Direct3D 11.3, 20.3.6); a map is never predicated;
// - the last slot of each kind (constant buffer 13, sampler 15, view 127, render target 7, vertex buffer 15 on
//   feature level 10.0 and 31 above) serves a draw as the first does; a null object in a slot before it changes
//   nothing of the others; a state set again after another serves the draws after it;
// - an indirect draw draws what its arguments held when it was issued, on every generation that takes the call, as
//   the runtime lets feature level 10.0 make it;
// - every draw reads the constants and the states that were set when it was issued, however many draws a frame has;
// - devices of different generations in one process each draw what they draw alone;
// - a draw or dispatch whose counts leave it nothing to do (no vertices, indices, instances or groups, given in the
//   call or in its arguments' buffer) does nothing and reports no error; no viewports set leaves none, so a draw
//   covers no pixel; no scissor rectangles set leaves none, so a scissored draw covers no pixel and an unscissored one
//   draws whole; an empty command list changes nothing;
// - a flush hands the processor all the work issued before it; an event issued after a draw is done only when the
//   draw is; every presented frame reaches the runtime with its own contents, however far the processor lags.
#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/predicated_calls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 4;
constexpr uint32_t kPixels = kSize * kSize;
constexpr uint32_t kRed = 0xFF0000FF;
constexpr uint32_t kBlue = 0xFFFF0000;
constexpr uint32_t kNothing = 0;
// Of even channels, so that half of each is exact in eight bits: 0xFF7F007F.
constexpr uint32_t kLeftTexel = 0xFF0000FE;
constexpr uint32_t kRightTexel = 0xFFFE0000;

struct SVertex {
    float X, Y, Z, W;
};

// Two triangles over the whole target, wound clockwise on it, or counter-clockwise.
std::vector<SVertex> Quad(float z, bool clockwise = true)
{
    std::vector<SVertex> quad = {{-1, 1, z, 1}, {1, 1, z, 1},  {-1, -1, z, 1},
                                 {1, 1, z, 1},  {1, -1, z, 1}, {-1, -1, z, 1}};
    if (!clockwise) {
        std::swap(quad[1], quad[2]);
        std::swap(quad[4], quad[5]);
    }
    return quad;
}

constexpr std::string_view kVertexShader =
    "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret";
constexpr char kRedPixels[] = "ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 0, 0, 1.0); ret";

Color ColourOf(uint32_t word)
{
    Color colour = {};
    for (uint32_t channel = 0; channel < 4; ++channel) {
        colour[channel] = static_cast<float>(word >> (8 * channel) & 0xFF) / 255.0f;
    }
    return colour;
}

// A depth in 24 bits of unorm, as a D24 target holds it.
uint32_t Depth24(float depth)
{
    return static_cast<uint32_t>(std::lround(double{depth} * 0xFFFFFF));
}

// What the pipeline binds for a draw of the quad, by bit; a row leaves some out.
enum Bound : uint32_t {
    kTargets = 1,
    kViewport = 2,
    kTopology = 4,
    kPixelShader = 8,
    kAll = 15,
};

class DeviceCallRules : public testing::TestWithParam<SRun> {
public:
    void SetUp() override { m_Machine->Kernel.HoldBatches(GetParam().Lags); }
    void TearDown() override { m_Machine->Kernel.HoldBatches(false); }

    bool IsWelk() const { return std::string_view(GetParam().Profile) == "welk"; }

    // A 4x4 target of eight-bit channels, cleared to nothing.
    CResource Target(uint32_t bind = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE)
    {
        const std::vector<uint32_t> nothing(kPixels, kNothing);
        return m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = bind},
                                       std::as_bytes(std::span(nothing)));
    }

    CResource DepthTarget()
    {
        return m_Device.CreateResource({.Format = DXGI_FORMAT_D24_UNORM_S8_UINT,
                                        .Width = kSize,
                                        .Height = kSize,
                                        .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
    }

    // Binds what a draw of the quad needs, but what `bound` leaves out.
    void Bind(const std::vector<SVertex>& vertices, const CRenderTargetView& view, uint32_t bound = kAll,
              const CDepthStencilView& depth = {}, std::string_view pixels = kRedPixels)
    {
        m_Device.SetShader(m_Device.CreateShader(kVertexShader));
        if (bound & kPixelShader) {
            m_Device.SetShader(m_Device.CreateShader(pixels));
        }
        m_Device.SetInputLayout(m_Device.CreateElementLayout(
            {{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
        m_Device.SetVertexBuffer(
            0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(vertices))),
            sizeof(SVertex));
        if (bound & kTopology) {
            m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        }
        if (bound & kTargets) {
            m_Device.SetRenderTargets({view}, depth);
        }
        if (bound & kViewport) {
            m_Device.SetViewport(kSize, kSize);
        }
    }

    // An occlusion predicate over a draw of the quad into a target of its own, wound so that every sample passes or
    // none. Its result is there only when `known`.
    CQuery Predicate(bool passes, bool known)
    {
        const CResource scratch = Target();
        Bind(Quad(0.5f, passes), m_Device.CreateRenderTargetView(scratch));
        const CQuery predicate = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
        m_Device.Begin(predicate);
        m_Device.Draw(6);
        m_Device.End(predicate);
        if (known) {
            m_Device.Finish();
        }
        m_Device.ClearState();
        return predicate;
    }

    std::unique_ptr<SKindsMachine> m_Machine =
        MachineOfKind(GetParam().Profile, GetParam().IsSwitching ? CDeviceKindSetting::kSwitchingMode : 0);
    CDevice m_Device{*m_Machine->Adapter, Interface::Direct3D11};
};

// A state other than the default, set and drawn with before ClearState, and what a draw after ClearState gives.
struct SDefaultRow {
    const char* Name;
    std::function<void(DeviceCallRules&, CDevice&)> Change;
    std::vector<SVertex> Vertices = Quad(0.5f);
    uint32_t Bound = kAll;
    uint32_t Background = kNothing;
    uint32_t Expected = kRed;
    std::string Pixels = kRedPixels;
    // With a depth target cleared to 0.5, and the depth it holds after the draw.
    std::optional<uint32_t> Depth = {};
};

D3D10_DDI_RASTERIZER_DESC Rasterizer(auto change)
{
    D3D10_DDI_RASTERIZER_DESC description = kDefaultRasterizer;
    change(description);
    return description;
}

D3D10_1_DDI_BLEND_DESC Blend(auto change)
{
    D3D10_1_DDI_BLEND_DESC description = kDefaultBlend;
    change(description.RenderTarget[0]);
    return description;
}

D3D10_DDI_DEPTH_STENCIL_DESC DepthStencil(auto change)
{
    D3D10_DDI_DEPTH_STENCIL_DESC description = kDefaultDepthStencil;
    change(description);
    return description;
}

// Samples the texture of two texels side by side at (u, 0.5).
std::string SamplingPixels(const char* u, const char* sampler = "s0")
{
    return std::string("ps_4_0; dcl_sampler ") + sampler +
           ", mode_default; dcl_resource_texture2d (float,float,float,float) t0; dcl_output o0.xyzw; sample o0, l(" +
           u + ", 0.5, 0, 0), t0.xyzw, " + sampler + "; ret";
}

const std::vector<SDefaultRow>& DefaultRows()
{
    using F = DeviceCallRules;
    static const std::vector<SDefaultRow> rows = {
        {"back faces culled",
         [](F&, CDevice& d) {
             d.SetRasterizerState(
                 d.CreateRasterizerState(Rasterizer([](auto& r) { r.CullMode = D3D10_DDI_CULL_NONE; })));
         },
         Quad(0.5f, false), kAll, kNothing, kNothing},
        {"clockwise faces in front",
         [](F&, CDevice& d) {
             d.SetRasterizerState(d.CreateRasterizerState(Rasterizer([](auto& r) { r.FrontCounterClockwise = true; })));
         }},
        {"solid fill",
         [](F&, CDevice& d) {
             d.SetRasterizerState(d.CreateRasterizerState(Rasterizer([](auto& r) {
                 r.FillMode = D3D10_DDI_FILL_WIREFRAME;
                 r.CullMode = D3D10_DDI_CULL_NONE;
             })));
         }},
        {"depth clip on",
         [](F&, CDevice& d) {
             d.SetRasterizerState(d.CreateRasterizerState(Rasterizer([](auto& r) { r.DepthClipEnable = false; })));
         },
         Quad(1.5f), kAll, kNothing, kNothing},
        {"scissor off",
         [](F&, CDevice& d) {
             d.SetRasterizerState(d.CreateRasterizerState(Rasterizer([](auto& r) { r.ScissorEnable = true; })));
             d.SetScissorRects({{0, 0, 1, 1}});
         }},
        {"blend off",
         [](F&, CDevice& d) {
             d.SetBlendState(d.CreateBlendState(Blend([](auto& b) {
                 b.BlendEnable = true;
                 b.DestBlend = D3D10_DDI_BLEND_ONE;
                 b.DestBlendAlpha = D3D10_DDI_BLEND_ONE;
             })));
         },
         Quad(0.5f), kAll, kBlue},
        {"every channel written",
         [](F&, CDevice& d) {
             d.SetBlendState(d.CreateBlendState(Blend([](auto& b) { b.RenderTargetWriteMask = 0; })));
         },
         Quad(0.5f), kAll, kBlue},
        {"sample mask of all ones",
         [](F&, CDevice& d) {
             d.SetBlendState({}, {1, 1, 1, 1}, 0);
         }},
        {"depth test less: a farther quad fails",
         [](F&, CDevice& d) {
             d.SetDepthStencilState(
                 d.CreateDepthStencilState(DepthStencil([](auto& s) { s.DepthFunc = D3D10_DDI_COMPARISON_ALWAYS; })));
         },
         Quad(0.75f), kAll, kNothing, kNothing, kRedPixels, Depth24(0.5f)},
        {"depth written: a nearer quad passes and writes",
         [](F&, CDevice& d) {
             d.SetDepthStencilState(d.CreateDepthStencilState(DepthStencil([](auto& s) {
                 s.DepthFunc = D3D10_DDI_COMPARISON_GREATER;
                 s.DepthWriteMask = D3D10_DDI_DEPTH_WRITE_MASK_ZERO;
             })));
         },
         Quad(0.25f), kAll, kNothing, kRed, kRedPixels, Depth24(0.25f)},
        {"stencil off",
         [](F&, CDevice& d) {
             d.SetDepthStencilState(d.CreateDepthStencilState(DepthStencil([](auto& s) {
                 s.StencilEnable = true;
                 s.FrontFace.StencilFunc = D3D10_DDI_COMPARISON_NEVER;
                 s.BackFace.StencilFunc = D3D10_DDI_COMPARISON_NEVER;
             })));
         },
         Quad(0.25f), kAll, kNothing, kRed, kRedPixels, Depth24(0.25f)},
        {"no targets", nullptr, Quad(0.5f), kAll & ~kTargets, kNothing, kNothing},
        {"no viewport", nullptr, Quad(0.5f), kAll & ~kViewport, kNothing, kNothing},
        {"undefined topology", nullptr, Quad(0.5f), kAll & ~kTopology, kNothing, kNothing},
        {"no pixel shader: depth and no colour", nullptr, Quad(0.25f), kAll & ~kPixelShader, kNothing, kNothing,
         kRedPixels, Depth24(0.25f)},
        {"no geometry shader",
         [](F&, CDevice& d) {
             d.SetShader(d.CreateShader("gs_4_0; dcl_input_siv v[3][0].xyzw, position; dcl_inputprimitive triangle;"
                                        "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position;"
                                        "dcl_maxout 3; ret"));
         }},
        {"no constant buffer: reads 0",
         [](F&, CDevice& d) {
             const std::array<float, 4> ones = {1, 1, 1, 1};
             d.SetConstantBuffer(Stage::Pixel, 0,
                                 d.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::as_bytes(std::span(ones))));
         },
         Quad(0.5f), kAll, kBlue, kNothing,
         "ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output o0.xyzw; mov o0, cb0[0]; ret"},
        {"no view: reads 0", nullptr, Quad(0.5f), kAll, kBlue, kNothing,
         "ps_4_0; dcl_resource_texture2d (float,float,float,float) t1; dcl_output o0.xyzw;"
         "ld o0, l(0, 0, 0, 0), t1.xyzw; ret"},
        // Halfway between the two texel centres a linear filter takes half of each; a point filter would take the
        // right.
        {"default sampler filters linearly",
         [](F&, CDevice& d) {
             d.SetSampler(Stage::Pixel, 0, d.CreateSampler(SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT)));
         },
         Quad(0.5f), kAll, kNothing, 0xFF7F007F, SamplingPixels("0.5")},
        // At the left edge a clamped linear filter takes the left texel alone; wrapped, it would take half of the
        // right.
        {"default sampler clamps",
         [](F&, CDevice& d) {
             d.SetSampler(Stage::Pixel, 0,
                          d.CreateSampler(
                              SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR, D3D10_DDI_TEXTURE_ADDRESS_WRAP)));
         },
         Quad(0.5f), kAll, kNothing, kLeftTexel, SamplingPixels("0.0")},
    };
    return rows;
}

CShaderResourceView TwoTexels(CDevice& d)
{
    const std::array<uint32_t, 2> texels = {kLeftTexel, kRightTexel};
    return d.CreateShaderResourceView(d.CreateResource({.Width = 2, .Height = 1}, std::as_bytes(std::span(texels))));
}

// A new device has the default sampler in every slot that no sampler was set in, as in those that ClearState empties.
TEST_P(DeviceCallRules, ANewDeviceSamplesThroughTheDefaultSampler)
{
    for (const auto& [u, expected] : {std::pair{"0.5", 0xFF7F007Fu}, std::pair{"0.0", kLeftTexel}}) {
        SCOPED_TRACE(u);
        const CResource target = Target();
        Bind(Quad(0.5f), m_Device.CreateRenderTargetView(target), kAll, {}, SamplingPixels(u, "s3"));
        m_Device.SetShaderResource(Stage::Pixel, 0, TwoTexels(m_Device));
        m_Device.Draw(6);
        EXPECT_THAT(m_Device.Read<uint32_t>(target), testing::Each(expected));
    }
}

TEST_P(DeviceCallRules, ClearStateGivesBackTheDefaultOfEachState)
{
    const CShaderResourceView texture = TwoTexels(m_Device);
    for (const SDefaultRow& row : DefaultRows()) {
        SCOPED_TRACE(row.Name);
        const CResource target = Target();
        const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
        const CResource depth = DepthTarget();
        const CDepthStencilView depthView = m_Device.CreateDepthStencilView(depth);
        if (row.Change) {
            // Drawn once with the changed state, so that the state reaches the processor before ClearState.
            Bind(row.Vertices, view, kAll, row.Depth ? depthView : CDepthStencilView{}, row.Pixels);
            m_Device.SetShaderResource(Stage::Pixel, 0, texture);
            row.Change(*this, m_Device);
            m_Device.Draw(6);
            m_Device.ClearState();
        }
        m_Device.Clear(view, ColourOf(row.Background));
        m_Device.Clear(depthView, 0.5f, 0);
        Bind(row.Vertices, view, row.Bound, row.Depth ? depthView : CDepthStencilView{}, row.Pixels);
        m_Device.SetShaderResource(Stage::Pixel, 0, texture);
        m_Device.Draw(6);
        m_Device.ClearState();
        EXPECT_THAT(m_Device.Read<uint32_t>(target), testing::Each(row.Expected));
        if (row.Depth) {
            const std::vector<uint32_t> words = m_Device.Read<uint32_t>(depth);
            for (const uint32_t word : words) {
                EXPECT_NEAR(static_cast<double>(word & 0xFFFFFF), static_cast<double>(*row.Depth), 1.0);
            }
        }
    }
}

// Each predicated call under a predicate whose result is true (every sample passed) or false (none did), with the
// value FALSE, TRUE or 2, the result there or still to come. The call is skipped exactly when the result equals the
// value as a BOOL.
TEST_P(DeviceCallRules, APredicatedCallIsSkippedExactlyWhenTheResultIsTheValue)
{
    for (const SPredicatedCall& row : PredicatedCalls()) {
        if (row.NeedsTypedViews && IsWelk()) {
            continue;
        }
        for (const bool passes : {false, true}) {
            for (const BOOL value : {BOOL{0}, BOOL{1}, BOOL{2}}) {
                for (const bool known : {false, true}) {
                    SCOPED_TRACE(testing::Message() << row.Name << ", result " << passes << ", value " << value
                                                    << (known ? ", known" : ", pending"));
                    const CQuery query = Predicate(passes, known);
                    const SPredicatedOutcome outcome =
                        row.Run(m_Device, [&] { m_Device.SetPredication(query, value); });
                    const bool skipped = row.IsPredicated && passes == (value != 0);
                    EXPECT_EQ(outcome.Read, skipped ? outcome.Untouched : outcome.Done);
                    m_Device.ClearState();
                }
            }
        }
    }
}

// A draw of the quad through the slots of a row, and the word that every pixel of its target must hold.
struct SSlotRow {
    const char* Name;
    std::function<std::vector<uint32_t>(DeviceCallRules&, CDevice&)> Draw;
    uint32_t Expected;
};

// The quad drawn with the row's pixel shader into the target's slot, and what the target holds after.
std::vector<uint32_t> DrawnThrough(DeviceCallRules& f, CDevice& d, std::string_view pixels,
                                   const std::function<void()>& bind, uint32_t targetSlot = 0)
{
    const CResource target = f.Target();
    f.Bind(Quad(0.5f), d.CreateRenderTargetView(target), kAll, {}, pixels);
    std::vector<CRenderTargetView> views(targetSlot + 1);
    views[targetSlot] = d.CreateRenderTargetView(target);
    d.SetRenderTargets(views);
    bind();
    d.Draw(6);
    return d.Read<uint32_t>(target);
}

CResource ConstantBuffer(CDevice& d, const Color& colour)
{
    return d.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::as_bytes(std::span(colour)));
}

// The counter-clockwise quad drawn after rasterizer states of each cull mode in turn, the first drawn with once.
std::function<std::vector<uint32_t>(DeviceCallRules&, CDevice&)> CulledInTurn(std::vector<D3D10_DDI_CULL_MODE> modes)
{
    return [modes](DeviceCallRules& f, CDevice& d) {
        const CResource target = f.Target();
        f.Bind(Quad(0.5f, false), d.CreateRenderTargetView(target));
        for (size_t index = 0; index < modes.size(); ++index) {
            d.SetRasterizerState(d.CreateRasterizerState(Rasterizer([&](auto& r) { r.CullMode = modes[index]; })));
            if (index == 0) {
                d.Draw(0);
            }
        }
        d.Draw(6);
        return d.Read<uint32_t>(target);
    };
}

const std::vector<SSlotRow>& SlotRows()
{
    using F = DeviceCallRules;
    static const std::vector<SSlotRow> rows = {
        {"constant buffer 13, after a null one in 0",
         [](F& f, CDevice& d) {
             return DrawnThrough(
                 f, d, "ps_4_0; dcl_constantbuffer cb13[1], immediateIndexed; dcl_output o0.xyzw; mov o0, cb13[0]; ret",
                 [&] {
                     d.SetConstantBuffer(Stage::Pixel, 0, {});
                     d.SetConstantBuffer(Stage::Pixel, 13, ConstantBuffer(d, {1, 0, 0, 1}));
                 });
         },
         kRed},
        {"one buffer in two slots",
         [](F& f, CDevice& d) {
             return DrawnThrough(f, d,
                                 "ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed;"
                                 "dcl_constantbuffer cb1[1], immediateIndexed; dcl_output o0.xyzw;"
                                 "add o0, cb0[0], cb1[0]; ret",
                                 [&] {
                                     const CResource half = ConstantBuffer(d, {0.5f, 0, 0, 0.5f});
                                     d.SetConstantBuffer(Stage::Pixel, 0, half);
                                     d.SetConstantBuffer(Stage::Pixel, 1, half);
                                 });
         },
         kRed},
        {"sampler 15",
         [](F& f, CDevice& d) {
             const CShaderResourceView view = TwoTexels(d);
             return DrawnThrough(f, d, SamplingPixels("0.5", "s15"), [&] {
                 d.SetShaderResource(Stage::Pixel, 0, view);
                 d.SetSampler(Stage::Pixel, 15,
                              d.CreateSampler(SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT)));
             });
         },
         kRightTexel},
        {"view 127, after a null one in 0",
         [](F& f, CDevice& d) {
             const CShaderResourceView view =
                 d.CreateShaderResourceView(d.CreateResource({.Width = 1, .Height = 1}, Bytes(Words(1, kRed))));
             return DrawnThrough(f, d,
                                 "ps_4_0; dcl_resource_texture2d (float,float,float,float) t127; dcl_output o0.xyzw;"
                                 "ld o0, l(0, 0, 0, 0), t127.xyzw; ret",
                                 [&] {
                                     d.SetShaderResource(Stage::Pixel, 0, {});
                                     d.SetShaderResource(Stage::Pixel, 127, view);
                                 });
         },
         kRed},
        {"render target 7, after null ones",
         [](F& f, CDevice& d) {
             return DrawnThrough(
                 f, d, "ps_4_0; dcl_output o7.xyzw; mov o7, l(1.0, 0, 0, 1.0); ret", [] {}, 7);
         },
         kRed},
        {"vertex buffer of the last slot",
         [](F& f, CDevice& d) {
             const uint32_t last = f.IsWelk() ? 15 : 31;
             return DrawnThrough(f, d, kRedPixels, [&] {
                 d.SetVertexBuffer(0, {}, 0);
                 d.SetInputLayout(d.CreateElementLayout({PerVertex(0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, last)}));
                 d.SetVertexBuffer(last, d.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, Bytes(Quad(0.5f))),
                                   sizeof(SVertex));
             });
         },
         kRed},
        {"a state set again after another",
         CulledInTurn({D3D10_DDI_CULL_NONE, D3D10_DDI_CULL_FRONT, D3D10_DDI_CULL_NONE}), kRed},
        {"the same state twice", CulledInTurn({D3D10_DDI_CULL_NONE, D3D10_DDI_CULL_NONE}), kRed},
    };
    return rows;
}

TEST_P(DeviceCallRules, TheLastSlotsAndNullObjectsServeADrawAsDirect3DSays)
{
    for (const SSlotRow& row : SlotRows()) {
        SCOPED_TRACE(row.Name);
        EXPECT_THAT(row.Draw(*this, m_Device), testing::Each(row.Expected));
        m_Device.ClearState();
    }
}

// An indirect draw draws with the arguments that a copy wrote just before it, not with what an update writes after
// it, also where the processor has no command for it and the arguments are read for it, and also when the processor
// has not run the copy yet.
TEST_P(DeviceCallRules, AnIndirectDrawReadsTheArgumentsWrittenBeforeIt)
{
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "not indexed");
        const std::vector<uint32_t> arguments = {6, 1, 0, 0, 0};
        const CResource written = m_Device.CreateBuffer(0, Bytes(arguments));
        const CResource buffer = ArgumentBuffer(m_Device, Words(5, 0));
        const CResource target = Target();
        Bind(Quad(0.5f), m_Device.CreateRenderTargetView(target));
        static const std::vector<uint16_t> indices = {0, 1, 2, 3, 4, 5};
        m_Device.SetIndexBuffer(m_Device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, Bytes(indices)));
        m_Device.Copy(buffer, written);
        if (indexed) {
            m_Device.DrawIndexedInstancedIndirect(buffer);
        } else {
            m_Device.DrawInstancedIndirect(buffer);
        }
        m_Device.Update(buffer, Bytes(Words(5, 0)));
        EXPECT_THAT(m_Device.Read<uint32_t>(target), testing::Each(kRed));
        m_Device.ClearState();
    }
}

// Each of some thousands of draws a frame goes to a pixel of its own through a viewport of one pixel, with a constant
// written just before it and the rasterizer and depth-stencil states changed at every draw: every pixel holds the
// constant of its draw.
TEST_P(DeviceCallRules, ThousandsOfDrawsAFrameEachReadTheirOwnState)
{
    constexpr uint32_t kWidth = 64, kHeight = 32;
    const CResource target = m_Device.CreateResource(
        {.Format = DXGI_FORMAT_R32_UINT, .Width = kWidth, .Height = kHeight, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
    Bind(Quad(0.5f), view, kAll, {},
         "ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output o0.x; mov o0.x, cb0[0].x; ret");
    m_Device.Clear(view, {0, 0, 0, 0});
    const std::array<uint32_t, 4> none = {};
    const CResource constants =
        m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::as_bytes(std::span(none)), D3D10_DDI_USAGE_DYNAMIC);
    m_Device.SetConstantBuffer(Stage::Pixel, 0, constants);
    // Either of each pair draws the clockwise quad whole, as no depth target is bound.
    const std::array<CRasterizerState, 2> rasterizers = {
        m_Device.CreateRasterizerState(kDefaultRasterizer),
        m_Device.CreateRasterizerState(Rasterizer([](auto& r) { r.CullMode = D3D10_DDI_CULL_NONE; }))};
    const std::array<CDepthStencilState, 2> depths = {
        m_Device.CreateDepthStencilState(kDefaultDepthStencil),
        m_Device.CreateDepthStencilState(DepthStencil([](auto& s) { s.DepthEnable = false; }))};
    std::vector<uint32_t> expected(kWidth * kHeight);
    for (uint32_t pixel = 0; pixel < kWidth * kHeight; ++pixel) {
        const std::array<uint32_t, 4> word = {pixel * 2654435761u | 1u};
        expected[pixel] = word[0];
        m_Device.Write(constants, std::as_bytes(std::span(word)));
        m_Device.SetRasterizerState(rasterizers[pixel % 2]);
        m_Device.SetDepthStencilState(depths[pixel / 2 % 2]);
        m_Device.SetViewports({{static_cast<float>(pixel % kWidth), static_cast<float>(pixel / kWidth), 1, 1, 0, 1}});
        m_Device.Draw(6);
    }
    EXPECT_EQ(m_Device.Read<uint32_t>(target), expected);
}

// A device of each generation in one process, opened one after the other, draws and uploads in turn with the others,
// a frame each round, with a flush or a present between: each shows what it alone would. The texture has a size that
// no generation lays out alike, and levels of their own.
TEST(DeviceCallRules, DevicesOfEveryGenerationInOneProcessEachDrawWhatTheyDrawAlone)
{
    constexpr uint32_t kWidth = 13, kHeight = 7, kRounds = 3;
    const std::vector<uint32_t> levelSizes = {kWidth * kHeight, 6 * 3, 3 * 1, 1};
    for (const bool switching : {false, true}) {
        for (const bool lags : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (switching ? "switching" : "pass-through") << (lags ? ", lagging" : ", in step"));
            // The resources go before their device, and the device before its machine.
            struct SOpened {
                std::unique_ptr<SKindsMachine> Machine;
                std::unique_ptr<CDevice> Device;
                CResource Target, Texture;
            };
            std::vector<SOpened> opened;
            for (const char* profile : {"welk", "ryss0", "ryss5"}) {
                SOpened each{MachineOfKind(profile, switching ? CDeviceKindSetting::kSwitchingMode : 0)};
                each.Device = std::make_unique<CDevice>(*each.Machine->Adapter, Interface::Direct3D11);
                each.Machine->Kernel.HoldBatches(lags);
                opened.push_back(std::move(each));
            }
            for (uint32_t round = 0; round < kRounds; ++round) {
                for (uint32_t index = 0; index < opened.size(); ++index) {
                    SOpened& each = opened[index];
                    CDevice& d = *each.Device;
                    const uint32_t mark = (round + 1) << 8 | (index + 1);
                    std::vector<uint32_t> contents;
                    for (uint32_t level = 0; level < levelSizes.size(); ++level) {
                        for (uint32_t texel = 0; texel < levelSizes[level]; ++texel) {
                            contents.push_back(mark << 16 | level << 8 | texel);
                        }
                    }
                    each.Texture =
                        d.CreateResource({.Width = kWidth, .Height = kHeight, .MipLevels = 4}, Bytes(contents));
                    each.Target =
                        d.CreateResource({.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
                    const CRenderTargetView view = d.CreateRenderTargetView(each.Target);
                    d.SetRenderTargets({view});
                    d.Clear(view, ColourOf(mark | 0xFF000000));
                    if (round % 2) {
                        d.Flush();
                    } else {
                        d.Present(each.Target);
                    }
                }
            }
            for (uint32_t index = 0; index < opened.size(); ++index) {
                SCOPED_TRACE(index);
                CDevice& d = *opened[index].Device;
                const uint32_t mark = kRounds << 8 | (index + 1);
                EXPECT_THAT(d.Read<uint32_t>(opened[index].Target), testing::Each(mark | 0xFF000000));
                for (uint32_t level = 0; level < levelSizes.size(); ++level) {
                    std::vector<uint32_t> expected;
                    for (uint32_t texel = 0; texel < levelSizes[level]; ++texel) {
                        expected.push_back(mark << 16 | level << 8 | texel);
                    }
                    EXPECT_EQ(d.Read<uint32_t>(opened[index].Texture, level), expected) << "level " << level;
                }
            }
            // Machines stand in for one another, so the last opened goes first.
            while (!opened.empty()) {
                SOpened& each = opened.back();
                each.Machine->Kernel.HoldBatches(false);
                each.Target = {};
                each.Texture = {};
                each.Device.reset();
                opened.pop_back();
            }
        }
    }
}

// A call whose arguments leave it nothing to do, as the runtime passes them on, and what the resource that it would
// write holds after it: the call does nothing and reports no error.
struct SNothingRow {
    const char* Name;
    std::function<std::vector<uint32_t>(DeviceCallRules&, CDevice&)> Run;
    uint32_t Expected = kNothing;
};

// The quad bound for a draw into a target that holds nothing, `draw` made, and what the target holds after.
std::vector<uint32_t> AfterDraw(DeviceCallRules& f, CDevice& d, const std::function<void()>& draw)
{
    const CResource target = f.Target();
    f.Bind(Quad(0.5f), d.CreateRenderTargetView(target));
    static const std::vector<uint16_t> indices = {0, 1, 2, 3, 4, 5};
    d.SetIndexBuffer(d.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, Bytes(indices)));
    draw();
    return d.Read<uint32_t>(target);
}

std::vector<uint32_t> AfterScissor(DeviceCallRules& f, CDevice& d, bool enabled)
{
    return AfterDraw(f, d, [&] {
        d.SetRasterizerState(d.CreateRasterizerState(Rasterizer([&](auto& r) { r.ScissorEnable = enabled; })));
        d.SetScissorRects({{0, 0, kSize, kSize}});
        d.SetScissorRects({});
        d.Draw(6);
    });
}

const std::vector<SNothingRow>& NothingRows()
{
    using F = DeviceCallRules;
    const auto drawn = [](auto draw) { return [draw](F& f, CDevice& d) { return AfterDraw(f, d, [&] { draw(d); }); }; };
    const auto dispatched = [](auto dispatch) {
        return [dispatch](F&, CDevice& d) { return AfterDispatch(d, [&] { dispatch(d); }); };
    };
    static const std::vector<SNothingRow> rows = {
        {"Draw of no vertices", drawn([](CDevice& d) { d.Draw(0); })},
        {"DrawInstanced of no vertices", drawn([](CDevice& d) { d.DrawInstanced(0, 1); })},
        {"DrawInstanced of no instances", drawn([](CDevice& d) { d.DrawInstanced(6, 0); })},
        {"DrawIndexed of no indices", drawn([](CDevice& d) { d.DrawIndexed(0); })},
        {"DrawIndexedInstanced of no indices", drawn([](CDevice& d) { d.DrawIndexedInstanced(0, 1); })},
        {"DrawIndexedInstanced of no instances", drawn([](CDevice& d) { d.DrawIndexedInstanced(6, 0); })},
        {"DrawInstancedIndirect of no vertices", drawn([](CDevice& d) {
             d.DrawInstancedIndirect(ArgumentBuffer(d, {0, 1, 0, 0}));
         })},
        {"DrawInstancedIndirect of no instances", drawn([](CDevice& d) {
             d.DrawInstancedIndirect(ArgumentBuffer(d, {6, 0, 0, 0}));
         })},
        {"DrawIndexedInstancedIndirect of no indices", drawn([](CDevice& d) {
             d.DrawIndexedInstancedIndirect(ArgumentBuffer(d, {0, 1, 0, 0, 0}));
         })},
        {"DrawIndexedInstancedIndirect of no instances", drawn([](CDevice& d) {
             d.DrawIndexedInstancedIndirect(ArgumentBuffer(d, {6, 0, 0, 0, 0}));
         })},
        // No viewport is left, so a draw covers no pixel.
        {"a draw after no viewports are set", drawn([](CDevice& d) {
             d.SetViewports({});
             d.Draw(6);
         })},
        // With the scissor test on, a slot without a rectangle scissors everything away; with it off, the rectangles
        // are not looked at.
        {"a scissored draw after no rectangles are set", [](F& f, CDevice& d) { return AfterScissor(f, d, true); }},
        {"an unscissored draw after no rectangles are set", [](F& f, CDevice& d) { return AfterScissor(f, d, false); },
         kRed},
        {"Dispatch of no groups in x", dispatched([](CDevice& d) { d.Dispatch(0, 1, 1); })},
        {"Dispatch of no groups in y", dispatched([](CDevice& d) { d.Dispatch(1, 0, 1); })},
        {"Dispatch of no groups in z", dispatched([](CDevice& d) { d.Dispatch(1, 1, 0); })},
        {"DispatchIndirect of no groups in x", dispatched([](CDevice& d) {
             d.DispatchIndirect(ArgumentBuffer(d, {0, 1, 1}));
         })},
        {"DispatchIndirect of no groups in z", dispatched([](CDevice& d) {
             d.DispatchIndirect(ArgumentBuffer(d, {1, 1, 0}));
         })},
    };
    return rows;
}

TEST_P(DeviceCallRules, ACallWithNothingToDoDoesNothingAndReportsNoError)
{
    for (const SNothingRow& row : NothingRows()) {
        SCOPED_TRACE(row.Name);
        EXPECT_THAT(row.Run(*this, m_Device), testing::Each(row.Expected));
        m_Device.ClearState();
    }
}

// A command list recorded with nothing in it, executed between a clear and a draw, leaves the clear and lets the draw
// after it draw, where the device offers command lists.
TEST_P(DeviceCallRules, AnEmptyCommandListChangesNothing)
{
    std::optional<CCommandList> empty;
    try {
        CDeferredContext context(m_Device, ListRecording::ByDriver);
        empty = context.Finish();
    } catch (const std::exception&) {
        GTEST_SKIP() << "no command lists";
    }
    const CResource target = Target();
    const CRenderTargetView view = m_Device.CreateRenderTargetView(target);
    m_Device.Clear(view, ColourOf(kBlue));
    m_Device.Execute(*empty);
    EXPECT_THAT(m_Device.Read<uint32_t>(target), testing::Each(kBlue));
    m_Device.Execute(*empty);
    Bind(Quad(0.5f), view);
    m_Device.Draw(6);
    EXPECT_THAT(m_Device.Read<uint32_t>(target), testing::Each(kRed));
}

// An event issued after a draw is done only once the draw is: after a flush, which hands the processor the draw, the
// processor that keeps pace has done both, and the one that lags has done neither until it runs what it holds. Then
// the event is done without the device being asked to flush again, and the target shows the draw.
TEST_P(DeviceCallRules, AFlushSubmitsTheWorkAndAnEventIsDoneOnlyAfterTheDrawBeforeIt)
{
    const CResource target = Target();
    Bind(Quad(0.5f), m_Device.CreateRenderTargetView(target));
    const CQuery event = m_Device.CreateQuery(D3D10DDI_QUERY_EVENT);
    m_Device.Draw(6);
    m_Device.End(event);
    const uint64_t submitted = m_Machine->Kernel.SubmittedBatchCount();
    m_Device.Flush();
    EXPECT_GT(m_Machine->Kernel.SubmittedBatchCount(), submitted);
    // The switching device may draw without the processor, and then the event can be done at once.
    if (GetParam().Lags && !GetParam().IsSwitching) {
        EXPECT_EQ(m_Device.TryGetData<BOOL>(event), std::nullopt);
        EXPECT_EQ(m_Device.TryGetData<BOOL>(event, D3D10_DDI_GET_DATA_DO_NOT_FLUSH), std::nullopt);
    }
    if (GetParam().Lags) {
        m_Machine->Kernel.DrainBatches();
    }
    EXPECT_EQ(m_Device.TryGetData<BOOL>(event, D3D10_DDI_GET_DATA_DO_NOT_FLUSH), std::optional<BOOL>(1));
    EXPECT_THAT(m_Device.Read<uint32_t>(target), testing::Each(kRed));
}

// Frames presented one after another from one surface, each cleared to a colour of its own and drawn on in its
// middle: the runtime is handed each frame whole, however far the processor lags, and none shows another's colour.
TEST_P(DeviceCallRules, EveryPresentedFrameReachesTheRuntimeWithItsOwnContents)
{
    constexpr uint32_t kFrames = 24;
    const CResource surface = Target();
    const CRenderTargetView view = m_Device.CreateRenderTargetView(surface);
    // The quad over the middle 2x2 pixels of the target.
    const std::vector<SVertex> middle = {{-0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1},  {-0.5f, -0.5f, 0.5f, 1},
                                         {0.5f, 0.5f, 0.5f, 1},  {0.5f, -0.5f, 0.5f, 1}, {-0.5f, -0.5f, 0.5f, 1}};
    Bind(middle, view);
    // Of each frame, how many texels show its background and how many the quad.
    std::vector<std::pair<size_t, size_t>> presented;
    uint32_t background = 0;
    m_Device.Session().OnPresent = [&](CGraphicsMemory& source, CGraphicsMemory*) {
        size_t backgrounds = 0, reds = 0;
        const std::span<uint8_t> bytes = source.Bytes();
        for (size_t offset = 0; offset + sizeof(uint32_t) <= bytes.size(); offset += sizeof(uint32_t)) {
            uint32_t word;
            std::memcpy(&word, &bytes[offset], sizeof(word));
            backgrounds += word == background;
            reds += word == kRed;
        }
        presented.emplace_back(backgrounds, reds);
    };
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        background = 0xFF000000 | (frame + 1) << 8;
        m_Device.Clear(view, ColourOf(background));
        m_Device.Draw(6);
        m_Device.Present(surface);
    }
    m_Device.Session().OnPresent = nullptr;
    ASSERT_EQ(presented.size(), kFrames);
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE(frame);
        // A surface may be padded, so texels are counted, not placed.
        EXPECT_GE(presented[frame].first, size_t{kPixels - 4});
        EXPECT_GE(presented[frame].second, size_t{4});
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, DeviceCallRules, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
