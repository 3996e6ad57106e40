// The partition, anchor and weight tables that the BC6H and BC7 decoders share, as the two formats publish them.
#pragma once

#include <cstdint>

namespace DUDI {

constexpr uint32_t kPartitionCount = 64;
constexpr uint32_t kBlockTexels = 16;

// Texel t's subset in partition `partition` of the partitions into `subsets` subsets (1, 2 or 3).
uint32_t SubsetOf(uint32_t subsets, uint32_t partition, uint32_t t);
// The anchor texel of subset `subset`; texel 0 anchors subset 0 in every partition.
uint32_t AnchorOf(uint32_t subsets, uint32_t partition, uint32_t subset);
// Texel t's index is one bit shorter when the texel anchors a subset.
bool IsAnchor(uint32_t subsets, uint32_t partition, uint32_t t);

// Interpolation weights out of 64 for indices of 2, 3 or 4 bits.
const int32_t* WeightsOfWidth(uint32_t indexBits);

// Bits of a 16-byte block read as one little-endian stream.
class CBlockBits {
public:
    explicit CBlockBits(const uint8_t* block) : m_Block(block) {}

    uint32_t Bit(uint32_t position) const { return (m_Block[position / 8] >> (position % 8)) & 1; }
    // `count` bits from `position` on, the first the lowest.
    uint32_t Field(uint32_t position, uint32_t count) const;

private:
    const uint8_t* m_Block;
};

} // namespace DUDI
