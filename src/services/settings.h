// The driver's process-wide settings, and the display control panel's 3D preset. The machine's power state and
// processor count come straight from platform/computer.h.
#pragma once

#include "platform/escape_packets.h"

namespace Services {

// When a device that can run geometry on the CPU is created.
enum class DudiMode : uint32_t { Never = 0, WhenQualified = 1, Always = 2 };

struct SDriverSettings {
    DudiMode DUDIMode = DudiMode::WhenQualified;
    uint32_t EnableDX10Indicator = 0;
    uint32_t EnableDX10RegistryIndicator = 0;
    uint32_t EnableMaxDUDIContextsCheck = 1;
    uint32_t DUDILoadBalancingMode = 0;
};

// Run at every opening of an adapter. A value that cannot be read keeps what it had.
void ReadD3d10RegistrySettings();
const SDriverSettings& GetDriverSettings();

enum class PresetMode : uint32_t { Performance = 0, Application = 1, Quality = 2, Custom = 3 };

// As the control panel stores it.
struct SControlPanel3DPreset {
    PresetMode Mode;
    uint32_t Unused[2];
    uint32_t AnisotropyOverride; // 0 leaves the choice to the application.
    uint32_t Option;             // For the kernel-mode driver.
    uint32_t DisableApplicationProfiles;
};
static_assert(sizeof(SControlPanel3DPreset) == 24);

// Run for every immediate device: reads the preset, normalises it and sends its option by the device's route.
void ReadControlPanel3DPreset(const Platform::SEscapeRoute& route);
SControlPanel3DPreset GetControlPanel3DPreset();

// The frequency that the processor's brand string names, or 0.
uint32_t GetProcessorMHz();

} // namespace Services
