#include "services/trace/trace.h"

#include "platform/registry.h"
#include "platform/trace_provider.h"
#include "plinth/arithmetic.h"

#include <algorithm>
#include <mutex>

namespace Services {
namespace {

constexpr uint32_t kErrorInvalidParameter = 87;

constexpr OS::SGuid kControlGuid{0x7A0C51E4, 0x93B2, 0x4D68, {0xA1, 0x5F, 0x2C, 0xE7, 0x40, 0x8B, 0x19, 0xD3}};

// A class is numbered after its event, but for two events that share the class of the event before them.
constexpr auto kEventClasses = [] {
    constexpr uint32_t kReservedSharingEvent = 51;
    std::array<OS::SGuid, kTraceEventCount> classes{};
    for (uint32_t id = 0; id < kTraceEventCount; ++id) {
        const bool shares = id == kReservedSharingEvent || id == TraceEvents::ClearUnorderedAccessView.Id;
        classes[id] = {0x5E3D8200 + id - shares, 0x61C7, 0x4A0E, {0x8D, 0x34, 0xB9, 0x72, 0x0F, 0xC6, 0xA5, 0x1B}};
    }
    return classes;
}();
static_assert(kEventClasses.size() <= OS::kMaxTraceEventClasses);

constexpr const char* kSwitchKey = "SOFTWARE\\Norvane\\EventTrace";

// In the order of TraceCategory.
constexpr const char* kCategorySwitches[] = {
    "UmdEnableApiAdapter", "UmdEnableApiRender", "UmdEnableApiResource", "UmdEnableApiState", "UmdEnableApiQuery",
    "UmdEnableD3d",        "UmdEnableOrrin3d",   "UmdEnableDxva",        "UmdEnableOGL",
};

constexpr uint32_t kAllCategories = ~0u;

struct TraceState {
    std::atomic<uint32_t> CategoriesOn; // A bit for each TraceCategory.
    std::atomic<bool> AllOff;
    std::atomic<uint64_t> LoggerHandle;

    std::mutex RegistrationLock;
    uint32_t Registrations = 0;
    uint64_t RegistrationHandle = 0;
};
TraceState g_Trace;

std::optional<uint32_t> ReadSwitch(const char* name)
{
    return OS::ReadRegistryDword(OS::RegistryRoot::LocalMachine, kSwitchKey, name);
}

void EtwReadCategorySwitches()
{
    const std::optional<uint32_t> enableAll = ReadSwitch("UmdEnableAll");
    uint32_t categories = 0;
    if (enableAll == 1u || !OS::RegistryKeyExists(OS::RegistryRoot::LocalMachine, kSwitchKey)) {
        categories = kAllCategories;
    } else if (enableAll != 0u) {
        for (uint32_t category = 1; const char* name : kCategorySwitches) {
            categories |= uint32_t{ReadSwitch(name) == 1u} << category++;
        }
    }
    g_Trace.AllOff = enableAll == 0u;
    g_Trace.CategoriesOn = categories;
}

void SetSession(uint64_t loggerHandle, bool enabled)
{
    g_Trace.LoggerHandle = loggerHandle;
    g_TraceProviderEnabled = enabled;
}

uint32_t EtwControlCallback(OS::TraceRequest request, const OS::STraceSession& session)
{
    switch (request) {
    case OS::TraceRequest::EnableEvents:
        SetSession(session.LoggerHandle, !g_Trace.AllOff);
        return 0;
    case OS::TraceRequest::DisableEvents:
        SetSession(0, false);
        return 0;
    }
    return kErrorInvalidParameter;
}

} // namespace

// The system sees one registration however many adapters are open: one that outlived the library would call into
// unmapped code.
void EtwRegisterProvider()
{
    const std::lock_guard lock(g_Trace.RegistrationLock);
    EtwReadCategorySwitches();
    if (g_Trace.Registrations++ == 0) {
        g_Trace.RegistrationHandle = OS::RegisterTraceProvider(EtwControlCallback, kControlGuid, kEventClasses);
    }
}

void EtwUnregisterProvider()
{
    const std::lock_guard lock(g_Trace.RegistrationLock);
    if (--g_Trace.Registrations == 0) {
        OS::UnregisterTraceProvider(g_Trace.RegistrationHandle);
        SetSession(0, false);
    }
}

void EtwWriteClassEvent(STraceEvent event, TraceEventType type, std::span<const std::byte> arguments)
{
    if (!(g_Trace.CategoriesOn >> static_cast<uint32_t>(event.Category) & 1)) {
        return;
    }
    struct {
        OS::SEventTraceHeader Header;
        std::byte Arguments[kMaxTraceArguments * sizeof(uint64_t)];
    } record{};
    record.Header.Size = static_cast<uint16_t>(sizeof(record.Header) + Plinth::AlignUp(arguments.size(), 4));
    record.Header.Type = static_cast<uint8_t>(type);
    record.Header.Guid = kEventClasses[event.Id];
    record.Header.Flags = OS::SEventTraceHeader::kTracedGuid;
    std::ranges::copy(arguments, record.Arguments);
    OS::WriteTraceEvent(g_Trace.LoggerHandle, record.Header);
}

} // namespace Services
