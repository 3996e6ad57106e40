#include "d3d10/entry/device_creation.h"

#include "d3d10/device/device.h"
#include "d3d10/entry/device_entries.h"
#include "d3d10/entry/dxgi_functions.h"
#include "d3d10/entry/handles.h"
#include "services/instrumentation/instrumentation.h"
#include "services/trace/trace.h"

namespace D3D10 {

size_t CalcPrivateDeviceSize(D3D10DDI_HADAPTER /*adapter*/, const D3D10DDIARG_CALCPRIVATEDEVICESIZE* /*arguments*/)
{
    const Services::CTraceScope trace(Services::TraceEvents::CalcPrivateDeviceSize);
    return kHandleSize;
}

HRESULT CreateDevice(D3D10DDI_HADAPTER adapterHandle, D3D10DDIARG_CREATEDEVICE* arguments)
{
    const Services::CTraceScope trace(Services::TraceEvents::CreateDevice);
    const std::optional<InterfaceFamily> family = FamilyOfInterface(arguments->Interface);
    if (family) {
        CopyDeviceFunctions(*family, *arguments);
    }
    FillDxgiFunctions(*arguments);
    Services::InstrumentationConfigure();
    if (!family) {
        return E_FAIL;
    }
    // The switching devices come with the software geometry pipeline; until then every device is a plain one.
    CRef<IDevice> device;
    const HRESULT result = CDevice::Create(*SAdapter::FromHandle(adapterHandle), *arguments, device);
    if (SUCCEEDED(result)) {
        StoreObject(arguments->hDrvDevice, std::move(device));
    }
    return result;
}

} // namespace D3D10
