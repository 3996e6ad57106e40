// Which mip level a sample reads, by Direct3D's rules: a vertex shader samples a mip chain whose levels hold distinct
// values, with the gradients or the level of detail of each row, and streams out what it read. The switching device
// samples on the CPU path, the pass-through device on the graphics processor; both must read what the rules say, in
// step and with the processor lagging.
//
// The rules, as each row's expected value computes them:
// - A gradient's footprint is its length in texels of level 0; the level of detail is log2 of the longer of the two.
//   A NaN length loses to the other, as with Direct3D's maximum.
// - Anisotropic filtering takes the ratio N = min(major / minor, MaxAnisotropy) and the level of detail
//   log2(major / N); a MaxAnisotropy below 1 counts as 1. Zero gradients give minus infinity, infinite ones infinity.
// - The sampler's bias is added; then it is clamped as max(MinLOD, min(MaxLOD, lod)), whose min and max lose a NaN to
//   the other operand (Direct3D 11.3, 7.18.11), so a NaN level of detail becomes max(MinLOD, MaxLOD).
// - The clamped level of detail chooses: above 0 the minification filter, else magnification.
// - A point mip filter reads the nearest level, floor(lod + 0.5); a linear one blends floor(lod) and the next level by
//   the fraction; both within the view's levels.
#include "host/shader/assembler.h"
#include "tests/end_to_end/streamed_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr const char* kProfiles[] = {"welk", "ryss0", "ryss5"};
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Both textures are 256 texels wide with every level: texel x of level L holds L, plus 0.5 where x is odd. At u = 0
// under CLAMP every filter reads L itself.
constexpr uint32_t kSize = 256;
constexpr uint32_t kLevels = 9;

float TexelValue(uint32_t level, int32_t x)
{
    return static_cast<float>(level) + ((x & 1) != 0 ? 0.5f : 0.0f);
}

enum class Op { Grad1D, Grad2D, Level2D };

struct SLevelRow {
    const char* Name;
    Op Operation;
    D3D10_DDI_FILTER Filter;
    float Dx[2] = {}; // in texture coordinates, u and v
    float Dy[2] = {};
    float Lod = 0;  // of sample_l
    float U = 0;    // the coordinate along u; v is 0
    float Bias = 0; // the sampler's MipLODBias
    float MinLod = -FLT_MAX;
    float MaxLod = FLT_MAX;
    uint32_t MaxAnisotropy = 16;
};

constexpr D3D10_DDI_FILTER kPoint = D3D10_DDI_FILTER_MIN_MAG_MIP_POINT;
constexpr D3D10_DDI_FILTER kLinearMip = D3D10_DDI_FILTER_MIN_MAG_POINT_MIP_LINEAR;
constexpr D3D10_DDI_FILTER kAnisotropic = D3D10_DDI_FILTER_ANISOTROPIC;
constexpr D3D10_DDI_FILTER kMinifyLinearly = D3D10_DDI_FILTER_MIN_LINEAR_MAG_MIP_POINT;
constexpr float kTexel = 1.0f / kSize;

