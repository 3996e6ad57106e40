#pragma once

#include "orrin3d/hardware/pipeline_state.h"
#include "orrin3d/hardware/state/output_merger_images.h"

namespace Orrin3D {

// An invalid code is encoded as 0.
HardwareBlendFactor EncodeBlendFactor(BlendFactor factor);
uint32_t EncodeBlendOp(BlendOp op);
uint32_t EncodeClampRange(ColorClampRange range);

// The value of BlendEntry::WriteDisables that lets only these channels through.
uint32_t EncodeWriteDisables(const SChannelMask& enables);

BlendImage BuildBlendImage(const SBlendDescription& description);
DepthStencilImage BuildDepthStencilImage(const SDepthStencilDescription& description);

} // namespace Orrin3D
