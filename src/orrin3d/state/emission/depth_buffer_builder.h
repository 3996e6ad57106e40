#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

class CPrivateResourceManager;

// Describes the bound depth view to the depth-buffer command of the record's generation, with the hierarchical depth
// and separate stencil surfaces of its mip level where the state allows them, and puts the resources on the allocation
// list for writing; without a view the commands name no buffer. `written` holds the images last written to the batch.
// NoCommandSpace when the list is full; Failed for a format, a tiling or a dimension that the depth unit cannot take.
Status BuildDepthBuffer(SWelkStateProcessorContext& record, const SCommandImages& written,
                        CPrivateResourceManager& resources);

} // namespace Orrin3D
