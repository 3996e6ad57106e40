// A classic provider of Event Tracing for Windows.
#pragma once

#include <cstdint>
#include <span>

namespace OS {

struct SGuid {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    bool operator==(const SGuid&) const = default;
};

// An event's arguments follow its header; `Size` counts both.
struct SEventTraceHeader {
    static constexpr uint32_t kTracedGuid = 0x00020000;

    uint16_t Size;
    uint8_t HeaderType;
    uint8_t MarkerFlags;
    uint8_t Type;
    uint8_t Level;
    uint16_t Version;
    uint32_t ThreadId;
    uint32_t ProcessId;
    uint64_t TimeStamp;
    SGuid Guid;
    uint32_t ClientContext;
    uint32_t Flags;
};
static_assert(sizeof(SEventTraceHeader) == 48);

enum class TraceRequest : uint32_t { EnableEvents = 4, DisableEvents = 5 };

// The controller that enables the provider; all zero with any other request.
struct STraceSession {
    uint64_t LoggerHandle;
    uint32_t Level;
    uint32_t Flags;
};

// Called on a thread of the system's choosing; returns a system error code.
using TraceControlCallback = uint32_t (*)(TraceRequest, const STraceSession&);

inline constexpr size_t kMaxTraceEventClasses = 256;

// One provider at a time. The identifiers must outlive the registration. Returns its handle, or 0.
uint64_t RegisterTraceProvider(TraceControlCallback callback, const SGuid& control, std::span<const SGuid> classes);
void UnregisterTraceProvider(uint64_t registration);

void WriteTraceEvent(uint64_t loggerHandle, SEventTraceHeader& event);

} // namespace OS
