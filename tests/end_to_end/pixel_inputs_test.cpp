// What a pixel kernel finds in its payload, through the exports: the inputs of each interpolation mode and the
// position's depth and w, over a triangle whose corners have different w, in whatever widths the processor dispatches
// its quads. Each is checked against its closed form, so an input that reads another's registers shows. With one sample
// a centroid is the pixel's centre, so the centroid inputs show that their blocks are counted, not where they lie.
// The components of one input register share one interpolation mode: a shader that declares two for one register is
// one that Direct3D does not allow (Direct3D 11.3, 16.4), so none is drawn.
#include "host/runtime/device.h"
#include "tests/end_to_end/register_vertices.h"
#include "tests/end_to_end/sample_loads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 32;
constexpr float kUntouched = -100.0f;

// In pixels of the target, its depth, its clip w, and the value of each input's x there.
struct SCorner {
    float X, Y, Z, W;
    std::array<float, 4> Values;
};

// The triangle covers quads whole and in part; no pixel centre lies on an edge. The corners lie where positions snap
// to, and their clip coordinates are exact.
constexpr std::array<SCorner, 3> kCorners = {{
    {1.25f, 2.75f, 0.25f, 1.0f, {1.0f, 10.0f, -2.0f, 7.0f}},
    {30.5f, 5.125f, 0.5f, 4.0f, {9.0f, -6.0f, 5.0f, 3.0f}},
    {6.375f, 29.5f, 0.875f, 2.0f, {-3.0f, 2.0f, 11.0f, -8.0f}},
}};

// v1 to v4 in the modes of the payload's barycentric blocks, and the position; the kernel writes one of their values.
// The loads wait long enough that Welk compiles the kernel for 32 pixels as well, and a target of one float lets it
// dispatch that width.
constexpr std::string_view kPixelDeclarations =
    "ps_4_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_input_ps linear v1.x;"
    "dcl_input_ps linear centroid v2.x; dcl_input_ps linear noperspective v3.x;"
    "dcl_input_ps linear noperspective centroid v4.x; dcl_resource_texture2d (float, float, float, float) t0;"
    "dcl_output o0.x; dcl_temps 1; ld r0, l(0, 0, 0, 0), t0; ftoi r0, r0; ld r0, r0, t0; ftoi r0, r0;"
    "ld r0, r0, t0; ftoi r0, r0; ld r0, r0, t0;";

Shader::Vector Words(float x, float y, float z, float w)
{
    return {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z),
            std::bit_cast<uint32_t>(w)};
}

// The four inputs' x, then the position's x, y, depth and w.
using SExpected = std::array<float, 8>;

// The screen-space weights of the corners at the pixel's centre, none if it lies outside.
std::optional<std::array<double, 3>> WeightsAt(double x, double y)
{
    const auto edge = [&](const SCorner& a, const SCorner& b) {
        return (double{b.X} - a.X) * (y - a.Y) - (double{b.Y} - a.Y) * (x - a.X);
    };
    const double twice = (double{kCorners[1].X} - kCorners[0].X) * (double{kCorners[2].Y} - kCorners[0].Y) -
                         (double{kCorners[1].Y} - kCorners[0].Y) * (double{kCorners[2].X} - kCorners[0].X);
    const std::array<double, 3> weights = {edge(kCorners[1], kCorners[2]) / twice,
                                           edge(kCorners[2], kCorners[0]) / twice,
                                           edge(kCorners[0], kCorners[1]) / twice};
    if (std::ranges::any_of(weights, [](double weight) { return weight < 0; })) {
        return std::nullopt;
    }
    return weights;
}

// Perspective inputs divide by w before the weights apply and by the sum of the weighted 1/w after; the others and
// the depth take the weights as they are. The position's w is the corners' w, perspective-correct.
std::optional<SExpected> ExpectedAt(uint32_t px, uint32_t py)
{
    const double x = px + 0.5;
    const double y = py + 0.5;
    const std::optional<std::array<double, 3>> weights = WeightsAt(x, y);
    if (!weights) {
        return std::nullopt;
    }
    const auto sum = [&](auto term) {
        double total = 0;
        for (size_t i = 0; i < kCorners.size(); ++i) {
            total += (*weights)[i] * term(kCorners[i]);
        }
        return total;
    };
    const double inverseW = sum([](const SCorner& c) { return 1.0 / c.W; });
    const auto perspective = [&](size_t input) {
        return static_cast<float>(sum([&](const SCorner& c) { return c.Values[input] / c.W; }) / inverseW);
    };
    const auto flat = [&](size_t input) {
        return static_cast<float>(sum([&](const SCorner& c) { return double{c.Values[input]}; }));
    };
    return SExpected{perspective(0),
                     perspective(1),
                     flat(2),
                     flat(3),
                     static_cast<float>(x),
                     static_cast<float>(y),
                     static_cast<float>(sum([](const SCorner& c) { return double{c.Z}; })),
                     static_cast<float>(1.0 / inverseW)};
}

