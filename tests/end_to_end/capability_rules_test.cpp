// What a device says of its own capabilities: the support of each format at the device's feature level, and its
// device-dependent counters. Every expected value below follows from Direct3D's rules alone; each case runs on every
// generation, on both device kinds, in step and lagging. Welk's devices are of feature level 10.1, Ryss's of 11.0.
//
// The rules, one a row or a check below:
// - Feature level 10.0 and later load and sample BC1 to BC5; feature level 11.0 also both forms of BC6H and BC7
//   (Direct3D 11.3, 19.5 and the changes of D3D11 in 19).
// - B5G6R5_UNORM is sampled, rendered to and blended from feature level 10.0 on; from 10.1 on it is a multisampled
//   target of 4 samples that shaders load, and from 11.0 on of 8 as well. B5G5R5A1_UNORM's targets are optional (19.6).
// - Feature level 10.1 multisamples with 4 samples every output format of fewer than 64 bits a sample; 11.0 every
//   output format with 4, and those of fewer than 128 bits with 8 (19.2.5). A multisampled format that is no depth
//   format is also loaded sample by sample (19.2.2).
// - The formats of one family, which share a typeless parent, report the same quality levels for each sample count
//   (19.2.3 (1)).
// - Every counter that CheckCounterInfo lists and CheckCounter describes can be created (20.5.2).
// - CheckCounter's count of active counters is how many of the simultaneously active counters watching the counter
//   takes, a property of the counter whatever queries of it live, within the number that CheckCounterInfo gives
//   (20.5.3).
#include "host/kernel/kernel.h"
#include "host/runtime/device.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSample = D3D10_DDI_FORMAT_SUPPORT_SHADER_SAMPLE;
constexpr uint32_t kTarget = D3D10_DDI_FORMAT_SUPPORT_RENDERTARGET;
constexpr uint32_t kBlend = D3D10_DDI_FORMAT_SUPPORT_BLENDABLE;
constexpr uint32_t kMultisampledTarget = D3D10_DDI_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET;
constexpr uint32_t kMultisampledLoad = D3D10_DDI_FORMAT_SUPPORT_MULTISAMPLE_LOAD;

enum class Level { L10_1, L11_0 };

// A format's support that a feature level requires, by the level.
struct SRequiredSupport {
    DXGI_FORMAT Format;
    uint32_t AtLevel10_1, AtLevel11_0;
};

constexpr SRequiredSupport kRequiredSupport[] = {
    {DXGI_FORMAT_BC1_UNORM, kSample, kSample},
    {DXGI_FORMAT_BC1_UNORM_SRGB, kSample, kSample},
    {DXGI_FORMAT_BC2_UNORM, kSample, kSample},
    {DXGI_FORMAT_BC2_UNORM_SRGB, kSample, kSample},
    {DXGI_FORMAT_BC3_UNORM, kSample, kSample},
    {DXGI_FORMAT_BC3_UNORM_SRGB, kSample, kSample},
    {DXGI_FORMAT_BC4_UNORM, kSample, kSample},
    {DXGI_FORMAT_BC4_SNORM, kSample, kSample},
    {DXGI_FORMAT_BC5_UNORM, kSample, kSample},
    {DXGI_FORMAT_BC5_SNORM, kSample, kSample},
    {DXGI_FORMAT_BC6H_UF16, 0, kSample},
    {DXGI_FORMAT_BC6H_SF16, 0, kSample},
    {DXGI_FORMAT_BC7_UNORM, 0, kSample},
    {DXGI_FORMAT_BC7_UNORM_SRGB, 0, kSample},
    {DXGI_FORMAT_B5G6R5_UNORM, kSample | kTarget | kBlend | kMultisampledTarget | kMultisampledLoad,
     kSample | kTarget | kBlend | kMultisampledTarget | kMultisampledLoad},
};

bool IsDepthFormat(DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_D32_FLOAT_S8X24_UINT || format == DXGI_FORMAT_D32_FLOAT ||
           format == DXGI_FORMAT_D24_UNORM_S8_UINT || format == DXGI_FORMAT_D16_UNORM;
}

