#include "d3d10/queries/counter_catalogue.h"

#include <array>
#include <cstring>
#include <string_view>

namespace D3D10 {
namespace {

using Orrin3D::QueryKind;

// Each counter's name, which is its description too, and how many of the processor's simultaneously active counters
// watching it takes: a performance-counter set holds the processor's one report unit, configured for its set; the
// other kinds read records of the driver and the kernel, and may always be watched (Direct3D 11.3, 20.5.3). The number
// belongs to the kind, whatever queries of it live.
struct SCounterEntry {
    QueryKind Kind;
    const char* Name;
    uint32_t HardwareCounters;
};

constexpr uint32_t kReportUnit = 1;

constexpr std::array kCounters = {
    SCounterEntry{QueryKind::OrvCounterSet, "Norvane Performance Counters Set 1", kReportUnit},
    SCounterEntry{QueryKind::WelkCounterSet0, "Norvane Performance Counters for Vell Set Dynamic", kReportUnit},
    SCounterEntry{QueryKind::WelkCounterSet1, "Norvane Performance Counters for Vell Set 1", kReportUnit},
    SCounterEntry{QueryKind::WelkCounterSet2, "Norvane Performance Counters for Vell Set 2", kReportUnit},
    SCounterEntry{QueryKind::WelkCounterSet3, "Norvane Performance Counters for Vell Set 3", kReportUnit},
    SCounterEntry{QueryKind::RyssCounterSet0, "Norvane Performance Counters for Pelt Set Dynamic", kReportUnit},
    SCounterEntry{QueryKind::RyssCounterSet1, "Norvane Performance Counters for Pelt Set 1", kReportUnit},
    SCounterEntry{QueryKind::RyssCounterSet2, "Norvane Performance Counters for Pelt Set 2", kReportUnit},
    SCounterEntry{QueryKind::RyssCounterSet3, "Norvane Performance Counters for Pelt Set 3", kReportUnit},
    SCounterEntry{QueryKind::KernelTrace, "Norvane Kernel Instrumentation", 0},
    SCounterEntry{QueryKind::KernelDebug, "Norvane Kernel Dump", 0},
    SCounterEntry{QueryKind::WelkOverrideControl, "Norvane Overrides Control for Dunmo", 0},
    SCounterEntry{QueryKind::RyssOverrideControl, "Norvane Overrides Control for Pelt", 0},
    SCounterEntry{QueryKind::DeviceInformation, "Norvane Device Information", 0},
};

const SCounterEntry* FindCounter(QueryKind kind)
{
    for (const SCounterEntry& entry : kCounters) {
        if (entry.Kind == kind) {
            return &entry;
        }
    }
    return nullptr;
}

constexpr std::string_view kUnits = "units";

// With its terminator.
uint32_t SizeOf(std::string_view text)
{
    return static_cast<uint32_t>(text.size() + 1);
}

bool Fits(const SCounterAnswer::SText& place, std::string_view text)
{
    return !place.Buffer || !place.Length || *place.Length >= SizeOf(text);
}

// A copy bounded by the buffer's length that always ends the text.
void Write(const SCounterAnswer::SText& place, std::string_view text)
{
    if (place.Buffer && place.Length && *place.Length != 0) {
        const size_t count = std::min<size_t>(text.size(), *place.Length - 1);
        std::memcpy(place.Buffer, text.data(), count);
        place.Buffer[count] = '\0';
    }
    if (place.Length) {
        *place.Length = SizeOf(text);
    }
}

} // namespace

const char* CounterName(QueryKind kind)
{
    const SCounterEntry* entry = FindCounter(kind);
    return entry ? entry->Name : nullptr;
}

HRESULT DescribeCounter(QueryKind kind, const SCounterAnswer& answer)
{
    const SCounterEntry* entry = FindCounter(kind);
    if (!entry) {
        for (uint32_t* length :
             {answer.ActiveCounters, answer.Name.Length, answer.Units.Length, answer.Description.Length}) {
            if (length) {
                *length = 0;
            }
        }
        return DXGI_DDI_ERR_UNSUPPORTED;
    }
    const std::string_view text = entry->Name;
    if (!Fits(answer.Name, text) || !Fits(answer.Units, kUnits) || !Fits(answer.Description, text)) {
        return E_INVALIDARG;
    }
    if (answer.Type) {
        *answer.Type = D3D10DDI_COUNTER_TYPE_UINT64;
    }
    if (answer.ActiveCounters) {
        *answer.ActiveCounters = entry->HardwareCounters;
    }
    Write(answer.Name, text);
    Write(answer.Units, kUnits);
    Write(answer.Description, text);
    return S_OK;
}

} // namespace D3D10
