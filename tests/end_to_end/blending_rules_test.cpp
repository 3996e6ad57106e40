// How the output merger blends floats that are special: NaNs, infinities and signed zeros, in float32 and float16
// targets, under every blend factor and operation. Every expected value below follows from Direct3D's rules alone; each
// case runs on every generation, on both device kinds, in step and lagging.
//
// The rules:
// - Blending in a float target follows the floating-point rules: (+/-)INF * 0 = NaN, INF - INF = NaN, NaN in any
//   operation gives a NaN, -0 + 0 = +0, x * 1 = x (Direct3D 11.3, 17.5 and 3.1.3.1).
// - NaNs and signed zeros are propagated for all cases, including blend weights of 0: a NaN or an infinity times a
//   factor of 0 is a NaN, never 0 (17.5).
// - The factors are those of D3D11_BLEND: a colour, its alpha, one minus either, the target's, the blend factor's and
//   the second source colour's; SRC_ALPHA_SAT is min(1 - RT.a, o.a) for colour and 1 for alpha (17.1).
// - Minimum and maximum ignore the factors and behave as the shader's min and max: a NaN and a number give the number;
//   the sign of a zero that they compare with a zero is left open (17.1, 3.1.3.1).
// - A float target's range is the float's, so nothing is clamped; float16 keeps NaN as NaN and INF as INF
// (17.5, 3.2.2). What the text leaves open is not judged: which NaN comes out, and the factor SRC_ALPHA_SAT of a NaN or
// of two zeros.
#include "host/kernel/kernel.h"
#include "host/runtime/device.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Host {
namespace {

using Colour = std::array<float, 4>;

constexpr float kInfinity = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The values that each channel takes; one and a half give factors of 0 and 1 through their inverses.
const std::array<float, 7> kValues = {kNaN, kInfinity, -kInfinity, 0.0f, -0.0f, 1.0f, 0.5f};
constexpr uint32_t kValueCount = 7;
// A pixel for each four values: the source's colour and alpha, the target's colour and alpha.
constexpr uint32_t kSide = kValueCount * kValueCount;
constexpr uint32_t kPixels = kSide * kSide;

// The blend factor of every draw: a NaN, an infinity, a negative zero and one.
const Colour kConstant = {kNaN, kInfinity, -0.0f, 1.0f};

// What pixel `n` holds: each channel meets each combination of the values that reach it.
struct SPixel {
    Colour Source, Second, Stored;
};

SPixel PixelOf(uint32_t n)
{
    const float i = kValues[n % kValueCount], j = kValues[n / kValueCount % kValueCount],
                k = kValues[n / kSide % kValueCount], l = kValues[n / (kSide * kValueCount)];
    return {{i, k, l, j}, {l, k, j, i}, {k, i, j, l}};
}

constexpr D3D10_DDI_BLEND kFactors[] = {
    D3D10_DDI_BLEND_ZERO,
    D3D10_DDI_BLEND_ONE,
    D3D10_DDI_BLEND_SRC_COLOR,
    D3D10_DDI_BLEND_INV_SRC_COLOR,
    D3D10_DDI_BLEND_SRC_ALPHA,
    D3D10_DDI_BLEND_INV_SRC_ALPHA,
    D3D10_DDI_BLEND_DEST_ALPHA,
    D3D10_DDI_BLEND_INV_DEST_ALPHA,
    D3D10_DDI_BLEND_DEST_COLOR,
    D3D10_DDI_BLEND_INV_DEST_COLOR,
    D3D10_DDI_BLEND_SRC_ALPHASAT,
    D3D10_DDI_BLEND_BLEND_FACTOR,
    D3D10_DDI_BLEND_INVBLEND_FACTOR,
    D3D10_DDI_BLEND_SRC1_COLOR,
    D3D10_DDI_BLEND_INV_SRC1_COLOR,
    D3D10_DDI_BLEND_SRC1_ALPHA,
    D3D10_DDI_BLEND_INV_SRC1_ALPHA,
};
constexpr uint32_t kFactorCount = std::size(kFactors);

// The factor that alpha takes for a colour factor: for alpha the two read the same value (17.2).
D3D10_DDI_BLEND AlphaFactor(D3D10_DDI_BLEND factor)
{
    switch (factor) {
    case D3D10_DDI_BLEND_SRC_COLOR:
        return D3D10_DDI_BLEND_SRC_ALPHA;
    case D3D10_DDI_BLEND_INV_SRC_COLOR:
        return D3D10_DDI_BLEND_INV_SRC_ALPHA;
    case D3D10_DDI_BLEND_DEST_COLOR:
        return D3D10_DDI_BLEND_DEST_ALPHA;
    case D3D10_DDI_BLEND_INV_DEST_COLOR:
        return D3D10_DDI_BLEND_INV_DEST_ALPHA;
    case D3D10_DDI_BLEND_SRC1_COLOR:
        return D3D10_DDI_BLEND_SRC1_ALPHA;
    case D3D10_DDI_BLEND_INV_SRC1_COLOR:
        return D3D10_DDI_BLEND_INV_SRC1_ALPHA;
    default:
        return factor;
    }
}

// A factor's value for channel `c`, or nothing where the rules leave it open.
std::optional<float> FactorValue(D3D10_DDI_BLEND factor, const SPixel& pixel, uint32_t c)
{
    constexpr uint32_t a = 3;
    switch (factor) {
    case D3D10_DDI_BLEND_ZERO:
        return 0.0f;
    case D3D10_DDI_BLEND_ONE:
        return 1.0f;
    case D3D10_DDI_BLEND_SRC_COLOR:
        return pixel.Source[c];
    case D3D10_DDI_BLEND_INV_SRC_COLOR:
        return 1 - pixel.Source[c];
    case D3D10_DDI_BLEND_SRC_ALPHA:
        return pixel.Source[a];
    case D3D10_DDI_BLEND_INV_SRC_ALPHA:
        return 1 - pixel.Source[a];
    case D3D10_DDI_BLEND_DEST_ALPHA:
        return pixel.Stored[a];
    case D3D10_DDI_BLEND_INV_DEST_ALPHA:
        return 1 - pixel.Stored[a];
    case D3D10_DDI_BLEND_DEST_COLOR:
        return pixel.Stored[c];
    case D3D10_DDI_BLEND_INV_DEST_COLOR:
        return 1 - pixel.Stored[c];
    case D3D10_DDI_BLEND_SRC_ALPHASAT:
        if (c == a) {
            return 1.0f;
        }
        // The minimum of two zeros may have either sign.
        if (std::isnan(pixel.Source[a]) || std::isnan(pixel.Stored[a]) ||
            (pixel.Source[a] == 0 && pixel.Stored[a] == 1)) {
            return std::nullopt;
        }
        return std::min(1 - pixel.Stored[a], pixel.Source[a]);
    case D3D10_DDI_BLEND_BLEND_FACTOR:
        return kConstant[c];
    case D3D10_DDI_BLEND_INVBLEND_FACTOR:
        return 1 - kConstant[c];
    case D3D10_DDI_BLEND_SRC1_COLOR:
        return pixel.Second[c];
    case D3D10_DDI_BLEND_INV_SRC1_COLOR:
        return 1 - pixel.Second[c];
    case D3D10_DDI_BLEND_SRC1_ALPHA:
        return pixel.Second[a];
    case D3D10_DDI_BLEND_INV_SRC1_ALPHA:
        return 1 - pixel.Second[a];
    default:
        return std::nullopt;
    }
}

struct SBlend {
    D3D10_DDI_BLEND Source, Destination;
    D3D10_DDI_BLEND_OP Operation;
};

// What channel `c` of a pixel blends to: the float, and whether the sign of a zero is left open.
struct SExpected {
    float Value;
    bool EitherZero = false;
};

std::optional<SExpected> Expected(const SBlend& blend, const SPixel& pixel, uint32_t c)
{
    const float s = pixel.Source[c], d = pixel.Stored[c];
    if (blend.Operation == D3D10_DDI_BLEND_OP_MIN || blend.Operation == D3D10_DDI_BLEND_OP_MAX) {
        const bool zeros = s == 0 && d == 0;
        return SExpected{blend.Operation == D3D10_DDI_BLEND_OP_MIN ? std::fmin(s, d) : std::fmax(s, d), zeros};
    }
    const std::optional<float> fs = FactorValue(blend.Source, pixel, c);
    const std::optional<float> fd = FactorValue(blend.Destination, pixel, c);
    if (!fs || !fd) {
        return std::nullopt;
    }
    const float sourceTerm = s * *fs, storedTerm = d * *fd;
    switch (blend.Operation) {
    case D3D10_DDI_BLEND_OP_ADD:
        return SExpected{sourceTerm + storedTerm};
    case D3D10_DDI_BLEND_OP_SUBTRACT:
        return SExpected{sourceTerm - storedTerm};
    default:
        return SExpected{storedTerm - sourceTerm};
    }
}

std::string FactorName(D3D10_DDI_BLEND factor)
{
    return "factor " + std::to_string(static_cast<int>(factor));
}

// The blends drawn: each factor as the source's with a weight of 0 on the target, as the target's with 0 on the
// source, and beside another factor, under each of the three operations that weigh; then minimum and maximum.
std::vector<SBlend> Blends()
{
    std::vector<SBlend> blends;
    for (const D3D10_DDI_BLEND_OP operation :
         {D3D10_DDI_BLEND_OP_ADD, D3D10_DDI_BLEND_OP_SUBTRACT, D3D10_DDI_BLEND_OP_REV_SUBTRACT}) {
        for (uint32_t f = 0; f < kFactorCount; ++f) {
            blends.push_back({kFactors[f], D3D10_DDI_BLEND_ZERO, operation});
            blends.push_back({D3D10_DDI_BLEND_ZERO, kFactors[f], operation});
            blends.push_back({kFactors[f], kFactors[(f * 5 + 3) % kFactorCount], operation});
        }
    }
    blends.push_back({D3D10_DDI_BLEND_ONE, D3D10_DDI_BLEND_ONE, D3D10_DDI_BLEND_OP_MIN});
    blends.push_back({D3D10_DDI_BLEND_ONE, D3D10_DDI_BLEND_ONE, D3D10_DDI_BLEND_OP_MAX});
    return blends;
}

// A target's format: float32 or float16, with its conversions.
struct STargetFormat {
    DXGI_FORMAT Format;
    bool IsHalf;
};

uint16_t HalfOf(float value)
{
    // The values here are all exact in a half.
    if (std::isnan(value)) {
        return 0x7E00;
    }
    const uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    if (std::isinf(value)) {
        return sign | 0x7C00;
    }
    if (value == 0) {
        return sign;
    }
    int exponent = 0;
    const float fraction = std::frexp(std::fabs(value), &exponent); // In [0.5, 1).
    const auto mantissa = static_cast<uint16_t>((fraction * 2 - 1) * 1024);
    return static_cast<uint16_t>(sign | (exponent - 1 + 15) << 10 | mantissa);
}

float FloatOfHalf(uint16_t half)
{
    const uint32_t exponent = half >> 10 & 0x1F, mantissa = half & 0x3FF;
    const float sign = half & 0x8000 ? -1.0f : 1.0f;
    if (exponent == 0x1F) {
        return mantissa != 0 ? kNaN : sign * kInfinity;
    }
    if (exponent == 0) {
        return sign * std::ldexp(static_cast<float>(mantissa), -24);
    }
    return sign * std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
}

class BlendingRules : public testing::TestWithParam<SRun> {
protected:
    BlendingRules()
        : m_Machine(MachineOfKind(GetParam().Profile, GetParam().IsSwitching ? CDeviceKindSetting::kSwitchingMode
                                                                             : CDeviceKindSetting::kPassThroughMode))
    {
        m_Machine->Kernel.HoldBatches(GetParam().Lags);
        m_Device.SetShader(m_Device.CreateShader("vs_4_0; dcl_input v0; dcl_output_siv o0, position; mov o0, v0; ret"));
        std::vector<Shader::Registers> corners(6);
        constexpr std::array<std::array<float, 2>, 6> kCorners = {
            {{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, -1}}};
        for (size_t i = 0; i < corners.size(); ++i) {
            corners[i][0] = {std::bit_cast<uint32_t>(kCorners[i][0]), std::bit_cast<uint32_t>(kCorners[i][1]),
                             std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(1.0f)};
        }
        BindRegisterVertices(m_Device, corners, 1);
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        m_Device.SetViewport(kSide, kSide);
        // The pixel shader hands over the two source colours of its pixel as two textures hold them.
        m_Device.SetShader(m_Device.CreateShader(
            "ps_4_0; dcl_resource_texture2d (float,float,float,float) t0; dcl_resource_texture2d "
            "(float,float,float,float) t1; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; "
            "dcl_output o1.xyzw; dcl_temps 1; ftou r0.xy, v0.xyxx; mov r0.zw, l(0, 0, 0, 0); ld o0, r0, t0; "
            "ld o1, r0, t1; ret"));
        std::vector<float> first, second;
        for (uint32_t n = 0; n < kPixels; ++n) {
            const SPixel pixel = PixelOf(n);
            first.insert(first.end(), pixel.Source.begin(), pixel.Source.end());
            second.insert(second.end(), pixel.Second.begin(), pixel.Second.end());
        }
        for (uint32_t slot = 0; slot < 2; ++slot) {
            const std::vector<float>& texels = slot == 0 ? first : second;
            m_Device.SetShaderResource(Stage::Pixel, slot,
                                       m_Device.CreateShaderResourceView(m_Device.CreateResource(
                                           {.Format = DXGI_FORMAT_R32G32B32A32_FLOAT, .Width = kSide, .Height = kSide},
                                           std::as_bytes(std::span(texels)))));
        }
    }

