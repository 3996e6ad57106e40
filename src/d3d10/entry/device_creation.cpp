#include "d3d10/entry/device_creation.h"

#include "d3d10/cloaking/cloaking_device.h"
#include "d3d10/device/device.h"
#include "d3d10/entry/device_entries.h"
#include "d3d10/entry/device_kind.h"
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

HRESULT CreateDeviceObject(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments, CRef<IDevice>& device)
{
    device = nullptr;
    if (SwitchingDeviceAllowed(adapter, arguments)) {
        // A switching device that cannot be made is not replaced by a pass-through one.
        const HRESULT result = CreateCloakingDevice<CSwitchingDevice>(adapter, arguments, device);
        if (!device) {
            return E_FAIL;
        }
        ++g_CloakingDeviceCount;
        return result;
    }
    g_CpuConstantBuffers = 0;
    const HRESULT result = CreateCloakingDevice<CPassThroughDevice>(adapter, arguments, device);
    return device ? result : E_FAIL;
}

bool DestroyDeviceObject(CRef<IDevice> device)
{
    if (auto* switching = dynamic_cast<CSwitchingDevice*>(device.Get())) {
        switching->Teardown();
        --g_CloakingDeviceCount;
        return true;
    }
    if (auto* passThrough = dynamic_cast<CPassThroughDevice*>(device.Get())) {
        passThrough->Teardown();
        return true;
    }
    return false;
}

} // namespace D3D10
