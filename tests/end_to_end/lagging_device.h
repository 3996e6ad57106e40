// A device of either kind on any profile, with the processor in step or lagging behind it.
#pragma once

#include "tests/end_to_end/metrics_tool.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Host {

struct SDeviceMode {
    std::string_view Profile;
    bool Switching;
    bool Lagging;

    std::string Name() const
    {
        return std::string(Profile) + (Switching ? " switching" : " pass-through") +
               (Lagging ? ", lagging" : ", in step");
    }
};

// Every profile, each device kind, in step and lagging.
inline std::vector<SDeviceMode> AllDeviceModes()
{
    std::vector<SDeviceMode> modes;
    for (const std::string_view profile : {"welk", "ryss0", "ryss5"}) {
        for (const bool switching : {false, true}) {
            for (const bool lagging : {false, true}) {
                modes.push_back({profile, switching, lagging});
            }
        }
    }
    return modes;
}

// A switching device has four workers. When the mode lags, the kernel holds the batches from the device's first call
// on (its creation waits for the processor), runs them only when a lock or a wait needs them, and lets them all run
// before the device goes.
struct SModeDevice {
    explicit SModeDevice(const SDeviceMode& mode)
        : Machine(mode.Switching ? SwitchingMachine(mode.Profile, 4) : MachineOfKind(mode.Profile, 0)),
          Device(*Machine->Adapter, Interface::Direct3D11)
    {
        Machine->Kernel.HoldBatches(mode.Lagging);
    }
    ~SModeDevice() { Machine->Kernel.HoldBatches(false); }
    SModeDevice(const SModeDevice&) = delete;
    SModeDevice& operator=(const SModeDevice&) = delete;

    std::unique_ptr<SKindsMachine> Machine;
    CDevice Device;
};

} // namespace Host
