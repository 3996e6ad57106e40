#pragma once

#include "orrin3d/hardware/pipeline_state.h"
#include "orrin3d/hardware/state/sampler_image.h"
#include "orrin3d/state/record/state_environment.h"

namespace Orrin3D {

// A value that is out of range leaves its field at the default. The border colour's offset is left 0.
SamplerImage BuildSamplerImage(const SStateEnvironment& environment, const SSamplerDescription& description);

uint32_t GetBorderColorSize(const SStateEnvironment& environment);

// Writes GetBorderColorSize bytes.
void EncodeBorderColor(const SStateEnvironment& environment, const SColor& color, std::byte* destination);

} // namespace Orrin3D
