// Blits between the display formats: the whole source stretched over a rectangle of the destination, converting from
// one format to the other, and what shaders read of the destination afterwards. Each pair of formats runs on every
// generation, on both device kinds, in step and lagging; a switching device loads the destination on the CPU path.
//
// The rules, as the cases compute them:
// - A blit writes its destination rectangle alone, each texel the source's colour at that place; a source of one
//   colour gives that colour wherever it lands, at any stretch.
// - The colour converts as Direct3D converts: a normalized code c of n bits is c / (2^n - 1), a float to n bits is
//   clamped to [0, 1] and rounded to the nearest code, a half float converts exactly where it can (Direct3D 11.3,
//   3.2.2, 3.2.3.5, 3.2.3.6), and an sRGB format decodes and encodes through the sRGB curve (3.2.3.7, 3.2.3.8).
// - Half floats hold linear light, and a display format of eight-bit channels that has an sRGB form holds its colour
//   encoded: between the two a blit goes through the curve. A format without an sRGB form in Direct3D (10:10:10:2,
//   B5G6R5, B5G5R5A1) takes and gives half floats as plain normalized values. Between an eight-bit sRGB format and a
//   plain one a blit keeps the codes.
// - A later read of the destination sees what the blit wrote, on the CPU path as on the processor, with or without
//   the present flag.
#include "host/kernel/kernel.h"
#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Host {
namespace {

using Colour = std::array<double, 4>;

enum class Kind { Unorm, Srgb, Half };

struct SChannel {
    uint32_t Shift, Bits; // no bits: the format lacks the channel
};

struct SDisplayFormat {
    DXGI_FORMAT Format;
    const char* Name;
    uint32_t Bytes;
    Kind Numbers;
    std::array<SChannel, 4> Channels;
    bool HasSrgbForm = false; // a plain format of eight-bit channels with an sRGB twin
};

constexpr SDisplayFormat kFormats[] = {
    {DXGI_FORMAT_R8G8B8A8_UNORM, "R8G8B8A8_UNORM", 4, Kind::Unorm, {{{0, 8}, {8, 8}, {16, 8}, {24, 8}}}, true},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, "R8G8B8A8_UNORM_SRGB", 4, Kind::Srgb, {{{0, 8}, {8, 8}, {16, 8}, {24, 8}}}},
    {DXGI_FORMAT_B8G8R8A8_UNORM, "B8G8R8A8_UNORM", 4, Kind::Unorm, {{{16, 8}, {8, 8}, {0, 8}, {24, 8}}}, true},
    {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, "B8G8R8A8_UNORM_SRGB", 4, Kind::Srgb, {{{16, 8}, {8, 8}, {0, 8}, {24, 8}}}},
    {DXGI_FORMAT_B8G8R8X8_UNORM, "B8G8R8X8_UNORM", 4, Kind::Unorm, {{{16, 8}, {8, 8}, {0, 8}, {0, 0}}}, true},
    {DXGI_FORMAT_R10G10B10A2_UNORM, "R10G10B10A2_UNORM", 4, Kind::Unorm, {{{0, 10}, {10, 10}, {20, 10}, {30, 2}}}},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, "R16G16B16A16_FLOAT", 8, Kind::Half, {{{0, 16}, {16, 16}, {32, 16}, {48, 16}}}},
    {DXGI_FORMAT_B5G6R5_UNORM, "B5G6R5_UNORM", 2, Kind::Unorm, {{{11, 5}, {5, 6}, {0, 5}, {0, 0}}}},
    {DXGI_FORMAT_B5G5R5A1_UNORM, "B5G5R5A1_UNORM", 2, Kind::Unorm, {{{10, 5}, {5, 5}, {0, 5}, {15, 1}}}},
};

// The sRGB curve, from the code's value to light and back.
double SrgbToLinear(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double value)
{
    return value <= 0.0031308 ? value * 12.92 : 1.055 * std::pow(value, 1 / 2.4) - 0.055;
}

uint32_t Maximum(uint32_t bits)
{
    return (1u << bits) - 1;
}

uint16_t HalfOf(double value)
{
    // The values here are normal halves or zero; the mantissa rounds to the nearest.
    if (value == 0) {
        return 0;
    }
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent);
    auto mantissa = static_cast<uint32_t>(std::lround((fraction * 2 - 1) * 1024));
    if (mantissa == 1024) {
        mantissa = 0;
        ++exponent;
    }
    return static_cast<uint16_t>((value < 0 ? 0x8000 : 0) | (exponent - 1 + 15) << 10 | mantissa);
}

