#pragma once

#include <cstdint>

namespace Host::Gpu {

constexpr uint64_t LowMask(uint32_t count)
{
    return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
}

// Bits `first` to `last` of a word, both included.
constexpr uint32_t Bits(uint32_t word, uint32_t first, uint32_t last)
{
    return static_cast<uint32_t>((word >> first) & LowMask(last - first + 1));
}

constexpr bool Bit(uint64_t word, uint32_t index)
{
    return ((word >> index) & 1) != 0;
}

// The low `count` bits as a two's complement number.
constexpr int32_t SignExtend(uint64_t word, uint32_t count)
{
    return static_cast<int32_t>(static_cast<int64_t>(word << (64 - count)) >> (64 - count));
}

constexpr uint32_t AlignUp(uint32_t value, uint32_t unit)
{
    return (value + unit - 1) / unit * unit;
}

} // namespace Host::Gpu
