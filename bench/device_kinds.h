// The two kinds of device the driver makes, side by side in one run: each device benchmark is registered once for a
// pass-through device and once for a switching device, named `<benchmark>/pass-through` and `<benchmark>/switching`.
#pragma once

#include "host/kernel/device_kind_setting.h"
#include "host/kernel/posix/machine.h"

#include <benchmark/benchmark.h>

#include <array>
#include <ctime>
#include <string>

namespace Bench {

inline constexpr std::array<Host::DeviceKind, 2> kDeviceKinds = {Host::DeviceKind::PassThrough,
                                                                 Host::DeviceKind::Switching};

inline const char* DeviceKindName(Host::DeviceKind kind)
{
    return kind == Host::DeviceKind::Switching ? "switching" : "pass-through";
}

// A machine whose devices are of `kind`, with `processors` logical processors, which a switching device turns into
// as many workers.
struct SDeviceKindMachine {
    explicit SDeviceKindMachine(Host::DeviceKind kind, uint32_t processors = 4)
    {
        Machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, Host::kDriverSettingsKey, Host::kDudiModeValue,
                                   kind == Host::DeviceKind::Switching ? Host::CDeviceKindSetting::kSwitchingMode
                                                                       : Host::CDeviceKindSetting::kPassThroughMode);
        Machine.ProcessorCount = processors;
    }

    Host::CMachine Machine;
};

// The processor time of all the program's threads, the workers' with the application thread's.
inline double ProcessSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Registers `run(state, kind)` as `name/pass-through` and `name/switching`; `configure` sets each one's options.
template <typename TRun, typename TConfigure>
void RegisterForBothKinds(const std::string& name, TRun run, TConfigure configure)
{
    for (const Host::DeviceKind kind : kDeviceKinds) {
        benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(
            (name + "/" + DeviceKindName(kind)).c_str(), [run, kind](benchmark::State& state) { run(state, kind); });
        configure(*registered);
    }
}

} // namespace Bench