double FloatOfHalf(uint32_t half)
{
    const uint32_t exponent = half >> 10 & 0x1F, mantissa = half & 0x3FF;
    const double sign = half & 0x8000 ? -1 : 1;
    if (exponent == 0x1F) {
        return mantissa != 0 ? std::nan("") : sign * INFINITY;
    }
    return exponent == 0 ? sign * std::ldexp(mantissa, -24)
                         : sign * std::ldexp(mantissa | 0x400, static_cast<int>(exponent) - 25);
}

uint64_t FieldOf(uint64_t texel, SChannel channel)
{
    return texel >> channel.Shift & Maximum(channel.Bits);
}

// A texel's channels as its format's view reads them: codes over their maximum, sRGB colour decoded, halves as they
// are; what the format lacks reads 0, or 1 for alpha.
Colour Decode(const SDisplayFormat& format, uint64_t texel)
{
    Colour colour = {0, 0, 0, 1};
    for (uint32_t c = 0; c < 4; ++c) {
        const SChannel channel = format.Channels[c];
        if (channel.Bits == 0) {
            continue;
        }
        const uint64_t field = FieldOf(texel, channel);
        colour[c] = format.Numbers == Kind::Half ? FloatOfHalf(static_cast<uint32_t>(field))
                                                 : static_cast<double>(field) / Maximum(channel.Bits);
        if (format.Numbers == Kind::Srgb && c < 3) {
            colour[c] = SrgbToLinear(colour[c]);
        }
    }
    return colour;
}

// The codes of a colour in the format: each channel clamped and rounded, through the sRGB curve where `encoded`.
uint64_t Encode(const SDisplayFormat& format, const Colour& colour, bool encoded)
{
    uint64_t texel = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const SChannel channel = format.Channels[c];
        if (channel.Bits == 0) {
            continue;
        }
        uint64_t field = 0;
        if (format.Numbers == Kind::Half) {
            field = HalfOf(colour[c]);
        } else {
            const double clamped = std::clamp(colour[c], 0.0, 1.0);
            const double value = encoded && c < 3 ? LinearToSrgb(clamped) : clamped;
            field = static_cast<uint64_t>(std::lround(value * Maximum(channel.Bits)));
        }
        texel |= field << channel.Shift;
    }
    return texel;
}

bool IsEightBitSrgb(const SDisplayFormat& format)
{
    return format.Numbers == Kind::Srgb;
}

// The codes that a blit of a source texel gives the destination, by the rules at the head.
uint64_t Blitted(const SDisplayFormat& source, uint64_t texel, const SDisplayFormat& destination)
{
    const bool fromHalf = source.Numbers == Kind::Half, toHalf = destination.Numbers == Kind::Half;
    if (fromHalf && !toHalf) {
        return Encode(destination, Decode(source, texel), destination.HasSrgbForm || IsEightBitSrgb(destination));
    }
    if (toHalf && !fromHalf) {
        Colour colour = Decode(source, texel);
        if (source.HasSrgbForm) {
            for (uint32_t c = 0; c < 3; ++c) {
                colour[c] = SrgbToLinear(colour[c]);
            }
        }
        return Encode(destination, colour, false);
    }
    if (IsEightBitSrgb(source) != IsEightBitSrgb(destination)) {
        // Both as their plain forms: the codes move.
        Colour codes = {0, 0, 0, 1};
        for (uint32_t c = 0; c < 4; ++c) {
            if (source.Channels[c].Bits != 0) {
                codes[c] = static_cast<double>(FieldOf(texel, source.Channels[c])) / Maximum(source.Channels[c].Bits);
            }
        }
        return Encode(destination, codes, false);
    }
    return Encode(destination, Decode(source, texel), IsEightBitSrgb(destination));
}

uint64_t TexelAt(const std::vector<std::byte>& bytes, const SDisplayFormat& format, uint32_t index)
{
    uint64_t texel = 0;
    std::memcpy(&texel, bytes.data() + static_cast<size_t>(index) * format.Bytes, format.Bytes);
    return texel;
}

