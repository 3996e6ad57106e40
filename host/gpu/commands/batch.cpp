/*
 * Hands out checked ranges of an allocation and faults on a null or outlying one.
 */
#include "host/gpu/commands/batch.h"

#include "host/gpu/fault.h"

namespace Host::Gpu {

std::span<uint8_t> SMemory::At(uint64_t offset, uint64_t size, const char* what) const
{
    if (IsNull()) {
        Fail("%s has no allocation", what);
    }
    // Comparing with the remainder avoids a sum that could wrap. An empty range at the very end
    // passes.
    if (offset > Bytes.size() || size > Bytes.size() - offset) {
        Fail("%s (%u bytes at 0x%x) is outside its allocation of %u bytes", what, static_cast<uint32_t>(size),
             static_cast<uint32_t>(offset), static_cast<uint32_t>(Bytes.size()));
    }
    return Bytes.subspan(offset, size);
}

} // namespace Host::Gpu
