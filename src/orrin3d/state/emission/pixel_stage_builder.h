#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

struct SKernelDescription;

// Chooses which widths of the pixel kernel the windower dispatches, points the pixel image at them, and decides
// whether pixel threads are needed at all. The kernel is the selected one and begins at `kernelAddress` in the
// instruction heap; null when no pixel shader is bound. Failed when a bound shader has no kernel.
Status BuildPixelStage(SWelkStateProcessorContext& record, const SKernelDescription* kernel, uint32_t kernelAddress);

} // namespace Orrin3D