// Whether two texels agree in every channel that the format has, to `codes` of the last place (a half to a
// thousandth of its value).
bool Agree(const SDisplayFormat& format, uint64_t got, uint64_t expected, uint32_t codes)
{
    for (const SChannel channel : format.Channels) {
        if (channel.Bits == 0) {
            continue;
        }
        const uint64_t a = FieldOf(got, channel), b = FieldOf(expected, channel);
        if (format.Numbers == Kind::Half) {
            const double x = FloatOfHalf(static_cast<uint32_t>(a)), y = FloatOfHalf(static_cast<uint32_t>(b));
            if (std::fabs(x - y) > 1e-3 * std::max(1.0, std::fabs(y)) * codes) {
                return false;
            }
        } else if ((a > b ? a - b : b - a) > codes) {
            return false;
        }
    }
    return true;
}

// The colours of the sources, in light: each channel its own, a few outside [0, 1] for half floats to clamp.
constexpr Colour kColours[] = {
    {1.0, 0.0, 0.25, 1.0},
    {0.2, 0.6, 0.9, 0.0},
    {2.0, -1.0, 0.75, 1.0 / 3},
};

constexpr uint32_t kSourceSize = 4;
constexpr uint32_t kWidth = 8, kHeight = 6;
constexpr D3D10_DDI_RECT kRectangle = {1, 1, 7, 5};

class BlitRules : public testing::TestWithParam<SRun> {
protected:
    // A switching device has workers, on which its CPU-path draws and the blits behind them queue. The shaders, the
    // points and the two targets of the loads are made once, so that nothing between a draw and a blit waits.
    BlitRules()
        : m_Machine(GetParam().IsSwitching ? SwitchingMachine(GetParam().Profile, 4)
                                           : MachineOfKind(GetParam().Profile, CDeviceKindSetting::kPassThroughMode))
    {
        m_Machine->Kernel.HoldBatches(GetParam().Lags);
        m_Device.SetShader(m_Device.CreateShader(
            "vs_4_0; dcl_resource_texture2d (float,float,float,float) t0; dcl_input v0.xyzw; dcl_input v1.x; "
            "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 1; and r0.x, v1.x, l(7); "
            "ushr r0.y, v1.x, l(3); mov r0.zw, l(0, 0, 0, 0); ld o1, r0, t0; mov o0, v0; ret"));
        m_Device.SetShader(
            m_Device.CreateShader("ps_4_0; dcl_input_ps constant v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret"));
        std::vector<Shader::Registers> inputs(kWidth * kHeight);
        for (uint32_t vertex = 0; vertex < inputs.size(); ++vertex) {
            const float x = (static_cast<float>(vertex % kWidth) + 0.5f) / kWidth * 2 - 1;
            const float y = 1 - (static_cast<float>(vertex / kWidth) + 0.5f) / kHeight * 2;
            inputs[vertex][0] = {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(0.5f),
                                 std::bit_cast<uint32_t>(1.0f)};
            inputs[vertex][1] = {vertex, 0, 0, 0};
        }
        BindRegisterVertices(m_Device, inputs, 2);
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
        m_Device.SetViewport(kWidth, kHeight);
        for (CResource& target : m_Loads) {
            target = m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_FLOAT,
                                              .Width = kWidth,
                                              .Height = kHeight,
                                              .Bind = D3D10_DDI_BIND_RENDER_TARGET});
            m_LoadViews.push_back(m_Device.CreateRenderTargetView(target));
        }
    }

    // Draws a point on each texel of load target `which`, whose vertex shader loads the texel of `texture` there and
    // whose pixel shader writes what it loaded; on a switching device the vertex shader runs on the CPU, where the
    // draw may stay queued until the target is read.
    const CResource& DrawLoads(const CShaderResourceView& texture, uint32_t which)
    {
        m_Device.SetRenderTargets({m_LoadViews[which]});
        m_Device.SetShaderResource(Stage::Vertex, 0, texture);
        const uint64_t samples = m_Machine->Tool.CpuVertexSamples();
        m_Device.Draw(kWidth * kHeight);
        if (GetParam().IsSwitching) {
            EXPECT_EQ(m_Machine->Tool.CpuVertexSamples(), samples + 1);
            EXPECT_EQ(m_Machine->Tool.CpuVertexValue(), 1u) << "the draw ran on the hardware path";
        }
        return m_Loads[which];
    }

    std::vector<std::array<float, 4>> Loaded(const CResource& target)
    {
        const std::vector<float> words = m_Device.Read<float>(target);
        std::vector<std::array<float, 4>> texels(words.size() / 4);
        for (size_t i = 0; i < texels.size(); ++i) {
            std::copy_n(words.begin() + static_cast<std::ptrdiff_t>(4 * i), 4, texels[i].begin());
        }
        return texels;
    }

    std::unique_ptr<SKindsMachine> m_Machine;
    CDevice m_Device{*m_Machine->Adapter, Interface::Direct3D11};
    std::array<CResource, 2> m_Loads;
    std::vector<CRenderTargetView> m_LoadViews;
};