struct SOutputRow {
    const char* Value;
    size_t Expected; // in SExpected
};

constexpr SOutputRow kRows[] = {
    {"v1.x", 0}, {"v2.x", 1}, {"v3.x", 2}, {"v4.x", 3}, {"v0.x", 4}, {"v0.y", 5}, {"v0.z", 6}, {"v0.w", 7},
};

// The vertex shader that hands the corners' four values on in four registers from `first` on.
std::string CornerValuesShader(uint32_t first)
{
    std::string declarations = "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0, position;";
    std::string body = "mov o0, v0;";
    for (uint32_t value = 0; value < 4; ++value) {
        const std::string output = "o" + std::to_string(first + value);
        declarations += "dcl_output " + output + ";";
        body += "mov " + output + ", v1." + std::string(4, "xyzw"[value]) + ";";
    }
    return declarations + body + "ret";
}

// Draws the triangle with the pixel shader over a target that starts as kUntouched, and reads it back.
std::vector<float> DrawTriangle(const char* generation, const std::string& pixelShader, uint32_t firstValue = 1)
{
    CSystem system(generation);
    CDevice device(system);
    device.SetShader(device.CreateShader(CornerValuesShader(firstValue)));
    device.SetShader(device.CreateShader(pixelShader));
    const std::array<float, 4> zero = {};
    const CResource texture =
        device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_FLOAT}, std::as_bytes(std::span(zero)));
    device.SetShaderResource(Stage::Pixel, 0, device.CreateShaderResourceView(texture));

    std::vector<Shader::Registers> vertices;
    for (const SCorner& corner : kCorners) {
        const float w = corner.W;
        vertices.push_back({});
        vertices.back()[0] = Words((2 * corner.X / kSize - 1) * w, (1 - 2 * corner.Y / kSize) * w, corner.Z * w, w);
        vertices.back()[1] = Words(corner.Values[0], corner.Values[1], corner.Values[2], corner.Values[3]);
    }
    BindRegisterVertices(device, vertices, 2);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

    const std::vector<float> untouched(kSize * kSize, kUntouched);
    const CResource target = device.CreateResource(
        {.Format = DXGI_FORMAT_R32_FLOAT, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET},
        std::as_bytes(std::span(untouched)));
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(kSize, kSize);
    device.Draw(3);
    return device.Read<float>(target);
}

class PixelInputs : public testing::TestWithParam<const char*> {};

TEST_P(PixelInputs, EachModeAndThePositionArriveInTheirOwnRegisters)
{
    for (const SOutputRow& row : kRows) {
        SCOPED_TRACE(row.Value);
        const std::vector<float> drawn =
            DrawTriangle(GetParam(), std::string(kPixelDeclarations) + "add o0.x, r0.x, " + row.Value + "; ret");
        uint32_t covered = 0;
        for (uint32_t py = 0; py < kSize; ++py) {
            for (uint32_t px = 0; px < kSize; ++px) {
                SCOPED_TRACE(testing::Message() << "pixel (" << px << ", " << py << ")");
                const std::optional<SExpected> expected = ExpectedAt(px, py);
                const float want = expected ? (*expected)[row.Expected] : kUntouched;
                ASSERT_NEAR(drawn[py * kSize + px], want, 1e-4f * std::max(1.0f, std::fabs(want)));
                covered += expected ? 1 : 0;
            }
        }
        EXPECT_GT(covered, 300u);
    }
}

