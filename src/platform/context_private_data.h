#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {

// What the kernel-mode driver is told when a context is created.
struct SContextPrivateData {
    uint32_t Reserved0[2];
    uint32_t ProcessId;
    uint8_t Reserved1;
    uint8_t IsCompositor;
    uint16_t Reserved2;
};

static_assert(sizeof(SContextPrivateData) == 16 && offsetof(SContextPrivateData, IsCompositor) == 13);

} // namespace Platform
