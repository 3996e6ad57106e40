// Lets an external metrics tool observe and steer the driver. Without the tool every call here is a load and a branch.
// Everything is process-wide, may be called from any thread, and fails silently.
#pragma once

#include <cstdint>

namespace Services {

// Runs when the library is loaded, and opens the primary adapter. Running it again starts afresh.
void InstrumentationInit();

// Asks the kernel-mode driver for the tool's folder and switches; run for every device that is created.
void InstrumentationConfigure();

// True once the tool's configuration file is mapped.
bool InstrumentationIsActive();

// All but the last measure the compilation of a stage's kernel programs.
enum class Timer : uint32_t { Vertex, Hull, Domain, Geometry, Clipper, StripsFans, Pixel, Compute, Frame };

void InstrumentationTimerBegin(Timer timer);
void InstrumentationTimerEnd(Timer timer);

class CTimerScope {
public:
    explicit CTimerScope(Timer timer) : m_Timer(timer) { InstrumentationTimerBegin(timer); }
    ~CTimerScope() { InstrumentationTimerEnd(m_Timer); }
    CTimerScope(const CTimerScope&) = delete;
    CTimerScope& operator=(const CTimerScope&) = delete;

private:
    Timer m_Timer;
};

enum class Counter : uint32_t { VideoMemoryUsed, TextureMemoryUsed, CpuVertexProcessing };

// A counter keeps its latest sample.
void InstrumentationCounterAdd(Counter counter, uint64_t value);

// Ends a frame; run at every present.
void InstrumentationRecordEvent();

// Whether the instrumentation counter may be created; never in the desktop compositor.
bool InstrumentationCountersAllowed();
bool InstrumentationSamplingRequested();

// A Platform::InstrumentationCode; the kernel-mode driver is asked until it answers.
uint32_t InstrumentationGetGenerationCode();

// The form of the performance-counter reports, from the counter set that was fetched last.
struct SReportFormat {
    uint32_t Kind = 0;
    uint32_t Param = 1;
};
SReportFormat InstrumentationGetReportFormat();
void InstrumentationSetReportFormat(SReportFormat format);

} // namespace Services
