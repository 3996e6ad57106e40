#pragma once

#include <cstdint>
#include <span>

namespace Orrin3D {

// A 64-bit hash of a run of words. Shaders are recognised by it, so its values must never change.
constexpr uint64_t HashDwords(std::span<const uint32_t> words)
{
    constexpr struct {
        uint32_t A, B, C;
    } kShifts[] = {{13, 8, 13}, {12, 16, 5}, {3, 10, 15}};

    uint32_t a = 0x428A2F98;
    uint32_t b = 0x71374491;
    uint32_t c = 0xB5C0FBCF;
    for (const uint32_t word : words) {
        a ^= word;
        for (const auto& shift : kShifts) {
            a = (a - c - b) ^ (c >> shift.A);
            b = (b - c - a) ^ (a << shift.B);
            c = (c - b - a) ^ (b >> shift.C);
        }
    }
    return uint64_t{b} << 32 | c;
}

} // namespace Orrin3D
