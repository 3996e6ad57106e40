#include "services/settings.h"

#include "platform/computer.h"
#include "platform/registry.h"
#include "services/escapes.h"

#include <algorithm>
#include <charconv>
#include <mutex>

namespace Services {
namespace {

constexpr uint32_t kLoadBalancingModeCount = 10;
constexpr uint32_t kPresetOptionCount = 3;
constexpr uint32_t kAnisotropyOverrides[] = {0, 2, 4, 8, 16};

// Another thread may open an adapter, and so read the settings again, while a device reads them: on its own thread, or
// on one of its workers.
std::mutex g_SettingsLock;
SDriverSettings g_Settings;
// Each device reads it anew when it is created, which may be on a thread of its own.
std::mutex g_PresetLock;
SControlPanel3DPreset g_Preset;

// Whatever its type, a value is read over the setting's own bytes: a shorter one replaces the low bytes alone, which
// keep the high bytes of the setting, 0 unless an earlier value was 65536 or more. A longer one is not read.
template <typename T>
void ReadSetting(const char* name, T& setting)
{
    OS::ReadRegistryValue(OS::RegistryRoot::LocalMachine, "SOFTWARE\\NORVANE\\VEXA\\D3d10", name, &setting,
                          sizeof(setting));
}

void NormalizeControlPanel3DPreset(SControlPanel3DPreset& preset)
{
    if (preset.Mode != PresetMode::Custom || preset.Option >= kPresetOptionCount) {
        preset.Option = 0;
    }
    if (preset.Mode == PresetMode::Performance) {
        preset.AnisotropyOverride = 2;
    } else if (preset.Mode == PresetMode::Quality) {
        preset.AnisotropyOverride = 16;
    } else if (preset.Mode != PresetMode::Custom ||
               !std::ranges::count(kAnisotropyOverrides, preset.AnisotropyOverride)) {
        preset.AnisotropyOverride = 0;
    }
}

double MegahertzPerUnit(char prefix)
{
    switch (prefix) {
    case 'M':
        return 1;
    case 'G':
        return 1e3;
    case 'T':
        return 1e6;
    default:
        return 0;
    }
}

} // namespace

void ReadD3d10RegistrySettings()
{
    const std::lock_guard lock(g_SettingsLock);
    ReadSetting("DUDIMode", g_Settings.DUDIMode);
    if (g_Settings.DUDIMode > DudiMode::Always) {
        g_Settings.DUDIMode = DudiMode::Never;
    }
    ReadSetting("EnableDX10Indicator", g_Settings.EnableDX10Indicator);
    ReadSetting("EnableDX10RegistryIndicator", g_Settings.EnableDX10RegistryIndicator);
    ReadSetting("EnableMaxDUDIContextsCheck", g_Settings.EnableMaxDUDIContextsCheck);
    if (g_Settings.DUDIMode != DudiMode::Never) {
        ReadSetting("DUDILoadBalancingMode", g_Settings.DUDILoadBalancingMode);
        if (g_Settings.DUDILoadBalancingMode >= kLoadBalancingModeCount) {
            g_Settings.DUDILoadBalancingMode = 0;
        }
    }
    // The CPU compute engine also serves pass-through devices, so the bound is read whatever the mode. Without a
    // value, or with 0, which would end every loop at once, it is the default again.
    uint32_t loopPassLimit = 0;
    ReadSetting("DUDILoopPassLimit", loopPassLimit);
    g_Settings.DUDILoopPassLimit = loopPassLimit != 0 ? loopPassLimit : kDefaultLoopPassLimit;
}

std::atomic<uint32_t>& Pinning()
{
    static std::atomic<uint32_t> pinning{0};
    return pinning;
}

SDriverSettings GetDriverSettings()
{
    const std::lock_guard lock(g_SettingsLock);
    return g_Settings;
}

// A preset is read over the words of the last, whatever its type: one that cannot be read keeps them all but the mode,
// and one of fewer than six words keeps those it lacks, the switch of the profiles among them.
void ReadControlPanel3DPreset(const Platform::SEscapeRoute& route)
{
    SControlPanel3DPreset preset = GetControlPanel3DPreset();
    preset.Mode = PresetMode::Application;
    OS::ReadRegistryValue(OS::RegistryRoot::CurrentUser, "Software\\Norvane\\Display\\Drelm\\3D", "default", &preset,
                          sizeof(preset));
    NormalizeControlPanel3DPreset(preset);
    {
        const std::lock_guard lock(g_PresetLock);
        g_Preset = preset;
    }

    Platform::SControlEscape escape{.Request = Platform::ControlRequest::PresetOption, .PresetOption = preset.Option};
    SendControlEscape(escape, route);
}

SControlPanel3DPreset GetControlPanel3DPreset()
{
    const std::lock_guard lock(g_PresetLock);
    return g_Preset;
}

uint32_t GetProcessorMHz()
{
    const OS::BrandString text = OS::GetProcessorBrand();
    const std::string_view brand(text.data());
    const size_t hertz = brand.rfind("Hz");
    if (hertz == brand.npos || hertz == 0) {
        return 0;
    }
    std::string_view number = brand.substr(0, hertz - 1);
    number.remove_prefix(number.rfind(' ') + 1);

    double value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    const double megahertz = value * MegahertzPerUnit(brand[hertz - 1]);
    return megahertz >= 0 && megahertz <= UINT32_MAX ? static_cast<uint32_t>(megahertz) : 0;
}

} // namespace Services
