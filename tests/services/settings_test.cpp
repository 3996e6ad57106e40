#include "host/kernel/session.h"
#include "services/settings.h"
#include "tests/services/machine_fixture.h"

#include <optional>
#include <thread>

namespace Services {
namespace {

using OS::RegistryRoot;
using Settings = CMachineFixture;

TEST_F(Settings, AreClampedAndKeepTheirValueWhenUnreadable)
{
    const char* key = "SOFTWARE\\NORVANE\\VEXA\\D3d10";
    const auto modesAfter = [&](const char* name, auto value) {
        m_Machine.SetRegistryValue(RegistryRoot::LocalMachine, key, name, std::as_bytes(std::span(&value, 1)));
        ReadD3d10RegistrySettings();
        return std::pair(GetDriverSettings().DUDIMode, GetDriverSettings().DUDILoadBalancingMode);
    };
    // A value of up to four bytes is read whatever its size, a longer one not at all.
    EXPECT_EQ(modesAfter("DUDIMode", uint16_t{2}), std::pair(DudiMode::Always, 0u));
    EXPECT_EQ(modesAfter("DUDIMode", uint64_t{1}), std::pair(DudiMode::Always, 0u));
    EXPECT_EQ(modesAfter("DUDIMode", 7u), std::pair(DudiMode::Never, 0u));
    EXPECT_EQ(modesAfter("DUDILoadBalancingMode", 9u), std::pair(DudiMode::Never, 0u));
    EXPECT_EQ(modesAfter("DUDIMode", 2u), std::pair(DudiMode::Always, 9u));
    EXPECT_EQ(modesAfter("DUDILoadBalancingMode", 10u), std::pair(DudiMode::Always, 0u));
    EXPECT_EQ(modesAfter("DUDIMode", uint8_t{1}), std::pair(DudiMode::WhenQualified, 0u));
    EXPECT_EQ(GetDriverSettings().EnableMaxDUDIContextsCheck, 1u);
    modesAfter("DUDIMode", 1u);

    // A shorter value takes the place of the low bytes alone.
    const auto indicatorAfter = [&](auto value) {
        m_Machine.SetRegistryValue(RegistryRoot::LocalMachine, key, "EnableDX10Indicator",
                                   std::as_bytes(std::span(&value, 1)));
        ReadD3d10RegistrySettings();
        return GetDriverSettings().EnableDX10Indicator;
    };
    EXPECT_EQ(indicatorAfter(0x10000u), 0x10000u);
    EXPECT_EQ(indicatorAfter(uint16_t{5}), 0x10005u);
    EXPECT_EQ(indicatorAfter(0u), 0u);
}

// The bound on CPU-path loops is the default without a value, and with 0, which would end every loop at once; it does
// not keep an earlier opening's value.
TEST_F(Settings, TheLoopPassLimitIsItsDefaultUnlessAValueGivesAnother)
{
    const auto limitAfter = [&](std::optional<uint32_t> value) {
        if (value) {
            m_Machine.WriteRegistryDword(RegistryRoot::LocalMachine, "SOFTWARE\\NORVANE\\VEXA\\D3d10",
                                         "DUDILoopPassLimit", *value);
        }
        ReadD3d10RegistrySettings();
        return GetDriverSettings().DUDILoopPassLimit;
    };
    EXPECT_EQ(limitAfter(std::nullopt), kDefaultLoopPassLimit);
    EXPECT_EQ(limitAfter(5000), 5000u);
    EXPECT_EQ(limitAfter(0), kDefaultLoopPassLimit);
    EXPECT_EQ(limitAfter(0xFFFFFFFF), 0xFFFFFFFFu);
}

// An adapter opened on one thread reads the settings again while a device on another reads them; run under the thread
// sanitizer (make test-threads), which finds them shared unguarded.
TEST_F(Settings, AreReadWhileAnotherThreadOpensAnAdapter)
{
    constexpr uint32_t kReads = 2000;
    const char* key = "SOFTWARE\\NORVANE\\VEXA\\D3d10";
    const auto set = [&](const char* name, uint32_t value) {
        m_Machine.SetRegistryValue(RegistryRoot::LocalMachine, key, name, std::as_bytes(std::span(&value, 1)));
    };
    set("DUDIMode", 2);
    set("DUDILoadBalancingMode", 3);
    ReadD3d10RegistrySettings();
    uint32_t unlike = 0;
    {
        const std::jthread opening([] {
            for (uint32_t read = 0; read < kReads; ++read) {
                ReadD3d10RegistrySettings();
            }
        });
        for (uint32_t read = 0; read < kReads; ++read) {
            const SDriverSettings settings = GetDriverSettings();
            unlike += settings.DUDIMode != DudiMode::Always || settings.DUDILoadBalancingMode != 3;
        }
    }
    EXPECT_EQ(unlike, 0u);
    set("DUDIMode", 1);
    set("DUDILoadBalancingMode", 0);
    ReadD3d10RegistrySettings();
}

TEST_F(Settings, ThePresetIsNormalisedAndItsOptionSent)
{
    const struct {
        std::vector<uint32_t> Stored;
        uint32_t Anisotropy, Option, ProfilesOff;
    } cases[] = {
        {{0, 0, 0, 8, 2, 0}, 2, 0, 0},
        {{1, 0, 0, 8, 2, 0}, 0, 0, 0},
        {{2, 0, 0, 8, 2, 0}, 16, 0, 0},
        {{3, 0, 0, 6, 3, 0}, 0, 0, 0},
        {{9, 0, 0, 8, 2, 0}, 0, 0, 0},
        {{3, 0, 0, 8, 2, 0}, 8, 2, 0},
        {{3, 0, 0, 16, 1}, 16, 1, 0},
        {{3, 0, 0, 8, 2, 1}, 8, 2, 1},
        {{3, 0, 0, 4, 2}, 4, 2, 1},
        // Words that a short preset lacks keep what the last read left; a long one is not read.
        {{3}, 4, 2, 1},
        {{3, 0, 0, 8, 2, 0, 0}, 0, 0, 1},
        {{1, 0, 0, 0, 0, 0}, 0, 0, 0},
    };
    Host::CKernelSession session(m_Kernel);
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::PrintToString(row.Stored));
        m_Machine.SetRegistryValue(RegistryRoot::CurrentUser, "Software\\Norvane\\Display\\Drelm\\3D", "default",
                                   std::as_bytes(std::span(row.Stored)));
        m_Kernel.Escapes.PresetOption.reset();
        ReadControlPanel3DPreset(session.EscapeRoute());
        EXPECT_EQ(GetControlPanel3DPreset().AnisotropyOverride, row.Anisotropy);
        EXPECT_EQ(m_Kernel.Escapes.PresetOption, row.Option);
        // A preset that cannot be read leaves the profiles as the last one that could be read had them.
        EXPECT_EQ(GetControlPanel3DPreset().DisableApplicationProfiles, row.ProfilesOff);
    }
}

TEST_F(Settings, TheProcessorsSpeedComesFromItsBrand)
{
    const std::pair<const char*, uint32_t> cases[] = {
        {"Hz Processor @ 2.40GHz", 2400},
        {"800MHz", 800},
        {"Processor 0.5THz ", 500000},
        {"Processor 3.0 GHz", 0},
        {"Processor", 0},
        {"Hz", 0},
        {"5kHz", 0},
        {"-1GHz", 0},
        {"1e30GHz", 0},
    };
    for (const auto& [brand, megahertz] : cases) {
        m_Machine.ProcessorBrand = brand;
        EXPECT_EQ(GetProcessorMHz(), megahertz) << brand;
    }
}

} // namespace
} // namespace Services
