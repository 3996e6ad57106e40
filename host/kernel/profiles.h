// The adapters that the kernel stand-in can play.
#pragma once

#include "platform/adapter_info.h"

#include <span>
#include <string_view>

namespace Host {

// A test that wants other bits copies a profile and changes its record.
struct SAdapterProfile {
    std::string_view Name;
    Platform::SAdapterInfo Info;
    uint32_t InstrumentationCode;
};

// The key below HKEY_LOCAL_MACHINE that every profile names as the driver's own.
inline constexpr char kDriverRegistryKey[] = "SYSTEM\\CurrentControlSet\\Control\\Video\\Norvane\\0000";

// "welk", "ryss0" and "ryss5".
std::span<const SAdapterProfile> AdapterProfiles();

// Throws std::invalid_argument for any other name.
const SAdapterProfile& GetAdapterProfile(std::string_view name);

// A copy of the profile with these capability or workaround bits set as well.
template <typename... TBit>
SAdapterProfile GetAdapterProfileWith(std::string_view name, TBit... bits)
{
    SAdapterProfile profile = GetAdapterProfile(name);
    (profile.Info.Set(bits), ...);
    return profile;
}

} // namespace Host
