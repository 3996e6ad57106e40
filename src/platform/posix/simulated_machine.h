// POSIX has no registry, no trace controller and no kernel-mode driver for this processor. A program that loads the
// driver may play them by exporting ZoqSimulatedMachine; without one the driver sees a machine on which they are
// absent.
#pragma once

#include "platform/computer.h"
#include "platform/registry.h"
#include "platform/trace_provider.h"

namespace OS {

// Only plain data crosses this interface: the two sides have different allocators.
class IMachine {
public:
    virtual bool RegistryKeyExists(RegistryRoot root, const char* key) = 0;
    virtual std::optional<std::span<const std::byte>> FindRegistryValue(RegistryRoot root, const char* key,
                                                                        const char* name) = 0;
    virtual void WriteRegistryDword(RegistryRoot root, const char* key, const char* name, uint32_t value) = 0;

    virtual const char* GetExecutablePath() = 0;
    virtual bool IsModuleLoaded(const char* name) = 0;
    virtual void* LoadSystemLibrary(const char* name) = 0;
    virtual void* FindSystemFunction(void* library, const char* name) = 0;

    virtual AcLineStatus GetAcLineStatus() = 0;
    virtual PowerScheme GetActivePowerScheme() = 0;
    virtual uint32_t GetProcessorCount() = 0;
    virtual const char* GetProcessorBrand() = 0;

    virtual uint32_t OpenPrimaryDisplayAdapter() = 0;
    virtual bool SendDriverEscape(uint32_t adapter, uint32_t flags, void* packet, uint32_t size) = 0;

    virtual uint64_t RegisterTraceProvider(TraceControlCallback callback, std::span<const SGuid> classes) = 0;
    virtual void UnregisterTraceProvider(uint64_t registration) = 0;
    virtual void WriteTraceEvent(uint64_t loggerHandle, const SEventTraceHeader& event) = 0;

protected:
    ~IMachine() = default;
};

} // namespace OS

// The machine that is being played at present, or null.
extern "C" __attribute__((weak, visibility("default"))) OS::IMachine* ZoqSimulatedMachine();
