/*
 * Answers the driver's private escapes by writing into the packet it sent. Handle checks the
 * packet's shape, the family picks a method, and BodyOf checks the exact size before a typed body
 * is used. What to say comes from Answers; what the driver delivers, and the state of the counter
 * buffer, stay in the handler between calls. A malformed packet throws CMisuse, while a refusal is
 * a status in the packet or, with RefuseAll, a failed result.
 */
#include "host/kernel/escapes.h"

#include "host/kernel/misuse.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Host {
namespace {

using namespace Platform;

// These go into the packet's Status; the escape itself still returns S_OK, even for a refused
// buffer.
constexpr uint32_t kBufferDone = 0;
constexpr uint32_t kBufferAlreadyMapped = 1;
constexpr uint32_t kBufferRefused = 2;
constexpr uint32_t kBufferAlreadyStarted = 4;

template <typename TBody>
TBody& BodyOf(std::span<std::byte> packet)
{
    // The returned reference aliases the caller's bytes, so the size must match exactly before
    // anything goes through it.
    Require(packet.size() == kEscapeSize<TBody>, "an escape has the wrong size for its function");
    return reinterpret_cast<SEscapePacket<TBody>*>(packet.data())->Body;
}

// Adds a register pair to each list for a wanted limit. If only LimitCores is set and both counts
// come in as 0, Apply[0] becomes {0xE184, 1}, Restore[0] becomes {0xE184, 0} and both counts end
// at 1.
void AnswerEuLimits(SEuLimitEscape& body)
{
    for (const auto& [wanted, limit] : {std::pair(body.LimitThreads, CEscapeHandler::kThreadLimitRegister),
                                        std::pair(body.LimitCores, CEscapeHandler::kCoreLimitRegister)}) {
        if (wanted) {
            body.Apply[body.ApplyCount++] = {limit, 1};
            body.Restore[body.RestoreCount++] = {limit, 0};
        }
    }
}

} // namespace

HRESULT CEscapeHandler::Handle(std::span<std::byte> packet, uint32_t flags, uint64_t memoryInUse)
{
    Require(packet.data() && packet.size() >= sizeof(SEscapeHeader) + sizeof(SEscapeRoute), "an escape is too short");
    const auto& header = *reinterpret_cast<SEscapeHeader*>(packet.data());
    Require(header.PayloadSize == packet.size() - sizeof(header), "an escape's header does not give its size");
    // Refusal comes after the shape checks, so a malformed packet is still misuse, and before any
    // answer, so neither packet nor handler changes.
    if (Answers.RefuseAll) {
        return E_FAIL;
    }
    switch (header.Family) {
    case EscapeFamily::Control:
        AnswerControl(BodyOf<SControlEscape>(packet));
        return S_OK;
    case EscapeFamily::Instrumentation:
        AnswerInstrumentation(packet, memoryInUse);
        return S_OK;
    case EscapeFamily::CounterBuffer:
        Require(flags == D3DDDI_ESCAPE_HARDWAREACCESS, "a counter-buffer escape needs hardware access");
        auto& body = BodyOf<SCounterBufferEscape>(packet);
        body.Status = AnswerCounterBuffer(body);
        return S_OK;
    }
    throw CMisuse("an escape is of an unknown family");
}

void CEscapeHandler::AnswerControl(SControlEscape& body)
{
    if (body.Request == ControlRequest::PresetOption) {
        PresetOption = body.PresetOption;
    } else {
        Require(body.Request == ControlRequest::CpuGeometryConsent, "a control escape makes an unknown request");
        ++CpuGeometryConsentRequests;
        body.CpuGeometryRefused = !Answers.AllowCpuGeometry;
    }
}

