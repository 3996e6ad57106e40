#include "platform/trace_provider.h"

#include <windows.h>

#include <evntrace.h>

namespace OS {
namespace {

static_assert(sizeof(SGuid) == sizeof(GUID) && sizeof(SEventTraceHeader) == sizeof(EVENT_TRACE_HEADER));
static_assert(offsetof(SEventTraceHeader, Guid) == offsetof(EVENT_TRACE_HEADER, Guid));

TRACE_GUID_REGISTRATION g_Classes[kMaxTraceEventClasses];

ULONG OnRequest(WMIDPREQUESTCODE request, void* context, ULONG* bufferSize, void* buffer)
{
    STraceSession session{};
    if (request == WMI_ENABLE_EVENTS) {
        const TRACEHANDLE logger = GetTraceLoggerHandle(buffer);
        session = {logger, GetTraceEnableLevel(logger), GetTraceEnableFlags(logger)};
    }
    *bufferSize = 0;
    return reinterpret_cast<TraceControlCallback>(context)(static_cast<TraceRequest>(request), session);
}

} // namespace

uint64_t RegisterTraceProvider(TraceControlCallback callback, const SGuid& control, std::span<const SGuid> classes)
{
    for (size_t i = 0; i < classes.size(); ++i) {
        g_Classes[i] = {reinterpret_cast<const GUID*>(&classes[i]), nullptr};
    }
    TRACEHANDLE registration = 0;
    const ULONG error =
        RegisterTraceGuidsA(OnRequest, reinterpret_cast<void*>(callback), reinterpret_cast<const GUID*>(&control),
                            static_cast<ULONG>(classes.size()), g_Classes, nullptr, nullptr, &registration);
    return error == ERROR_SUCCESS ? registration : 0;
}

void UnregisterTraceProvider(uint64_t registration)
{
    UnregisterTraceGuids(registration);
}

void WriteTraceEvent(uint64_t loggerHandle, SEventTraceHeader& event)
{
    TraceEvent(loggerHandle, reinterpret_cast<EVENT_TRACE_HEADER*>(&event));
}

} // namespace OS
