// How attributes, the pixel's w and depth come out of triangles and lines whose corners have different w, clipped and
// unclipped, on every generation and both device kinds (a switching device runs these draws on the CPU path), with the
// processor in step and lagging. Every expected value is Direct3D's, computed here at the pixel centres:
// - The point of a primitive that projects onto a centre is sum(a_i P_i) in clip space, the a_i summing to 1 and
//   solving sum(a_i (x_i - X w_i)) = sum(a_i (y_i - Y w_i)) = 0 for the centre's (X, Y) in normalised coordinates.
//   It is drawn when every a_i >= 0 and its w > 0 (unclipped, a_i = b_i / w_i / sum(b_j / w_j) with b_i the screen
//   weights).
// - A linear attribute there is sum(a_i v_i); the pixel's w is sum(a_i w_i).
// - A linear noperspective attribute is sum(b_i v_i).
// - A linear centroid attribute on a target of one sample is the linear one at the centre.
// - A line does the same with its two ends, at the point along it that lies under the centre.
// - Clipping changes no value where the primitive is left; it is left where 0 <= z <= w (depth clip on) and every clip
//   distance, sum(a_i d_i), is at least 0.
// - With depth clip off nothing is clipped at the depth planes; the depth is z / w clamped to the viewport's range.
// - A triangle whose plane holds the eye has no area on the screen and covers nothing.
#include "host/kernel/device_kind_setting.h"
#include "tests/end_to_end/clip_space_draws.h"
#include "tests/end_to_end/metrics_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 32;
constexpr float kUntouched = -100.0f;

// In clip space, with the attribute and a clip distance.
struct SVertex {
    float X, Y, Z, W;
    float Value, Distance;
};

// A corner given in pixels and depth (normalised), at a clip w; its clip coordinates are exact.
SVertex Corner(float x, float y, float z, float w, float value, float distance = 1.0f)
{
    return {(2 * x / kSize - 1) * w, (1 - 2 * y / kSize) * w, z * w, w, value, distance};
}

// The vertex shader hands the attribute on in three registers and the distance as a clip distance; the pixel shader
// writes the attribute in its three modes and the position's w.
constexpr char kVertexShader[] =
    "vs_4_0; dcl_input v0; dcl_input v1.xy; dcl_output_siv o0.xyzw, position;"
    "dcl_output o1.x; dcl_output o2.x; dcl_output o3.x; dcl_output_siv o4.x, clip_distance;"
    "mov o0, v0; mov o1.x, v1.x; mov o2.x, v1.x; mov o3.x, v1.x; mov o4.x, v1.y; ret";
constexpr char kPixelShader[] =
    "ps_4_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_input_ps linear v1.x;"
    "dcl_input_ps linear noperspective v2.x; dcl_input_ps linear centroid v3.x; dcl_output o0.xyzw;"
    "mov o0.x, v1.x; mov o0.y, v2.x; mov o0.z, v3.x; mov o0.w, v0.w; ret";

struct SDraw {
    std::vector<SVertex> Vertices;
    D3D10_DDI_PRIMITIVE_TOPOLOGY Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    bool DepthClip = true;
};

// What one draw left in the target and the depth buffer.
struct SRun {
    std::vector<std::array<float, 4>> Colour;
    std::vector<float> Depth;
};

const char* const kGenerations[] = {"welk", "ryss0", "ryss5"};

// Draws into a float target of kUntouched and a depth buffer of 0.25 (every test passes and writes), then overwrites
// the vertices, and reads both back. Lagging, the kernel holds the batches from the draw on, so that the processor
// runs the draw only after the vertices were overwritten.
SRun Draw(const SDraw& draw, const char* generation, bool switching, bool lagging)
{
    const std::unique_ptr<SKindsMachine> machine =
        MachineOfKind(generation, switching ? CDeviceKindSetting::kSwitchingMode : 0);
    CDevice device(*machine->Adapter, Interface::Direct3D11);
    const std::vector<std::array<float, 4>> untouched(kSize * kSize, {kUntouched, kUntouched, kUntouched, kUntouched});
    const CResource target = device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_FLOAT,
                                                    .Width = kSize,
                                                    .Height = kSize,
                                                    .Bind = D3D10_DDI_BIND_RENDER_TARGET},
                                                   std::as_bytes(std::span(untouched)));
    const CResource depth = device.CreateResource(
        {.Format = DXGI_FORMAT_D32_FLOAT, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_DEPTH_STENCIL});
    const CDepthStencilView depthView = device.CreateDepthStencilView(depth);
    device.SetRenderTargets({device.CreateRenderTargetView(target)}, depthView);
    device.Clear(depthView, 0.25f);
    D3D10_DDI_DEPTH_STENCIL_DESC depthState = kDefaultDepthStencil;
    depthState.DepthFunc = D3D10_DDI_COMPARISON_ALWAYS;
    device.SetDepthStencilState(device.CreateDepthStencilState(depthState));
    device.SetViewport(kSize, kSize);
    BindClipSpaceDraw(device, draw.DepthClip, kVertexShader, kPixelShader);
    const CResource vertices = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(draw.Vertices));
    device.SetVertexBuffer(0, vertices, sizeof(SVertex));
    device.SetTopology(draw.Topology);
    device.Finish();
    machine->Kernel.HoldBatches(lagging);
    device.Draw(static_cast<uint32_t>(draw.Vertices.size()));
    const std::vector<SVertex> later(draw.Vertices.size(), SVertex{0, 0, 0.5f, 1, 7, 1});
    device.Update(vertices, std::as_bytes(std::span(later)));
    SRun run = {device.Read<std::array<float, 4>>(target), device.Read<float>(depth)};
    if (switching) {
        EXPECT_EQ(machine->Tool.CpuVertexValue(), 1u) << "the draw ran on the hardware path";
    }
    return run;
}

