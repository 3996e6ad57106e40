// What a clear leaves, as reads, copies and resolves find it: a float clear of an unordered-access view converted to
// the view's small floats, and a multisampled target cleared and then copied whole before it is resolved, or read
// through a view of another format of its family. Every
// expected value below follows from Direct3D's rules alone; each case runs on every generation that has the feature,
// on both device kinds, in step and lagging.
//
// The rules, one a row below:
// - ClearUnorderedAccessViewFloat converts each value to the view's format (Direct3D 11.3, 5.3.9.2); into the
//   unsigned floats of R11G11B10_FLOAT a NaN stays a NaN, +INF stays +INF, a finite value past the range becomes the
//   largest finite one, a value below zero (-0 and -INF too) becomes 0, and the rest round toward zero, denormals
//   kept (3.1.6, 3.2.2).
// - A copy of a whole resource, or of a whole multisampled subresource (from Direct3D 10.1 on), holds what the source
//   holds, every sample (5.6.2, 5.6.3); a resolve gives the mean of each pixel's samples, so a target cleared to one
//   colour resolves to that colour in the format, whether it was copied first or not (5.6.4).
// - A view of a typeless resource reads the bits that are there in its own format: a clear through a normalized
//   view writes the codes of the colour, which a view of integers reads as those codes, sample by sample (19.2.2,
//   5.2.3.1).
#include "host/kernel/kernel.h"
#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Host {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

class ClearConversions : public testing::TestWithParam<SRun> {
protected:
    ClearConversions()
        : m_Machine(MachineOfKind(GetParam().Profile, GetParam().IsSwitching ? CDeviceKindSetting::kSwitchingMode
                                                                             : CDeviceKindSetting::kPassThroughMode))
    {
        m_Machine->Kernel.HoldBatches(GetParam().Lags);
    }

    // Typed unordered access to textures is feature level 11.0's.
    bool HasTypedAccess() const { return std::string_view(GetParam().Profile) != "welk"; }

    std::unique_ptr<SKindsMachine> m_Machine;
    CDevice m_Device{*m_Machine->Adapter, Interface::Direct3D11};
};

// A value and the eleven- and ten-bit floats that it clears to; nothing for a NaN, whose bits are any NaN's.
struct SSmallFloatCase {
    const char* Name;
    float Value;
    std::optional<uint32_t> Eleven, Ten;
};

// Five bits of exponent biased by 15 over six or five bits of mantissa.
const SSmallFloatCase kSmallFloatCases[] = {
    {"a NaN", std::numeric_limits<float>::quiet_NaN(), std::nullopt, std::nullopt},
    {"a NaN with its sign", -std::numeric_limits<float>::quiet_NaN(), std::nullopt, std::nullopt},
    {"+INF", kInfinity, 31u << 6, 31u << 5},
    {"-INF", -kInfinity, 0u, 0u},
    {"a negative value", -1.0f, 0u, 0u},
    {"-0", -0.0f, 0u, 0u},
    {"a value past the range", 1e10f, 30u << 6 | 63u, 30u << 5 | 31u},
    {"one", 1.0f, 15u << 6, 15u << 5},
    // 1/3 is 2^-2 times 1.0101..., cut to six and five bits of mantissa.
    {"a third, rounded toward zero", 1.0f / 3.0f, 13u << 6 | 0x15u, 13u << 5 | 0xAu},
    // 2^-16 is 2^-14 times 16/64 and 8/32.
    {"a denormal", 1.0f / 65536.0f, 16u, 8u},
};

bool IsSmallNaN(uint32_t bits, uint32_t mantissaBits)
{
    return bits >> mantissaBits == 31 && (bits & ((1u << mantissaBits) - 1)) != 0;
}

