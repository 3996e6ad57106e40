// Plays the Windows machine around the driver, on POSIX.
#pragma once

#include "host/kernel/kernel.h"
#include "platform/posix/simulated_machine.h"

#include <atomic>
#include <map>
#include <set>

namespace Host {

struct STracedEvent {
    uint32_t Id; // The first event of its class.
    uint8_t Type;
    std::vector<uint8_t> Arguments;

    bool operator==(const STracedEvent&) const = default;
};

// While one lives, the driver sees it: a loaded library as well as driver code linked into the program. The driver
// looks for the primary adapter when it is loaded, or when a test runs InstrumentationInit again.
class CMachine final : public OS::IMachine {
public:
    explicit CMachine(CKernel* primaryAdapter = nullptr);
    ~CMachine();
    CMachine(const CMachine&) = delete;
    CMachine& operator=(const CMachine&) = delete;

    CKernel* PrimaryAdapter;
    std::string ExecutablePath = "C:\\Applications\\host.exe";
    std::set<std::string> LoadedModules;
    std::map<std::string, std::map<std::string, void*>> SystemLibraries = {{"PowrProf.dll", {}}};
    OS::AcLineStatus AcLine = OS::AcLineStatus::Online;
    OS::PowerScheme PowerScheme = OS::PowerScheme::Balanced;
    uint32_t ProcessorCount = 4;
    // Devices created on several threads at once all ask.
    std::atomic<uint32_t> ProcessorCountQueries = 0;
    std::string ProcessorBrand = "Norvane Processor @ 2.40GHz";

    void SetRegistryValue(OS::RegistryRoot root, const char* key, const char* name, std::span<const std::byte> value);
    void WriteRegistryDword(OS::RegistryRoot root, const char* key, const char* name, uint32_t value) override;
    std::optional<std::span<const std::byte>> FindRegistryValue(OS::RegistryRoot root, const char* key,
                                                                const char* name) override;

    // Sends a trace controller's request to the provider and returns its answer. A provider that registers while the
    // session is enabled is enabled at once.
    uint32_t ControlTrace(OS::TraceRequest request);
    bool HasTraceProvider() const { return m_TraceCallback != nullptr; }
    std::vector<STracedEvent> TracedEvents;

private:
    bool RegistryKeyExists(OS::RegistryRoot root, const char* key) override;
    const char* GetExecutablePath() override { return ExecutablePath.c_str(); }
    bool IsModuleLoaded(const char* name) override { return LoadedModules.contains(name); }
    void* LoadSystemLibrary(const char* name) override;
    void* FindSystemFunction(void* library, const char* name) override;
    OS::AcLineStatus GetAcLineStatus() override { return AcLine; }
    OS::PowerScheme GetActivePowerScheme() override { return PowerScheme; }
    uint32_t GetProcessorCount() override
    {
        ++ProcessorCountQueries;
        return ProcessorCount;
    }
    const char* GetProcessorBrand() override { return ProcessorBrand.c_str(); }
    uint32_t OpenPrimaryDisplayAdapter() override;
    bool SendDriverEscape(uint32_t adapter, uint32_t flags, void* packet, uint32_t size) override;
    uint64_t RegisterTraceProvider(OS::TraceControlCallback callback, std::span<const OS::SGuid> classes) override;
    void UnregisterTraceProvider(uint64_t registration) override;
    void WriteTraceEvent(uint64_t loggerHandle, const OS::SEventTraceHeader& event) override;

    struct SRegistryValue {
        OS::RegistryRoot Root;
        std::string Key;
        std::string Name;
        std::vector<std::byte> Bytes;
    };

    CMachine* m_Outer;
    std::vector<SRegistryValue> m_Registry; // The latest of a name comes first.
    OS::TraceControlCallback m_TraceCallback = nullptr;
    std::span<const OS::SGuid> m_TraceClasses;
    bool m_TraceEnabled = false;
    std::mutex m_TraceLock;
};

} // namespace Host