// What Direct3D gives at a pixel centre that a primitive covers.
struct SExpected {
    double Linear, Screen, W, Depth;
};

// The primitive's point that projects onto (x, y) in pixels, its weights a_i, or none if the projection is degenerate.
std::optional<std::vector<double>> PointWeights(std::span<const SVertex> corners, double x, double y)
{
    const double ndcX = 2 * x / kSize - 1;
    const double ndcY = 1 - 2 * y / kSize;
    const auto u = [&](const SVertex& v) { return v.X - ndcX * v.W; };
    const auto v = [&](const SVertex& c) { return c.Y - ndcY * c.W; };
    if (corners.size() == 2) {
        // A line: the weight that zeroes its larger screen-space difference.
        const bool alongX = std::abs(u(corners[1]) - u(corners[0])) >= std::abs(v(corners[1]) - v(corners[0]));
        const double from = alongX ? u(corners[0]) : v(corners[0]);
        const double to = alongX ? u(corners[1]) : v(corners[1]);
        if (from == to) {
            return std::nullopt;
        }
        const double a1 = from / (from - to);
        return std::vector<double>{1 - a1, a1};
    }
    // Cramer's rule on the rows (u_i), (v_i), (1).
    const auto det = [](std::array<double, 3> a, std::array<double, 3> b) {
        return a[0] * (b[1] - b[2]) - a[1] * (b[0] - b[2]) + a[2] * (b[0] - b[1]);
    };
    const std::array<double, 3> us = {u(corners[0]), u(corners[1]), u(corners[2])};
    const std::array<double, 3> vs = {v(corners[0]), v(corners[1]), v(corners[2])};
    const double whole = det(us, vs);
    if (std::abs(whole) < 1e-12) {
        return std::nullopt;
    }
    std::vector<double> weights(3);
    for (size_t i = 0; i < 3; ++i) {
        const size_t j = (i + 1) % 3;
        const size_t k = (i + 2) % 3;
        weights[i] = (us[j] * vs[k] - us[k] * vs[j]) / whole;
    }
    return weights;
}

// The value of `part` at the point.
double Sum(std::span<const SVertex> corners, const std::vector<double>& weights, float SVertex::*part)
{
    double total = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        total += weights[i] * corners[i].*part;
    }
    return total;
}

// Whether the point at (x, y) is drawn, by the rules above.
bool Covers(std::span<const SVertex> corners, bool depthClip, double x, double y)
{
    const std::optional<std::vector<double>> weights = PointWeights(corners, x, y);
    if (!weights || std::ranges::any_of(*weights, [](double a) { return a < 0; })) {
        return false;
    }
    const double w = Sum(corners, *weights, &SVertex::W);
    const double z = Sum(corners, *weights, &SVertex::Z);
    return w > 0 && Sum(corners, *weights, &SVertex::Distance) >= 0 && (!depthClip || (z >= 0 && z <= w));
}

// None when the centre lies too near an edge of what is covered for either answer to be certain, or on a line more
// than half a pixel across from its middle. Else whether the pixel is covered.
std::optional<bool> CoverageAt(std::span<const SVertex> corners, bool depthClip, uint32_t px, uint32_t py)
{
    const double x = px + 0.5;
    const double y = py + 0.5;
    if (corners.size() == 2) {
        // The lines here run along rows, a quarter pixel under the centres of one row; the rest stays untouched.
        const double row = corners[0].Y / corners[0].W;
        const double lineY = (1 - row) * kSize / 2;
        if (std::floor(lineY) != py) {
            return false;
        }
    }
    constexpr double kNear = 0.05;
    const bool centre = Covers(corners, depthClip, x, y);
    for (const auto& [dx, dy] : {std::pair{kNear, 0.0}, {-kNear, 0.0}, {0.0, kNear}, {0.0, -kNear}}) {
        if (Covers(corners, depthClip, x + dx, corners.size() == 2 ? y : y + dy) != centre) {
            return std::nullopt;
        }
    }
    return centre;
}

