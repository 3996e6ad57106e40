/*
 * Gives a performance-counter query the reports in a ring buffer, as pairs of neighbours. Create
 * claims the kernel-mode driver's buffer in two steps, map and start, and the destructor gives it
 * back. At the begin of a query PerfReportRingProgram puts the ring's registers into the
 * configuration and resets the position; the first successful Next after that fixes the window,
 * and further calls step through it.
 */
#include "services/instrumentation/report_ring.h"

#include "services/escapes.h"

#include <algorithm>
#include <new>
#include <utility>

namespace Services {
namespace {

using namespace Platform;

constexpr uint32_t kReportHeadRegister = 0x2368;
constexpr uint32_t kReportBufferRegister = 0x23B0;
constexpr uint32_t kReportTailRegister = 0x2364;
constexpr uint32_t kHeadInGlobalSpace = 0x1;
constexpr uint32_t kBufferOverrunEnable = 0x4;
constexpr uint32_t kLargestSizeCode = 7;

constexpr uint32_t kPeriodicFormat = 2;
constexpr uint32_t kTimerEnable = 0x20;
constexpr uint32_t kTimerPeriodShift = 6;

// Routes the signals that every counter set samples.
constexpr SRegisterWrite kSamplingWrites[] = {
    {0x9160, 0x00F6FF03}, {0x9164, 0x08000000}, {0x91BC, 0xF1600000}, {0x9150, 0xFF3FFFFF}, {0x9154, 0},
    {0x91C4, 0xF0000000}, {0x91C4, 0xE1600000}, {0x91BC, 0xF0000000}, {0x91BC, 0xE0400000},
};

// The sizes are powers of two, which Next needs for its wrapped distance. A size of 0 makes Next
// refuse every window before it divides by the size.
uint32_t BufferSizeOf(uint32_t generationCode)
{
    switch (generationCode) {
    case InstrumentationCode::Welk:
    case InstrumentationCode::Ryss_0:
        return 0x20000;
    case InstrumentationCode::Ryss_5:
        return 0x1000000;
    default:
        return 0;
    }
}

void Send(CounterBufferFunction function)
{
    SCounterBufferEscape body{.Function = function};
    SendCounterBufferEscape(body);
}

// A buffer that somebody else holds is taken from them, once.
std::optional<SCounterBufferEscape> Claim(const SCounterBufferEscape& request, CounterBufferFunction undo)
{
    SCounterBufferEscape reply = request;
    CounterBufferOutcome outcome = SendCounterBufferEscape(reply);
    // The outcome of the undo is ignored; only the second attempt counts. The request is copied
    // anew because the first attempt used the same body for its reply.
    if (outcome == CounterBufferOutcome::Busy) {
        Send(undo);
        reply = request;
        outcome = SendCounterBufferEscape(reply);
    }
    return outcome == CounterBufferOutcome::Success ? std::optional(reply) : std::nullopt;
}

} // namespace

// The format is copied here, so the counter set must have been fetched before the ring is made.
PerfReportRing::PerfReportRing()
    : m_Format(InstrumentationGetReportFormat()), m_Size(BufferSizeOf(InstrumentationGetGenerationCode()))
{
}

std::unique_ptr<PerfReportRing> PerfReportRing::Create()
{
    std::unique_ptr<PerfReportRing> ring(new (std::nothrow) PerfReportRing);
    return ring && ring->Start() ? std::move(ring) : nullptr;
}

// Also after a start that failed: the mapping is the kernel-mode driver's, and a ring that is not made keeps none.
PerfReportRing::~PerfReportRing()
{
    if (m_Mapped) {
        Send(CounterBufferFunction::Stop);
        Send(CounterBufferFunction::Unmap);
    }
}

bool PerfReportRing::Start()
{
    m_Mapped =
        Claim({.Function = CounterBufferFunction::Map, .MapMode = SCounterBufferEscape::kMapMode, .BufferSize = m_Size},
              CounterBufferFunction::Unmap)
            .has_value();
    const auto started =
        m_Mapped ? Claim({.Function = CounterBufferFunction::Start}, CounterBufferFunction::Stop) : std::nullopt;
    const SCounterBufferDescriptor* buffer = started ? started->Descriptor.Get() : nullptr;
    // End is compared with Start first, so that the difference cannot wrap below zero. Fetch reads
    // anywhere within m_Size, so a smaller buffer is refused.
    if (!buffer || buffer->End < buffer->Start || buffer->End - buffer->Start < m_Size) {
        return false;
    }
    m_CpuBase = reinterpret_cast<const std::byte*>(uintptr_t{buffer->Start});
    m_GpuBase = started->GraphicsAddress;
    return true;
}

std::optional<SReportPair> PerfReportRing::Next(const SReportWindow& window, AtEnd atEnd)
{
    if (window.Newest < m_GpuBase || window.Oldest < m_GpuBase || window.ReportSize == 0 ||
        window.ReportSize > std::min<size_t>(m_Size, sizeof(m_Scratch))) {
        return std::nullopt;
    }
    // Entered only after construction or Program; a restart keeps these values. With a size of
    // 0x20000 and 256-byte reports, Oldest at offset 0x1FF00 and Newest at 0x100 are 0x200 apart,
    // which makes two reports.
    if (m_NextIndex == 0) {
        m_ReportSize = window.ReportSize;
        // The newest position may have wrapped round the end of the buffer and lie below the oldest; the distance is
        // taken around the ring, whose size is a power of two.
        m_ReportCount = (window.Wrapped ? m_Size : (window.Newest - window.Oldest) % m_Size) / m_ReportSize;
        // A full ring may not divide evenly: 0x20000 bytes hold 682 reports of 192 bytes, with 128
        // bytes left over. Reading starts 128 bytes after Newest, and the last report then ends
        // exactly at Newest.
        m_StartOffset = (window.Wrapped ? window.Newest + m_Size % m_ReportSize : window.Oldest) - m_GpuBase;
    }
    // Two reports give three pairs: none and 0, 0 and 1, 1 and none. An empty window gives one
    // pair of null pointers, and repeats it even with AtEnd::Fail.
    if (m_NextIndex > m_ReportCount) {
        if (atEnd == AtEnd::Fail && m_ReportCount != 0) {
            return std::nullopt;
        }
        m_NextIndex = 0;
    }
    const uint32_t index = m_NextIndex++;
    // Both fetches share m_Scratch. With reports of at most 1024 bytes in a ring of at least
    // 0x20000, only one of two neighbours can cross the end and need it.
    return SReportPair{
        .Previous = index > 0 ? Fetch(index - 1) : nullptr,
        .Current = index < m_ReportCount ? Fetch(index) : nullptr,
        .Index = m_NextIndex,
        .Total = m_ReportCount + 1,
        .IsFirst = index == 0 && m_ReportCount > 0 && !window.Wrapped,
    };
}

const std::byte* PerfReportRing::Fetch(uint32_t index)
{
    const uint32_t offset = (m_StartOffset + index * m_ReportSize) % m_Size;
    const uint32_t toEnd = m_Size - offset;
    if (m_ReportSize <= toEnd) {
        return m_CpuBase + offset;
    }
    // The inner copy runs first and returns where the outer one continues. At offset 0x1FFC0 of
    // 0x20000, a 256-byte report takes 64 bytes from the end and 192 from the start.
    std::copy_n(m_CpuBase, m_ReportSize - toEnd, std::copy_n(m_CpuBase + offset, toEnd, m_Scratch));
    return m_Scratch;
}

std::optional<uint32_t> PerfReportRing::GetPeriodicControl() const
{
    return m_Format.Kind == kPeriodicFormat ? std::optional(m_Format.Param << kTimerPeriodShift | kTimerEnable)
                                            : std::nullopt;
}

void PerfReportRing::Program(SCounterConfiguration& configuration)
{
    m_ReportCount = 0;
    m_NextIndex = 0;
    const uint32_t sizeCode = m_Size ? kLargestSizeCode : 0;
    configuration.ReportBufferMarker = kRegisterListValid;
    configuration.ReportBufferWrites[0] = {kReportHeadRegister, m_GpuBase | kHeadInGlobalSpace};
    configuration.ReportBufferWrites[1] = {kReportBufferRegister, m_GpuBase | kBufferOverrunEnable};
    configuration.ReportBufferWrites[2] = {kReportTailRegister, m_GpuBase | sizeCode << 3};
}

bool PerfReportRingProgram(SCounterConfiguration& configuration, uint32_t* lastSetId, PerfReportRing* ring)
{
    if (!InstrumentationSamplingRequested()) {
        return false;
    }
    // The new set is remembered even if it is the same; without a place to remember it, the set
    // counts as changed.
    const bool setChanged = !lastSetId || std::exchange(*lastSetId, configuration.SetId) != configuration.SetId;
    if (ring) {
        ring->Program(configuration);
    }
    if (configuration.SamplingMarker == 0) {
        configuration.SamplingMarker = kRegisterListValid;
        std::ranges::copy(kSamplingWrites, configuration.SamplingWrites);
    }
    // The ring's registers have just been rewritten, so the configuration must be sent even for an
    // unchanged set.
    return setChanged || ring;
}

} // namespace Services
