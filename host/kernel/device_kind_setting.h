// Has the driver make a given kind of device: the value of its setting that chooses between the switching and the
// pass-through device, written where the driver reads it for as long as the setting lives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace Host {

enum class DeviceKind { PassThrough, Switching };

// The kind of a command-line name, "pass-through" or "switching"; none for any other.
std::optional<DeviceKind> DeviceKindOf(std::string_view name);

class CDeviceKindSetting {
public:
    // The driver's "DUDIMode": 0 never runs geometry on the CPU, 2 always may.
    static constexpr uint32_t kPassThroughMode = 0;
    static constexpr uint32_t kSwitchingMode = 2;

    explicit CDeviceKindSetting(DeviceKind kind);
    ~CDeviceKindSetting();
    CDeviceKindSetting(const CDeviceKindSetting&) = delete;
    CDeviceKindSetting& operator=(const CDeviceKindSetting&) = delete;

private:
    struct SState;
    std::unique_ptr<SState> m_State;
};

// Where the driver reads its settings, below the local machine's root.
inline constexpr char kDriverSettingsKey[] = "SOFTWARE\\NORVANE\\VEXA\\D3d10";
inline constexpr char kDudiModeValue[] = "DUDIMode";
// The passes of loop heads that one call of a CPU-path shader may make before the driver gives the device up.
inline constexpr char kLoopPassLimitValue[] = "DUDILoopPassLimit";

} // namespace Host