TEST_P(BlitRules, EveryPairOfDisplayFormatsConvertsAndStretches)
{
    constexpr uint32_t kBind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET;
    uint32_t pair = 0;
    for (const SDisplayFormat& from : kFormats) {
        for (const SDisplayFormat& to : kFormats) {
            const Colour& colour = kColours[pair % std::size(kColours)];
            const uint32_t flags = pair++ % 2 == 0 ? 0u : static_cast<uint32_t>(DXGI_DDI_BLT_PRESENT);
            SCOPED_TRACE(std::string(from.Name) + " into " + to.Name + (flags ? ", presenting" : ""));
            const uint64_t sourceTexel = Encode(from, colour, IsEightBitSrgb(from));
            std::vector<std::byte> sourceBytes(kSourceSize * kSourceSize * from.Bytes);
            for (uint32_t i = 0; i < kSourceSize * kSourceSize; ++i) {
                std::memcpy(sourceBytes.data() + i * from.Bytes, &sourceTexel, from.Bytes);
            }
            // The destination holds the code of its index in every channel, so that a texel left alone shows.
            std::vector<std::byte> before(kWidth * kHeight * to.Bytes);
            for (size_t i = 0; i < before.size(); ++i) {
                before[i] = static_cast<std::byte>(i * 7 + 3);
            }
            const CResource source = m_Device.CreateResource(
                {.Format = from.Format, .Width = kSourceSize, .Height = kSourceSize, .Bind = kBind}, sourceBytes);
            const CResource destination = m_Device.CreateResource(
                {.Format = to.Format, .Width = kWidth, .Height = kHeight, .Bind = kBind}, before);
            // The CPU path's copy of the destination is current before the blit, and the blit and the second loads
            // may queue behind the first.
            const CShaderResourceView view = m_Device.CreateShaderResourceView(destination);
            static_cast<void>(DrawLoads(view, 0));
            m_Device.Blt(destination, kRectangle, source, flags);
            const CResource& second = DrawLoads(view, 1);
            const std::vector<std::byte> after = m_Device.Read<std::byte>(destination);
            const auto loaded = Loaded(second);
            const uint64_t expected = Blitted(from, sourceTexel, to);
            const bool sameFormat = from.Format == to.Format;
            uint32_t wrong = 0;
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    const uint32_t index = y * kWidth + x;
                    const bool inside =
                        x >= static_cast<uint32_t>(kRectangle.left) && x < static_cast<uint32_t>(kRectangle.right) &&
                        y >= static_cast<uint32_t>(kRectangle.top) && y < static_cast<uint32_t>(kRectangle.bottom);
                    const uint64_t got = TexelAt(after, to, index);
                    const bool right =
                        inside ? Agree(to, got, expected, sameFormat ? 0 : 1) : got == TexelAt(before, to, index);
                    // What the shader loads is the texel that the destination holds, as its format reads it.
                    const Colour held = Decode(to, got);
                    bool loads = true;
                    for (uint32_t c = 0; c < 4; ++c) {
                        const double tolerance = to.Numbers == Kind::Srgb ? 1e-3 : 1e-6;
                        loads = loads && (std::isnan(held[c])
                                              ? std::isnan(loaded[index][c])
                                              : loaded[index][c] == held[c] || std::fabs(loaded[index][c] - held[c]) <=
                                                                                   tolerance * std::max(1.0, held[c]));
                    }
                    if ((!right || !loads) && ++wrong <= 3) {
                        ADD_FAILURE() << "texel (" << x << ", " << y << ")" << (inside ? " inside" : " outside")
                                      << ": 0x" << std::hex << got << ", expected 0x"
                                      << (inside ? expected : TexelAt(before, to, index)) << std::dec
                                      << "; the shader loads " << loaded[index][0] << ", " << loaded[index][1] << ", "
                                      << loaded[index][2] << ", " << loaded[index][3];
                    }
                }
            }
            EXPECT_EQ(wrong, 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, BlitRules, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
