// The two adapter functions that make devices.
#pragma once

#include "platform/ddi/adapter.h"

namespace D3D10 {

size_t CalcPrivateDeviceSize(D3D10DDI_HADAPTER adapter, const D3D10DDIARG_CALCPRIVATEDEVICESIZE* arguments);

// Fills the runtime's device and presentation tables, and makes the device behind the handle.
HRESULT CreateDevice(D3D10DDI_HADAPTER adapter, D3D10DDIARG_CREATEDEVICE* arguments);

} // namespace D3D10
