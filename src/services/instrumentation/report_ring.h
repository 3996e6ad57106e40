// The ring into which the processor writes performance-counter reports, and the arithmetic of their timestamps.
#pragma once

#include "platform/escape_packets.h"
#include "services/instrumentation/instrumentation.h"

#include <memory>
#include <optional>

namespace Services {

// What a query recorded: graphics addresses in the ring, with their low 6 bits cleared.
struct SReportWindow {
    uint32_t Newest;
    uint32_t Oldest;
    bool Wrapped; // The ring overflowed, so all of it belongs to the window.
    uint32_t ReportSize;
};

// Two neighbouring reports, valid until the next are asked for. The first pair of a window has no previous report and
// the last no current one.
struct SReportPair {
    const std::byte* Previous;
    const std::byte* Current;
    uint32_t Index; // From 1 to Total.
    uint32_t Total;
    bool IsFirst; // The window begins here with nothing lost.
};

// Belongs to one query and is used on one thread.
class PerfReportRing {
public:
    enum class AtEnd { Fail, Restart };

    // Maps and starts the kernel-mode driver's buffer; null when that fails.
    static std::unique_ptr<PerfReportRing> Create();
    ~PerfReportRing();
    PerfReportRing(const PerfReportRing&) = delete;
    PerfReportRing& operator=(const PerfReportRing&) = delete;

    // The window is taken from the first call after programming.
    std::optional<SReportPair> Next(const SReportWindow& window, AtEnd atEnd);

    uint32_t GetFormatKind() const { return m_Format.Kind; }

    // The bits to add to the counter-control register, when the reports are periodic.
    std::optional<uint32_t> GetPeriodicControl() const;

    // Adds the report buffer's registers to the configuration and begins a new window.
    void Program(Platform::SCounterConfiguration& configuration);

private:
    PerfReportRing();

    bool Start();
    const std::byte* Fetch(uint32_t index);

    SReportFormat m_Format;
    uint32_t m_Size = 0;
    bool m_Mapped = false;
    const std::byte* m_CpuBase = nullptr; // Null until the buffer is started.
    uint32_t m_GpuBase = 0;

    uint32_t m_StartOffset = 0;
    uint32_t m_ReportSize = 0;
    uint32_t m_ReportCount = 0;
    uint32_t m_NextIndex = 0;
    std::byte m_Scratch[1024]; // Joins a report that wraps around the end of the buffer.
};

// Readies a configuration at the begin of a counter query. True when it must be sent with ApplyCounterSetEscape.
// `lastSetId` remembers the set that was applied last; either pointer may be null.
bool PerfReportRingProgram(Platform::SCounterConfiguration& configuration, uint32_t* lastSetId, PerfReportRing* ring);

constexpr uint64_t TimestampFrequencyScale(uint64_t frequency)
{
    const uint64_t divisor = (frequency + 99999) / 100000 * 100;
    return divisor ? frequency * 12800 / divisor : 0;
}

// Whole seconds of the CPU's clock above a report's tick count.
constexpr uint64_t ComposeTimestamp(int64_t cpuTicks, int64_t frequency, uint64_t low, uint64_t mask)
{
    return static_cast<uint64_t>(frequency ? cpuTicks / frequency : cpuTicks) << 32 | (low & mask);
}

} // namespace Services
