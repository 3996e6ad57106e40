// The two adapter functions that make devices.
#pragma once

#include "d3d10/device/device_interface.h"
#include "d3d10/entry/adapter.h"
#include "platform/ddi/adapter.h"

namespace D3D10 {

size_t CalcPrivateDeviceSize(D3D10DDI_HADAPTER adapter, const D3D10DDIARG_CALCPRIVATEDEVICESIZE* arguments);

// Fills the runtime's device and presentation tables, and makes the device behind the handle.
HRESULT CreateDevice(D3D10DDI_HADAPTER adapter, D3D10DDIARG_CREATEDEVICE* arguments);

// Makes a cloaking device, initialised, with its first reference; on failure `device` is null. A plain device is made
// only when this fails.
HRESULT CreateDeviceObject(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments, CRef<IDevice>& device);

// Stops a cloaking device's workers and drops the reference; any other device is only dropped. True for a cloaking
// device.
bool DestroyDeviceObject(CRef<IDevice> device);

} // namespace D3D10
