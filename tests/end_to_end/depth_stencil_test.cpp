// Depth and stencil tests through the device, against pictures worked out here. On Welk the depth unit keeps the
// stencil of the combined formats in a surface of its own while hierarchical depth is on, which the model follows.

#include "host/gpu/commands/held_state.h"
#include "host/gpu/pipeline/pipeline.h"
#include "host/runtime/device.h"
#include "tests/end_to_end/metrics_tool.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

using namespace Host;

constexpr uint32_t kSize = 32;

constexpr std::string_view kVertexShader = "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; "
                                           "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; "
                                           "mov o0, v0; mov o1, v1; ret";
constexpr std::string_view kPixelShader = "ps_4_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret";

struct SVertex {
    std::array<float, 4> Position;
    std::array<float, 4> Colour;
};

// A rectangle of whole pixels of a square target `size` pixels wide, at one depth.
struct SQuad {
    uint32_t Left, Top, Right, Bottom;
    float Depth;
    uint32_t Colour; // as the target stores it, red in the low byte

    bool Covers(uint32_t x, uint32_t y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
};

std::array<float, 4> Channels(uint32_t colour)
{
    return {static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>(colour >> 8 & 0xFF) / 255.0f,
            static_cast<float>(colour >> 16 & 0xFF) / 255.0f, static_cast<float>(colour >> 24) / 255.0f};
}

std::array<SVertex, 6> Vertices(const SQuad& quad, uint32_t size)
{
    const auto x = [size](uint32_t pixel) { return 2.0f * static_cast<float>(pixel) / static_cast<float>(size) - 1; };
    const auto y = [size](uint32_t pixel) { return 1 - 2.0f * static_cast<float>(pixel) / static_cast<float>(size); };
    const std::array<float, 4> colour = Channels(quad.Colour);
    const auto at = [&](uint32_t px, uint32_t py) { return SVertex{{x(px), y(py), quad.Depth, 1}, colour}; };
    return {at(quad.Left, quad.Top),  at(quad.Right, quad.Top),    at(quad.Left, quad.Bottom),
            at(quad.Right, quad.Top), at(quad.Right, quad.Bottom), at(quad.Left, quad.Bottom)};
}

D3D10_DDI_DEPTH_STENCIL_DESC DepthStencilTests(bool depthWrites, D3D10_DDI_COMPARISON_FUNC depthTest, bool stencil,
                                               D3D10_DDI_COMPARISON_FUNC stencilTest, D3D10_DDI_STENCIL_OP pass)
{
    const D3D10_DDI_DEPTH_STENCILOP_DESC face = {D3D10_DDI_STENCIL_OP_KEEP, D3D10_DDI_STENCIL_OP_KEEP, pass,
                                                 stencilTest};
    return {true,      depthWrites ? D3D10_DDI_DEPTH_WRITE_MASK_ALL : D3D10_DDI_DEPTH_WRITE_MASK_ZERO,
            depthTest, stencil,
            true,      true,
            0xFF,      0xFF,
            face,      face};
}

struct SFormat {
    const char* Name;
    DXGI_FORMAT Format;
    bool HasStencil;
};

constexpr SFormat kFormats[] = {
    {"24-bit depth with stencil", DXGI_FORMAT_D24_UNORM_S8_UINT, true},
    {"float depth with stencil", DXGI_FORMAT_D32_FLOAT_S8X24_UINT, true},
    {"float depth", DXGI_FORMAT_D32_FLOAT, false},
    {"16-bit depth", DXGI_FORMAT_D16_UNORM, false},
};

constexpr uint32_t kBlack = 0xFF000000, kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000;
constexpr uint8_t kReference = 5;

// The three draws of a scene: a square that writes depth and marks the stencil, a larger square behind it, and a
// square in front that only the marked pixels let through, or all of them without a stencil.
constexpr SQuad kMask = {2, 2, 20, 20, 0.25f, kRed};
constexpr SQuad kBehind = {0, 0, kSize, kSize, 0.75f, kGreen};
constexpr SQuad kFront = {10, 10, 28, 28, 0.125f, kBlue};

class DepthStencil : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        m_Device.SetShader(m_Device.CreateShader(kVertexShader));
        m_Device.SetShader(m_Device.CreateShader(kPixelShader));
        m_Device.SetInputLayout(m_Device.CreateElementLayout({
            {0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
            {0, offsetof(SVertex, Colour), DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
        }));
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        // Whether each draw into a depth buffer named a hierarchical depth buffer, and had it on.
        m_System.Gpu.Observer = [this](const Gpu::CHeldState& held, const Gpu::SCommand&) {
            m_Resolves += Gpu::IsDepthResolve(held) ? 1 : 0;
            constexpr uint32_t kNullSurface = 7;
            const Gpu::SCommand* depth = held.Find(Gpu::Command::DepthBuffer);
            if (depth && depth->Dwords.at(1) >> 29 != kNullSurface) {
                const Gpu::SCommand* hierarchical = held.Find(Gpu::Command::HierarchicalDepthBuffer);
                m_HierarchicalDraws.push_back({.Named = hierarchical && !hierarchical->Address().IsNull(),
                                               .On = (depth->Dwords.at(1) >> 21 & 1) != 0});
            }
        };
    }

    void Draw(const SQuad& quad, uint32_t size, const D3D10_DDI_DEPTH_STENCIL_DESC& state)
    {
        m_Device.SetVertexBuffer(0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, Vertices(quad, size)),
                                 sizeof(SVertex));
        m_Device.SetDepthStencilState(m_Device.CreateDepthStencilState(state), kReference);
        m_Device.Draw(6);
    }

