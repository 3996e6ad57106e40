// Triangles and lines that cross the near and far planes, the guard band and clip distances, with w near 0 and below
// it: a switching device of each generation clips them on the CPU path and must cover the pixels that a pass-through
// device covers on the graphics processor.
#include "host/kernel/device_kind_setting.h"
#include "tests/end_to_end/clip_space_draws.h"
#include "tests/end_to_end/metrics_tool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSide = 32;

struct SClipVertex {
    float X, Y, Z, W;
    float Distance0, Distance1;
};

struct SClipDraw {
    std::vector<SClipVertex> Vertices;
    D3D10_DDI_PRIMITIVE_TOPOLOGY Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    bool DepthClip = true;
};

// The vertex shader hands on the position and two clip distances; the pixel shader writes the primitive id + 1.
constexpr char kVertexShader[] = "vs_4_0; dcl_input v0; dcl_input v1.xy; dcl_output_siv o0.xyzw, position; "
                                 "dcl_output_siv o1.x, clip_distance; dcl_output_siv o1.y, clip_distance; "
                                 "mov o0, v0; mov o1.xy, v1.xyxx; ret";
constexpr char kPixelShader[] = "ps_4_0; dcl_input_ps_sgv v2.x, primitive_id; dcl_output o0.x; "
                                "iadd o0.x, v2.x, l(1); ret";

std::vector<uint32_t> DrawClipped(const SClipDraw& draw, const char* profile, uint32_t mode)
{
    const std::unique_ptr<SKindsMachine> machine = MachineOfKind(profile, mode);
    CDevice device(*machine->Adapter, Interface::Direct3D11);
    const std::vector<uint32_t> untouched(kSide * kSide, 0);
    const CResource target = device.CreateResource(
        {.Format = DXGI_FORMAT_R32_UINT, .Width = kSide, .Height = kSide, .Bind = D3D10_DDI_BIND_RENDER_TARGET},
        std::span(untouched));
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(kSide, kSide);
    BindClipSpaceDraw(device, draw.DepthClip, kVertexShader, kPixelShader);
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(draw.Vertices)),
                           sizeof(SClipVertex));
    device.SetTopology(draw.Topology);
    device.Draw(static_cast<uint32_t>(draw.Vertices.size()));
    const std::vector<uint32_t> picture = device.Read<uint32_t>(target);
    if (mode != 0) {
        EXPECT_EQ(machine->Tool.CpuVertexValue(), 1u) << "the draw ran on the hardware path";
    }
    return picture;
}

std::string Picture(const std::vector<uint32_t>& picture)
{
    std::string text;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            const uint32_t value = picture[y * kSide + x];
            text += value == 0 ? '.' : static_cast<char>(value < 10 ? '0' + value : 'a' + (value - 10) % 26);
        }
        text += '\n';
    }
    return text;
}

// The pixels where the two pictures differ; an edge that the two paths place a rounding apart may move a pixel
// centre that lies on it, so `allowed` pixels may differ.
void ExpectSameCoverage(const SClipDraw& draw, uint32_t allowed, const std::string& what)
{
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        SCOPED_TRACE(std::string(profile) + ": " + what);
        const std::vector<uint32_t> hardware = DrawClipped(draw, profile, 0);
        const std::vector<uint32_t> software = DrawClipped(draw, profile, CDeviceKindSetting::kSwitchingMode);
        uint32_t differing = 0;
        for (size_t p = 0; p < hardware.size(); ++p) {
            differing += hardware[p] != software[p];
        }
        EXPECT_LE(differing, allowed) << "processor\n" << Picture(hardware) << "CPU path\n" << Picture(software);
    }
}

float Pick(std::minstd_rand& random, std::span<const float> values)
{
    return values[random() % values.size()];
}

TEST(CpuClipping, TrianglesAcrossSeveralPlanesCoverThePixelsOfTheProcessor)
{
    constexpr float kW[] = {1.0f, 1.0f, 0.5f, 2.0f, 0.01f, 1e-4f, -0.5f, -1.0f, -1e-4f};
    constexpr float kXY[] = {-5.0f, -2.0f, -1.2f, -0.7f, -0.2f, 0.0f, 0.3f, 0.6f, 0.9f, 1.5f, 3.0f, 40.0f};
    constexpr float kZ[] = {-1.0f, -0.3f, 0.0f, 0.2f, 0.5f, 0.9f, 1.0f, 1.4f, 3.0f};
    constexpr float kDistance[] = {1.0f, 1.0f, 0.5f, 0.0f, -0.25f, -1.0f};
    for (const bool depthClip : {true, false}) {
        for (uint32_t seed = 1; seed <= 16; ++seed) {
            std::minstd_rand random(seed);
            SClipDraw draw{.DepthClip = depthClip};
            const bool distances = seed % 3 == 0;
            for (uint32_t v = 0; v < 3 * 4; ++v) {
                const float w = Pick(random, kW);
                draw.Vertices.push_back({Pick(random, kXY) * w, Pick(random, kXY) * w, Pick(random, kZ) * w, w,
                                         distances ? Pick(random, kDistance) : 1.0f,
                                         distances ? Pick(random, kDistance) : 1.0f});
            }
            std::string what = "seed " + std::to_string(seed) + " depth clip " + std::to_string(depthClip);
            for (const SClipVertex& vertex : draw.Vertices) {
                char text[160];
                std::snprintf(text, sizeof(text), " (%g, %g, %g, %g | %g, %g)", vertex.X, vertex.Y, vertex.Z, vertex.W,
                              vertex.Distance0, vertex.Distance1);
                what += text;
            }
            ExpectSameCoverage(draw, 6, what);
        }
    }
}

} // namespace
} // namespace Host
