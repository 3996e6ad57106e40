// What the hardware demands of a surface, by the uses to which it is put.
#pragma once

#include "platform/adapter_info.h"
#include "platform/resource_info_record.h"

namespace Host {

// Every use asks one alignment of all its pitches, which is also its least pitch.
struct SRestriction {
    uint32_t Alignment = 4096;
    uint32_t PitchAlignment = 1;
    uint32_t MaxPitch = 0x8000000;
    uint32_t MinHeight = 1;
    uint32_t MaxHeight = 0x8000000;
    uint32_t MaxWidth = 0x8000000;
    uint32_t MaxDepth = 2048;
    uint32_t MaxArraySize = 2048;
};

// The demands of all the surface's uses together. Without a use, nothing fits them.
SRestriction RestrictionOf(const Platform::SAdapterInfo& adapter, const Tallow::ResourceInfo& surface);

} // namespace Host