    // The three draws, with the stencil test where the format has a stencil.
    void DrawScene(uint32_t size, bool stencil)
    {
        Draw(kMask, size,
             DepthStencilTests(true, D3D10_DDI_COMPARISON_LESS, stencil, D3D10_DDI_COMPARISON_ALWAYS,
                               D3D10_DDI_STENCIL_OP_REPLACE));
        Draw(kBehind, size,
             DepthStencilTests(true, D3D10_DDI_COMPARISON_LESS, false, D3D10_DDI_COMPARISON_ALWAYS,
                               D3D10_DDI_STENCIL_OP_KEEP));
        Draw(kFront, size,
             DepthStencilTests(false, D3D10_DDI_COMPARISON_LESS, stencil, D3D10_DDI_COMPARISON_EQUAL,
                               D3D10_DDI_STENCIL_OP_KEEP));
    }

    // What the scene leaves in a target `size` pixels wide, cleared to black and to depth `cleared`.
    static std::vector<uint32_t> ExpectedScene(uint32_t size, bool stencil, float cleared)
    {
        std::vector<uint32_t> pixels(size_t{size} * size, kBlack);
        for (uint32_t y = 0; y < size; ++y) {
            for (uint32_t x = 0; x < size; ++x) {
                float depth = cleared;
                uint32_t& pixel = pixels[y * size + x];
                for (const SQuad* quad : {&kMask, &kBehind}) {
                    if (quad->Covers(x, y) && quad->Depth < depth) {
                        pixel = quad->Colour;
                        depth = quad->Depth;
                    }
                }
                const bool marked = kMask.Covers(x, y) && kMask.Depth < cleared;
                if (kFront.Covers(x, y) && kFront.Depth < depth && (!stencil || marked)) {
                    pixel = kFront.Colour;
                }
            }
        }
        return pixels;
    }

    // What the observer notes outlives the device, whose views may still draw resolves as they go.
    struct SHierarchicalDepth {
        bool Named, On;
        bool operator==(const SHierarchicalDepth&) const = default;
    };
    std::vector<SHierarchicalDepth> m_HierarchicalDraws;
    uint32_t m_Resolves = 0;
    CSystem m_System{GetParam()};
    CDevice m_Device{m_System, Interface::Direct3D11};
};

