// The sampling and gather kernels that a shader resource view installs by its dimension.
#pragma once

#include "brisk/interface/sampled_texture.h"

#include <cstdint>

namespace DUDI {

struct SViewKernels {
    SLaneKernels Sampling[static_cast<uint32_t>(SamplingOperation::Count)];
    SLaneKernels Gather[static_cast<uint32_t>(GatherOperation::Count)];
};

// The kernels of view dimension 2 (1D), 3 (2D), 4 (3D) or 5 (cube); null for buffers and other dimensions.
const SViewKernels* ViewKernelsFor(uint32_t dimension);

} // namespace DUDI
