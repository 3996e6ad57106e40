#pragma once

#include <cstddef>
#include <cstdint>

// The driver's bulk copies. The ranges must not overlap; neither needs any alignment.
namespace Plinth {

// For destinations in cached memory.
void MemCopyAligned16(void* destination, const void* source, size_t byteCount);

// For destinations in write-combined graphics memory, which it writes past the caches.
void MemCopyMaskedHead(void* destination, const void* source, size_t byteCount);

// Leaves the bytes between the destination's rows as they are.
void MemCopy2D(void* destination, size_t destinationPitch, const void* source, size_t sourcePitch, size_t bytesPerRow,
               uint32_t rowCount);

} // namespace Plinth
