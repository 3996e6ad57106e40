#pragma once

#include <cstdint>
#include <optional>

namespace D3D10 {

// Every interface version belongs to one of these, and the driver tells versions apart no further.
enum class InterfaceFamily { Direct3D10_0, Direct3D10_1, Direct3D11 };

constexpr std::optional<InterfaceFamily> FamilyOfInterface(uint32_t interfaceVersion)
{
    switch (interfaceVersion) {
    case 0xA0000:
    case 0xA0001:
    case 0xA0003:
    case 0xA0006:
    case 0xA0009:
        return InterfaceFamily::Direct3D10_0;
    case 0xA0002:
    case 0xA0004:
    case 0xA0007:
    case 0xA000A:
        return InterfaceFamily::Direct3D10_1;
    case 0xB000A:
    case 0xB000B:
        return InterfaceFamily::Direct3D11;
    default:
        return std::nullopt;
    }
}

} // namespace D3D10
