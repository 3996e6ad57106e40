// What a clear leaves, as reads find it: a float clear of an unordered-access view converted to the view's small
// floats. Every expected value below follows from Direct3D's rules alone; each case runs on every generation that has
// the feature, on both device kinds, in step and lagging.
//
// The rules, one a row below:
// - ClearUnorderedAccessViewFloat converts each value to the view's format (Direct3D 11.3, 5.3.9.2); into the
//   unsigned floats of R11G11B10_FLOAT a NaN stays a NaN, +INF stays +INF, a finite value past the range becomes the
//   largest finite one, a value below zero (-0 and -INF too) becomes 0, and the rest round toward zero, denormals
//   kept (3.1.6, 3.2.2).
#include "host/kernel/kernel.h"
#include "host/runtime/device.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"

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

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, ClearConversions, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
