#pragma once

#include "host/kernel/posix/machine.h"
#include "platform/process.h"
#include "services/instrumentation/instrumentation.h"
#include "services/instrumentation/metrics_files.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>

namespace Services {

// A freshly loaded driver on a machine of its own, and the metrics tool's side of the two files.
class CMachineFixture : public testing::Test {
protected:
    static constexpr size_t kEnabled = 1024, kTarget = 1128, kState = 1132, kQueryWords = 1136, kRegisterWords = 1176;

    CMachineFixture()
    {
        std::filesystem::create_directories(m_Folder);
        InstrumentationInit();
    }
    ~CMachineFixture() override
    {
        InstrumentationInit();
        std::filesystem::remove_all(m_Folder);
    }

    static void Create(const std::filesystem::path& file, size_t size, char fill = 0)
    {
        std::ofstream(file) << std::string(size, fill);
    }

    static void Poke(const std::filesystem::path& file, size_t offset, uint32_t word)
    {
        std::fstream(file).seekp(offset).write(reinterpret_cast<char*>(&word), sizeof(word));
    }

    template <typename T = uint64_t>
    static T Peek(const std::filesystem::path& file, size_t offset)
    {
        T value{};
        std::ifstream(file).seekg(offset).read(reinterpret_cast<char*>(&value), sizeof(value));
        return value;
    }

    void Configure()
    {
        m_Answers.MetricsFolder = m_Folder.u16string();
        m_Answers.InstrumentationAllowed = true;
        InstrumentationConfigure();
    }

    // The tool collects everything from this process.
    void StartTool()
    {
        Create(m_Config, 1536);
        Create(m_Statistics, 3584);
        for (size_t id = 0; id < 26; ++id) {
            Poke(m_Config, kEnabled + 4 * id, 1);
        }
        Poke(m_Config, kTarget, m_ProcessId);
        Poke(m_Config, kState, 2);
        Configure();
    }

    Host::CKernel m_Kernel{"ryss0"};
    Host::SEscapeAnswers& m_Answers = m_Kernel.Escapes.Answers;
    Host::CMachine m_Machine{&m_Kernel};
    const uint32_t m_ProcessId = OS::CurrentProcessId();
    const std::filesystem::path m_Folder = testing::TempDir() + "zoq-metrics-" + std::to_string(m_ProcessId);
    const std::filesystem::path m_Config = m_Folder / "GfxMetrics.cfg";
    const std::filesystem::path m_Statistics = m_Folder / ("GfxDrvMetrics-" + std::to_string(m_ProcessId) + ".stat");
};

} // namespace Services
