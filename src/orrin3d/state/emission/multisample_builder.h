#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

// Takes the sample count from the first target that the pixel shader writes, or else from the depth buffer, and
// places the samples in the standard pattern for that count. `activeQueries` counts the occlusion queries that have
// begun and not ended, which must not count the samples that a target of two lacks.
void BuildMultisampleState(SWelkStateProcessorContext& record, uint32_t activeQueries);

} // namespace Orrin3D
