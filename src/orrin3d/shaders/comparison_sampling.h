#pragma once

#include "orrin3d/hardware/driver_format.h"
#include "orrin3d/shaders/pixel_shader.h"

#include <functional>

namespace Orrin3D {

struct SShadowMapView {
    DriverFormat Format;
    bool HasSingleMipLevel;
};

// Not valid unless the shader can stand in for the sampler with all that is bound. Sampler and views may be missing.
SComparisonSamplingKey
ComputeComparisonSamplingKey(const SShadowSampling& shadow, const SSamplerDescription* sampler,
                             const std::function<std::optional<SShadowMapView>(uint32_t slot)>& getView);

} // namespace Orrin3D