    // Blends every pixel's source into a new target of `format` that holds every pixel's stored colour, and gives
    // back each channel of each pixel as a float.
    std::vector<float> Draw(const STargetFormat& format, const SBlend& blend)
    {
        std::vector<uint32_t> stored;
        for (uint32_t n = 0; n < kPixels; ++n) {
            const Colour colour = PixelOf(n).Stored;
            if (format.IsHalf) {
                stored.push_back(HalfOf(colour[0]) | static_cast<uint32_t>(HalfOf(colour[1])) << 16);
                stored.push_back(HalfOf(colour[2]) | static_cast<uint32_t>(HalfOf(colour[3])) << 16);
            } else {
                for (const float channel : colour) {
                    stored.push_back(std::bit_cast<uint32_t>(channel));
                }
            }
        }
        const CResource target = m_Device.CreateResource(
            {.Format = format.Format, .Width = kSide, .Height = kSide, .Bind = D3D10_DDI_BIND_RENDER_TARGET},
            std::as_bytes(std::span(stored)));
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(target)});
        D3D10_1_DDI_BLEND_DESC description = kDefaultBlend;
        D3D10_DDI_RENDER_TARGET_BLEND_DESC1& entry = description.RenderTarget[0];
        entry.BlendEnable = true;
        entry.SrcBlend = blend.Source;
        entry.DestBlend = blend.Destination;
        entry.BlendOp = blend.Operation;
        entry.SrcBlendAlpha = AlphaFactor(blend.Source);
        entry.DestBlendAlpha = AlphaFactor(blend.Destination);
        entry.BlendOpAlpha = blend.Operation;
        m_Device.SetBlendState(m_Device.CreateBlendState(description), kConstant);
        m_Device.Draw(6);
        std::vector<float> channels;
        if (format.IsHalf) {
            for (const uint16_t half : m_Device.Read<uint16_t>(target)) {
                channels.push_back(FloatOfHalf(half));
            }
        } else {
            channels = m_Device.Read<float>(target);
        }
        return channels;
    }

    std::unique_ptr<SKindsMachine> m_Machine;
    CDevice m_Device{*m_Machine->Adapter, Interface::Direct3D11};
};

