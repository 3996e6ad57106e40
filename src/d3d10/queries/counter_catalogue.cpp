#include "d3d10/queries/counter_catalogue.h"

#include <array>
#include <cstring>
#include <string_view>

namespace D3D10 {
namespace {

using Orrin3D::QueryKind;

struct SCounterName {
    QueryKind Kind;
    const char* Name;
};

constexpr std::array kCounterNames = {
    SCounterName{QueryKind::OrvCounterSet, "Norvane Performance Counters Set 1"},
    SCounterName{QueryKind::WelkCounterSet0, "Norvane Performance Counters for Vell Set Dynamic"},
    SCounterName{QueryKind::WelkCounterSet1, "Norvane Performance Counters for Vell Set 1"},
    SCounterName{QueryKind::WelkCounterSet2, "Norvane Performance Counters for Vell Set 2"},
    SCounterName{QueryKind::WelkCounterSet3, "Norvane Performance Counters for Vell Set 3"},
    SCounterName{QueryKind::RyssCounterSet0, "Norvane Performance Counters for Pelt Set Dynamic"},
    SCounterName{QueryKind::RyssCounterSet1, "Norvane Performance Counters for Pelt Set 1"},
    SCounterName{QueryKind::RyssCounterSet2, "Norvane Performance Counters for Pelt Set 2"},
    SCounterName{QueryKind::RyssCounterSet3, "Norvane Performance Counters for Pelt Set 3"},
    SCounterName{QueryKind::KernelTrace, "Norvane Kernel Instrumentation"},
    SCounterName{QueryKind::KernelDebug, "Norvane Kernel Dump"},
    SCounterName{QueryKind::WelkOverrideControl, "Norvane Overrides Control for Dunmo"},
    SCounterName{QueryKind::RyssOverrideControl, "Norvane Overrides Control for Pelt"},
    SCounterName{QueryKind::DeviceInformation, "Norvane Device Information"},
};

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
    for (const SCounterName& entry : kCounterNames) {
        if (entry.Kind == kind) {
            return entry.Name;
        }
    }
    return nullptr;
}

HRESULT DescribeCounter(QueryKind kind, uint32_t active, const SCounterAnswer& answer)
{
    const char* name = CounterName(kind);
    if (!name) {
        for (uint32_t* length :
             {answer.ActiveCounters, answer.Name.Length, answer.Units.Length, answer.Description.Length}) {
            if (length) {
                *length = 0;
            }
        }
        return DXGI_DDI_ERR_UNSUPPORTED;
    }
    const std::string_view text = name;
    if (!Fits(answer.Name, text) || !Fits(answer.Units, kUnits) || !Fits(answer.Description, text)) {
        return E_INVALIDARG;
    }
    if (answer.Type) {
        *answer.Type = D3D10DDI_COUNTER_TYPE_UINT64;
    }
    if (answer.ActiveCounters) {
        *answer.ActiveCounters = active;
    }
    Write(answer.Name, text);
    Write(answer.Units, kUnits);
    Write(answer.Description, text);
    return S_OK;
}

} // namespace D3D10
