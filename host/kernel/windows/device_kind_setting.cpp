/*
 * Holds one driver setting in the registry at a chosen value for as long as an object lives. The
 * constructor opens the key, remembers the value found there and writes the new one; the
 * destructor undoes the write and closes the key.
 */
#include "host/kernel/device_kind_setting.h"

#include <stdexcept>
#include <string>
#include <windows.h>

namespace Host {

// The value the key held before, put back when the setting ends.
struct CDeviceKindSetting::SState {
    HKEY Key = nullptr;
    std::optional<DWORD> Previous;
};

CDeviceKindSetting::CDeviceKindSetting(DeviceKind kind) : m_State(std::make_unique<SState>())
{
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDriverSettingsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &m_State->Key, nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error(std::string("cannot open ") + kDriverSettingsKey);
    }
    DWORD previous = 0;
    DWORD size = sizeof(previous);
    // A missing value, or one that is not four bytes long, leaves Previous empty, and the
    // destructor then deletes the value instead of restoring it.
    if (RegQueryValueExA(m_State->Key, kDudiModeValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&previous), &size) ==
            ERROR_SUCCESS &&
        size == sizeof(previous)) {
        m_State->Previous = previous;
    }
    const DWORD mode = kind == DeviceKind::Switching ? kSwitchingMode : kPassThroughMode;
    if (RegSetValueExA(m_State->Key, kDudiModeValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode),
                       sizeof(mode)) != ERROR_SUCCESS) {
        // No destructor runs for an object whose constructor throws, so the key is closed here.
        RegCloseKey(m_State->Key);
        throw std::runtime_error(std::string("cannot write ") + kDudiModeValue);
    }
}

CDeviceKindSetting::~CDeviceKindSetting()
{
    if (m_State->Previous) {
        const DWORD previous = *m_State->Previous;
        RegSetValueExA(m_State->Key, kDudiModeValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&previous),
                       sizeof(previous));
    } else {
        RegDeleteValueA(m_State->Key, kDudiModeValue);
    }
    RegCloseKey(m_State->Key);
}

} // namespace Host
