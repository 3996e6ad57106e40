// The timers, counters and frame events of the statistics file.

#include "platform/process.h"
#include "services/escapes.h"
#include "services/instrumentation/context.h"

namespace Services {
namespace {

// Performs one operation on the statistics file. It is built under the lock, after
// MetricsIsCollecting has returned true, which makes both mappings non-null; its references must
// not outlive that lock.
class CRecorder {
public:
    explicit CRecorder(const InstrumentationContext& context)
        : m_Configuration(*context.Configuration()),
          m_File(*static_cast<SMetricsStatistics*>(context.StatMapping.View()))
    {
    }

    void Begin(Timer timer)
    {
        SMetricsStatistics::STimer& running = m_File.Timers[static_cast<uint32_t>(timer)];
        // Depth counts nested begins, so only the outermost one sets the start. A disabled timer
        // is not counted.
        if (IsEnabled(IdOf(timer)) && ++running.Depth == 1) {
            running.Start = OS::PerformanceCounter();
        }
    }

    // The frame timer keeps its latest time; the others add up.
    void End(Timer timer)
    {
        const uint32_t id = IdOf(timer);
        SMetricsStatistics::STimer& running = m_File.Timers[static_cast<uint32_t>(timer)];
        // A timer already running when collection began can end here with a depth of 0; the test
        // keeps the unsigned depth from wrapping.
        if (IsEnabled(id) && running.Depth != 0 && --running.Depth == 0) {
            const uint64_t elapsed = OS::PerformanceCounter() - running.Start;
            m_File.Values[id] = timer == Timer::Frame ? elapsed : m_File.Values[id] + elapsed;
        }
        ++m_File.Values[id + 1];
    }

    void Sample(Counter counter, uint64_t value)
    {
        const uint32_t id = StatisticId::FirstCounter + 2 * static_cast<uint32_t>(counter);
        if (IsEnabled(id)) {
            m_File.Values[id] = value;
            ++m_File.Values[id + 1];
        }
    }

    void EndFrame()
    {
        // Ending before beginning makes the timer run from one present to the next. The event is
        // pushed after the frame count has gone up, so it carries the new count.
        End(Timer::Frame);
        Begin(Timer::Frame);
        for (const uint32_t id : {StatisticId::FrameCount, StatisticId::FrameRate}) {
            m_File.Values[id] += IsEnabled(id);
        }
        PushEvent(StatisticId::FrameCount);
        if (const std::optional<uint32_t> memoryUsed = QueryMemoryStatisticsEscape()) {
            Sample(Counter::VideoMemoryUsed, *memoryUsed);
            Sample(Counter::TextureMemoryUsed, *memoryUsed);
        }
    }

private:
    // The pixel timer, number 6, has its value at 14 and its samples at 15; the frame timer,
    // number 8, has 18 and 19, just below FirstCounter.
    static uint32_t IdOf(Timer timer) { return StatisticId::FirstTimer + 2 * static_cast<uint32_t>(timer); }
    bool IsEnabled(uint32_t id) const { return m_Configuration.Enabled[id] == 1; }

    void PushEvent(uint32_t id)
    {
        // RingWrite names the slot filled last, and after 63 comes 0. A next slot equal to
        // RingRead means full, so at most 63 events wait; a further one is dropped and counted.
        const uint32_t next = (m_File.RingWrite + 1) % SMetricsStatistics::kRingSize;
        if (next == m_File.RingRead) {
            ++m_File.RingOverflows;
            return;
        }
        SMetricsStatistics::SEvent& event = m_File.Ring[next];
        event.Id = id;
        event.Timestamp = OS::PerformanceCounter();
        event.Value = m_File.Values[id];
        // Stored last, so that the tool does not see the new index before the event is complete.
        m_File.RingWrite = next;
    }

    const SMetricsConfiguration& m_Configuration;
    SMetricsStatistics& m_File;
};

template <typename... TArguments>
void Record(void (CRecorder::*operation)(TArguments...), TArguments... arguments)
{
    // This test spares an inactive process the lock. MetricsIsCollecting must run under it,
    // because it may map or close the file that the operation writes to.
    if (InstrumentationIsActive()) [[unlikely]] {
        const CLockedContext context;
        if (context->MetricsIsCollecting()) {
            (CRecorder(*context).*operation)(arguments...);
        }
    }
}

} // namespace

void InstrumentationTimerBegin(Timer timer)
{
    Record(&CRecorder::Begin, timer);
}
void InstrumentationTimerEnd(Timer timer)
{
    Record(&CRecorder::End, timer);
}
void InstrumentationCounterAdd(Counter counter, uint64_t value)
{
    Record(&CRecorder::Sample, counter, value);
}
void InstrumentationRecordEvent()
{
    Record(&CRecorder::EndFrame);
}

} // namespace Services
