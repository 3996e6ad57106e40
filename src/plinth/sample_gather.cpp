/*
 * Walks a region of interleaved samples pixel by pixel and writes the two or four samples of each
 * pixel side by side. The column and row steps depend on parity counted from the start of the
 * region, so the source must enter at the first pixel of a 2 x 2 group.
 */
#include "plinth/sample_gather.h"

#include <cstring>

namespace Plinth {

void GatherInterleavedSamples(Platform::Generation generation, uint32_t sampleCount, uint32_t rowCount,
                              uint32_t pixelsPerRow, uint32_t bytesPerElement, size_t rowPitch,
                              const std::byte*& source, std::byte*& destination)
{
    if (generation != Platform::Generation::Welk || (sampleCount != 2 && sampleCount != 4) || rowCount == 0) {
        return;
    }
    const size_t element = bytesPerElement;
    const std::byte* rowStart = source;
    for (uint32_t y = 0; y < rowCount; ++y) {
        const std::byte* from = rowStart;
        for (uint32_t x = 0; x < pixelsPerRow; ++x) {
            std::byte* to = destination;
            std::memcpy(to, from, element);
            std::memcpy(to + element, from + 2 * element, element);
            if (sampleCount == 4) {
                std::memcpy(to + 2 * element, from + 2 * rowPitch, element);
                std::memcpy(to + 3 * element, from + 2 * rowPitch + 2 * element, element);
            }
            destination = to + sampleCount * element;
            // The second pixel of a pair is followed by the odd samples of both.
            from += x % 2 ? 3 * element : element;
        }
        // Rows of pixels start at element rows 0, 1, 4, 5 and so on, since rows 2 and 3 hold
        // samples 2 and 3 of the first two.
        rowStart += y % 2 ? 3 * rowPitch : rowPitch;
    }
    source = rowStart;
}

} // namespace Plinth
