#pragma once

#include "orrin3d/hardware/pipeline_state.h"
#include "orrin3d/hardware/state/sampler_image.h"
#include "orrin3d/state/record/state_environment.h"

namespace Orrin3D {

// A value that is out of range leaves its field at the default. The border colour's offset is left 0.
SamplerImage BuildSamplerImage(const SStateEnvironment& environment, const SSamplerDescription& description);

// The resource clamps on the levels that a sampler carries, counted in levels, for surfaces that have no field for
// them: its MinLOD is raised to MinLod where that is above 0, and its MaxLOD to MaxLod. 0 where no clamp is in force.
struct SSamplerLodClamps {
    float MinLod = 0.0f;
    float MaxLod = 0.0f;
};

// The sampler with a resource's clamps on its levels folded in: the clamp applies after the sampler's, and
// max(clamp, max(MinLOD, min(MaxLOD, lod))) is max(MinLOD', min(MaxLOD', lod)) with MinLOD' = max(MinLOD, clamp) and
// MaxLOD' = max(MaxLOD, clamp) (Direct3D 11.3, 5.8.4). Clamps of 0 change nothing.
SamplerImage BuildClampedSamplerImage(const SStateEnvironment& environment, SSamplerDescription description,
                                      const SSamplerLodClamps& clamps);

uint32_t GetBorderColorSize(const SStateEnvironment& environment);

// Writes GetBorderColorSize bytes.
void EncodeBorderColor(const SStateEnvironment& environment, const SColor& color, std::byte* destination);

} // namespace Orrin3D
