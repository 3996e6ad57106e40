#pragma once

#include "platform/adapter_info.h"

#include <cstddef>
#include <cstdint>

namespace Plinth {

// Reads the samples of a multisampled subresource, as the Welk processor interleaves them, into a packed stream in
// which the samples of each pixel follow each other. Welk keeps a 2 x 2 group of pixels in a block of 4 x 4 elements:
// the odd samples lie two elements to the right of the even ones, and samples 2 and 3 two rows below 0 and 1. Two
// samples are laid out as four, of which the first two are taken.
//
// `source` enters at the first row of the region and leaves at the row after it; `destination` enters at the next free
// byte and leaves after the last one written. Call once per slice. Other generations, and sample counts other than 2
// and 4, copy nothing and move neither pointer.
void GatherInterleavedSamples(Platform::Generation generation, uint32_t sampleCount, uint32_t rowCount,
                              uint32_t pixelsPerRow, uint32_t bytesPerElement, size_t rowPitch,
                              const std::byte*& source, std::byte*& destination);

} // namespace Plinth
