// The entries that submit work, and those of deferred contexts and their command lists.

#include "d3d10/entry/entry_points.h"

#include "d3d10/device/command_list.h"
#include "d3d10/entry/device_objects.h"
#include "d3d10/entry/entry_forwarding.h"
#include "d3d10/entry/handles.h"

namespace D3D10::Entries {
namespace {

// The runtime hands the list to the deferred context that recorded it, whose handle the record names.
CRef<CCommandList> MakeCommandList(const D3D11DDIARG_CREATECOMMANDLIST* arguments, D3D11DDI_HRTCOMMANDLIST runtime)
{
    if (!arguments) {
        return ObjectOf<CCommandList>(runtime);
    }
    IDevice* context = DeviceOf(arguments->hDeferredContext);
    return context ? context->CreateCommandList() : nullptr;
}

} // namespace

void Flush(D3D10DDI_HDEVICE handle)
{
    const CEntryTrace<Events::Flush> trace;
    if (IDevice* device = DeviceOf(handle)) {
        // A failed flush has already been reported to the runtime.
        static_cast<void>(device->Flush());
    }
}

void CheckDeferredContextHandleSizes(D3D10DDI_HDEVICE /*handle*/, uint32_t* count, D3D11DDI_HANDLESIZE* sizes)
{
    constexpr uint32_t kHandleTypeCount = D3D11DDI_HT_UNORDEREDACCESSVIEW + 1;
    *count = kHandleTypeCount;
    if (sizes) {
        for (uint32_t type = 0; type < kHandleTypeCount; ++type) {
            sizes[type] = {static_cast<D3D11DDI_HANDLETYPE>(type), kHandleSize};
        }
    }
}

void CreateDeferredContext(D3D10DDI_HDEVICE handle, const D3D11DDIARG_CREATEDEFERREDCONTEXT* arguments)
{
    IDevice* device = DeviceOf(handle);
    if (!device) {
        return;
    }
    CRef<IDevice> context;
    if (const HRESULT result = device->CreateDeferredContext(*arguments, context); FAILED(result)) {
        device->SetError(result);
    }
    *arguments->p11ContextFuncs = DeviceFunctions11();
    StoreObject(arguments->hDrvContext, std::move(context));
}

HRESULT RecycleCreateDeferredContext(D3D10DDI_HDEVICE handle, const D3D11DDIARG_CREATEDEFERREDCONTEXT* arguments)
{
    IDevice* device = DeviceOf(handle);
    IDevice* context = DeviceOf(arguments->hDrvContext);
    if (!device || !context) {
        return S_OK;
    }
    const HRESULT result = device->RecycleCreateDeferredContext(*arguments, *context);
    if (FAILED(result)) {
        device->SetError(result);
    }
    return result;
}

void CreateCommandList(D3D10DDI_HDEVICE handle, const D3D11DDIARG_CREATECOMMANDLIST* arguments,
                       D3D11DDI_HCOMMANDLIST listHandle, D3D11DDI_HRTCOMMANDLIST runtimeHandle)
{
    if (IDevice* device = DeviceOf(handle)) {
        CRef<CCommandList> list = MakeCommandList(arguments, runtimeHandle);
        ReportNull(*device, list.Get());
        StoreObject(listHandle, std::move(list));
    }
}

HRESULT RecycleCreateCommandList(D3D10DDI_HDEVICE handle, const D3D11DDIARG_CREATECOMMANDLIST* arguments,
                                 D3D11DDI_HCOMMANDLIST listHandle, D3D11DDI_HRTCOMMANDLIST runtimeHandle)
{
    IDevice* device = DeviceOf(handle);
    // No list is made, so success is not answered.
    if (!device || !arguments) {
        return E_OUTOFMEMORY;
    }
    CRef<CCommandList> list = MakeCommandList(arguments, runtimeHandle);
    const HRESULT result = list ? S_OK : E_OUTOFMEMORY;
    ReportNull(*device, list.Get());
    StoreObject(listHandle, std::move(list));
    return result;
}

void DestroyCommandList(D3D10DDI_HDEVICE /*handle*/, D3D11DDI_HCOMMANDLIST listHandle)
{
    if (listHandle.pDrvPrivate) {
        TakeObject<CCommandList>(listHandle).Reset();
    }
}

void RecycleCommandList(D3D10DDI_HDEVICE /*handle*/, D3D11DDI_HCOMMANDLIST /*list*/) {}

void CommandListExecute(D3D10DDI_HDEVICE handle, D3D11DDI_HCOMMANDLIST listHandle)
{
    IDevice* device = DeviceOf(handle);
    if (!device) {
        return;
    }
    CCommandList* list = ObjectOf<CCommandList>(listHandle);
    if (!list || device->CommandListExecute(*list) != S_OK) {
        device->SetError(E_OUTOFMEMORY);
    }
}

void AbandonCommandList(D3D10DDI_HDEVICE handle)
{
    if (IDevice* device = DeviceOf(handle)) {
        const CRef<CCommandList> recorded = device->DetachCommandList();
        device->AbandonCommandList();
    }
}

void SetTextFilterSize(D3D10DDI_HDEVICE handle, uint32_t width, uint32_t height)
{
    Forward<Events::SetTextFilterSize, &IDevice::SetTextFilterSize>(handle, width, height);
}

} // namespace D3D10::Entries
