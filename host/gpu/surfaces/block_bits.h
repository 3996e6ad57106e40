#pragma once

#include <cstdint>
#include <span>

namespace Host::Gpu {

// A block read as one little-endian stream of bits: bit n is bit n % 8 of byte n / 8.
class CBlockBits {
public:
    explicit CBlockBits(std::span<const uint8_t> block) : m_Block(block) {}

    uint32_t At(uint32_t first, uint32_t count) const
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t bit = first + i;
            value |= static_cast<uint32_t>((m_Block[bit / 8] >> (bit % 8)) & 1) << i;
        }
        return value;
    }

    // The next `count` bits, low bit first.
    uint32_t Take(uint32_t count)
    {
        const uint32_t value = At(m_Next, count);
        m_Next += count;
        return value;
    }

    void Skip(uint32_t count) { m_Next += count; }
    uint32_t Position() const { return m_Next; }

private:
    std::span<const uint8_t> m_Block;
    uint32_t m_Next = 0;
};

} // namespace Host::Gpu
