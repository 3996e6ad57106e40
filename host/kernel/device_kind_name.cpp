/*
 * The match is exact and case-sensitive, so "Switching" gives nullopt and callers must handle
 * that.
 */
#include "host/kernel/device_kind_setting.h"

namespace Host {

std::optional<DeviceKind> DeviceKindOf(std::string_view name)
{
    if (name == "pass-through") {
        return DeviceKind::PassThrough;
    }
    if (name == "switching") {
        return DeviceKind::Switching;
    }
    return std::nullopt;
}

} // namespace Host
