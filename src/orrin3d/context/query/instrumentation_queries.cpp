/*
 * Brackets work with counter reports, or with register writes that are undone afterwards, and
 * turns what was stored into results. A counter query asks for its configuration when it is made;
 * its begin and end then write reports, clocks, context ids and ring positions at the offsets of
 * SCounterLayout, and Resolve reads them back from there. FindInterval picks two reports, either
 * the query's own or neighbours from the ring, and Convert turns their difference into values.
 * With a ring, resolving moves on to the next interval, so repeated calls give different answers.
 * An override query builds its register lists once and hands out one for each edge.
 */
#include "orrin3d/context/query/instrumentation_queries.h"

#include "platform/process.h"
#include "services/escapes.h"

namespace Orrin3D {
namespace {

constexpr uint32_t kCounterSetCount = 4;
constexpr uint32_t kClockWords = 4;
constexpr uint32_t kTickWord = 1;
// Clock differences are taken modulo 2^44, so one wrap between the begin and the end still gives
// the right count.
constexpr uint64_t kClockMask = (uint64_t{1} << 44) - 1;

using Report = std::array<uint32_t, 64>;

// Which report word gives each value of a result, from value 1 on. The two clocks stand where the table has 0.
constexpr uint8_t kWelkValueWords[] = {26, 7,  6, 5, 4,  3,  15, 14, 13, 12, 11, 10, 9,  31, 25, 24, 8,  23, 22, 21,
                                       20, 30, 0, 0, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
constexpr uint8_t kRyssValueWords[] = {44, 3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                       18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 35, 36, 37, 38,
                                       39, 30, 31, 32, 33, 34, 40, 41, 42, 43, 45, 46, 47, 0,  0,  48,
                                       49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
static_assert(std::size(kWelkValueWords) == 40 && std::size(kRyssValueWords) == 63);

} // namespace

struct CCounterQuery::SInterval {
    Report Begin = {};
    Report End = {};
    uint32_t Index = 1;
    uint32_t Count = 1;
    bool BeginsTooLate = false; // the ring's first report is older than the query
};

CCounterQuery::CCounterQuery(QueryKind kind) : CPrivateQuery(kind)
{
    // An OrvCounterSet query skips this and keeps a zero configuration, so IsConfigured stays
    // false for it.
    if (kind >= QueryKind::WelkCounterSet0) {
        const uint32_t set = static_cast<uint32_t>(kind) - static_cast<uint32_t>(QueryKind::WelkCounterSet0);
        // Both families number their sets from 0 to 3: WelkCounterSet2 gives 2, and
        // RyssCounterSet1 gives 5, which becomes 1. A failed escape leaves the query without a
        // ring.
        if (Services::QueryCounterSetEscape(set % kCounterSetCount, m_Configuration).value_or(0) != 0) {
            m_Ring = Services::PerfReportRing::Create();
        }
    }
}

bool CCounterQuery::ApplyConfiguration(const Platform::SEscapeRoute& route, uint32_t& lastSetId)
{
    return !Services::PerfReportRingProgram(m_Configuration, &lastSetId, m_Ring.get()) ||
           Services::ApplyCounterSetEscape(route, m_Configuration);
}

// A ring is filled either at events or at regular times.
bool CCounterQuery::IsTriggered() const
{
    // Callers must have checked that there is a ring.
    constexpr uint32_t kTriggeredFormat = 1;
    return m_Ring->GetFormatKind() == kTriggeredFormat;
}

uint32_t CCounterQuery::GetReportCommandSize(QueryEdge edge, uint32_t pipeControlSize) const
{
    // These counts must match what WriteReport emits, with one store per register. With a ring, a
    // begin takes 2 loads and 5 stores and an end takes 1 and 7; without one, they take 1 and 5,
    // then 0 and 5.
    const bool begins = edge == QueryEdge::Begin;
    const uint32_t loads = begins + HasRing();
    const uint32_t stores = kClockWords + 1 + (HasRing() && !begins ? 2 : 0);
    return pipeControlSize + CCommandProcessor::kPerformanceReportSize +
           loads * CCommandProcessor::kRegisterLoadImmediateSize + stores * CQueryWriter::kStoreSize;
}

void CCounterQuery::WriteReport(CQueryWriter& step, QueryEdge edge, const SCounterLayout& layout) const
{
    constexpr FlushFlags kDrain = Flush::StreamerStall | Flush::RenderCache;
    constexpr uint32_t kTriggerOn = 0x80800000;

    if (edge == QueryEdge::Begin) {
        step.LoadRegister(Register::CounterControl, layout.CounterSelect);
        step.PipeControl(kDrain);
        // The end stores in the reverse order, so the context ids and the clocks enclose the span
        // between the two reports.
        step.StoreRegisters(layout.GetContextId(edge), Register::ContextId, 1);
        step.StoreRegisters(layout.GetClocks(edge), Register::ClockCounters, kClockWords);
        step.StoreReport(layout.GetReport(edge));
        if (m_Ring && IsTriggered()) {
            step.LoadRegister(Register::ReportTrigger, kTriggerOn);
        } else if (m_Ring) {
            step.LoadRegister(Register::CounterControl,
                              layout.CounterSelect | m_Ring->GetPeriodicControl().value_or(0));
        }
        return;
    }

    step.PipeControl(kDrain);
    // The ring is stopped before its position is read; otherwise reports could still arrive
    // between the reads of the tail and the head.
    if (m_Ring) {
        IsTriggered() ? step.LoadRegister(Register::ReportTrigger, 0)
                      : step.LoadRegister(Register::CounterControl, layout.CounterSelect);
        step.StoreRegisters(layout.GetRingTail(), Register::ReportRingTail, 1);
        step.StoreRegisters(layout.GetRingHead(), Register::ReportRingHead, 1);
    }
    step.StoreReport(layout.GetReport(edge));
    step.StoreRegisters(layout.GetClocks(edge), Register::ClockCounters, kClockWords);
    step.StoreRegisters(layout.GetContextId(edge), Register::ContextId, 1);
}

// The query's own two reports close the series in the ring on either side.
bool CCounterQuery::FindInterval(const SCounterLayout& layout, SInterval& interval)
{
    const std::byte* begin = GetMemory()->GetCpuAddress();
    if (!begin) {
        return false;
    }
    const std::byte* end = begin + layout.GetReport(QueryEdge::End);
    bool isFirst = false;
    if (m_Ring) {
        using AtEnd = Services::PerfReportRing::AtEnd;
        // The tail register holds a position in steps of 64 bytes, with flags in the low bits:
        // 0x1042 means position 0x1040 with the overflow flag set.
        constexpr uint32_t kPositionMask = ~63u;
        constexpr uint32_t kOverflowed = 0x2;
        const auto tail = Read<uint32_t>(layout.GetRingTail());
        const auto head = Read<uint32_t>(layout.GetRingHead());
        const std::optional<Services::SReportPair> pair =
            m_Ring->Next({tail & kPositionMask, head & kPositionMask, (tail & kOverflowed) != 0, layout.ReportSize},
                         layout.IsRyss ? AtEnd::Restart : AtEnd::Fail);
        if (!pair) {
            return false;
        }
        begin = pair->Previous ? pair->Previous : begin;
        end = pair->Current ? pair->Current : end;
        interval.Index = pair->Index;
        interval.Count = pair->Total;
        isFirst = pair->IsFirst;
    }
    // The copies need a ReportSize of at most 256 bytes, the size of Report.
    std::memcpy(interval.Begin.data(), begin, layout.ReportSize);
    std::memcpy(interval.End.data(), end, layout.ReportSize);
    interval.BeginsTooLate = isFirst && interval.Begin[kTickWord] > interval.End[kTickWord];
    return true;
}

template <size_t ValueCount>
void CCounterQuery::Convert(const SCounterLayout& layout, const SInterval& interval, uint64_t tickScale,
                            uint64_t tickMask, uint64_t unitsPerSecond, SCounterResult<ValueCount>& result) const
{
    const uint64_t frequency = OS::PerformanceFrequency();
    // Both reports are composed with the same CPU count, that of the query's end, so a tick wrap
    // between them can show as an end before the begin.
    const auto timeOf = [&](const Report& report) {
        return Services::ComposeTimestamp(static_cast<int64_t>(GetCpuCount()), static_cast<int64_t>(frequency),
                                          report[kTickWord] * tickScale, tickMask);
    };
    const uint64_t beginTime = timeOf(interval.Begin);
    uint64_t endTime = timeOf(interval.End);
    // One period is added: with a 32-bit mask, times of 0xFFFFFF00 and 0x100 give 0x200 elapsed
    // ticks.
    if (endTime < beginTime) {
        endTime += tickMask + 1;
    }
    const uint64_t ticksPerSecond = Services::TimestampFrequencyScale(frequency);
    // Multiplying first keeps the precision: 30 ticks at 12,000,000 a second are 2500 nanoseconds.
    result.Values[0] = ticksPerSecond ? (endTime - beginTime) * unitsPerSecond / ticksPerSecond : 0;

    const uint8_t* words = layout.IsRyss ? kRyssValueWords : kWelkValueWords;
    uint32_t clock = 0;
    for (size_t value = 1; value < ValueCount; ++value) {
        if (const uint8_t word = words[value - 1]) {
            // Both words have 32 bits, so the subtraction survives one wrap: from 0xFFFFFFF0 to
            // 0x10 gives 0x20.
            result.Values[value] = interval.End[word] - interval.Begin[word];
            continue;
        }
        // The zeros of the table take the two clocks in order, at byte 0 and then byte 8 of the
        // edge's block. On Ryss the second difference is divided by 16.
        const uint64_t elapsed = Read<uint64_t>(layout.GetClocks(QueryEdge::End) + clock) -
                                 Read<uint64_t>(layout.GetClocks(QueryEdge::Begin) + clock);
        constexpr uint32_t kRyssSecondClockShift = 4;
        result.Values[value] = (elapsed & kClockMask) >> (layout.IsRyss && clock != 0 ? kRyssSecondClockShift : 0);
        clock += sizeof(uint64_t);
    }

    result.ContextChanged =
        Read<uint32_t>(layout.GetContextId(QueryEdge::Begin)) != Read<uint32_t>(layout.GetContextId(QueryEdge::End));
    if (const auto reply = Services::SendCounterQueryEscape(beginTime, endTime)) {
        result.KernelDriverFirst = reply->First;
        result.KernelDriverSecond = reply->Second;
    }
}

Status CCounterQuery::Resolve(const SCounterLayout& layout, const Platform::SAdapterInfo& adapter, void* result)
{
    SInterval interval;
    if (!FindInterval(layout, interval)) {
        return Status::Failed;
    }
    if (layout.IsRyss) {
        auto& ryss = *static_cast<SRyssCounterResult*>(result);
        ryss = {.Counters = {}, .ReportIndex = interval.Index, .ReportCount = interval.Count};
        // For an interval that begins too late the counters stay zero, but the caller still gets
        // the index and the count.
        if (!interval.BeginsTooLate) {
            Convert(layout, interval, 1, UINT32_MAX, 1'000'000'000, ryss.Counters);
        }
    } else if (!interval.BeginsTooLate) {
        // A Welk tick word is multiplied by 8, so 10 in the report counts as 80 ticks.
        constexpr uint64_t kWelkTickScale = 8;
        const uint64_t mask = adapter.Has(Platform::Workaround::ShortTimestamps) ? kShortTimestampMask : UINT32_MAX;
        Convert(layout, interval, kWelkTickScale, mask, 1'000'000, *static_cast<SWelkCounterResult*>(result));
    }
    return Status::Success;
}

COverrideQuery::COverrideQuery(QueryKind kind) : CPrivateQuery(kind)
{
    Services::OverrideBuildRegisterLists(m_Record);
}

std::span<const Platform::SRegisterWrite> COverrideQuery::GetWrites(QueryEdge edge) const
{
    // Both lists must be valid before either is used, so registers are not changed without a list
    // to restore them.
    if (m_Record.Apply.Marker != Platform::kRegisterListValid ||
        m_Record.Restore.Marker != Platform::kRegisterListValid) {
        return {};
    }
    return edge == QueryEdge::Begin ? m_Record.Apply.View() : m_Record.Restore.View();
}

SOverrideResult COverrideQuery::GetResult() const
{
    SOverrideResult result;
    std::memcpy(result.data(), &m_Record, result.size());
    return result;
}

} // namespace Orrin3D
