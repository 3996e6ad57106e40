#include "platform/computer.h"

#include <bit>
#include <memory>
#include <new>
#include <windows.h>

namespace OS {
namespace {

struct SKnownScheme {
    GUID Id;
    PowerScheme Scheme;
};

constexpr SKnownScheme kKnownSchemes[] = {
    {{0xA1841308, 0x3541, 0x4FAB, {0xBC, 0x81, 0xF7, 0x15, 0x56, 0xF2, 0x0B, 0x4A}}, PowerScheme::PowerSaver},
    {{0x8C5E7FDA, 0xE8BF, 0x4A96, {0x9A, 0x85, 0xA6, 0xE2, 0x3A, 0x8C, 0x63, 0x5C}}, PowerScheme::HighPerformance},
    {{0x381B4222, 0xF694, 0x41F0, {0x96, 0x85, 0xFF, 0x5B, 0xB2, 0x60, 0xDF, 0x2E}}, PowerScheme::Balanced},
};

} // namespace

AcLineStatus GetAcLineStatus()
{
    SYSTEM_POWER_STATUS status;
    return GetSystemPowerStatus(&status) && status.ACLineStatus <= 1 ? static_cast<AcLineStatus>(status.ACLineStatus)
                                                                     : AcLineStatus::Unknown;
}

PowerScheme CPowerLibrary::GetActivePowerScheme() const
{
    const auto getActiveScheme = m_Library.Find<DWORD (*)(HKEY, GUID**)>("PowerGetActiveScheme");
    GUID* active = nullptr;
    if (!getActiveScheme || getActiveScheme(nullptr, &active) != ERROR_SUCCESS || !active) {
        return PowerScheme::Other;
    }
    const GUID id = *active;
    LocalFree(active);
    for (const SKnownScheme& known : kKnownSchemes) {
        if (known.Id == id) {
            return known.Scheme;
        }
    }
    return PowerScheme::Other;
}

uint32_t GetProcessorCount()
{
    using Record = SYSTEM_LOGICAL_PROCESSOR_INFORMATION;

    DWORD size = 0;
    if (GetLogicalProcessorInformation(nullptr, &size) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return 0;
    }
    const std::unique_ptr<Record[]> records(new (std::nothrow) Record[size / sizeof(Record)]);
    if (!records || !GetLogicalProcessorInformation(records.get(), &size)) {
        return 0;
    }
    uint32_t count = 0;
    for (const Record& record : std::span(records.get(), size / sizeof(Record))) {
        if (record.Relationship == RelationProcessorCore) {
            count += std::popcount(record.ProcessorMask);
        }
    }
    return count;
}

BrandString GetProcessorBrand()
{
    return ReadCpuidBrand();
}

} // namespace OS
