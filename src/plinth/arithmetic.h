#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace Plinth {

template <std::unsigned_integral T>
constexpr T DivideRoundingUp(T value, std::type_identity_t<T> divisor)
{
    return value / divisor + (value % divisor != 0);
}

// The alignment need not be a power of two.
template <std::unsigned_integral T>
constexpr T AlignUp(T value, std::type_identity_t<T> alignment)
{
    return DivideRoundingUp(value, alignment) * alignment;
}

template <std::unsigned_integral T>
constexpr T AlignDown(T value, std::type_identity_t<T> alignment)
{
    return value - value % alignment;
}

// A word with its low `count` bits set; the count may be 0 or 32.
constexpr uint32_t LowBits(uint32_t count)
{
    return count >= 32 ? ~0u : (1u << count) - 1;
}

} // namespace Plinth