TEST_P(ClearConversions, AFloatClearOfSmallFloatsConvertsEachValue)
{
    if (!HasTypedAccess()) {
        GTEST_SKIP() << "typed unordered access is feature level 11.0's";
    }
    for (const SSmallFloatCase& row : kSmallFloatCases) {
        SCOPED_TRACE(row.Name);
        const std::vector<uint32_t> before(16, 0x12345678);
        const CResource texture =
            m_Device.CreateResource({.Format = DXGI_FORMAT_R11G11B10_FLOAT,
                                     .Width = 4,
                                     .Height = 4,
                                     .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D11_DDI_BIND_UNORDERED_ACCESS},
                                    std::as_bytes(std::span(before)));
        m_Device.ClearFloat(m_Device.CreateUnorderedAccessView(texture), {row.Value, row.Value, row.Value, 0});
        for (const uint32_t word : m_Device.Read<uint32_t>(texture)) {
            const uint32_t red = word & 0x7FF, green = word >> 11 & 0x7FF, blue = word >> 22;
            if (!row.Eleven) {
                EXPECT_TRUE(IsSmallNaN(red, 6) && IsSmallNaN(green, 6) && IsSmallNaN(blue, 5))
                    << std::hex << "0x" << word;
                continue;
            }
            EXPECT_EQ(red, *row.Eleven);
            EXPECT_EQ(green, *row.Eleven);
            EXPECT_EQ(blue, *row.Ten);
        }
    }
}

// A format of a multisampled target, and the bytes of a texel of a colour of 0s and 1s in it.
struct SClearedFormat {
    DXGI_FORMAT Format;
    uint32_t TexelBytes;
    // The texel of a colour whose channels are each 0 or 1, from the bits that are 1: red lowest.
    std::vector<std::byte> (*Texel)(uint32_t ones);
};

std::vector<std::byte> Bytes(std::initializer_list<uint32_t> values, uint32_t width)
{
    std::vector<std::byte> bytes;
    for (const uint32_t value : values) {
        for (uint32_t b = 0; b < width; ++b) {
            bytes.push_back(static_cast<std::byte>(value >> (8 * b)));
        }
    }
    return bytes;
}

uint32_t One(uint32_t ones, uint32_t channel, uint32_t one)
{
    return ones >> channel & 1 ? one : 0;
}

const SClearedFormat kClearedFormats[] = {
    {DXGI_FORMAT_R8G8B8A8_UNORM, 4,
     [](uint32_t ones) {
         return Bytes({One(ones, 0, 255), One(ones, 1, 255), One(ones, 2, 255), One(ones, 3, 255)}, 1);
     }},
    // Blue, green, red and alpha from the lowest byte.
    {DXGI_FORMAT_B8G8R8A8_UNORM, 4,
     [](uint32_t ones) {
         return Bytes({One(ones, 2, 255), One(ones, 1, 255), One(ones, 0, 255), One(ones, 3, 255)}, 1);
     }},
    {DXGI_FORMAT_R10G10B10A2_UNORM, 4,
     [](uint32_t ones) {
         return Bytes(
             {One(ones, 0, 0x3FF) | One(ones, 1, 0x3FF) << 10 | One(ones, 2, 0x3FF) << 20 | One(ones, 3, 3) << 30}, 4);
     }},
    // A half's one is 0x3C00.
    {DXGI_FORMAT_R16G16B16A16_FLOAT, 8,
     [](uint32_t ones) {
         return Bytes({One(ones, 0, 0x3C00), One(ones, 1, 0x3C00), One(ones, 2, 0x3C00), One(ones, 3, 0x3C00)}, 2);
     }},
    {DXGI_FORMAT_R32_FLOAT, 4, [](uint32_t ones) { return Bytes({One(ones, 0, 0x3F800000)}, 4); }},
};

// Red, opaque black, white, transparent black, green with half its channels, and blue with alpha.
constexpr uint32_t kColours[] = {0x1, 0x8, 0xF, 0x0, 0xA, 0xC};

Color ColourOf(uint32_t ones)
{
    return {static_cast<float>(ones & 1), static_cast<float>(ones >> 1 & 1), static_cast<float>(ones >> 2 & 1),
            static_cast<float>(ones >> 3 & 1)};
}

