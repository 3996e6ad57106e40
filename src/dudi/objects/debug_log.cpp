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

// The log folder is fixed empty when the driver is built, so the log never opens a file and every message goes to
// the debugger output alone.
void OpenLogFile()
{
    static_assert(kBuiltInSettings.LogFolder[0] == '\0', "a log folder needs the numbered log file");
}

void DebugTraceStub() {}

void WriteCloakingIndicator(const uint32_t* value)
{
    static_cast<void>(OS::WriteRegistryDword(OS::RegistryRoot::CurrentUser, kIndicatorKey, kIndicatorValue, *value));
}

} // namespace DUDI