const SLevelRow kRows[] = {
    // lod = log2(4) = 2 along u, log2(8) = 3 in 1D.
    {"gradients along u", Op::Grad2D, kPoint, {4 * kTexel, 0}, {0, kTexel}},
    {"one-dimensional gradients", Op::Grad1D, kPoint, {8 * kTexel}, {-2 * kTexel}},
    {"perpendicular oblique gradients, blended",
     Op::Grad2D,
     kLinearMip,
     {3 * kTexel, 4 * kTexel},
     {-4 * kTexel, 3 * kTexel}},
    // An infinity times zero leaves the footprint's axes NaN; the lengths are infinity and 1: the last level.
    {"an infinity times zero", Op::Grad2D, kPoint, {kInf, 0}, {0, kTexel}},
    {"infinite oblique gradients", Op::Grad2D, kPoint, {kInf, kInf}, {kInf, -kInf}},
    // Lengths near 1e19 texels, whose squares overflow in the footprint's axes: the last level.
    {"huge oblique gradients", Op::Grad2D, kPoint, {1e19f * kTexel, 1e18f * kTexel}, {1e18f * kTexel, 1e19f * kTexel}},
    // A NaN length loses: the other gives log2(4) = 2.
    {"a NaN in dy", Op::Grad2D, kPoint, {4 * kTexel, 0}, {kNaN, 0}},
    {"a NaN in dx", Op::Grad2D, kPoint, {kNaN, 0}, {0, 4 * kTexel}},
    {"one-dimensional NaN in dx", Op::Grad1D, kPoint, {kNaN}, {8 * kTexel}},
    {"one-dimensional NaN in dy", Op::Grad1D, kPoint, {8 * kTexel}, {kNaN}},
    // Zero gradients: minus infinity, clamped to MinLOD 1, which minifies: linear between texels 0 and 1 of level 1.
    {"zero gradients under MinLOD 1", Op::Grad2D, kMinifyLinearly, {}, {}, 0, 1.0f / 128, 0, 1.0f},
    {"a level below MinLOD 1", Op::Level2D, kMinifyLinearly, {}, {}, -5, 1.0f / 128, 0, 1.0f},
    // The clamp comes before the nearest level: 1.5 rounds to 2, 0.6 to 1.
    {"a fractional MaxLOD", Op::Level2D, kPoint, {}, {}, 5, 0, 0, -FLT_MAX, 1.5f},
    {"a fractional MinLOD", Op::Level2D, kPoint, {}, {}, 0, 0, 0, 0.6f},
    {"a bias", Op::Level2D, kLinearMip, {}, {}, 1.25f, 0, 2.0f},
    // Anisotropic: major 1 texel along v, minor 1/4 along u, N = 4, lod = log2(1/4) = -2, plus the bias 3: level 1.
    {"anisotropic footprint below a texel, biased",
     Op::Grad2D,
     kAnisotropic,
     {0.25f * kTexel, 0},
     {0, kTexel},
     0,
     0,
     3.0f},
    // Major 4 along v, minor 1: N = 4, lod 0; MaxAnisotropy 2: N = 2, lod 1.
    {"anisotropic four to one", Op::Grad2D, kAnisotropic, {kTexel, 0}, {0, 4 * kTexel}},
    {"anisotropic limited to two",
     Op::Grad2D,
     kAnisotropic,
     {kTexel, 0},
     {0, 4 * kTexel},
     0,
     0,
     0,
     -FLT_MAX,
     FLT_MAX,
     2},
    // MaxAnisotropy 0 counts as 1: N = 1, lod = log2(4) = 2.
    {"MaxAnisotropy 0", Op::Grad2D, kAnisotropic, {4 * kTexel, 0}, {0, kTexel}, 0, 0, 0, -FLT_MAX, FLT_MAX, 0},
    // Zero gradients: minus infinity whatever the bias: level 0.
    {"anisotropic zero gradients, biased", Op::Grad2D, kAnisotropic, {}, {}, 0, 0, 2.0f},
    {"anisotropic infinite gradient", Op::Grad2D, kAnisotropic, {kInf, 0}, {0, kTexel}},
};

bool IsAnisotropic(const SLevelRow& row)
{
    return row.Filter == kAnisotropic;
}

float Length(const float* gradient, bool twoDimensional)
{
    const float u = gradient[0] * kSize, v = twoDimensional ? gradient[1] * kSize : 0.0f;
    return std::sqrt(u * u + v * v);
}

// The anisotropy ratio of an anisotropic row, whose gradients are perpendicular: the lengths are the axes.
float AnisotropyOf(const SLevelRow& row)
{
    const float x = Length(row.Dx, true), y = Length(row.Dy, true);
    const float major = std::max(x, y), minor = std::min(x, y);
    const float limit = static_cast<float>(std::max(row.MaxAnisotropy, 1u));
    return major == 0 || std::isinf(major) ? 1.0f : std::min(major / minor, limit);
}