SExpected ExpectedAt(std::span<const SVertex> corners, uint32_t px, uint32_t py)
{
    const double x = px + 0.5;
    const double y = py + 0.5;
    const std::vector<double> weights = PointWeights(corners, x, y).value();
    const double w = Sum(corners, weights, &SVertex::W);
    double screen = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        screen += weights[i] * corners[i].W / w * corners[i].Value;
    }
    return {Sum(corners, weights, &SVertex::Value), screen, w, Sum(corners, weights, &SVertex::Z) / w};
}

// The corners of each primitive of the draw.
std::vector<std::vector<SVertex>> Primitives(const SDraw& draw)
{
    const std::vector<SVertex>& v = draw.Vertices;
    std::vector<std::vector<SVertex>> primitives;
    switch (draw.Topology) {
    case D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST:
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
            primitives.push_back({v[i], v[i + 1]});
        }
        break;
    case D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
        for (size_t i = 0; i + 2 < v.size(); ++i) {
            primitives.push_back({v[i], v[i + 1], v[i + 2]});
        }
        break;
    default:
        for (size_t i = 0; i + 2 < v.size(); i += 3) {
            primitives.push_back({v[i], v[i + 1], v[i + 2]});
        }
    }
    return primitives;
}

// The primitive that covers the pixel, none if none does, or no answer when that is not certain.
std::optional<std::optional<size_t>> CoveringPrimitive(const std::vector<std::vector<SVertex>>& primitives,
                                                       bool depthClip, uint32_t px, uint32_t py)
{
    std::optional<size_t> covering;
    for (size_t i = 0; i < primitives.size(); ++i) {
        const std::optional<bool> covered = CoverageAt(primitives[i], depthClip, px, py);
        if (!covered) {
            return std::nullopt;
        }
        covering = *covered ? std::optional(i) : covering;
    }
    return covering;
}

// The pixels drawn, as '#', for a failure's message.
std::string Coverage(const SRun& run)
{
    std::string text;
    for (uint32_t py = 0; py < kSize; ++py) {
        for (uint32_t px = 0; px < kSize; ++px) {
            text += run.Colour[py * kSize + px][0] == kUntouched ? '.' : '#';
        }
        text += '\n';
    }
    return text;
}

void ExpectNear(double drawn, double expected, const char* what)
{
    EXPECT_NEAR(drawn, expected, 2e-3 * std::max(1.0, std::abs(expected))) << what;
}

struct SRow {
    const char* Name;
    SDraw Draw;
    bool ScreenLinear = true; // the noperspective value is defined: no corner lies behind the eye
    uint32_t LeastChecked = 60;
};

// Each row, on every generation, kind and lag: every covered pixel holds Direct3D's values, and so does its depth;
// every other pixel is untouched.
void ExpectDirect3D(const SRow& row)
{
    const std::vector<std::vector<SVertex>> primitives = Primitives(row.Draw);
    for (const char* generation : kGenerations) {
        for (const bool switching : {false, true}) {
            for (const bool lagging : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << row.Name << " on " << generation << (switching ? " switching" : " pass-through")
                             << (lagging ? ", lagging" : ", in step"));
                const SRun run = Draw(row.Draw, generation, switching, lagging);
                uint32_t checked = 0;
                for (uint32_t py = 0; py < kSize; ++py) {
                    for (uint32_t px = 0; px < kSize; ++px) {
                        SCOPED_TRACE(testing::Message() << "pixel (" << px << ", " << py << ")");
                        const std::array<float, 4>& drawn = run.Colour[py * kSize + px];
                        const std::optional<std::optional<size_t>> covering =
                            CoveringPrimitive(primitives, row.Draw.DepthClip, px, py);
                        if (covering && !*covering) {
                            ASSERT_EQ(drawn[0], kUntouched) << "a pixel that the draw does not cover\n"
                                                            << Coverage(run);
                            continue;
                        }
                        if (!covering) {
                            continue;
                        }
                        ASSERT_NE(drawn[0], kUntouched) << "a pixel that the draw covers\n" << Coverage(run);
                        const SExpected expected = ExpectedAt(primitives[**covering], px, py);
                        ExpectNear(drawn[0], expected.Linear, "linear");
                        if (row.ScreenLinear) {
                            ExpectNear(drawn[1], expected.Screen, "linear noperspective");
                        }
                        ExpectNear(drawn[2], expected.Linear, "linear centroid");
                        ExpectNear(drawn[3], expected.W, "the position's w");
                        ExpectNear(run.Depth[py * kSize + px], std::clamp(expected.Depth, 0.0, 1.0), "depth");
                        if (testing::Test::HasFailure()) {
                            return;
                        }
                        ++checked;
                    }
                }
                EXPECT_GE(checked, row.LeastChecked);
            }
        }
    }
}

