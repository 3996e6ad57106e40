#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

// Takes the sample count from the first target that the pixel shader writes, or else from the depth buffer, and
// places the samples in the standard pattern for that count. A target of two samples is drawn with the two that it
// has.
void BuildMultisampleState(SWelkStateProcessorContext& record);

} // namespace Orrin3D
