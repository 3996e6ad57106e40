// The resource slot entry of a shader context: how generated code and the sampling kernels reach a bound view.
#pragma once

#include "brisk/interface/sampled_texture.h"

#include <cstddef>
#include <cstdint>

namespace DUDI {

struct SampleTarget {
    const SampledTexture* Texture; // the bound view's record
    float MinLod;                  // the resource's minimum level of detail
    uint32_t MinLevelFlag;         // the lowest readable level; the gathers read any non-zero value as "not level 0"
};

static_assert(sizeof(SampleTarget) == 16);
static_assert(offsetof(SampleTarget, Texture) == 0);
static_assert(offsetof(SampleTarget, MinLod) == 8);
static_assert(offsetof(SampleTarget, MinLevelFlag) == 12);

} // namespace DUDI
