#include "d3d10/entry/device_creation.h"

#include "d3d10/cloaking/cloaking_device.h"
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
    const SAdapter& adapter = *SAdapter::FromHandle(adapterHandle);
    CRef<IDevice> device;
    HRESULT result = CreateDeviceObject(adapter, *arguments, device);
    if (result != S_OK) {
        device = nullptr;
        result = CDevice::Create(adapter, *arguments, device);
    }
    if (SUCCEEDED(result)) {
        StoreObject(arguments->hDrvDevice, std::move(device));
    }
    return result;
}

namespace {

template <typename TDevice>
HRESULT CreateCloakingDevice(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments, CRef<IDevice>& device)
{
    CRef<TDevice> created = Plinth::MakeRef<TDevice>();
    if (!created) {
        return E_FAIL;
    }
    const HRESULT result = created->Initialize(adapter, arguments);
    if (FAILED(result)) {
        created->Teardown();
        return result;
    }
    device = std::move(created);
    return result;
}

} // namespace

// The switching device is chosen here once the software pipeline draws; until then every cloaking device is the one
// that every failed check of that choice also leads to, the pass-through device.
HRESULT CreateDeviceObject(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments, CRef<IDevice>& device)
{
    device = nullptr;
    return CreateCloakingDevice<CPassThroughDevice>(adapter, arguments, device);
}

bool DestroyDeviceObject(CRef<IDevice> device)
{
    if (auto* switching = dynamic_cast<CSwitchingDevice*>(device.Get())) {
        switching->Teardown();
        return true;
    }
    if (auto* passThrough = dynamic_cast<CPassThroughDevice*>(device.Get())) {
        passThrough->Teardown();
        return true;
    }
    return false;
}

} // namespace D3D10