float LevelOfDetailOf(const SLevelRow& row)
{
    if (row.Operation == Op::Level2D) {
        return row.Lod;
    }
    const bool twoDimensional = row.Operation == Op::Grad2D;
    const float longer = std::fmax(Length(row.Dx, twoDimensional), Length(row.Dy, twoDimensional));
    return std::log2(IsAnisotropic(row) ? longer / AnisotropyOf(row) : longer);
}

// The value that a filter reads along u at one level (the texture does not vary along v).
float ReadLevel(uint32_t level, bool linear, float u)
{
    const int32_t size = static_cast<int32_t>(std::max(kSize >> level, 1u));
    const auto clamped = [&](int32_t x) { return std::clamp(x, 0, size - 1); };
    if (!linear) {
        return TexelValue(level, clamped(static_cast<int32_t>(std::floor(u * size))));
    }
    const float position = u * size - 0.5f;
    const float first = std::floor(position), weight = position - first;
    const auto x = static_cast<int32_t>(first);
    return (1 - weight) * TexelValue(level, clamped(x)) + weight * TexelValue(level, clamped(x + 1));
}

float Expected(const SLevelRow& row)
{
    float lod = LevelOfDetailOf(row) + row.Bias;
    lod = std::fmax(row.MinLod, std::fmin(row.MaxLod, lod));
    const uint32_t filter = static_cast<uint32_t>(row.Filter);
    const bool minifies = lod > 0;
    const bool linear = IsAnisotropic(row) || ((minifies ? filter >> 4 : filter >> 2) & 1) != 0;
    const float last = kLevels - 1;
    if ((filter & 1) == 0 && !IsAnisotropic(row)) {
        return ReadLevel(static_cast<uint32_t>(std::clamp(std::floor(lod + 0.5f), 0.0f, last)), linear, row.U);
    }
    const float clamped = std::clamp(lod, 0.0f, last);
    const auto level = static_cast<uint32_t>(clamped);
    const float weight = clamped - static_cast<float>(level);
    if (weight == 0) {
        return ReadLevel(level, linear, row.U);
    }
    return (1 - weight) * ReadLevel(level, linear, row.U) + weight * ReadLevel(level + 1, linear, row.U);
}

std::vector<float> LevelTexels(uint32_t rows)
{
    std::vector<float> texels;
    for (uint32_t level = 0; level < kLevels; ++level) {
        const uint32_t size = std::max(kSize >> level, 1u);
        for (uint32_t y = 0; y < (rows == 1 ? 1 : size); ++y) {
            for (uint32_t x = 0; x < size; ++x) {
                texels.push_back(TexelValue(level, static_cast<int32_t>(x)));
            }
        }
    }
    return texels;
}

void BindTextures(CDevice& device, Stage stage)
{
    const SResourceDescription plane = {
        .Format = DXGI_FORMAT_R32_FLOAT, .Width = kSize, .Height = kSize, .MipLevels = kLevels};
    SResourceDescription line = plane;
    line.Dimension = D3D10DDIRESOURCE_TEXTURE1D;
    line.Height = 1;
    const std::vector<float> planeTexels = LevelTexels(kSize), lineTexels = LevelTexels(1);
    device.SetShaderResource(
        stage, 1, device.CreateShaderResourceView(device.CreateResource(plane, std::as_bytes(std::span(planeTexels)))));
    device.SetShaderResource(
        stage, 2, device.CreateShaderResourceView(device.CreateResource(line, std::as_bytes(std::span(lineTexels)))));
}

