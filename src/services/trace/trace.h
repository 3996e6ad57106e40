// Event tracing. It is best effort and never changes a result.
#pragma once

#include "services/instrumentation/instrumentation.h"
#include "services/trace/trace_events.h"

#include <array>
#include <atomic>
#include <concepts>
#include <cstring>
#include <span>

namespace Services {

// Every open adapter holds one registration, and each reads the category switches again.
void EtwRegisterProvider();
void EtwUnregisterProvider();

enum class TraceEventType : uint8_t { Single = 0, Begin = 1, End = 2 };

inline constinit std::atomic<bool> g_TraceProviderEnabled = false;

// Ask before writing an event.
inline bool IsTracing()
{
    return g_TraceProviderEnabled.load(std::memory_order_relaxed) && InstrumentationIsActive();
}

inline constexpr size_t kMaxTraceArguments = 8;

// Writes an event, with its arguments already packed, if its category is switched on.
void EtwWriteClassEvent(STraceEvent event, TraceEventType type, std::span<const std::byte> arguments);

template <std::integral... TArguments>
void DdiTraceEvent(STraceEvent event, TraceEventType type, TArguments... arguments)
{
    static_assert(sizeof...(arguments) <= kMaxTraceArguments);
    std::array<std::byte, (sizeof(arguments) + ... + 0)> packed;
    [[maybe_unused]] std::byte* next = packed.data();
    ((std::memcpy(next, &arguments, sizeof(arguments)), next += sizeof(arguments)), ...);
    EtwWriteClassEvent(event, type, packed);
}

// Brackets its own lifetime in a begin and an end event. The end is written only after a begin, and only while tracing
// still goes on: consumers pair the two, and a call during which tracing began (the first device creation maps the
// metrics tool's file, a controller may enable the provider at any time) would otherwise leave an end without its
// begin.
class CTraceScope {
public:
    explicit CTraceScope(STraceEvent event) : m_Event(event), m_Begun(IsTracing())
    {
        if (m_Begun) [[unlikely]] {
            DdiTraceEvent(m_Event, TraceEventType::Begin);
        }
    }
    ~CTraceScope()
    {
        if (m_Begun && IsTracing()) [[unlikely]] {
            DdiTraceEvent(m_Event, TraceEventType::End);
        }
    }
    CTraceScope(const CTraceScope&) = delete;
    CTraceScope& operator=(const CTraceScope&) = delete;

private:
    STraceEvent m_Event;
    bool m_Begun;
};

} // namespace Services
