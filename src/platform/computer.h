// The computer's processor and power supply.
#pragma once

#include "platform/process.h"

#include <array>

namespace OS {

enum class AcLineStatus : uint8_t { Offline = 0, Online = 1, Unknown = 255 };
enum class PowerScheme : uint32_t { PowerSaver = 0, HighPerformance = 1, Balanced = 2, Other = 3 };

AcLineStatus GetAcLineStatus();

// Holds the power-management library for the time of one power test.
class CPowerLibrary {
public:
    bool IsLoaded() const { return m_Library.IsLoaded(); }
    PowerScheme GetActivePowerScheme() const;

private:
    CSystemLibrary m_Library{"PowrProf.dll"};
};

// Logical processors; 0 when the system does not say.
uint32_t GetProcessorCount();

// Terminated, and empty when the processor has none.
using BrandString = std::array<char, 49>;
BrandString GetProcessorBrand();

// What the CPUID instruction answers. GetProcessorBrand is this unless a test says otherwise.
BrandString ReadCpuidBrand();

} // namespace OS
