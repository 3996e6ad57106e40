// The entries that create resources and move data into and between them.

#include "d3d10/entry/entry_points.h"

#include "d3d10/entry/device_objects.h"
#include "d3d10/entry/entry_forwarding.h"
#include "d3d10/entry/handles.h"

namespace D3D10::Entries {
namespace {

// A primary that is not flagged as already turned is one that the display would have to rotate for us.
constexpr uint32_t kPrimaryIsPrerotated = 0x2;

// An empty box copies nothing. Front and back are not compared, as the runtime checks them.
bool IsEmptyBox(const D3D10_DDI_BOX* box)
{
    return box && (static_cast<int32_t>(box->left) >= static_cast<int32_t>(box->right) ||
                   static_cast<int32_t>(box->top) >= static_cast<int32_t>(box->bottom));
}

// The display would have to turn a primary that is not turned already, which no path of ours does.
bool IsUnturnedRotatedPrimary(const D3D10DDIARG_CREATERESOURCE* arguments)
{
    if (!arguments || !arguments->pPrimaryDesc) {
        return false;
    }
    const DXGI_DDI_PRIMARY_DESC& primary = *arguments->pPrimaryDesc;
    const DXGI_DDI_MODE_ROTATION rotation = primary.ModeDesc.Rotation;
    const bool rotated = rotation == DXGI_DDI_MODE_ROTATION_ROTATE90 || rotation == DXGI_DDI_MODE_ROTATION_ROTATE180 ||
                         rotation == DXGI_DDI_MODE_ROTATION_ROTATE270;
    return rotated && (primary.Flags & kPrimaryIsPrerotated) == 0;
}

// Direct3D 10 lets an application draw from a stream-output vertex buffer that it never filled; it has to read
// zeros, so such a buffer starts out zeroed.
bool NeedsZeroedContents(const D3D10DDIARG_CREATERESOURCE& arguments)
{
    constexpr uint32_t kVertexAndStreamOutput = D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_STREAM_OUTPUT;
    return (arguments.BindFlags & kVertexAndStreamOutput) == kVertexAndStreamOutput && !arguments.pInitialDataUP &&
           arguments.pMipInfoList;
}

// The device of the handle, or null where there is none or the resource cannot be made, which is then reported.
template <typename TArguments>
IDevice* DeviceForResource(D3D10DDI_HDEVICE handle, const TArguments* arguments)
{
    IDevice* device = DeviceOf(handle);
    if (device && IsUnturnedRotatedPrimary(arguments)) {
        device->SetError(DXGI_DDI_ERR_UNSUPPORTED);
        return nullptr;
    }
    return device;
}

} // namespace

BOOL ResourceIsStagingBusy(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE resource)
{
    const CEntryTrace<Events::ResourceIsStagingBusy> trace;
    IDevice* device = DeviceOf(handle);
    return device && device->ResourceIsStagingBusy(ObjectOf<CResource>(resource));
}

void ResourceCopy(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE destinationHandle, D3D10DDI_HRESOURCE sourceHandle)
{
    const CEntryTrace<Events::ResourceCopy> trace;
    IDevice* device = DeviceOf(handle);
    CResource* destination = ObjectOf<CResource>(destinationHandle);
    CResource* source = ObjectOf<CResource>(sourceHandle);
    if (device && destination && source) {
        device->ResourceCopy(*destination, *source);
    }
}

void ResourceCopyRegion(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE destinationHandle, uint32_t destinationSubresource,
                        uint32_t x, uint32_t y, uint32_t z, D3D10DDI_HRESOURCE sourceHandle, uint32_t sourceSubresource,
                        const D3D10_DDI_BOX* box)
{
    const CEntryTrace<Events::ResourceCopyRegion> trace;
    IDevice* device = DeviceOf(handle);
    CResource* destination = ObjectOf<CResource>(destinationHandle);
    CResource* source = ObjectOf<CResource>(sourceHandle);
    if (device && destination && source && !IsEmptyBox(box)) {
        device->ResourceCopyRegion(*destination, destinationSubresource, x, y, z, *source, sourceSubresource, box);
    }
}

void ResourceUpdateSubresourceUP(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE resourceHandle, uint32_t subresource,
                                 const D3D10_DDI_BOX* box, const void* data, uint32_t rowPitch, uint32_t depthPitch)
{
    const CEntryTrace<Events::ResourceUpdateSubresourceUP> trace;
    IDevice* device = DeviceOf(handle);
    CResource* resource = ObjectOf<CResource>(resourceHandle);
    if (device && resource && !IsEmptyBox(box)) {
        device->ResourceUpdateSubresourceUP(*resource, subresource, box, data, rowPitch, depthPitch);
    }
}

void DefaultConstantBufferUpdateSubresourceUP(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE resourceHandle,
                                              uint32_t /*subresource*/, const D3D10_DDI_BOX* /*box*/, const void* data,
                                              uint32_t /*rowPitch*/, uint32_t /*depthPitch*/)
{
    const CEntryTrace<Events::ResourceUpdateSubresourceUP> trace;
    IDevice* device = DeviceOf(handle);
    if (CResource* buffer = ObjectOf<CResource>(resourceHandle); device && buffer) {
        device->DefaultConstantBufferUpdateSubresourceUP(*buffer, data);
    }
}

void ResourceResolveSubresource(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE destinationHandle,
                                uint32_t destinationSubresource, D3D10DDI_HRESOURCE sourceHandle,
                                uint32_t sourceSubresource, DXGI_FORMAT format)
{
    const CEntryTrace<Events::ResourceResolveSubresource> trace;
    IDevice* device = DeviceOf(handle);
    CResource* destination = ObjectOf<CResource>(destinationHandle);
    CResource* source = ObjectOf<CResource>(sourceHandle);
    if (device && destination && source) {
        device->ResourceResolveSubresource(*destination, destinationSubresource, *source, sourceSubresource, format);
    }
}

void CopyStructureCount(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE destinationHandle, uint32_t offset,
                        D3D11DDI_HUNORDEREDACCESSVIEW sourceHandle)
{
    IDevice* device = DeviceOf(handle);
    if (CResource* destination = ObjectOf<CResource>(destinationHandle); device && destination) {
        device->CopyStructureCount(*destination, offset, ObjectOf<CResourceView>(sourceHandle));
    }
}

void SetResourceMinLOD(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE resource, float minLod)
{
    Forward<kUntraced, &IDevice::SetResourceMinLOD>(handle, ObjectOf<CResource>(resource), minLod);
}

void ResourceReadAfterWriteHazard(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE resource)
{
    Forward<Events::ResourceReadAfterWriteHazard, &IDevice::ResourceReadAfterWriteHazard>(
        handle, ObjectOf<CResource>(resource));
}

void ShaderResourceViewReadAfterWriteHazard(D3D10DDI_HDEVICE handle, D3D10DDI_HSHADERRESOURCEVIEW view,
                                            D3D10DDI_HRESOURCE /*resource*/)
{
    Forward<Events::ShaderResourceViewReadAfterWriteHazard, &IDevice::ShaderResourceViewReadAfterWriteHazard>(
        handle, ObjectOf<CResourceView>(view));
}

void GenMips(D3D10DDI_HDEVICE handle, D3D10DDI_HSHADERRESOURCEVIEW view)
{
    Forward<Events::GenMips, &IDevice::GenMips>(handle, ObjectOf<CResourceView>(view));
}

// The contents that a texture's creation left for the immediate context hold the resource until they are written, and
// a resource that something else still holds is not destroyed now but when that lets go of it: by then the runtime's
// handle, through which its memory is freed, is gone, and may name a resource made since. So the contents, which
// nothing can read any more, are forgotten first, and the runtime's handle is the resource's last holder. They are not
// written: the destruction may come on any thread (Direct3D 11.3, 6.2 and 6.4), and writing them takes the immediate
// context's command stream, which the thread that draws may be writing at that moment.
void DestroyResource(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE resource)
{
    if (IDevice* device = DeviceOf(handle); device && ObjectOf<CResource>(resource)) {
        device->DropCreationContents(*ObjectOf<CResource>(resource));
    }
    Destroy<Events::DestroyResource, CResource, &IDevice::DestroyResource>(handle, resource);
}

void CreateResource11(D3D10DDI_HDEVICE handle, const D3D11DDIARG_CREATERESOURCE* arguments,
                      D3D10DDI_HRESOURCE resourceHandle, D3D10DDI_HRTRESOURCE runtimeHandle)
{
    const CEntryTrace<Events::CreateResource> trace;
    IDevice* device = DeviceForResource(handle, arguments);
    if (!device) {
        return;
    }
    CResource* source = arguments ? nullptr : ObjectOf<CResource>(SRuntimeHandle<SResourceTag>{runtimeHandle.handle});
    CRef<CResource> resource = device->CreateResource(arguments, runtimeHandle.handle, source);
    ReportNull(*device, resource.Get());
    StoreObject(resourceHandle, std::move(resource));
}

void CreateResource10(D3D10DDI_HDEVICE handle, const D3D10DDIARG_CREATERESOURCE* arguments,
                      D3D10DDI_HRESOURCE resourceHandle, D3D10DDI_HRTRESOURCE runtimeHandle)
{
    const CEntryTrace<Events::CreateResource> trace;
    IDevice* device = DeviceForResource(handle, arguments);
    if (!device) {
        return;
    }
    D3D10DDIARG_CREATERESOURCE record = *arguments;
    Plinth::CStorage<std::byte> zeros;
    D3D10_DDIARG_SUBRESOURCE_UP initialData = {};
    if (NeedsZeroedContents(record)) {
        const uint32_t width = record.pMipInfoList[0].TexelWidth;
        zeros = Plinth::AllocateStorage<std::byte>(width);
        if (!zeros) {
            device->SetError(E_OUTOFMEMORY);
            return;
        }
        initialData = {zeros.get(), width, 1};
        record.pInitialDataUP = &initialData;
    }
    CRef<CResource> resource = device->CreateResource10(&record, runtimeHandle.handle, nullptr);
    ReportNull(*device, resource.Get());
    StoreObject(resourceHandle, std::move(resource));
}

void OpenResource(D3D10DDI_HDEVICE handle, const D3D10DDIARG_OPENRESOURCE* arguments, D3D10DDI_HRESOURCE resourceHandle,
                  D3D10DDI_HRTRESOURCE runtimeHandle)
{
    const CEntryTrace<Events::OpenResource> trace;
    if (IDevice* device = DeviceOf(handle)) {
        CResource* source = arguments ? nullptr : ObjectOf<CResource>(runtimeHandle);
        CRef<CResource> resource = device->OpenResource(arguments, runtimeHandle.handle, source);
        ReportNull(*device, resource.Get());
        StoreObject(resourceHandle, std::move(resource));
    }
}

} // namespace D3D10::Entries
