#pragma once

#include "orrin3d/state/state_processor_cache.h"
#include "plinth/allocator.h"

#include <array>

namespace Orrin3D {

struct SCapturedKernel {
    Plinth::CStorage<std::byte> Code;
    uint32_t HeapOffset = 0;
    uint32_t Size = 0;
};

// Copies of the selected kernels, for a debugger: vertex, hull, domain and geometry, then pixel and compute in three
// SIMD widths each. The entries of absent kernels are empty.
using SKernelCapture = std::array<SCapturedKernel, 10>;

Status CaptureKernels(const CStateProcessorCache& kernels, SKernelCapture& capture);

} // namespace Orrin3D
