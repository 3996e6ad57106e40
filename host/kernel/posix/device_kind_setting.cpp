#include "host/kernel/device_kind_setting.h"

#include "host/kernel/posix/machine.h"

namespace Host {

// Linux has no registry: the setting plays a machine of its own, which holds the one value.
struct CDeviceKindSetting::SState {
    CMachine Machine;
};

CDeviceKindSetting::CDeviceKindSetting(DeviceKind kind) : m_State(std::make_unique<SState>())
{
    m_State->Machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kDriverSettingsKey, kDudiModeValue,
                                        kind == DeviceKind::Switching ? kSwitchingMode : kPassThroughMode);
}

CDeviceKindSetting::~CDeviceKindSetting() = default;

} // namespace Host
