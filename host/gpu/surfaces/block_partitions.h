#pragma once

#include <cstdint>

namespace Host::Gpu {

// The partitions of a block into subsets, their anchor texels and the weights of the indices, which BC6H and BC7
// share as Direct3D publishes them. BC6H uses the first 32 partitions into two.
inline constexpr uint32_t kPartitionCount = 64;

// Of 1, 2 or 3 subsets.
uint32_t SubsetOf(uint32_t subsets, uint32_t partition, uint32_t texel);

// Whether the texel's index is stored with a bit less, its top bit being 0.
bool IsAnchor(uint32_t subsets, uint32_t partition, uint32_t texel);

// ((64 - w) e0 + w e1 + 32) >> 6 with the weight w of an index of 2, 3 or 4 bits.
uint32_t Interpolate(uint32_t e0, uint32_t e1, uint32_t index, uint32_t indexBits);
int32_t InterpolateSigned(int32_t e0, int32_t e1, uint32_t index, uint32_t indexBits);

} // namespace Host::Gpu