std::string Describe(float value)
{
    return std::isnan(value) ? "NaN" : (std::signbit(value) && value == 0 ? "-0" : std::to_string(value));
}

TEST_P(BlendingRules, FloatTargetsPropagateNaNsInfinitiesAndSignedZeros)
{
    for (const STargetFormat& format :
         {STargetFormat{DXGI_FORMAT_R32G32B32A32_FLOAT, false}, STargetFormat{DXGI_FORMAT_R16G16B16A16_FLOAT, true}}) {
        for (const SBlend& blend : Blends()) {
            SCOPED_TRACE(std::string(format.IsHalf ? "float16, " : "float32, ") + FactorName(blend.Source) + " over " +
                         FactorName(blend.Destination) + ", operation " +
                         std::to_string(static_cast<int>(blend.Operation)));
            const std::vector<float> channels = Draw(format, blend);
            uint32_t wrong = 0;
            for (uint32_t n = 0; n < kPixels; ++n) {
                const SPixel pixel = PixelOf(n);
                for (uint32_t c = 0; c < 4; ++c) {
                    const std::optional<SExpected> expected = Expected(blend, pixel, c);
                    if (!expected) {
                        continue;
                    }
                    const float actual = channels[4 * n + c];
                    const bool right = std::isnan(expected->Value) ? std::isnan(actual)
                                                                   : (expected->EitherZero && actual == 0) ||
                                                                         std::bit_cast<uint32_t>(actual) ==
                                                                             std::bit_cast<uint32_t>(expected->Value);
                    if (!right && ++wrong <= 4) {
                        ADD_FAILURE() << "pixel " << n << " channel " << c << ": source " << Describe(pixel.Source[c])
                                      << " (alpha " << Describe(pixel.Source[3]) << "), target "
                                      << Describe(pixel.Stored[c]) << " (alpha " << Describe(pixel.Stored[3])
                                      << "), second " << Describe(pixel.Second[c]) << " (alpha "
                                      << Describe(pixel.Second[3]) << "): expected " << Describe(expected->Value)
                                      << ", got " << Describe(actual);
                    }
                }
            }
            ASSERT_EQ(wrong, 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationAndKind, BlendingRules, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