void CEscapeHandler::AnswerInstrumentation(std::span<std::byte> packet, uint64_t memoryInUse)
{
    // The first word carries the version in and the status out; the second names the function. A
    // nonzero status does not stop the function from being answered.
    uint32_t* call = reinterpret_cast<uint32_t*>(packet.data() + sizeof(SEscapeHeader));
    Require(std::exchange(call[0], Answers.InstrumentationStatus) == kInstrumentationVersion,
            "an escape has the wrong version");
    switch (static_cast<InstrumentationFunction>(call[1])) {
    case InstrumentationFunction::Configuration:
        return AnswerConfiguration(BodyOf<SConfigurationEscape>(packet));
    case InstrumentationFunction::MemoryStatistics:
        // Saturates at 32 bits: 5 GiB in use is reported as 0xFFFFFFFF instead of wrapping to 1
        // GiB.
        BodyOf<SMemoryStatisticsEscape>(packet).Value =
            static_cast<uint32_t>(std::min<uint64_t>(memoryInUse, UINT32_MAX));
        return;
    case InstrumentationFunction::CounterQuery:
        // Nothing interrupts a measurement here, so both results are zero.
        BodyOf<SCounterQueryEscape>(packet).First = 0;
        return;
    case InstrumentationFunction::QueryCounterSet: {
        auto& body = BodyOf<SQueryCounterSetEscape>(packet);
        Require(body.Configuration.SetId < 4, "there are only four counter sets");
        // The driver's 0 to 3 come back as 0x100 to 0x103, so set 2 becomes 0x102.
        body.Configuration.SetId += kFirstCounterSetId;
        body.ReportFormatKind = Answers.ReportFormatKind;
        body.ReportFormatParam = Answers.ReportFormatParam;
        return;
    }
    case InstrumentationFunction::ApplyCounterSet:
        AppliedCounterSet = BodyOf<SApplyCounterSetEscape>(packet).Configuration;
        return;
    case InstrumentationFunction::PlatformCode:
        BodyOf<SPlatformCodeEscape>(packet).GenerationCode = Answers.InstrumentationCode;
        return;
    case InstrumentationFunction::TraceBuffer:
        // This replaces the whole body, so the status already placed in call[0] is carried over.
        BodyOf<STraceBufferEscape>(packet) = {.Call = {call[0], 0}, .Count = Answers.TraceBufferCount};
        return;
    case InstrumentationFunction::InstrumentationState:
        BodyOf<SInstrumentationStateEscape>(packet).Call.Result = Answers.KernelInstrumentation;
        return;
    case InstrumentationFunction::EuLimits:
        return AnswerEuLimits(BodyOf<SEuLimitEscape>(packet));
    }
    throw CMisuse("an instrumentation escape names an unknown function");
}

void CEscapeHandler::AnswerConfiguration(SConfigurationEscape& body) const
{
    Require(body.ProcessId != 0, "the configuration escape names no process");
    Answers.MetricsFolder.copy(body.MetricsFolder, std::size(body.MetricsFolder));
    body.MapConfiguration = !Answers.MetricsFolder.empty();
    body.InstrumentationAllowed = Answers.InstrumentationAllowed;
    body.Sampling = Answers.Sampling;
}

uint32_t CEscapeHandler::AnswerCounterBuffer(SCounterBufferEscape& body)
{
    Require(body.Version == SCounterBufferEscape::kVersion, "a counter-buffer escape has the wrong version");
    switch (body.Function) {
    case CounterBufferFunction::Map:
        if (body.BufferSize == 0) {
            return kBufferRefused;
        }
        // Only the first mapping allocates; a later one, whatever its size, gets the same memory
        // and descriptor. The cast loses nothing because CLowMemory addresses fit 32 bits. End is
        // one past the last byte: start 0x10000 with size 0x1000 gives 0x11000.
        if (!m_CounterBuffer) {
            const auto start = static_cast<uint32_t>(
                reinterpret_cast<uintptr_t>(m_CounterBuffer.emplace(body.BufferSize).Bytes().data()));
            m_Descriptor = {.Start = start, .End = start + body.BufferSize};
        }
        return std::exchange(m_Mapped, true) ? kBufferAlreadyMapped : kBufferDone;
    case CounterBufferFunction::Unmap:
        m_Mapped = false;
        return kBufferDone;
    case CounterBufferFunction::Start:
        Require(m_Mapped, "the counter buffer is started before it is mapped");
        // The driver gets the address of the handler's own descriptor, not a copy, so the handler
        // must outlive its use.
        body.Descriptor.Set(&m_Descriptor);
        body.GraphicsAddress = kCounterBufferAddress;
        return std::exchange(m_Started, true) ? kBufferAlreadyStarted : kBufferDone;
    case CounterBufferFunction::Stop:
        m_Started = false;
        return kBufferDone;
    }
    throw CMisuse("a counter-buffer escape names an unknown function");
}

} // namespace Host
