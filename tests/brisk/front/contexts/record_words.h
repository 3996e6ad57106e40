// Reading the words of a context record, which lie at any byte offset.
#pragma once

#include <cstdint>
#include <cstring>

namespace ContextTest {

inline uint64_t Word(const uint8_t* at)
{
    uint64_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

inline uint32_t Word32(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

} // namespace ContextTest
