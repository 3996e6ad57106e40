/*
 * Simulates the registry, system libraries, event tracing and primary adapter that the driver
 * reaches through ZoqSimulatedMachine. Constructing a CMachine makes it the current one and
 * destroying it brings the previous one back, so machines must end in reverse order. Escapes go on
 * to the CKernel given as primary adapter. Trace events are recorded only under the one logger
 * handle that ControlTrace gives out.
 */
#include "host/kernel/posix/machine.h"

#include <algorithm>
#include <strings.h>
#include <utility>

namespace Host {
namespace {

constexpr uint32_t kPrimaryAdapterHandle = 0x40;
constexpr uint64_t kRegistrationHandle = 0x7E6;
constexpr uint64_t kLoggerHandle = 0x106;

CMachine* g_Machine = nullptr;

// Windows compares registry names without regard to case.
bool SameName(const std::string& stored, const char* name)
{
    return strcasecmp(stored.c_str(), name) == 0;
}

} // namespace

CMachine::CMachine(CKernel* primaryAdapter) : PrimaryAdapter(primaryAdapter), m_Outer(std::exchange(g_Machine, this)) {}

CMachine::~CMachine()
{
    g_Machine = m_Outer;
    if (m_TraceCallback) {
        ReportMisuse("the trace provider was left registered");
    }
}

void CMachine::SetRegistryValue(OS::RegistryRoot root, const char* key, const char* name,
                                std::span<const std::byte> value)
{
    // Insertion at the front makes a new value hide an older one, since FindRegistryValue stops at
    // its first match.
    m_Registry.insert(m_Registry.begin(), {root, key, name, {value.begin(), value.end()}});
}

void CMachine::WriteRegistryDword(OS::RegistryRoot root, const char* key, const char* name, uint32_t value)
{
    SetRegistryValue(root, key, name, std::as_bytes(std::span(&value, 1)));
}

std::optional<std::span<const std::byte>> CMachine::FindRegistryValue(OS::RegistryRoot root, const char* key,
                                                                      const char* name)
{
    for (const SRegistryValue& value : m_Registry) {
        if (value.Root == root && SameName(value.Key, key) && SameName(value.Name, name)) {
            // This is a view of the stored bytes, not a copy, so it must not outlive the machine.
            return value.Bytes;
        }
    }
    return std::nullopt;
}

bool CMachine::RegistryKeyExists(OS::RegistryRoot root, const char* key)
{
    return std::ranges::any_of(
        m_Registry, [&](const SRegistryValue& value) { return value.Root == root && SameName(value.Key, key); });
}

void* CMachine::LoadSystemLibrary(const char* name)
{
    const auto library = SystemLibraries.find(name);
    // The handle is the address of the library's function table, which FindSystemFunction casts
    // back; std::map keeps it stable as others are added.
    return library == SystemLibraries.end() ? nullptr : &library->second;
}

void* CMachine::FindSystemFunction(void* library, const char* name)
{
    // An unknown name gives null, as operator[] inserts an empty entry for it.
    return (*static_cast<std::map<std::string, void*>*>(library))[name];
}

uint32_t CMachine::OpenPrimaryDisplayAdapter()
{
    return PrimaryAdapter ? kPrimaryAdapterHandle : 0;
}

bool CMachine::SendDriverEscape(uint32_t adapter, uint32_t flags, void* packet, uint32_t size)
{
    const D3DDDICB_ESCAPE escape{nullptr, flags, packet, size, nullptr};
    return PrimaryAdapter && adapter == kPrimaryAdapterHandle &&
           SUCCEEDED(CKernel::EscapeCallback(PrimaryAdapter->Handle(), &escape));
}

uint32_t CMachine::ControlTrace(OS::TraceRequest request)
{
    // Kept even with no provider, so that one registering later can be enabled. Any request but
    // EnableEvents clears it and passes a logger handle of 0.
    m_TraceEnabled = request == OS::TraceRequest::EnableEvents;
    return m_TraceCallback ? m_TraceCallback(request, {m_TraceEnabled ? kLoggerHandle : 0}) : 0;
}

uint64_t CMachine::RegisterTraceProvider(OS::TraceControlCallback callback, std::span<const OS::SGuid> classes)
{
    if (std::exchange(m_TraceCallback, callback)) {
        ReportMisuse("the trace provider was registered twice");
    }
    // The span is borrowed, so the caller's array must live as long as events are written. It is
    // set before the enabling call because events are matched against it.
    m_TraceClasses = classes;
    if (m_TraceEnabled) {
        ControlTrace(OS::TraceRequest::EnableEvents);
    }
    return kRegistrationHandle;
}

void CMachine::UnregisterTraceProvider(uint64_t registration)
{
    if (!std::exchange(m_TraceCallback, nullptr) || registration != kRegistrationHandle) {
        ReportMisuse("a trace provider was unregistered that is not registered");
    }
}

void CMachine::WriteTraceEvent(uint64_t loggerHandle, const OS::SEventTraceHeader& event)
{
    if (loggerHandle != kLoggerHandle) {
        return;
    }
    // The position among the registered classes becomes the event's Id, and Size counts the header
    // too: a Size of sizeof(event) + 8 for the third class records Id 2 with 8 argument bytes.
    const auto eventClass = std::ranges::find(m_TraceClasses, event.Guid);
    if (eventClass == m_TraceClasses.end() || event.Flags != OS::SEventTraceHeader::kTracedGuid ||
        event.Size < sizeof(event)) {
        return ReportMisuse("a trace event is malformed");
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(&event);
    const std::lock_guard lock(m_TraceLock);
    TracedEvents.push_back({static_cast<uint32_t>(eventClass - m_TraceClasses.begin()),
                            event.Type,
                            {bytes + sizeof(event), bytes + event.Size}});
}

} // namespace Host

// Null while no CMachine lives.
OS::IMachine* ZoqSimulatedMachine()
{
    return Host::g_Machine;
}
