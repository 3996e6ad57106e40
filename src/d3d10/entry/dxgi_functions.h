// The functions through which the presentation runtime reaches a device.
#pragma once

#include "platform/ddi/adapter.h"
#include "platform/ddi/dxgi.h"

namespace D3D10 {

// Fills the runtime's table: seven functions, or eight for a runtime new enough to resolve shared resources.
void FillDxgiFunctions(const D3D10DDIARG_CREATEDEVICE& arguments);

// Whether the runtime of this interface and version takes the eight-function table.
bool TakesSharedResourceResolve(uint32_t interfaceVersion, uint32_t runtimeVersion);

} // namespace D3D10
