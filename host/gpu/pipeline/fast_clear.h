#pragma once

#include "host/gpu/commands/held_state.h"
#include "host/gpu/surfaces/surface.h"

namespace Host::Gpu {

// Whether the surface state names control data beside the surface and switches it on.
bool HasAuxiliary(const SSurfaceRecord& record);

// One pixel of Ryss's colour fast clear, which is drawn over a scaled-down surface. With one sample its block is filled
// at once. With several the draw does not tell the real format, so the slices are marked in the control surface.
void FastClear(const SSurfaceRecord& record, const SSurface& surface, uint32_t x, uint32_t y);

// Fills the marked slices of a view, now that a surface state gives their format.
void FinishMultisampleClear(const SSurfaceRecord& record, const SSurface& surface);

} // namespace Host::Gpu