// The bits of a texel of the formats of the first hundred codes; 0 for a typeless parent, which no view renders, and
// for block-compressed and packed formats, which no target takes.
uint32_t OutputBits(uint32_t code)
{
    struct SRange {
        uint32_t First, Last, Bits;
    };
    constexpr SRange kRanges[] = {{2, 4, 128},  {6, 8, 96},   {10, 14, 64}, {16, 18, 64}, {20, 20, 64}, {24, 26, 32},
                                  {28, 32, 32}, {34, 38, 32}, {40, 43, 32}, {45, 45, 32}, {49, 52, 16}, {54, 59, 16},
                                  {61, 65, 8},  {85, 86, 16}, {87, 89, 32}, {91, 91, 32}, {93, 93, 32}};
    for (const SRange& range : kRanges) {
        if (code >= range.First && code <= range.Last) {
            return range.Bits;
        }
    }
    return 0;
}

// The families of the first hundred codes: each typeless parent with the formats that share it.
const std::vector<std::vector<uint32_t>>& TypelessFamilies()
{
    static const std::vector<std::vector<uint32_t>> families = [] {
        constexpr std::pair<uint32_t, uint32_t> kRuns[] = {
            {1, 4},   {5, 8},   {9, 14},  {15, 18}, {19, 22}, {23, 25}, {27, 32}, {33, 38}, {39, 43}, {44, 47},
            {48, 52}, {53, 59}, {60, 64}, {70, 72}, {73, 75}, {76, 78}, {79, 81}, {82, 84}, {94, 96}, {97, 99}};
        std::vector<std::vector<uint32_t>> runs;
        for (const auto& [first, last] : kRuns) {
            std::vector<uint32_t>& family = runs.emplace_back();
            for (uint32_t code = first; code <= last; ++code) {
                family.push_back(code);
            }
        }
        // B8G8R8A8_UNORM and B8G8R8X8_UNORM came before their typeless parents.
        runs.push_back({87, 90, 91});
        runs.push_back({88, 92, 93});
        return runs;
    }();
    return families;
}

class CapabilityRules : public testing::TestWithParam<SRun> {
protected:
    CapabilityRules()
        : m_Machine(MachineOfKind(GetParam().Profile, GetParam().IsSwitching ? CDeviceKindSetting::kSwitchingMode
                                                                             : CDeviceKindSetting::kPassThroughMode))
    {
        m_Machine->Kernel.HoldBatches(GetParam().Lags);
    }

    Level FeatureLevel() const { return std::string_view(GetParam().Profile) == "welk" ? Level::L10_1 : Level::L11_0; }

    // What CheckCounter says of a counter, or nothing where it reports that it has no such counter.
    std::optional<uint32_t> ActiveCounters(D3D10DDI_QUERY counter)
    {
        D3D10DDI_COUNTER_TYPE type = {};
        uint32_t active = 0;
        char name[128] = {}, units[128] = {}, description[128] = {};
        uint32_t nameLength = sizeof(name), unitsLength = sizeof(units), descriptionLength = sizeof(description);
        m_Device.Functions().pfnCheckCounter(m_Device.Handle(), counter, &type, &active, name, &nameLength, units,
                                             &unitsLength, description, &descriptionLength);
        try {
            m_Device.CheckErrors("CheckCounter");
        } catch (const CDriverError& error) {
            EXPECT_EQ(error.Result, DXGI_DDI_ERR_UNSUPPORTED) << "counter 0x" << std::hex << counter;
            return std::nullopt;
        }
        return active;
    }

    D3D10DDI_COUNTER_INFO CounterInfo()
    {
        D3D10DDI_COUNTER_INFO info = {};
        m_Device.Functions().pfnCheckCounterInfo(m_Device.Handle(), &info);
        return info;
    }

    std::unique_ptr<SKindsMachine> m_Machine;
    CDevice m_Device{*m_Machine->Adapter, Interface::Direct3D11};
};