// Four inputs read through an index that goes past them on every other row of pixels: by a little on the right, and
// on the left by a lot or to below them. Inside the range each pixel reads its own input; past it the value is not
// defined, but the read keeps to the shader's own inputs. The loads, which add 0 to the index, have Welk compile the
// wider kernel too. Inputs up to v16 are read through a table of their registers, higher ones from scratch memory.
TEST_P(PixelInputs, AnIndexPastTheIndexedInputsKeepsToThem)
{
    for (const uint32_t first : {1u, 13u}) {
        std::string inputs;
        for (uint32_t input = first; input < first + 4; ++input) {
            inputs += "dcl_input_ps linear noperspective v" + std::to_string(input) + ".x;";
        }
        const std::string range = "v" + std::to_string(first);
        const std::string shader =
            "ps_4_0; dcl_input_ps_siv linear noperspective v0.xy, position;" + inputs + "dcl_indexrange " + range +
            ".x 4; dcl_resource_texture2d (float, float, float, float) t0; dcl_output o0.x; dcl_temps 2;"
            "ld r1, l(0, 0, 0, 0), t0; ftoi r1, r1; ld r1, r1, t0; ftoi r1, r1; ld r1, r1, t0; ftoi r1, r1;"
            "ld r1, r1, t0; ftoi r1, r1; ftou r0.xy, v0.xyxx; and r0.z, r0.x, l(7); and r0.y, r0.y, l(1);"
            "ieq r0.w, r0.x, l(0); movc r0.w, r0.w, l(999), l(-3); iadd r0.w, r0.w, r0.x;"
            "movc r0.x, r0.y, r0.w, r0.z; iadd r0.x, r0.x, r1.x; mov o0.x, v[r0.x + " +
            std::to_string(first) + "].x; ret";
        SCOPED_TRACE(shader);
        const std::vector<float> drawn = DrawTriangle(GetParam(), shader, first);
        uint32_t checked = 0;
        for (uint32_t py = 0; py < kSize; ++py) {
            for (uint32_t px = 0; px < kSize; ++px) {
                const std::optional<std::array<double, 3>> weights = WeightsAt(px + 0.5, py + 0.5);
                const uint32_t index = py % 2 ? (px == 0 ? 999u : px - 3) : px % 8;
                if (!weights || index >= 4) {
                    continue;
                }
                double want = 0;
                for (size_t i = 0; i < kCorners.size(); ++i) {
                    want += (*weights)[i] * kCorners[i].Values[index];
                }
                ASSERT_NEAR(drawn[py * kSize + px], want, 1e-4 * std::max(1.0, std::fabs(want)))
                    << "pixel (" << px << ", " << py << ")";
                ++checked;
            }
        }
        EXPECT_GT(checked, 100u);
    }
}

// A kernel that runs per sample reads each lane's own sample index: a target of each sample count keeps in each sample
// the index that the kernel read there, and each sample is loaded back on its own. Welk runs such a kernel 16 pixels
// wide where it can, Ryss 8 pixels wide.
TEST_P(PixelInputs, EachSampleReadsItsOwnIndex)
{
    constexpr uint32_t kTargetSize = 8;
    const std::vector<Shader::Registers> whole = {{Words(-1, -1, 0, 1)}, {Words(-1, 3, 0, 1)}, {Words(3, -1, 0, 1)}};
    constexpr uint32_t kBind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET;
    const bool isWelk = std::string_view(GetParam()) == "welk";
    for (const uint32_t samples : {2u, 4u, 8u}) {
        if (isWelk && samples == 8) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << samples << " samples");
        CSystem system(GetParam());
        CDevice device(system, Interface::Direct3D11);
        BindRegisterVertices(device, whole, 1);
        device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        device.SetShader(device.CreateShader("vs_4_0; dcl_input v0; dcl_output_siv o0, position; mov o0, v0; ret"));
        device.SetViewport(kTargetSize, kTargetSize);
        const CResource target = device.CreateResource({.Format = DXGI_FORMAT_R8G8B8A8_UINT,
                                                        .Width = kTargetSize,
                                                        .Height = kTargetSize,
                                                        .SampleCount = samples,
                                                        .Bind = kBind});
        const CResource loaded = device.CreateResource(
            {.Format = DXGI_FORMAT_R8G8B8A8_UINT, .Width = kTargetSize, .Height = kTargetSize, .Bind = kBind});
        device.SetRenderTargets({device.CreateRenderTargetView(target)});
        device.SetShader(device.CreateShader("ps_4_1; dcl_input_ps_sgv constant v1.x, sample_index;"
                                             "dcl_output o0.xyzw; mov o0, v1.xxxx; ret"));
        device.Draw(3);
        const CShaderResourceView read = device.CreateShaderResourceView(target);
        for (uint32_t sample = 0; sample < samples; ++sample) {
            const auto index = static_cast<uint8_t>(sample);
            const std::vector<std::array<uint8_t, 4>> expected(kTargetSize * kTargetSize, {index, index, index, index});
            EXPECT_EQ((LoadSample<std::array<uint8_t, 4>>(device, read, loaded, samples, "uint", sample)), expected)
                << "sample " << sample;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, PixelInputs, testing::Values("welk", "ryss0", "ryss5"));

} // namespace
} // namespace Host