TEST_P(ClearConversions, AClearedMultisampledTargetCopiedWholeResolvesToItsColour)
{
    constexpr uint32_t kSize = 8;
    for (const SClearedFormat& format : kClearedFormats) {
        for (const uint32_t samples : {2u, 4u, 8u}) {
            if (m_Device.QualityLevels(format.Format, samples) == 0) {
                continue;
            }
            for (const uint32_t ones : kColours) {
                for (const bool byRegion : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << "format " << format.Format << ", " << samples << " samples, colour 0x" << std::hex
                                 << ones << (byRegion ? ", a region" : ", whole"));
                    const SResourceDescription multisampled = {.Format = format.Format,
                                                               .Width = kSize,
                                                               .Height = kSize,
                                                               .SampleCount = samples,
                                                               .Bind = D3D10_DDI_BIND_SHADER_RESOURCE |
                                                                       D3D10_DDI_BIND_RENDER_TARGET};
                    const CResource source = m_Device.CreateResource(multisampled);
                    const CResource copy = m_Device.CreateResource(multisampled);
                    m_Device.Clear(m_Device.CreateRenderTargetView(source), ColourOf(ones));
                    if (byRegion) {
                        m_Device.CopyRegion(copy, 0, {0, 0, 0}, source, 0);
                    } else {
                        m_Device.Copy(copy, source);
                    }
                    std::vector<std::byte> expected;
                    for (uint32_t texel = 0; texel < kSize * kSize; ++texel) {
                        const std::vector<std::byte> one = format.Texel(ones);
                        expected.insert(expected.end(), one.begin(), one.end());
                    }
                    for (const CResource* resolved : {&source, &copy}) {
                        const CResource single = m_Device.CreateResource({.Format = format.Format,
                                                                          .Width = kSize,
                                                                          .Height = kSize,
                                                                          .Bind = D3D10_DDI_BIND_SHADER_RESOURCE});
                        m_Device.Resolve(single, *resolved);
                        EXPECT_EQ(m_Device.Read<std::byte>(single), expected)
                            << (resolved == &source ? "the source" : "the copy");
                    }
                }
            }
        }
    }
}

// A typeless target cleared through a normalized view holds the codes of the colour; a view of integers of the same
// family reads those codes, sample by sample.
TEST_P(ClearConversions, AClearedMultisampledTargetReadsAsItsBitsThroughAnIntegerView)
{
    constexpr uint32_t kSize = 4;
    for (const uint32_t samples : {2u, 4u, 8u}) {
        if (m_Device.QualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, samples) == 0) {
            continue;
        }
        for (const uint32_t ones : kColours) {
            SCOPED_TRACE(testing::Message() << samples << " samples, colour 0x" << std::hex << ones);
            const CResource target =
                m_Device.CreateResource({.Format = DXGI_FORMAT_R8G8B8A8_TYPELESS,
                                         .Width = kSize,
                                         .Height = kSize,
                                         .SampleCount = samples,
                                         .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET});
            m_Device.Clear(m_Device.CreateRenderTargetView(target, {.Format = DXGI_FORMAT_R8G8B8A8_UNORM}),
                           ColourOf(ones));
            const std::string shader = "vs_4_1; dcl_resource_texture2dms(" + std::to_string(samples) +
                                       ") (uint,uint,uint,uint) t0; dcl_input v0.xyzw; dcl_output o0.xyzw; "
                                       "ldms o0.xyzw, v0.xyww, t0.xyzw, v0.z; ret";
            const CResource drawn = BindStreamedPointShader(m_Device, Shader::Assemble(shader), 1);
            std::vector<Shader::Registers> inputs;
            for (uint32_t sample = 0; sample < samples; ++sample) {
                inputs.push_back({{{sample % kSize, sample / kSize % kSize, sample, 0}}});
            }
            BindRegisterVertices(m_Device, inputs, 1);
            m_Device.SetShaderResource(
                Stage::Vertex, 0, m_Device.CreateShaderResourceView(target, {.Format = DXGI_FORMAT_R8G8B8A8_UINT}));
            const CResource streamed = m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT,
                                                             std::vector<uint32_t>(4 * inputs.size(), 0xDEADBEEF));
            m_Device.SetStreamOutputTargets({streamed});
            m_Device.Draw(static_cast<uint32_t>(inputs.size()));
            m_Device.SetStreamOutputTargets({});
            m_Device.SetShaderResource(Stage::Vertex, 0, {});
            const std::vector<uint32_t> words = m_Device.Read<uint32_t>(streamed);
            for (uint32_t sample = 0; sample < samples; ++sample) {
                for (uint32_t c = 0; c < 4; ++c) {
                    EXPECT_EQ(words[4 * sample + c], One(ones, c, 255)) << "sample " << sample << ", channel " << c;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, ClearConversions, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
