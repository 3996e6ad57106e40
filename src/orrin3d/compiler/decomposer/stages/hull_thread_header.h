// The header that a hull thread receives in register 0, as the compiled phases and the hand-coded parts of the kernel
// both read it.
#pragma once

#include "platform/adapter_info.h"

#include <cstdint>

namespace Orrin3D {

struct SHullThreadHeader {
    static constexpr uint32_t kPrimitiveIdDword = 1;
    // Dword 2 holds the thread's instance index within its patch in seven bits, which moved up a bit after Ryss_0.
    static constexpr uint32_t kInstanceDword = 2;
    static constexpr uint32_t kInstanceBits = 0x7F;

    static constexpr uint32_t InstanceShift(Platform::Generation generation)
    {
        return generation == Platform::Generation::Ryss_0 ? 16 : 17;
    }
    static constexpr uint32_t InstanceMask(Platform::Generation generation)
    {
        return kInstanceBits << InstanceShift(generation);
    }
};

} // namespace Orrin3D