TEST_P(CapabilityRules, EachFormatHasTheSupportThatTheFeatureLevelRequires)
{
    for (const SRequiredSupport& row : kRequiredSupport) {
        const uint32_t required = FeatureLevel() == Level::L10_1 ? row.AtLevel10_1 : row.AtLevel11_0;
        EXPECT_EQ(m_Device.FormatSupport(row.Format) & required, required) << "format " << row.Format;
    }
}

TEST_P(CapabilityRules, OutputFormatsMultisampleAsTheFeatureLevelRequires)
{
    for (uint32_t code = 1; code < 100; ++code) {
        const auto format = static_cast<DXGI_FORMAT>(code);
        const uint32_t bits = OutputBits(code);
        const uint32_t support = m_Device.FormatSupport(format);
        // B5G5R5A1's targets are optional at every level.
        if (bits == 0 || format == DXGI_FORMAT_B5G5R5A1_UNORM || (!(support & kTarget) && !IsDepthFormat(format))) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "format " << code << " of " << bits << " bits");
        const bool four = FeatureLevel() == Level::L11_0 || bits < 64;
        const bool eight = FeatureLevel() == Level::L11_0 && bits < 128;
        if (!four) {
            continue;
        }
        EXPECT_NE(support & kMultisampledTarget, 0u);
        if (!IsDepthFormat(format)) {
            EXPECT_NE(support & kMultisampledLoad, 0u);
        }
        EXPECT_GE(m_Device.QualityLevels(format, 4), 1u);
        if (eight) {
            EXPECT_GE(m_Device.QualityLevels(format, 8), 1u);
        }
    }
}

TEST_P(CapabilityRules, AFamilyOfFormatsReportsOneSetOfQualityLevels)
{
    for (const std::vector<uint32_t>& family : TypelessFamilies()) {
        for (const uint32_t samples : {2u, 4u, 8u, 16u, 32u}) {
            const uint32_t parent = m_Device.QualityLevels(static_cast<DXGI_FORMAT>(family.front()), samples);
            for (const uint32_t code : family) {
                EXPECT_EQ(m_Device.QualityLevels(static_cast<DXGI_FORMAT>(code), samples), parent)
                    << "format " << code << " beside its parent " << family.front() << ", " << samples << " samples";
            }
        }
    }
}

TEST_P(CapabilityRules, EveryListedCounterThatIsDescribedCanBeCreated)
{
    const D3D10DDI_COUNTER_INFO info = CounterInfo();
    ASSERT_GE(info.LastDeviceDependentCounter, D3D10DDI_COUNTER_DEVICE_DEPENDENT_0);
    uint32_t described = 0;
    for (uint32_t id = D3D10DDI_COUNTER_DEVICE_DEPENDENT_0; id <= info.LastDeviceDependentCounter; ++id) {
        const auto counter = static_cast<D3D10DDI_QUERY>(id);
        SCOPED_TRACE(testing::Message() << "counter 0x" << std::hex << id);
        if (!ActiveCounters(counter)) {
            continue;
        }
        ++described;
        EXPECT_NO_THROW(static_cast<void>(m_Device.CreateQuery(counter)));
    }
    EXPECT_GT(described, 0u);
}

TEST_P(CapabilityRules, ACountersActiveCountIsItsOwnWhateverQueriesLive)
{
    const D3D10DDI_COUNTER_INFO info = CounterInfo();
    for (uint32_t id = D3D10DDI_COUNTER_DEVICE_DEPENDENT_0; id <= info.LastDeviceDependentCounter; ++id) {
        const auto counter = static_cast<D3D10DDI_QUERY>(id);
        SCOPED_TRACE(testing::Message() << "counter 0x" << std::hex << id);
        const std::optional<uint32_t> alone = ActiveCounters(counter);
        if (!alone) {
            continue;
        }
        EXPECT_LE(*alone, info.NumSimultaneousCounters);
        std::vector<CQuery> queries;
        queries.push_back(m_Device.CreateQuery(counter));
        queries.push_back(m_Device.CreateQuery(counter));
        EXPECT_EQ(ActiveCounters(counter), alone) << "with two queries of the counter";
        queries.pop_back();
        EXPECT_EQ(ActiveCounters(counter), alone) << "with one";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, CapabilityRules, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
