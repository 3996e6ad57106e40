// The services that exist only as far as the loading program plays them.

#include "platform/posix/simulated_machine.h"

#include "platform/kernel_thunks.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace OS {
namespace {

IMachine* Machine()
{
    return ZoqSimulatedMachine ? ZoqSimulatedMachine() : nullptr;
}

} // namespace

bool RegistryKeyExists(RegistryRoot root, const char* key)
{
    return Machine() && Machine()->RegistryKeyExists(root, key);
}

bool ReadRegistryValue(RegistryRoot root, const char* key, const char* name, void* data, uint32_t size)
{
    const auto value = Machine() ? Machine()->FindRegistryValue(root, key, name) : std::nullopt;
    if (!value || value->size() > size) {
        return false;
    }
    std::memcpy(data, value->data(), value->size());
    return true;
}

bool WriteRegistryDword(RegistryRoot root, const char* key, const char* name, uint32_t value)
{
    if (!Machine()) {
        return false;
    }
    Machine()->WriteRegistryDword(root, key, name, value);
    return true;
}

std::string_view ExecutablePath(std::span<char> buffer)
{
    const size_t length = Machine()
                              ? std::string_view(Machine()->GetExecutablePath()).copy(buffer.data(), buffer.size())
                              : std::max<ssize_t>(readlink("/proc/self/exe", buffer.data(), buffer.size()), 0);
    if (length == buffer.size()) {
        return {};
    }
    buffer[length] = '\0';
    std::ranges::replace(buffer.first(length), '/', '\\');
    return {buffer.data(), length};
}

bool IsModuleLoaded(const char* name)
{
    return Machine() && Machine()->IsModuleLoaded(name);
}

CSystemLibrary::CSystemLibrary(const char* name) : m_Handle(Machine() ? Machine()->LoadSystemLibrary(name) : nullptr) {}

CSystemLibrary::~CSystemLibrary() = default;

void* CSystemLibrary::FindAddress(const char* name) const
{
    return Machine() ? Machine()->FindSystemFunction(m_Handle, name) : nullptr;
}

AcLineStatus GetAcLineStatus()
{
    return Machine() ? Machine()->GetAcLineStatus() : AcLineStatus::Unknown;
}

PowerScheme CPowerLibrary::GetActivePowerScheme() const
{
    return IsLoaded() && Machine() ? Machine()->GetActivePowerScheme() : PowerScheme::Other;
}

uint32_t GetProcessorCount()
{
    return Machine() ? Machine()->GetProcessorCount()
                     : static_cast<uint32_t>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 0L));
}

BrandString GetProcessorBrand()
{
    if (!Machine()) {
        return ReadCpuidBrand();
    }
    BrandString brand{};
    std::string_view(Machine()->GetProcessorBrand()).copy(brand.data(), brand.size() - 1);
    return brand;
}

uint32_t OpenPrimaryDisplayAdapter()
{
    return Machine() ? Machine()->OpenPrimaryDisplayAdapter() : 0;
}

bool SendDriverEscape(uint32_t adapter, uint32_t, uint32_t flags, void* packet, uint32_t size)
{
    return Machine() && Machine()->SendDriverEscape(adapter, flags, packet, size);
}

uint64_t RegisterTraceProvider(TraceControlCallback callback, const SGuid&, std::span<const SGuid> classes)
{
    return Machine() ? Machine()->RegisterTraceProvider(callback, classes) : 0;
}

void UnregisterTraceProvider(uint64_t registration)
{
    if (Machine()) {
        Machine()->UnregisterTraceProvider(registration);
    }
}

void WriteTraceEvent(uint64_t loggerHandle, SEventTraceHeader& event)
{
    if (Machine()) {
        Machine()->WriteTraceEvent(loggerHandle, event);
    }
}

} // namespace OS
