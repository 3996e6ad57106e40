#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

// Builds the blend, depth-stencil and colour-calculator images that are copied into dynamic state, for the command
// groups that are marked. A bound state object gives its prepared image; Failed when it has none.
Status BuildOutputMergerStates(SWelkStateProcessorContext& record);

} // namespace Orrin3D
