// The device functions that the runtime calls, and the three tables that hold them.
#pragma once

#include "d3d10/entry/interface_version.h"
#include "platform/ddi/adapter.h"
#include "platform/ddi/device_functions.h"

namespace D3D10 {

// The runtime's copy of the table, one per family; also what a deferred context gets.
const D3D10DDI_DEVICEFUNCS& DeviceFunctions10_0();
const D3D10_1DDI_DEVICEFUNCS& DeviceFunctions10_1();
const D3D11DDI_DEVICEFUNCS& DeviceFunctions11();

// Copies the family's table over the runtime's.
void CopyDeviceFunctions(InterfaceFamily family, const D3D10DDIARG_CREATEDEVICE& arguments);

// The table entry that ends a device; also where the adapter's callers find it.
void DestroyDevice(D3D10DDI_HDEVICE handle);

// The device's private memory holds one pointer.
inline constexpr size_t kHandleSize = sizeof(void*);

} // namespace D3D10