// One device draws the scene into each format in turn, so the depth format changes from draw to draw.
TEST_P(DepthStencil, EachFormatDrawsTheComputedPicture)
{
    const CResource colour =
        m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const CRenderTargetView target = m_Device.CreateRenderTargetView(colour);
    m_Device.SetViewport(kSize, kSize);
    for (const SFormat& format : kFormats) {
        SCOPED_TRACE(format.Name);
        const CResource depth = m_Device.CreateResource(
            {.Format = format.Format, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
        const CDepthStencilView view = m_Device.CreateDepthStencilView(depth);
        m_Device.SetRenderTargets({target}, view);
        m_Device.Clear(target, {0, 0, 0, 1});
        m_Device.Clear(view, 1.0f, 0);
        DrawScene(kSize, format.HasStencil);
        EXPECT_EQ(m_Device.Read<uint32_t>(colour), ExpectedScene(kSize, format.HasStencil, 1.0f));
        // Ryss keeps the buffer for its fast clears, but tests depth without it.
        const bool welk = std::string_view(GetParam()) == "welk";
        const SHierarchicalDepth each = {.Named = true, .On = welk};
        EXPECT_EQ(m_HierarchicalDraws, std::vector(m_HierarchicalDraws.size(), each));
        EXPECT_FALSE(m_HierarchicalDraws.empty());
        m_HierarchicalDraws.clear();
    }
}

// A view of the second mip level: its clears and draws keep to that level, and a clear to a nearer depth than the
// squares hides them all.
TEST_P(DepthStencil, ClearsAndDrawsOfASecondMipLevel)
{
    constexpr uint32_t kLevelSize = kSize / 2;
    const CResource colour =
        m_Device.CreateResource({.Width = kLevelSize, .Height = kLevelSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const CRenderTargetView target = m_Device.CreateRenderTargetView(colour);
    const CResource depth = m_Device.CreateResource({.Format = DXGI_FORMAT_D24_UNORM_S8_UINT,
                                                     .Width = kSize,
                                                     .Height = kSize,
                                                     .MipLevels = 2,
                                                     .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
    const CDepthStencilView level0 = m_Device.CreateDepthStencilView(depth);
    const CDepthStencilView level1 = m_Device.CreateDepthStencilView(depth, {.FirstMip = 1});
    m_Device.SetViewport(kLevelSize, kLevelSize);
    m_Device.Clear(level0, 0.0f, 0xFF);

    for (const float cleared : {0.1f, 1.0f, 0.5f}) {
        SCOPED_TRACE(cleared);
        m_Device.SetRenderTargets({target}, level1);
        m_Device.Clear(target, {0, 0, 0, 1});
        m_Device.Clear(level1, cleared, 0);
        DrawScene(kLevelSize, true);
        EXPECT_EQ(m_Device.Read<uint32_t>(colour), ExpectedScene(kLevelSize, true, cleared));
    }
    // The first level kept its own clear: nothing passes a depth of 0, and its stencil is all ones.
    const CResource wide =
        m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const CRenderTargetView wideTarget = m_Device.CreateRenderTargetView(wide);
    m_Device.SetRenderTargets({wideTarget}, level0);
    m_Device.SetViewport(kSize, kSize);
    m_Device.Clear(wideTarget, {0, 0, 0, 1});
    Draw(kBehind, kSize,
         DepthStencilTests(false, D3D10_DDI_COMPARISON_ALWAYS, true, D3D10_DDI_COMPARISON_EQUAL,
                           D3D10_DDI_STENCIL_OP_KEEP));
    EXPECT_EQ(m_Device.Read<uint32_t>(wide), std::vector<uint32_t>(kSize * kSize, kBlack));
}

// What the draws left in the depth and the stencil reads back by the byte, wherever the processor kept the stencil.
TEST_P(DepthStencil, WhatTheDrawsWroteReadsBack)
{
    const CResource colour =
        m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const CResource depth = m_Device.CreateResource({.Format = DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
                                                     .Width = kSize,
                                                     .Height = kSize,
                                                     .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
    const CRenderTargetView target = m_Device.CreateRenderTargetView(colour);
    const CDepthStencilView view = m_Device.CreateDepthStencilView(depth);
    m_Device.SetRenderTargets({target}, view);
    m_Device.SetViewport(kSize, kSize);
    m_Device.Clear(view, 1.0f, 0x3C);
    DrawScene(kSize, true);

    // Two words a pixel: the float depth, then the stencil in the low byte.
    const std::vector<uint32_t> words = m_Device.Read<uint32_t>(depth);
    ASSERT_EQ(words.size(), size_t{2} * kSize * kSize);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const float expected = kMask.Covers(x, y) ? kMask.Depth : kBehind.Depth;
            float stored = 0;
            std::memcpy(&stored, &words[2 * (y * kSize + x)], sizeof(stored));
            const uint32_t stencil = words[2 * (y * kSize + x) + 1] & 0xFF;
            ASSERT_EQ(stored, expected) << x << ", " << y;
            ASSERT_EQ(stencil, kMask.Covers(x, y) ? kReference : 0x3Cu) << x << ", " << y;
        }
    }
}

// The same for a slice and a level other than the first of an array, in a format whose stencil shares the word with
// the depth; the first level and slice keep their clear.
TEST_P(DepthStencil, ALaterLevelAndSliceReadBack)
{
    constexpr uint32_t kLevelSize = kSize / 2, kMips = 2;
    const CResource colour =
        m_Device.CreateResource({.Width = kLevelSize, .Height = kLevelSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const CResource depth = m_Device.CreateResource({.Format = DXGI_FORMAT_D24_UNORM_S8_UINT,
                                                     .Width = kSize,
                                                     .Height = kSize,
                                                     .MipLevels = kMips,
                                                     .ArraySize = 2,
                                                     .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
    const CDepthStencilView first = m_Device.CreateDepthStencilView(depth, {.Count = 1});
    const CDepthStencilView later = m_Device.CreateDepthStencilView(depth, {.FirstMip = 1, .First = 1, .Count = 1});
    m_Device.Clear(first, 0.0f, 0x77);
    m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)}, later);
    m_Device.SetViewport(kLevelSize, kLevelSize);
    m_Device.Clear(later, 1.0f, 0x3C);
    DrawScene(kLevelSize, true);

    // The depth in the low 24 bits, the stencil in the top byte.
    const auto unorm = [](float depth) { return static_cast<uint32_t>(std::lround(depth * 0xFFFFFF)); };
    const std::vector<uint32_t> words = m_Device.Read<uint32_t>(depth, 1 + kMips);
    ASSERT_EQ(words.size(), size_t{kLevelSize} * kLevelSize);
    for (uint32_t y = 0; y < kLevelSize; ++y) {
        for (uint32_t x = 0; x < kLevelSize; ++x) {
            const uint32_t word = words[y * kLevelSize + x];
            const float expected = kMask.Covers(x, y) ? kMask.Depth : kBehind.Depth;
            ASSERT_LE(std::abs(static_cast<int64_t>(word & 0xFFFFFF) - int64_t{unorm(expected)}), 1) << x << ", " << y;
            ASSERT_EQ(word >> 24, kMask.Covers(x, y) ? kReference : 0x3Cu) << x << ", " << y;
        }
    }
    EXPECT_EQ(m_Device.Read<uint32_t>(depth, 0), std::vector<uint32_t>(kSize * kSize, 0x77000000));
}

// A shader reads the stencil that the draws left, through a view of the stencil channel, wherever the processor kept it
// while it drew.
TEST_P(DepthStencil, AShaderReadsTheStencilThatTheDrawsWrote)
{
    constexpr std::string_view kStencilReader =
        "ps_4_0; dcl_resource_texture2d (uint, uint, uint, uint) t0; dcl_input_ps_siv linear noperspective v0.xy, "
        "position; dcl_output o0.xyzw; dcl_temps 1; ftoi r0.xy, v0.xyxx; mov r0.zw, l(0, 0, 0, 0); "
        "ld r0.xyzw, r0.xyzw, t0.xyzw; mov o0, r0.yyyy; ret";
    struct SViewedFormat {
        DXGI_FORMAT Resource, Depth, Stencil;
    };
    const SViewedFormat formats[] = {
        {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_X24_TYPELESS_G8_UINT},
        {DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_D32_FLOAT_S8X24_UINT, DXGI_FORMAT_X32_TYPELESS_G8X24_UINT},
    };
    std::vector<uint32_t> expected(kSize * kSize, 0x3C);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            if (kMask.Covers(x, y)) {
                expected[y * kSize + x] = kReference;
            }
        }
    }
    const CShader reader = m_Device.CreateShader(kStencilReader);
    const CShader plain = m_Device.CreateShader(kPixelShader);
    for (const SViewedFormat& format : formats) {
        SCOPED_TRACE(format.Depth);
        const CResource colour =
            m_Device.CreateResource({.Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        const CResource depth =
            m_Device.CreateResource({.Format = format.Resource,
                                     .Width = kSize,
                                     .Height = kSize,
                                     .Bind = D3D10_DDI_BIND_DEPTH_STENCIL | D3D10_DDI_BIND_SHADER_RESOURCE});
        const CDepthStencilView view = m_Device.CreateDepthStencilView(depth, {.Format = format.Depth});
        m_Device.SetShader(plain);
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)}, view);
        m_Device.SetViewport(kSize, kSize);
        m_Device.Clear(view, 1.0f, 0x3C);
        DrawScene(kSize, true);

        const CResource read = m_Device.CreateResource(
            {.Format = DXGI_FORMAT_R32_UINT, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(read)});
        m_Device.SetShaderResource(Stage::Pixel, 0,
                                   m_Device.CreateShaderResourceView(depth, {.Format = format.Stencil}));
        m_Device.SetShader(reader);
        Draw(kBehind, kSize,
             DepthStencilTests(false, D3D10_DDI_COMPARISON_ALWAYS, false, D3D10_DDI_COMPARISON_ALWAYS,
                               D3D10_DDI_STENCIL_OP_KEEP));
        EXPECT_EQ(m_Device.Read<uint32_t>(read), expected);
        m_Device.SetShaderResource(Stage::Pixel, 0, {});
    }
}

// An occlusion query counts the samples of a target of two samples, which Ryss draws in its four-sample mode, and no
// more; the same draws outside the query leave the same picture.
TEST_P(DepthStencil, AQueryCountsTheSamplesOfATwoSampleTarget)
{
    constexpr uint32_t kSamples = 2;
    const CResource colour = m_Device.CreateResource(
        {.Width = kSize, .Height = kSize, .SampleCount = kSamples, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    const CResource depth = m_Device.CreateResource({.Format = DXGI_FORMAT_D24_UNORM_S8_UINT,
                                                     .Width = kSize,
                                                     .Height = kSize,
                                                     .SampleCount = kSamples,
                                                     .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
    const CDepthStencilView view = m_Device.CreateDepthStencilView(depth);
    m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(colour)}, view);
    m_Device.SetViewport(kSize, kSize);
    m_Device.Clear(view, 1.0f, 0);
    const auto mask = DepthStencilTests(true, D3D10_DDI_COMPARISON_LESS, false, D3D10_DDI_COMPARISON_ALWAYS,
                                        D3D10_DDI_STENCIL_OP_KEEP);
    Draw(kMask, kSize, mask);

    const CQuery query = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
    m_Device.Begin(query);
    Draw(kBehind, kSize, mask);
    m_Device.End(query);
    const uint64_t behindMask =
        uint64_t{kSize} * kSize - uint64_t{kMask.Right - kMask.Left} * (kMask.Bottom - kMask.Top);
    EXPECT_EQ(m_Device.GetData(query), kSamples * behindMask);
}

// A fast clear leaves its depth in the hierarchical surface until a resolve draws it out through a view of the level.
// When the level's last view goes, a later read of the resource has none to draw through, so the resolve runs before
// that; a view kept makes the read's own resolve do it. The model's clears write the depth at once, so the resolves
// are counted as well as the depth read back.
TEST_P(DepthStencil, AFastClearIsWrittenOutBeforeAReadAfterItsViewsWent)
{
    struct SCase {
        const char* Name;
        bool KeepsAView;
        bool ThroughAShaderView;
    };
    constexpr SCase kCases[] = {
        {"the last depth view went", false, false},
        {"the last shader view went", false, true},
        {"a depth view is kept", true, false},
    };
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        const CResource depth =
            m_Device.CreateResource({.Format = DXGI_FORMAT_R32_TYPELESS,
                                     .Width = kSize,
                                     .Height = kSize,
                                     .Bind = D3D10_DDI_BIND_DEPTH_STENCIL | D3D10_DDI_BIND_SHADER_RESOURCE});
        const CDepthStencilView kept = row.KeepsAView
                                           ? m_Device.CreateDepthStencilView(depth, {.Format = DXGI_FORMAT_D32_FLOAT})
                                           : CDepthStencilView();
        std::optional<CShaderResourceView> shaderView;
        if (row.ThroughAShaderView) {
            shaderView = m_Device.CreateShaderResourceView(depth, {.Format = DXGI_FORMAT_R32_FLOAT});
        }
        std::optional<CDepthStencilView> view =
            m_Device.CreateDepthStencilView(depth, {.Format = DXGI_FORMAT_D32_FLOAT});
        m_Device.Clear(*view, 0.5f);
        m_Device.Finish();
        m_Resolves = 0;
        view.reset();
        shaderView.reset();
        EXPECT_EQ(m_Device.Read<float>(depth), std::vector<float>(kSize * kSize, 0.5f));
        EXPECT_EQ(m_Resolves, 1u);
    }
}

// A depth clear of many slices routes them through the geometry stage in batches, as many to a draw as the stage may
// emit three vertices for: 341 on Welk, 10 on Ryss.
TEST_P(DepthStencil, AClearOfManySlicesDrawsThemInBatches)
{
    const bool welk = std::string_view(GetParam()) == "welk";
    const uint32_t slicesPerDraw = welk ? 341 : 10;
    struct SCase {
        const char* Name;
        uint32_t First, Count;
        float Depth; // differs from row to row, so that the slice behind a view shows whether it was reached
    };
    // Enough slices for two draws on either generation.
    const uint32_t kSlices = welk ? 345 : 25;
    const SCase kCases[] = {
        {"all slices", 0, kSlices, 0.25f},
        {"slices 3 to 24", 3, 22, 0.5f},
        {"one slice", 7, 1, 0.75f},
    };
    const CResource depth = m_Device.CreateResource({.Format = DXGI_FORMAT_R32_TYPELESS,
                                                     .Width = 4,
                                                     .Height = 4,
                                                     .ArraySize = kSlices,
                                                     .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        const CDepthStencilView view = m_Device.CreateDepthStencilView(
            depth, {.Format = DXGI_FORMAT_D32_FLOAT, .First = row.First, .Count = row.Count});
        m_Device.Finish();
        const uint64_t before = m_System.Gpu.Counts.Draws;
        m_Device.Clear(view, row.Depth);
        m_Device.Finish();
        EXPECT_EQ(m_System.Gpu.Counts.Draws - before, (row.Count + slicesPerDraw - 1) / slicesPerDraw);
        // The last batch reaches the last slice of the view, and no further.
        const uint32_t last = row.First + row.Count - 1;
        EXPECT_EQ(m_Device.Read<float>(depth, last), std::vector<float>(16, row.Depth));
        if (last + 1 < kSlices) {
            EXPECT_NE(m_Device.Read<float>(depth, last + 1), std::vector<float>(16, row.Depth));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, DepthStencil, testing::Values("welk", "ryss0", "ryss5"));

// Depth arrays as long as the runtime allows, or whose slices together are taller than any surface: their
// hierarchical depth would not fit in one surface, so they go without it, and every slice is still cleared.
class LongDepthArrays : public testing::TestWithParam<const char*> {
protected:
    const std::unique_ptr<SKindsMachine> m_Switching =
        IsSwitching(GetParam()) ? SwitchingMachine(ProfileOf(GetParam())) : nullptr;
    CSystem m_System{ProfileOf(GetParam())};
    CDevice m_Device{m_Switching ? *m_Switching->Adapter : m_System.Adapter, Interface::Direct3D11};
};

TEST_P(LongDepthArrays, TakeViewsOfAllSlicesAndClearThem)
{
    const bool welk = ProfileOf(GetParam()) == "welk";
    struct SCase {
        uint32_t Size, Slices;
        DXGI_FORMAT Resource, View;
    };
    // 512 slices are the most below feature level 11, 2048 at it.
    const std::vector<SCase> cases =
        welk ? std::vector<SCase>{{64, 512, DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT},
                                  {64, 300, DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT}}
             : std::vector<SCase>{{4, 345, DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT},
                                  {4, 2048, DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT},
                                  {8, 400, DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT}};
    for (const SCase& row : cases) {
        SCOPED_TRACE(testing::Message() << row.Size << " x " << row.Size << " x " << row.Slices);
        const CResource depth = m_Device.CreateResource({.Format = row.Resource,
                                                         .Width = row.Size,
                                                         .Height = row.Size,
                                                         .ArraySize = row.Slices,
                                                         .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
        const CDepthStencilView all = m_Device.CreateDepthStencilView(depth, {.Format = row.View});
        const CDepthStencilView last =
            m_Device.CreateDepthStencilView(depth, {.Format = row.View, .First = row.Slices - 1, .Count = 1});
        m_Device.Clear(all, 1.0f, 0x5A);
        m_Device.Clear(last, 0.5f);
        m_Device.Finish();
        const bool float32 = row.View == DXGI_FORMAT_D32_FLOAT;
        const uint32_t one = float32 ? std::bit_cast<uint32_t>(1.0f) : 0xFFFFFF;
        const uint32_t half = float32 ? std::bit_cast<uint32_t>(0.5f) : 0x800000;
        const uint32_t mask = float32 ? 0xFFFFFFFF : 0xFFFFFF;
        for (const auto& [slice, expected] : {std::pair{0u, one}, {row.Slices / 2, one}, {row.Slices - 1, half}}) {
            std::vector<uint32_t> texels = m_Device.Read<uint32_t>(depth, slice);
            for (uint32_t& texel : texels) {
                texel &= mask;
            }
            EXPECT_EQ(texels, std::vector<uint32_t>(row.Size * row.Size, expected)) << "slice " << slice;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGenerationAndKind, LongDepthArrays,
                         testing::Values("welk", "ryss0", "ryss5", "welk switching", "ryss0 switching",
                                         "ryss5 switching"));

// Where Welk clears only slices that start on a row that is a multiple of 4 fast, the second slice of a 32-row array
// is cleared slowly. That clear first writes out the first slice's fast clear of another depth, and leaves its own
// depth as the level's clear value: a fast clear of the first slice to that depth finds nothing left to write out.
TEST(WelkDepthClears, AClearThatIsNotFastLeavesItsDepthAsTheLevelsClearValue)
{
    CSystem system(GetAdapterProfileWith("welk", Platform::Workaround::CheckFastClearSliceRows));
    uint32_t resolves = 0;
    system.Gpu.Observer = [&](const Gpu::CHeldState& held, const Gpu::SCommand&) {
        resolves += Gpu::IsDepthResolve(held) ? 1 : 0;
    };
    CDevice device(system);
    const CResource depth = device.CreateResource({.Format = DXGI_FORMAT_R32_TYPELESS,
                                                   .Width = kSize,
                                                   .Height = kSize,
                                                   .ArraySize = 2,
                                                   .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
    const auto slice = [&](uint32_t index) {
        return device.CreateDepthStencilView(depth, {.Format = DXGI_FORMAT_D32_FLOAT, .First = index, .Count = 1});
    };
    const CDepthStencilView first = slice(0), second = slice(1);
    device.Clear(first, 0.25f);
    device.Clear(second, 0.75f);
    device.Finish();
    EXPECT_EQ(resolves, 1u);
    device.Clear(first, 0.75f);
    device.Finish();
    EXPECT_EQ(resolves, 1u);
    for (const uint32_t index : {0u, 1u}) {
        EXPECT_EQ(device.Read<float>(depth, index), std::vector<float>(kSize * kSize, 0.75f));
    }
}

} // namespace
