#pragma once

#include "host/gpu/pipeline/pipeline.h"
#include "host/gpu/pipeline/primitive.h"

namespace Host::Gpu {

// Ryss's stream-output unit. Returns whether the primitive goes on to the clipper.
bool StreamOut(SPipeline& pipeline, const SPrimitive& primitive);

} // namespace Host::Gpu
