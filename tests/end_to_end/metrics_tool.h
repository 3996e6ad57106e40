// The metrics tool's side of its two files, for tests that read what the driver counted.
#pragma once

#include "host/kernel/device_kind_setting.h"
#include "host/kernel/escapes.h"
#include "host/kernel/posix/machine.h"
#include "host/runtime/device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace Host {

// It collects every counter of this process, so that the driver's sample of the software-vertex counter shows which
// draws a switching device made.
class CMetricsTool {
public:
    explicit CMetricsTool(SEscapeAnswers& answers)
    {
        std::filesystem::create_directories(m_Folder);
        Fill(m_Folder / "GfxMetrics.cfg", 1536);
        Fill(m_Statistics, 3584);
        for (size_t counter = 0; counter < 26; ++counter) {
            Poke(m_Folder / "GfxMetrics.cfg", kEnabled + 4 * counter, 1);
        }
        Poke(m_Folder / "GfxMetrics.cfg", kTarget, static_cast<uint32_t>(getpid()));
        Poke(m_Folder / "GfxMetrics.cfg", kState, 2);
        answers.MetricsFolder = m_Folder.u16string();
        answers.InstrumentationAllowed = true;
    }
    ~CMetricsTool() { std::filesystem::remove_all(m_Folder); }
    CMetricsTool(const CMetricsTool&) = delete;
    CMetricsTool& operator=(const CMetricsTool&) = delete;

    // Writes an override's word of the bank that the driver asks whether the override is on.
    void SetOverride(uint32_t index, uint32_t word)
    {
        Poke(m_Folder / "GfxMetrics.cfg", kQueryOverrides + 4 * index, word);
    }

    // How often the driver sampled the software-vertex counter, and its last sample.
    uint64_t CpuVertexSamples() const { return Peek(kSamples); }
    uint64_t CpuVertexValue() const { return Peek(kValue); }

private:
    static constexpr size_t kEnabled = 1024, kTarget = 1128, kState = 1132, kQueryOverrides = 1136;
    static constexpr size_t kValue = 1024 + 8 * 24, kSamples = 1024 + 8 * 25;

    static void Fill(const std::filesystem::path& file, size_t size) { std::ofstream(file) << std::string(size, '\0'); }
    static void Poke(const std::filesystem::path& file, size_t offset, uint32_t word)
    {
        std::fstream(file).seekp(static_cast<std::streamoff>(offset)).write(reinterpret_cast<char*>(&word), 4);
    }
    uint64_t Peek(size_t offset) const
    {
        uint64_t value = 0;
        std::ifstream(m_Statistics).seekg(static_cast<std::streamoff>(offset)).read(reinterpret_cast<char*>(&value), 8);
        return value;
    }

    const std::filesystem::path m_Folder = testing::TempDir() + "zoq-kinds-" + std::to_string(getpid());
    const std::filesystem::path m_Statistics = m_Folder / ("GfxDrvMetrics-" + std::to_string(getpid()) + ".stat");
};

// One machine, one kernel-mode driver and a driver loaded for them.
struct SKindsMachine {
    explicit SKindsMachine(const SAdapterProfile& profile) : Kernel(profile) {}

    CKernel Kernel;
    CMachine Machine{&Kernel};
    CMetricsTool Tool{Kernel.Escapes.Answers};
    CGraphicsProcessor Gpu{Kernel};
    std::optional<CDriver> Driver;
    std::optional<CAdapter> Adapter;

    // Loads the driver and opens the adapter once the machine is set up, as the settings are read then.
    void Open()
    {
        Driver.emplace();
        Adapter.emplace(*Driver, Kernel);
    }
};

// A test parameter: a profile, with " switching" after it for a switching device.
inline std::string_view ProfileOf(std::string_view parameter)
{
    return parameter.substr(0, parameter.find(' '));
}

inline bool IsSwitching(std::string_view parameter)
{
    return parameter.ends_with(" switching");
}

// The parameter as a test's name: "ryss0_switching".
inline std::string ParameterName(const testing::TestParamInfo<const char*>& info)
{
    std::string name = info.param;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// A machine on which every device is a switching device with a worker for each of its `processors`.
inline std::unique_ptr<SKindsMachine> SwitchingMachine(std::string_view profile, uint32_t processors = 4)
{
    auto machine = std::make_unique<SKindsMachine>(GetAdapterProfile(profile));
    machine->Machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kDriverSettingsKey, kDudiModeValue,
                                        CDeviceKindSetting::kSwitchingMode);
    machine->Machine.ProcessorCount = processors;
    machine->Open();
    return machine;
}

// A machine of the profile whose devices are of the kind that the setting's `mode` names: 0 pass-through.
inline std::unique_ptr<SKindsMachine> MachineOfKind(const SAdapterProfile& profile, uint32_t mode)
{
    auto machine = std::make_unique<SKindsMachine>(profile);
    machine->Machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kDriverSettingsKey, kDudiModeValue, mode);
    machine->Open();
    return machine;
}

inline std::unique_ptr<SKindsMachine> MachineOfKind(std::string_view profile, uint32_t mode)
{
    return MachineOfKind(GetAdapterProfile(profile), mode);
}

} // namespace Host
