/*
 * Sends driver escapes, each a header followed by a body, and turns the answers into plain
 * results. SendPrivateEscape uses the runtime's callback when the route has an adapter, a device
 * and a callback, and otherwise the primary adapter, which OpenPrimaryAdapter must have opened or
 * the send fails. The counter and query functions read their answer from the body they sent, and
 * report a failed send as an empty optional, false or Failure.
 */
#include "services/escapes.h"

#include "platform/kernel_thunks.h"
#include "services/instrumentation/instrumentation.h"

#include <algorithm>

namespace Services {

using namespace Platform;

namespace {

uint32_t g_PrimaryAdapter = 0;

void CompleteHeader(SEscapeHeader& header, EscapeFamily family, uint32_t size)
{
    // The size passed in covers the header as well, so it must be no smaller than the header or
    // the subtraction wraps.
    header.PayloadSize = size - sizeof(SEscapeHeader);
    header.Family = family;
}

HRESULT CallRuntime(const SEscapeRoute& route, void* packet, uint32_t size)
{
    const D3DDDICB_ESCAPE escape{route.hDevice, route.Flags & D3DDDI_ESCAPE_HARDWAREACCESS, packet, size, nullptr};
    return route.pfnEscapeCb(route.hAdapter, &escape);
}

} // namespace

void OpenPrimaryAdapter()
{
    // Zero means not opened, so further calls keep the first adapter, while a call that got zero
    // is followed by a new try.
    if (!g_PrimaryAdapter) {
        g_PrimaryAdapter = OS::OpenPrimaryDisplayAdapter();
    }
}

bool SendPrivateEscape(EscapeFamily family, uint32_t size, SEscapeHeader& packet, const SEscapeRoute& route)
{
    CompleteHeader(packet, family, size);
    if (route.hAdapter && route.hDevice && route.pfnEscapeCb) {
        // Any other code counts as failure, even a success code such as S_FALSE.
        return CallRuntime(route, &packet, size) == S_OK;
    }
    const auto device = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(route.hDevice));
    return g_PrimaryAdapter &&
           OS::SendDriverEscape(g_PrimaryAdapter, device, route.Flags & D3DDDI_ESCAPE_HARDWAREACCESS, &packet, size);
}

HRESULT SendControlEscape(SControlEscape& body, const SEscapeRoute& route)
{
    SEscapePacket<SControlEscape> packet{.Body = body};
    CompleteHeader(packet.Header, EscapeFamily::Control, sizeof(packet));
    // Control escapes have no way round the runtime, so the route must carry a callback. The body
    // is copied back whatever the result.
    const HRESULT result = CallRuntime(route, &packet, sizeof(packet));
    body = packet.Body;
    return result;
}

CounterBufferOutcome SendCounterBufferEscape(SCounterBufferEscape& body)
{
    constexpr uint32_t kBusyStatuses[] = {1, 4, 6, 7};

    SEscapePacket<SCounterBufferEscape> packet{.Body = body};
    packet.Body.Version = SCounterBufferEscape::kVersion;
    if (!SendPrivateEscape(EscapeFamily::CounterBuffer, sizeof(packet), packet.Header,
                           {.Flags = D3DDDI_ESCAPE_HARDWAREACCESS})) {
        return CounterBufferOutcome::Failure;
    }
    // Reached only when the packet was sent; after a failed send the caller's body is unchanged. A
    // status of 4 then gives Busy, and 5 gives Failure.
    body = packet.Body;
    if (body.Status == 0) {
        return CounterBufferOutcome::Success;
    }
    return std::ranges::count(kBusyStatuses, body.Status) ? CounterBufferOutcome::Busy : CounterBufferOutcome::Failure;
}

std::optional<uint32_t> QueryMemoryStatisticsEscape()
{
    SMemoryStatisticsEscape body{};
    return SendInstrumentationEscape(body) ? std::optional(body.Value) : std::nullopt;
}

std::optional<SCounterQueryResult> SendCounterQueryEscape(uint64_t beginTimestamp, uint64_t endTimestamp)
{
    SCounterQueryEscape body{.First = beginTimestamp, .Second = endTimestamp};
    if (!SendInstrumentationEscape(body)) {
        return std::nullopt;
    }
    // The answer comes back in the field that carried the begin timestamp, as two halves:
    // 0x0000000500000007 gives 7 and then 5.
    return SCounterQueryResult{static_cast<uint32_t>(body.First), body.First >> 32};
}

std::optional<uint32_t> QueryCounterSetEscape(uint32_t setIndex, SCounterConfiguration& configuration)
{
    SQueryCounterSetEscape body{.Configuration = {.SetId = setIndex}};
    if (!SendInstrumentationEscape(body)) {
        return std::nullopt;
    }
    configuration = body.Configuration;
    // A successful query also hands the report format to the instrumentation; a failed one changes
    // neither that nor the caller's configuration.
    InstrumentationSetReportFormat({body.ReportFormatKind, body.ReportFormatParam});
    return body.ReportFormatKind;
}

bool ApplyCounterSetEscape(SEscapeRoute route, const SCounterConfiguration& configuration)
{
    // The route is a copy, so the caller's flags stay as they were.
    route.Flags = D3DDDI_ESCAPE_HARDWAREACCESS;
    SApplyCounterSetEscape body{.Configuration = configuration};
    return SendInstrumentationEscape(body, route) && body.Call.Status == 0;
}

std::optional<uint32_t> QueryPlatformCodeEscape()
{
    SPlatformCodeEscape body{};
    return SendInstrumentationEscape(body) ? std::optional(body.GenerationCode) : std::nullopt;
}

std::optional<STraceBufferParameters> QueryTraceBufferEscape()
{
    STraceBufferEscape body{};
    if (!SendInstrumentationEscape(body)) {
        return std::nullopt;
    }
    // The count is scaled by 8 and never falls below 8: a count of 3 gives 24, and 0 gives 8.
    return STraceBufferParameters{body.Call.Result, std::max(body.Count * 8, 8u), body.ThirdResult};
}

std::optional<uint32_t> QueryInstrumentationEscape()
{
    SInstrumentationStateEscape body{};
    return SendInstrumentationEscape(body) ? std::optional(body.Call.Result) : std::nullopt;
}

} // namespace Services