void PrintTo(const SRow& row, std::ostream* stream)
{
    *stream << row.Name;
}

class PerspectiveInterpolation : public testing::TestWithParam<SRow> {};

TEST_P(PerspectiveInterpolation, CoveredPixelsHoldDirect3DsValues)
{
    ExpectDirect3D(GetParam());
}

const SRow kRows[] = {
    {"triangle, w 1 3 2",
     {{Corner(1.25f, 2.75f, 0.25f, 1, 1), Corner(30.5f, 5.125f, 0.5f, 3, 9), Corner(6.375f, 29.5f, 0.875f, 2, -3)}}},
    {"triangle, w 4 0.5 2",
     {{Corner(3.5f, 28.25f, 0.125f, 4, -6), Corner(28.75f, 26.5f, 0.75f, 0.5f, 2), Corner(16.25f, 1.5f, 0.5f, 2, 12)}}},
    {"triangle across a clip distance",
     {{Corner(1.25f, 2.75f, 0.25f, 1, 1, 1), Corner(30.5f, 5.125f, 0.5f, 3, 9, -1),
       Corner(6.375f, 29.5f, 0.875f, 2, -3, 0.5f)}}},
    {"triangle across the near plane",
     {{Corner(1.25f, 2.75f, -0.75f, 1, 1), Corner(30.5f, 5.125f, 0.5f, 3, 9), Corner(6.375f, 29.5f, 0.875f, 2, -3)}}},
    {"triangle across the far plane, depth clip off",
     {{Corner(1.25f, 2.75f, 1.75f, 1, 1), Corner(30.5f, 5.125f, 0.5f, 3, 9), Corner(6.375f, 29.5f, 0.875f, 2, -3)},
      D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
      false}},
    {"triangle with a corner behind the eye",
     {{{-0.5f, -0.5f, 0.5f, 1, 1, 1}, {0.6f, -0.4f, 0.5f, 1.5f, 6, 1}, {0.25f, 2.0f, -1.5f, -1, -4, 1}}},
     false},
    {"strip with depth clip off, its shared corner beyond the far plane and both halves across a clip distance",
     {{Corner(0, 0, 0.5f, 1, 1, -1), Corner(32, 0, 1.5f, 1, 2, 1), Corner(0, 32, 0.5f, 1, 3, 1),
       Corner(32, 32, 0.5f, 1, 4, -1)},
      D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
      false}},
    {"triangle edge-on through the eye, depth clip off",
     {{{-1, -1, 0.5f, 1, 1, 1}, {1, 1, 0.5f, -1, 2, 1}, {0.5f, 0.5f, 0.5f, 1, 3, 1}},
      D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
      false},
     false,
     0},
    {"line through the eye, depth clip off",
     {{{-1, -0.5f, 0.5f, 1, 1, 1}, {1, 0.5f, 0.5f, -1, 2, 1}}, D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST, false},
     false,
     0},
    {"line, w 1 3",
     {{Corner(1.5f, 10.25f, 0.25f, 1, 1), Corner(30.5f, 10.25f, 0.75f, 3, 9)}, D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST},
     true,
     8},
    {"line, w 2 0.5",
     {{Corner(29.25f, 20.25f, 0.5f, 2, -5), Corner(2.5f, 20.25f, 0.5f, 0.5f, 4)},
      D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST},
     true,
     8},
    {"line across a clip distance",
     {{Corner(1.5f, 10.25f, 0.25f, 1, 1, 1), Corner(30.5f, 10.25f, 0.75f, 3, 9, -1)},
      D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST},
     true,
     4},
    {"line across the near plane",
     {{Corner(1.5f, 10.25f, -0.5f, 1, 1), Corner(30.5f, 10.25f, 0.75f, 3, 9)}, D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST},
     true,
     4},
};

INSTANTIATE_TEST_SUITE_P(Rows, PerspectiveInterpolation, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<SRow>& info) {
                             std::string name = info.param.Name;
                             std::ranges::replace_if(
                                 name, [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

} // namespace
} // namespace Host
