// The runtime's input-assembler and viewport values in the terms of the state processor.
#pragma once

#include "orrin3d/hardware/primitive_topology.h"
#include "orrin3d/state/record/context_record.h"
#include "platform/ddi/states.h"

namespace D3D10 {

// Codes that name no topology give Undefined; the device ignores topology 0 before it asks.
Orrin3D::PrimitiveTopology TranslateTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY topology);

// The position and size in whole pixels, truncated toward zero, beside the exact values.
Orrin3D::SViewport TranslateViewport(const D3D10_DDI_VIEWPORT& viewport);

// The rectangle's inclusive bounds within a target of `width` by `height`; one that covers nothing of the target
// becomes a rectangle that contains no pixel.
Orrin3D::SBounds<int32_t> TranslateScissorRect(const D3D10_DDI_RECT& rectangle, uint32_t width, uint32_t height);

} // namespace D3D10
