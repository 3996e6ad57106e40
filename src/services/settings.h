// The driver's process-wide settings, and the display control panel's 3D preset. The machine's power state and
// processor count come straight from platform/computer.h.
#pragma once

#include "platform/escape_packets.h"

#include <atomic>

namespace Services {

// When a device that can run geometry on the CPU is created.
enum class DudiMode : uint32_t { Never = 0, WhenQualified = 1, Always = 2 };

// About a second of work for the shortest loop, far more than an honest shader's.
inline constexpr uint32_t kDefaultLoopPassLimit = 1u << 30;

struct SDriverSettings {
    DudiMode DUDIMode = DudiMode::WhenQualified;
    uint32_t EnableDX10Indicator = 0;
    uint32_t EnableDX10RegistryIndicator = 0;
    uint32_t EnableMaxDUDIContextsCheck = 1;
    uint32_t DUDILoadBalancingMode = 0;
    // The passes of loop heads that one call of a CPU-path program may make before the device is given up.
    uint32_t DUDILoopPassLimit = kDefaultLoopPassLimit;
};

// Whether the CPU path's workers are bound to processors: at 1, worker i runs on processor i - 1 and the application
// thread on processor 0. No registry value sets it; it starts at 0, and a device with more workers than the machine
// has processors turns it off for the process.
std::atomic<uint32_t>& Pinning();

// Run at every opening of an adapter. A value that cannot be read keeps what it had.
void ReadD3d10RegistrySettings();
// The values as the latest opening of an adapter left them; any thread may ask, also while another opens an adapter.
SDriverSettings GetDriverSettings();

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