// The sample of a row in a vertex shader, or in a geometry shader of points behind one.
std::string ShaderOf(Op operation, Stage stage)
{
    const bool geometry = stage == Stage::Geometry;
    const std::string v0 = geometry ? "v[0][0]" : "v0", v1 = geometry ? "v[0][1]" : "v1",
                      v2 = geometry ? "v[0][2]" : "v2", v3 = geometry ? "v[0][3]" : "v3";
    const std::string instruction =
        operation == Op::Grad1D   ? "sample_d o0, " + v0 + ".xxxx, t2.xyzw, s0, " + v1 + ".xxxx, " + v2 + ".xxxx"
        : operation == Op::Grad2D ? "sample_d o0, " + v0 + ".xyxx, t1.xyzw, s0, " + v1 + ".xyxx, " + v2 + ".xyxx"
                                  : "sample_l o0, " + v0 + ".xyxx, t1.xyzw, s0, " + v3 + ".x";
    const std::string declarations = "dcl_resource_texture2d (float,float,float,float) t1; "
                                     "dcl_resource_texture1d (float,float,float,float) t2; "
                                     "dcl_sampler s0, mode_default; ";
    if (geometry) {
        return "gs_4_1; " + declarations +
               "dcl_input v[1][0]; dcl_input v[1][1]; dcl_input v[1][2]; dcl_input v[1][3]; "
               "dcl_inputprimitive point; dcl_outputtopology pointlist; dcl_output o0.xyzw; dcl_maxout 1; " +
               instruction + "; emit; ret";
    }
    return "vs_4_1; " + declarations + "dcl_input v0; dcl_input v1; dcl_input v2; dcl_input v3; dcl_output o0.xyzw; " +
           instruction + "; ret";
}

Shader::Registers InputsOf(const SLevelRow& row)
{
    Shader::Registers registers = {};
    const auto put = [&](uint32_t r, float x, float y) {
        registers[r] = {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), 0, 0};
    };
    put(0, row.U, 0);
    put(1, row.Dx[0], row.Dx[1]);
    put(2, row.Dy[0], row.Dy[1]);
    put(3, row.Lod, 0);
    return registers;
}

D3D10_DDI_SAMPLER_DESC SamplerOf(const SLevelRow& row)
{
    D3D10_DDI_SAMPLER_DESC sampler = SamplerDescription(row.Filter, D3D10_DDI_TEXTURE_ADDRESS_CLAMP);
    sampler.MipLODBias = row.Bias;
    sampler.MinLOD = row.MinLod;
    sampler.MaxLOD = row.MaxLod;
    sampler.MaxAnisotropy = row.MaxAnisotropy;
    return sampler;
}

// Draws every row on one device, then reads them all.
void ExpectEveryRow(const char* profile, Stage stage, uint32_t mode, bool lagging)
{
    SPointDevice points(profile, mode, lagging);
    BindTextures(points.Device, stage);
    std::vector<const SLevelRow*> drawn;
    for (const SLevelRow& row : kRows) {
        // The processor model filters isotropically: where the ratio is above 1 only the CPU path is judged.
        if (mode == 0 && IsAnisotropic(row) && AnisotropyOf(row) > 1) {
            continue;
        }
        points.Device.SetSampler(stage, 0, points.Device.CreateSampler(SamplerOf(row)));
        const Shader::Registers inputs = InputsOf(row);
        points.Draw(ShaderOf(row.Operation, stage), std::span(&inputs, 1), 4, 1);
        if (mode != 0) {
            EXPECT_TRUE(points.RanOnCpu()) << row.Name << ": the draw ran on the hardware path";
        }
        drawn.push_back(&row);
    }
    for (size_t d = 0; d < drawn.size(); ++d) {
        const float read = std::bit_cast<float>(points.Read(d)[0]);
        EXPECT_NEAR(read, Expected(*drawn[d]), 1.0f / 256) << drawn[d]->Name;
    }
}

class LevelOfDetail : public testing::TestWithParam<const char*> {};

TEST_P(LevelOfDetail, EveryRowReadsTheLevelOfDirect3DsRules)
{
    for (const Stage stage : {Stage::Vertex, Stage::Geometry}) {
        for (const uint32_t mode : {0u, CDeviceKindSetting::kSwitchingMode}) {
            for (const bool lagging : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << (stage == Stage::Vertex ? "vertex" : "geometry") << " shader, "
                             << (mode == 0 ? "pass-through" : "switching") << (lagging ? ", lagging" : ", in step"));
                ExpectEveryRow(GetParam(), stage, mode, lagging);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, LevelOfDetail, testing::ValuesIn(kProfiles), ParameterName);

} // namespace
} // namespace Host
