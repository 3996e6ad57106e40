// Sends the private escapes. No failure reaches the runtime: a caller goes on without the answer.
#pragma once

#include "platform/escape_packets.h"

#include <optional>

namespace Services {

// Does nothing once the adapter is open; it stays open for the life of the process.
void OpenPrimaryAdapter();

// Completes the header that begins a packet of `size` bytes and sends the packet: by the route when that is complete,
// otherwise through the primary adapter.
[[nodiscard]] bool SendPrivateEscape(Platform::EscapeFamily family, uint32_t size, Platform::SEscapeHeader& packet,
                                     const Platform::SEscapeRoute& route);

// Sends a body of the instrumentation family and puts the reply in its place. The reply's status is not examined.
template <typename TBody>
[[nodiscard]] bool SendInstrumentationEscape(TBody& body, const Platform::SEscapeRoute& route = {})
{
    Platform::SEscapePacket<TBody> packet{.Body = body, .Route = route};
    const bool sent = SendPrivateEscape(Platform::EscapeFamily::Instrumentation, sizeof(packet), packet.Header, route);
    body = packet.Body;
    return sent;
}

// The control family always goes through the runtime; returns the callback's result.
HRESULT SendControlEscape(Platform::SControlEscape& body, const Platform::SEscapeRoute& route);

enum class CounterBufferOutcome { Success, Busy, Failure };
CounterBufferOutcome SendCounterBufferEscape(Platform::SCounterBufferEscape& body);

// The memory in use, by the kernel-mode driver's count.
std::optional<uint32_t> QueryMemoryStatisticsEscape();

struct SCounterQueryResult {
    uint32_t First;
    uint64_t Second;
};
std::optional<SCounterQueryResult> SendCounterQueryEscape(uint64_t beginTimestamp, uint64_t endTimestamp);

// Fetches the configuration of counter set 0 to 3 and hands its report format to the instrumentation context.
// Returns the format's kind; a set whose kind is not 0 needs a report ring.
std::optional<uint32_t> QueryCounterSetEscape(uint32_t setIndex, Platform::SCounterConfiguration& configuration);

[[nodiscard]] bool ApplyCounterSetEscape(Platform::SEscapeRoute route,
                                         const Platform::SCounterConfiguration& configuration);

// A Platform::InstrumentationCode.
std::optional<uint32_t> QueryPlatformCodeEscape();

struct STraceBufferParameters {
    uint32_t First;
    uint32_t Count; // A multiple of 8, and not 0.
    uint32_t Third;
};
std::optional<STraceBufferParameters> QueryTraceBufferEscape();

// Not 0 while the kernel programs are to be instrumented.
std::optional<uint32_t> QueryInstrumentationEscape();

} // namespace Services
