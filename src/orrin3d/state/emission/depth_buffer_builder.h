#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

class CPrivateResourceManager;

// Describes the bound depth view to the depth-buffer command of the record's generation, and puts its resource on the
// allocation list for writing; without a view the command names no buffer. NoCommandSpace when the list is full;
// Failed for a format, a tiling or a dimension that the depth unit cannot take.
Status BuildDepthBuffer(SWelkStateProcessorContext& record, CPrivateResourceManager& resources);

} // namespace Orrin3D
