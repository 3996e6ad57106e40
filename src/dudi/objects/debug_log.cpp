#include "dudi/objects/debug_log.h"

#include "dudi/objects/settings.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <cstdarg>
#include <cstdio>

namespace DUDI {

namespace {

constexpr const char* kIndicatorKey = "Software\\Norvane\\VEXA\\DUDI10";
constexpr const char* kIndicatorValue = "CloakingIndicator";
constexpr size_t kMessageCapacity = 512;

} // namespace

std::atomic<bool>& LogEnabled()
{
    static std::atomic<bool> enabled{false};
    return enabled;
}

void LogPrintf(const char* format, ...)
{
    char message[kMessageCapacity];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);
    OS::WriteDebugOutput(message);
}

void DebugTraceStub() {}

void WriteCloakingIndicator(const uint32_t* value)
{
    static_cast<void>(OS::WriteRegistryDword(OS::RegistryRoot::CurrentUser, kIndicatorKey, kIndicatorValue, *value));
}

} // namespace DUDI
