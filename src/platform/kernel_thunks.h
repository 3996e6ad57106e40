// The way to the kernel-mode driver that needs no device.
#pragma once

#include <cstdint>

namespace OS {

// The kernel's handle of the primary display's adapter, or 0. It is never closed.
uint32_t OpenPrimaryDisplayAdapter();

bool SendDriverEscape(uint32_t adapter, uint32_t device, uint32_t flags, void* packet, uint32_t size);

} // namespace OS
