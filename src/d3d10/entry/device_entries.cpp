#include "d3d10/entry/device_entries.h"

#include "d3d10/device/command_list.h"
#include "d3d10/entry/device_objects.h"
#include "d3d10/entry/handles.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "services/instrumentation/overrides.h"
#include "services/settings.h"
#include "services/trace/trace.h"

#include <array>
#include <cstring>

namespace D3D10 {
namespace {

using Services::STraceEvent;
using Services::TraceCategory;
namespace Events = Services::TraceEvents;

// The Direct3D 11 additions write no events, so that they cost nothing beyond the call.
constexpr STraceEvent kUntraced{UINT8_MAX, TraceCategory::Adapter};

template <STraceEvent Event>
struct CEntryTrace {
    Services::CTraceScope Scope{Event};
};

template <>
struct CEntryTrace<kUntraced> {
    CEntryTrace() {} // user-provided, so that an entry's unused scope draws no warning
};

// The most objects that one call of each array entry binds.
constexpr uint32_t kMostShaderResources = 128;
constexpr uint32_t kMostSamplers = 16;
constexpr uint32_t kMostConstantBuffers = 16;
constexpr uint32_t kMostVertexBuffers = 32;

constexpr uint32_t kDoNotWaitMapFlag = 0x100000;
// A primary that is not flagged as already turned is one that the display would have to rotate for us.
constexpr uint32_t kPrimaryIsPrerotated = 0x2;

// The objects behind a run of handles, on the stack.
template <typename T, uint32_t Most, typename THandle>
uint32_t ConvertHandles(const THandle* handles, uint32_t count, std::array<T*, Most>& objects)
{
    count = std::min(count, Most);
    for (uint32_t index = 0; index < count; ++index) {
        objects[index] = ObjectOf<T>(handles[index]);
    }
    return count;
}

void ReportNull(IDevice& device, const void* object)
{
    if (!object) {
        device.SetError(E_OUTOFMEMORY);
    }
}

// Forward: the operation with the handles' objects. A device handle without a device does nothing.
template <STraceEvent Event, auto Operation, typename... TArguments>
void Forward(D3D10DDI_HDEVICE handle, TArguments... arguments)
{
    const CEntryTrace<Event> trace;
    if (IDevice* device = DeviceOf(handle)) {
        (device->*Operation)(arguments...);
    }
}

template <STraceEvent Event, typename T, void (IDevice::*Operation)(T*), typename TTag>
void SetObject(D3D10DDI_HDEVICE handle, SDriverHandle<TTag> object)
{
    Forward<Event, Operation>(handle, ObjectOf<T>(object));
}

// A state that is not there is not bound.
template <STraceEvent Event, typename T, auto Operation, typename TTag, typename... TArguments>
void SetPresentState(D3D10DDI_HDEVICE handle, SDriverHandle<TTag> object, TArguments... arguments)
{
    const CEntryTrace<Event> trace;
    IDevice* device = DeviceOf(handle);
    if (T* state = ObjectOf<T>(object); device && state) {
        (device->*Operation)(*state, arguments...);
    }
}

template <STraceEvent Event, typename T, uint32_t Most, void (IDevice::*Operation)(uint32_t, CList<T>),
          typename THandle>
void SetArray(D3D10DDI_HDEVICE handle, uint32_t firstSlot, uint32_t count, const THandle* handles)
{
    const CEntryTrace<Event> trace;
    if (IDevice* device = DeviceOf(handle)) {
        std::array<T*, Most> objects = {};
        const uint32_t converted = ConvertHandles<T, Most>(handles, count, objects);
        (device->*Operation)(firstSlot, CList<T>(objects.data(), converted));
    }
}

// The compute stage binds one slot at a time.
template <STraceEvent Event, typename T, void (IDevice::*Operation)(uint32_t, T*), typename THandle>
void SetEach(D3D10DDI_HDEVICE handle, uint32_t firstSlot, uint32_t count, const THandle* handles)
{
    const CEntryTrace<Event> trace;
    if (IDevice* device = DeviceOf(handle)) {
        for (uint32_t index = 0; index < count; ++index) {
            (device->*Operation)(firstSlot + index, ObjectOf<T>(handles[index]));
        }
    }
}

void IaSetVertexBuffers(D3D10DDI_HDEVICE handle, uint32_t firstSlot, uint32_t count, const D3D10DDI_HRESOURCE* buffers,
                        const uint32_t* strides, const uint32_t* offsets)
{
    const CEntryTrace<Events::IaSetVertexBuffers> trace;
    if (IDevice* device = DeviceOf(handle)) {
        std::array<CResource*, kMostVertexBuffers> objects = {};
        const uint32_t converted = ConvertHandles<CResource, kMostVertexBuffers>(buffers, count, objects);
        device->IaSetVertexBuffers(firstSlot, CList<CResource>(objects.data(), converted), strides, offsets);
    }
}

void Draw(D3D10DDI_HDEVICE handle, uint32_t vertexCount, uint32_t startVertex)
{
    const CEntryTrace<Events::Draw> trace;
    if (IDevice* device = DeviceOf(handle); device && vertexCount != 0) {
        device->Draw(vertexCount, startVertex);
    }
}

void DrawIndexed(D3D10DDI_HDEVICE handle, uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    const CEntryTrace<Events::DrawIndexed> trace;
    if (IDevice* device = DeviceOf(handle); device && indexCount != 0) {
        device->DrawIndexed(indexCount, startIndex, baseVertex);
    }
}

void DrawInstanced(D3D10DDI_HDEVICE handle, uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                   uint32_t startInstance)
{
    const CEntryTrace<Events::DrawInstanced> trace;
    if (IDevice* device = DeviceOf(handle); device && vertexCount != 0 && instanceCount != 0) {
        device->DrawInstanced(vertexCount, instanceCount, startVertex, startInstance);
    }
}

void DrawIndexedInstanced(D3D10DDI_HDEVICE handle, uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                          int32_t baseVertex, uint32_t startInstance)
{
    const CEntryTrace<Events::DrawIndexedInstanced> trace;
    if (IDevice* device = DeviceOf(handle); device && indexCount != 0 && instanceCount != 0) {
        device->DrawIndexedInstanced(indexCount, instanceCount, startIndex, baseVertex, startInstance);
    }
}

template <void (IDevice::*Operation)(CResource&, uint32_t)>
void DrawOrDispatchIndirect(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE arguments, uint32_t offset)
{
    IDevice* device = DeviceOf(handle);
    if (CResource* buffer = ObjectOf<CResource>(arguments); device && buffer) {
        (device->*Operation)(*buffer, offset);
    }
}

using MapOperation = HRESULT (IDevice::*)(CResource&, uint32_t, D3D10_DDI_MAP, uint32_t, D3D10DDI_MAPPED_SUBRESOURCE&);

// A map that gives no pointer is always reported, so that the application never writes through one that it did not
// receive. Still drawing is a failure only for a map that was told not to wait; the runtime asks again for the others.
void ReportMap(IDevice& device, HRESULT result, uint32_t flags, const D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    if (result == DXGI_DDI_ERR_WASSTILLDRAWING) {
        if ((flags & kDoNotWaitMapFlag) != 0) {
            device.SetError(result);
        }
        return;
    }
    if (!mapped.pData) {
        device.SetError(FAILED(result) ? result : E_OUTOFMEMORY);
    }
}

template <STraceEvent Event, MapOperation Operation, bool NeedsMapping = true>
void Map(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE resourceHandle, uint32_t subresource, D3D10_DDI_MAP type,
         uint32_t flags, D3D10DDI_MAPPED_SUBRESOURCE* mapped)
{
    const CEntryTrace<Event> trace;
    IDevice* device = DeviceOf(handle);
    if (!device) {
        return;
    }
    CResource* resource = ObjectOf<CResource>(resourceHandle);
    if (!resource || (NeedsMapping && !mapped)) {
        device->SetError(E_INVALIDARG);
        return;
    }
    D3D10DDI_MAPPED_SUBRESOURCE scratch = {};
    D3D10DDI_MAPPED_SUBRESOURCE& target = mapped ? *mapped : scratch;
    const HRESULT result = (device->*Operation)(*resource, subresource, type, flags, target);
    ReportMap(*device, result, flags, target);
}

template <STraceEvent Event, void (IDevice::*Operation)(CResource&, uint32_t)>
void Unmap(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE resourceHandle, uint32_t subresource)
{
    const CEntryTrace<Event> trace;
    IDevice* device = DeviceOf(handle);
    if (!device) {
        return;
    }
    if (CResource* resource = ObjectOf<CResource>(resourceHandle)) {
        (device->*Operation)(*resource, subresource);
    } else {
        device->SetError(E_INVALIDARG);
    }
}

BOOL ResourceIsStagingBusy(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE resource)
{
    const CEntryTrace<Events::ResourceIsStagingBusy> trace;
    IDevice* device = DeviceOf(handle);
    return device && device->ResourceIsStagingBusy(ObjectOf<CResource>(resource));
}

// An empty box copies nothing. Front and back are not compared, as the runtime checks them.
bool IsEmptyBox(const D3D10_DDI_BOX* box)
{
    return box && (static_cast<int32_t>(box->left) >= static_cast<int32_t>(box->right) ||
                   static_cast<int32_t>(box->top) >= static_cast<int32_t>(box->bottom));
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

// The runtime asks for this much private memory for every object.
template <STraceEvent Event, typename... TArguments>
size_t PrivateSize(D3D10DDI_HDEVICE /*handle*/, TArguments... /*arguments*/)
{
    const CEntryTrace<Event> trace;
    return kHandleSize;
}

// A handle's last reference goes through the device, which may have to unbind the object first.
template <STraceEvent Event, typename T, void (IDevice::*Operation)(CRef<T>), typename TTag>
void Destroy(D3D10DDI_HDEVICE handle, SDriverHandle<TTag> objectHandle)
{
    const CEntryTrace<Event> trace;
    IDevice* device = DeviceOf(handle);
    if (!device || !ObjectOf<T>(objectHandle)) {
        return;
    }
    CRef<T> object = TakeObject<T>(objectHandle);
    if (object->GetReferenceCount() > 1) {
        object.Reset();
        return;
    }
    (device->*Operation)(std::move(object));
}

// A creation without a description makes the handle share the object of the runtime handle's other context.
template <STraceEvent Event, typename T, typename TDescription, auto Operation, typename TTag, typename TRuntimeTag>
void CreateState(D3D10DDI_HDEVICE handle, const TDescription* description, SDriverHandle<TTag> objectHandle,
                 SRuntimeHandle<TRuntimeTag> runtimeHandle)
{
    const CEntryTrace<Event> trace;
    IDevice* device = DeviceOf(handle);
    if (!device) {
        return;
    }
    CRef<T> object;
    if (description) {
        object = (device->*Operation)(*description);
        ReportNull(*device, object.Get());
    } else {
        object = ObjectOf<T>(runtimeHandle);
    }
    StoreObject(objectHandle, std::move(object));
}

template <STraceEvent Event, auto Operation>
void CreateStageShader(D3D10DDI_HDEVICE handle, const uint32_t* code, D3D10DDI_HSHADER shaderHandle,
                       D3D10DDI_HRTSHADER runtimeHandle, const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures)
{
    const CEntryTrace<Event> trace;
    if (IDevice* device = DeviceOf(handle)) {
        CRef<CShader> shader =
            (device->*Operation)(code, signatures, code ? nullptr : ObjectOf<CShader>(runtimeHandle));
        ReportNull(*device, shader.Get());
        StoreObject(shaderHandle, std::move(shader));
    }
}

template <auto Operation>
void CreateTessellationShader(D3D10DDI_HDEVICE handle, const uint32_t* code, D3D10DDI_HSHADER shaderHandle,
                              D3D10DDI_HRTSHADER runtimeHandle,
                              const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures)
{
    if (IDevice* device = DeviceOf(handle)) {
        CRef<CShader> shader =
            (device->*Operation)(code, signatures, code ? nullptr : ObjectOf<CShader>(runtimeHandle));
        ReportNull(*device, shader.Get());
        StoreObject(shaderHandle, std::move(shader));
    }
}

void CreateComputeShader(D3D10DDI_HDEVICE handle, const uint32_t* code, D3D10DDI_HSHADER shaderHandle,
                         D3D10DDI_HRTSHADER runtimeHandle)
{
    if (IDevice* device = DeviceOf(handle)) {
        CRef<CShader> shader = device->CreateComputeShader(code, code ? nullptr : ObjectOf<CShader>(runtimeHandle));
        ReportNull(*device, shader.Get());
        StoreObject(shaderHandle, std::move(shader));
    }
}

template <typename TRecord, auto Operation>
void CreateStreamOutputShader(D3D10DDI_HDEVICE handle, const TRecord* arguments, D3D10DDI_HSHADER shaderHandle,
                              D3D10DDI_HRTSHADER runtimeHandle, const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures)
{
    const CEntryTrace<Events::CreateGeometryShaderWithStreamOutput> trace;
    if (IDevice* device = DeviceOf(handle)) {
        CRef<CShader> shader =
            (device->*Operation)(arguments, signatures, arguments ? nullptr : ObjectOf<CShader>(runtimeHandle));
        ReportNull(*device, shader.Get());
        StoreObject(shaderHandle, std::move(shader));
    }
}

template <typename TShaderHandle>
void SetShaderWithIfaces(void (IDevice::*operation)(CShader*, const SClassInstances&), D3D10DDI_HDEVICE handle,
                         TShaderHandle shader, uint32_t classInstanceCount, const uint32_t* interfaces,
                         const D3D11DDIARG_POINTERDATA* data)
{
    if (IDevice* device = DeviceOf(handle)) {
        const SClassInstances instances{{interfaces, interfaces ? classInstanceCount : 0}, data};
        (device->*operation)(ObjectOf<CShader>(shader), instances);
    }
}

template <void (IDevice::*Operation)(CShader*, const SClassInstances&)>
void SetShaderWithIfacesEntry(D3D10DDI_HDEVICE handle, D3D10DDI_HSHADER shader, uint32_t classInstanceCount,
                              const uint32_t* interfaces, const D3D11DDIARG_POINTERDATA* data)
{
    SetShaderWithIfaces(Operation, handle, shader, classInstanceCount, interfaces, data);
}

// A view record that names a resource but no format and no dimension stands for the runtime handle's view of another
// context.
template <typename TRecord>
bool NamesExistingView(const TRecord& arguments)
{
    return arguments.hDrvResource.pDrvPrivate && arguments.Format == DXGI_FORMAT_UNKNOWN &&
           arguments.ResourceDimension == 0;
}

template <STraceEvent Event, typename T, typename TRecord, auto Operation, typename TTag, typename TRuntimeTag>
void CreateView(D3D10DDI_HDEVICE handle, const TRecord* arguments, SDriverHandle<TTag> viewHandle,
                SRuntimeHandle<TRuntimeTag> runtimeHandle)
{
    const CEntryTrace<Event> trace;
    if (IDevice* device = DeviceOf(handle)) {
        T* source = NamesExistingView(*arguments) ? ObjectOf<T>(runtimeHandle) : nullptr;
        CRef<T> view = (device->*Operation)(*arguments, source);
        ReportNull(*device, view.Get());
        StoreObject(viewHandle, std::move(view));
    }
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

void CreateResource11(D3D10DDI_HDEVICE handle, const D3D11DDIARG_CREATERESOURCE* arguments,
                      D3D10DDI_HRESOURCE resourceHandle, D3D10DDI_HRTRESOURCE runtimeHandle)
{
    const CEntryTrace<Events::CreateResource> trace;
    IDevice* device = DeviceOf(handle);
    if (!device) {
        return;
    }
    if (IsUnturnedRotatedPrimary(arguments)) {
        device->SetError(DXGI_DDI_ERR_UNSUPPORTED);
        return;
    }
    CResource* source = arguments ? nullptr : ObjectOf<CResource>(SRuntimeHandle<SResourceTag>{runtimeHandle.handle});
    CRef<CResource> resource = device->CreateResource(arguments, runtimeHandle.handle, source);
    ReportNull(*device, resource.Get());
    StoreObject(resourceHandle, std::move(resource));
}

// Direct3D 10 lets an application draw from a stream-output vertex buffer that it never filled; it has to read
// zeros, so such a buffer starts out zeroed.
bool NeedsZeroedContents(const D3D10DDIARG_CREATERESOURCE& arguments)
{
    constexpr uint32_t kVertexAndStreamOutput = D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_STREAM_OUTPUT;
    return (arguments.BindFlags & kVertexAndStreamOutput) == kVertexAndStreamOutput && !arguments.pInitialDataUP &&
           arguments.pMipInfoList;
}

void CreateResource10(D3D10DDI_HDEVICE handle, const D3D10DDIARG_CREATERESOURCE* arguments,
                      D3D10DDI_HRESOURCE resourceHandle, D3D10DDI_HRTRESOURCE runtimeHandle)
{
    const CEntryTrace<Events::CreateResource> trace;
    IDevice* device = DeviceOf(handle);
    if (!device) {
        return;
    }
    if (IsUnturnedRotatedPrimary(arguments)) {
        device->SetError(DXGI_DDI_ERR_UNSUPPORTED);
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

void CreateQuery(D3D10DDI_HDEVICE handle, const D3D10DDIARG_CREATEQUERY* arguments, D3D10DDI_HQUERY queryHandle,
                 D3D10DDI_HRTQUERY runtimeHandle)
{
    const CEntryTrace<Events::CreateQuery> trace;
    if (IDevice* device = DeviceOf(handle)) {
        CRef<CQuery> query = device->CreateQuery(arguments, arguments ? nullptr : ObjectOf<CQuery>(runtimeHandle));
        // The device has reported why a query could not be made.
        StoreObject(queryHandle, std::move(query));
    }
}

template <STraceEvent Event, void (IDevice::*Operation)(CQuery&)>
void QueryOperation(D3D10DDI_HDEVICE handle, D3D10DDI_HQUERY queryHandle)
{
    const CEntryTrace<Event> trace;
    IDevice* device = DeviceOf(handle);
    if (CQuery* query = ObjectOf<CQuery>(queryHandle); device && query) {
        (device->*Operation)(*query);
    }
}

void QueryGetData(D3D10DDI_HDEVICE handle, D3D10DDI_HQUERY queryHandle, void* data, uint32_t /*size*/, uint32_t flags)
{
    IDevice* device = DeviceOf(handle);
    CQuery* query = ObjectOf<CQuery>(queryHandle);
    if (!device || !query || Services::OverrideIsOn(Services::Override::NullQuery, OS::CurrentProcessId())) {
        return;
    }
    if (device->QueryGetData(*query, flags, data) == DXGI_DDI_ERR_WASSTILLDRAWING) {
        device->SetError(DXGI_DDI_ERR_WASSTILLDRAWING);
    }
}

void SetPredication(D3D10DDI_HDEVICE handle, D3D10DDI_HQUERY query, BOOL value)
{
    Forward<Events::SetPredication, &IDevice::SetPredication>(handle, ObjectOf<CQuery>(query), value);
}

void CheckFormatSupport(D3D10DDI_HDEVICE handle, DXGI_FORMAT format, uint32_t* support)
{
    const CEntryTrace<Events::CheckFormatSupport> trace;
    if (IDevice* device = DeviceOf(handle)) {
        *support = device->CheckFormatSupport(format);
    }
}

void CheckMultisampleQualityLevels(D3D10DDI_HDEVICE handle, DXGI_FORMAT format, uint32_t sampleCount, uint32_t* levels)
{
    const CEntryTrace<Events::CheckMultisampleQualityLevels> trace;
    if (IDevice* device = DeviceOf(handle)) {
        *levels = device->CheckMultisampleQualityLevels(format, sampleCount);
    }
}

// The runtime runs this many of the device's counters at once, on one unit.
constexpr uint32_t kSimultaneousCounters = 50000;

void CheckCounterInfo(D3D10DDI_HDEVICE handle, D3D10DDI_COUNTER_INFO* info)
{
    const CEntryTrace<Events::CheckCounterInfo> trace;
    *info = {};
    IDevice* device = DeviceOf(handle);
    if (!device) {
        return;
    }
    if (const uint32_t count = device->CheckCounterInfo(); count != 0) {
        *info = {static_cast<D3D10DDI_QUERY>(D3D10DDI_COUNTER_DEVICE_DEPENDENT_0 + count - 1), kSimultaneousCounters,
                 1};
    }
}

void CheckCounter(D3D10DDI_HDEVICE handle, D3D10DDI_QUERY counter, D3D10DDI_COUNTER_TYPE* type,
                  uint32_t* activeCounters, char* name, uint32_t* nameLength, char* units, uint32_t* unitsLength,
                  char* description, uint32_t* descriptionLength)
{
    const CEntryTrace<Events::CheckCounter> trace;
    if (IDevice* device = DeviceOf(handle)) {
        device->CheckCounter(
            counter,
            {type, activeCounters, {name, nameLength}, {units, unitsLength}, {description, descriptionLength}});
    }
}

template <typename THandle>
void SetRenderTargetsCommon(IDevice& device, const THandle* views, uint32_t count, uint32_t clearCount,
                            D3D10DDI_HDEPTHSTENCILVIEW depthStencil)
{
    for (uint32_t index = 0; index < count; ++index) {
        device.SetRenderTargetViews(index, ObjectOf<CRenderTargetView>(views[index]));
    }
    for (uint32_t index = 0; index < clearCount; ++index) {
        device.SetRenderTargetViews(count + index, nullptr);
    }
    device.SetDepthStencilView(ObjectOf<CDepthStencilView>(depthStencil));
}

void SetRenderTargets10(D3D10DDI_HDEVICE handle, const D3D10DDI_HRENDERTARGETVIEW* views, uint32_t count,
                        uint32_t clearCount, D3D10DDI_HDEPTHSTENCILVIEW depthStencil)
{
    const CEntryTrace<Events::SetRenderTargets> trace;
    if (IDevice* device = DeviceOf(handle)) {
        SetRenderTargetsCommon(*device, views, count, clearCount, depthStencil);
    }
}

void SetRenderTargets11(D3D10DDI_HDEVICE handle, const D3D10DDI_HRENDERTARGETVIEW* views, uint32_t count,
                        uint32_t clearCount, D3D10DDI_HDEPTHSTENCILVIEW depthStencil,
                        const D3D11DDI_HUNORDEREDACCESSVIEW* unorderedViews, const uint32_t* initialCounts,
                        uint32_t unorderedStartSlot, uint32_t unorderedCount, uint32_t /*rangeStart*/,
                        uint32_t /*rangeSize*/)
{
    const CEntryTrace<Events::SetRenderTargets> trace;
    IDevice* device = DeviceOf(handle);
    if (!device) {
        return;
    }
    SetRenderTargetsCommon(*device, views, count, clearCount, depthStencil);
    for (uint32_t index = 0; index < unorderedCount; ++index) {
        device->PsSetUnorderedAccessViews(unorderedStartSlot + index, ObjectOf<CResourceView>(unorderedViews[index]),
                                          initialCounts ? initialCounts[index] : UINT32_MAX);
    }
}

void CsSetUnorderedAccessViews(D3D10DDI_HDEVICE handle, uint32_t firstSlot, uint32_t count,
                               const D3D11DDI_HUNORDEREDACCESSVIEW* views, const uint32_t* initialCounts)
{
    if (IDevice* device = DeviceOf(handle)) {
        for (uint32_t index = 0; index < count; ++index) {
            device->CsSetUnorderedAccessViews(firstSlot + index, ObjectOf<CResourceView>(views[index]),
                                              initialCounts ? initialCounts[index] : UINT32_MAX);
        }
    }
}

void SoSetTargets(D3D10DDI_HDEVICE handle, uint32_t count, uint32_t clearCount, const D3D10DDI_HRESOURCE* buffers,
                  const uint32_t* offsets)
{
    const CEntryTrace<Events::SoSetTargets> trace;
    if (IDevice* device = DeviceOf(handle)) {
        for (uint32_t index = 0; index < count; ++index) {
            device->SoSetTargets(index, ObjectOf<CResource>(buffers[index]), offsets[index]);
        }
        for (uint32_t index = 0; index < clearCount; ++index) {
            device->SoSetTargets(count + index, nullptr, 0);
        }
    }
}

// Viewports and scissor rectangles beyond those set are cleared to zero.
template <STraceEvent Event, typename TRecord, void (IDevice::*Operation)(uint32_t, const TRecord&)>
void SetRecords(D3D10DDI_HDEVICE handle, uint32_t count, uint32_t clearCount, const TRecord* records)
{
    const CEntryTrace<Event> trace;
    if (IDevice* device = DeviceOf(handle)) {
        for (uint32_t index = 0; index < count; ++index) {
            (device->*Operation)(index, records[index]);
        }
        constexpr TRecord kCleared = {};
        for (uint32_t index = 0; index < clearCount; ++index) {
            (device->*Operation)(count + index, kCleared);
        }
    }
}

void ClearRenderTargetView(D3D10DDI_HDEVICE handle, D3D10DDI_HRENDERTARGETVIEW view, const float color[4])
{
    Forward<Events::ClearRenderTargetView, &IDevice::ClearRenderTargetView>(handle, ObjectOf<CRenderTargetView>(view),
                                                                            color, std::span<const D3D10_DDI_RECT>());
}

void ClearDepthStencilView(D3D10DDI_HDEVICE handle, D3D10DDI_HDEPTHSTENCILVIEW view, uint32_t flags, float depth,
                           uint8_t stencil)
{
    Forward<Events::ClearDepthStencilView, &IDevice::ClearDepthStencilView>(handle, ObjectOf<CDepthStencilView>(view),
                                                                            flags, depth, stencil);
}

template <typename TValue, void (IDevice::*Operation)(CResourceView*, const TValue[4])>
void ClearUnorderedAccessView(D3D10DDI_HDEVICE handle, D3D11DDI_HUNORDEREDACCESSVIEW view, const TValue values[4])
{
    Forward<Events::ClearUnorderedAccessView, Operation>(handle, ObjectOf<CResourceView>(view), values);
}

void IaSetIndexBuffer(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE buffer, DXGI_FORMAT format, uint32_t offset)
{
    Forward<Events::IaSetIndexBuffer, &IDevice::IaSetIndexBuffer>(handle, ObjectOf<CResource>(buffer), format, offset);
}

void SetBlendState(D3D10DDI_HDEVICE handle, D3D10DDI_HBLENDSTATE state, const float blendFactor[4], uint32_t sampleMask)
{
    SetPresentState<Events::SetBlendState, CBlendState, &IDevice::SetBlendState>(handle, state, blendFactor,
                                                                                 sampleMask);
}

void SetRasterizerState(D3D10DDI_HDEVICE handle, D3D10DDI_HRASTERIZERSTATE state)
{
    SetPresentState<Events::SetRasterizerState, CRasterState, &IDevice::SetRasterizerState>(handle, state);
}

void SetDepthStencilState(D3D10DDI_HDEVICE handle, D3D10DDI_HDEPTHSTENCILSTATE state, uint32_t stencilReference)
{
    Forward<Events::SetDepthStencilState, &IDevice::SetDepthStencilState>(handle, ObjectOf<CDepthStencilState>(state),
                                                                          stencilReference);
}

void Flush(D3D10DDI_HDEVICE handle)
{
    const CEntryTrace<Events::Flush> trace;
    if (IDevice* device = DeviceOf(handle)) {
        // A failed flush has already been reported to the runtime.
        static_cast<void>(device->Flush());
    }
}

template <typename TFamily>
void RelocateDeviceFuncs(D3D10DDI_HDEVICE /*handle*/, typename TFamily::DeviceFuncs* /*table*/)
{
    const CEntryTrace<Events::RelocateDeviceFuncs> trace;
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

// The runtime hands the list to the deferred context that recorded it, whose handle the record names.
CRef<CCommandList> MakeCommandList(const D3D11DDIARG_CREATECOMMANDLIST* arguments, D3D11DDI_HRTCOMMANDLIST runtime)
{
    if (!arguments) {
        return ObjectOf<CCommandList>(runtime);
    }
    IDevice* context = DeviceOf(arguments->hDeferredContext);
    return context ? context->CreateCommandList() : nullptr;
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

// Where tools look to learn which kind of device a process last ended.
constexpr const char* kIndicatorKey = "Software\\Norvane\\VEXA\\DUDI10";
constexpr const char* kIndicatorValue = "CloakingIndicator";

enum class DeviceKind : uint32_t { Plain = 0, Cloaking = 1 };

void WriteDeviceKindIndicator(DeviceKind kind)
{
    if (Services::GetDriverSettings().EnableDX10RegistryIndicator != 0) {
        static_cast<void>(OS::WriteRegistryDword(OS::RegistryRoot::CurrentUser, kIndicatorKey, kIndicatorValue,
                                                 static_cast<uint32_t>(kind)));
    }
}

template <typename TFamily>
constexpr bool kIsDirect3D11 = std::is_same_v<TFamily, SFamily11>;

// The positions that every family's table holds. Where the families' records differ the entry does too.
template <typename TFamily>
constexpr void FillCommonEntries(SDeviceFuncs<TFamily>& table)
{
    namespace E = Events;
    using ShaderView = CResourceView;
    table.pfnDefaultConstantBufferUpdateSubresourceUP = DefaultConstantBufferUpdateSubresourceUP;
    table.pfnVsSetConstantBuffers = SetArray<E::VsSetConstantBuffers, CResource, kMostConstantBuffers,
                                             &IDevice::VsSetConstantBuffers, D3D10DDI_HRESOURCE>;
    table.pfnPsSetShaderResources = SetArray<E::PsSetShaderResources, ShaderView, kMostShaderResources,
                                             &IDevice::PsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>;
    table.pfnPsSetShader = SetObject<E::PsSetShader, CShader, &IDevice::PsSetShader, SShaderTag>;
    table.pfnPsSetSamplers =
        SetArray<E::PsSetSamplers, CSamplerState, kMostSamplers, &IDevice::PsSetSamplers, D3D10DDI_HSAMPLER>;
    table.pfnVsSetShader = SetObject<E::VsSetShader, CShader, &IDevice::VsSetShader, SShaderTag>;
    table.pfnDrawIndexed = DrawIndexed;
    table.pfnDraw = Draw;
    table.pfnDynamicIABufferMapNoOverwrite =
        Map<E::DynamicIABufferMapNoOverwrite, &IDevice::DynamicIABufferMapNoOverwrite>;
    table.pfnDynamicIABufferUnmap = Unmap<E::DynamicIABufferUnmap, &IDevice::DynamicIABufferUnmap>;
    table.pfnDynamicConstantBufferMapDiscard =
        Map<E::DynamicConstantBufferMapDiscard, &IDevice::DynamicConstantBufferMapDiscard>;
    table.pfnDynamicIABufferMapDiscard = Map<E::DynamicIABufferMapDiscard, &IDevice::DynamicIABufferMapDiscard>;
    table.pfnDynamicConstantBufferUnmap = Unmap<E::DynamicConstantBufferUnmap, &IDevice::DynamicConstantBufferUnmap>;
    table.pfnPsSetConstantBuffers = SetArray<E::PsSetConstantBuffers, CResource, kMostConstantBuffers,
                                             &IDevice::PsSetConstantBuffers, D3D10DDI_HRESOURCE>;
    table.pfnIaSetInputLayout =
        SetObject<E::IaSetInputLayout, CElementLayout, &IDevice::IaSetInputLayout, SElementLayoutTag>;
    table.pfnIaSetVertexBuffers = IaSetVertexBuffers;
    table.pfnIaSetIndexBuffer = IaSetIndexBuffer;
    table.pfnDrawIndexedInstanced = DrawIndexedInstanced;
    table.pfnDrawInstanced = DrawInstanced;
    table.pfnDynamicResourceMapDiscard = Map<E::DynamicResourceMapDiscard, &IDevice::DynamicResourceMapDiscard>;
    table.pfnDynamicResourceUnmap = Unmap<E::DynamicResourceUnmap, &IDevice::DynamicResourceUnmap>;
    table.pfnGsSetConstantBuffers = SetArray<E::GsSetConstantBuffers, CResource, kMostConstantBuffers,
                                             &IDevice::GsSetConstantBuffers, D3D10DDI_HRESOURCE>;
    table.pfnGsSetShader = SetObject<E::GsSetShader, CShader, &IDevice::GsSetShader, SShaderTag>;
    table.pfnIaSetTopology = Forward<E::IaSetTopology, &IDevice::IaSetTopology, D3D10_DDI_PRIMITIVE_TOPOLOGY>;
    table.pfnStagingResourceMap = Map<E::StagingResourceMap, &IDevice::StagingResourceMap, false>;
    table.pfnStagingResourceUnmap = Unmap<E::StagingResourceUnmap, &IDevice::StagingResourceUnmap>;
    table.pfnVsSetShaderResources = SetArray<E::VsSetShaderResources, ShaderView, kMostShaderResources,
                                             &IDevice::VsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>;
    table.pfnVsSetSamplers =
        SetArray<E::VsSetSamplers, CSamplerState, kMostSamplers, &IDevice::VsSetSamplers, D3D10DDI_HSAMPLER>;
    table.pfnGsSetShaderResources = SetArray<E::GsSetShaderResources, ShaderView, kMostShaderResources,
                                             &IDevice::GsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>;
    table.pfnGsSetSamplers =
        SetArray<E::GsSetSamplers, CSamplerState, kMostSamplers, &IDevice::GsSetSamplers, D3D10DDI_HSAMPLER>;
    if constexpr (kIsDirect3D11<TFamily>) {
        table.pfnSetRenderTargets = SetRenderTargets11;
    } else {
        table.pfnSetRenderTargets = SetRenderTargets10;
    }
    table.pfnShaderResourceViewReadAfterWriteHazard = ShaderResourceViewReadAfterWriteHazard;
    table.pfnResourceReadAfterWriteHazard = ResourceReadAfterWriteHazard;
    table.pfnSetBlendState = SetBlendState;
    table.pfnSetDepthStencilState = SetDepthStencilState;
    table.pfnSetRasterizerState = SetRasterizerState;
    table.pfnQueryEnd = QueryOperation<E::QueryEnd, &IDevice::QueryEnd>;
    table.pfnQueryBegin = QueryOperation<E::QueryBegin, &IDevice::QueryBegin>;
    table.pfnResourceCopyRegion = ResourceCopyRegion;
    table.pfnResourceUpdateSubresourceUP = ResourceUpdateSubresourceUP;
    table.pfnSoSetTargets = SoSetTargets;
    table.pfnDrawAuto = Forward<E::DrawAuto, &IDevice::DrawAuto>;
    table.pfnSetViewports = SetRecords<E::SetViewports, D3D10_DDI_VIEWPORT, &IDevice::SetViewports>;
    table.pfnSetScissorRects = SetRecords<E::SetScissorRects, D3D10_DDI_RECT, &IDevice::SetScissorRects>;
    table.pfnClearRenderTargetView = ClearRenderTargetView;
    table.pfnClearDepthStencilView = ClearDepthStencilView;
    table.pfnSetPredication = SetPredication;
    table.pfnQueryGetData = QueryGetData;
    table.pfnFlush = Flush;
    table.pfnGenMips = GenMips;
    table.pfnResourceCopy = ResourceCopy;
    table.pfnResourceResolveSubresource = ResourceResolveSubresource;
    table.pfnResourceMap = Map<E::ResourceMap, &IDevice::ResourceMap>;
    table.pfnResourceUnmap = Unmap<E::ResourceUnmap, &IDevice::ResourceUnmap>;
    table.pfnResourceIsStagingBusy = ResourceIsStagingBusy;
    table.pfnRelocateDeviceFuncs = RelocateDeviceFuncs<TFamily>;
    table.pfnCalcPrivateResourceSize = PrivateSize<E::CalcPrivateResourceSize, const typename TFamily::CreateResource*>;
    table.pfnCalcPrivateOpenedResourceSize =
        PrivateSize<E::CalcPrivateOpenedResourceSize, const D3D10DDIARG_OPENRESOURCE*>;
    if constexpr (kIsDirect3D11<TFamily>) {
        table.pfnCreateResource = CreateResource11;
    } else {
        table.pfnCreateResource = CreateResource10;
    }
    table.pfnOpenResource = OpenResource;
    table.pfnDestroyResource = Destroy<E::DestroyResource, CResource, &IDevice::DestroyResource, SResourceTag>;
    using SrvRecord = typename TFamily::CreateShaderResourceView;
    table.pfnCalcPrivateShaderResourceViewSize = PrivateSize<E::CalcPrivateShaderResourceViewSize, const SrvRecord*>;
    if constexpr (kIsDirect3D11<TFamily>) {
        table.pfnCreateShaderResourceView =
            CreateView<E::CreateShaderResourceView, ShaderView, SrvRecord, &IDevice::CreateShaderResourceView>;
    } else if constexpr (std::is_same_v<TFamily, SFamily10_1>) {
        table.pfnCreateShaderResourceView =
            CreateView<E::CreateShaderResourceView, ShaderView, SrvRecord, &IDevice::CreateShaderResourceView10_1>;
    } else {
        table.pfnCreateShaderResourceView =
            CreateView<E::CreateShaderResourceView, ShaderView, SrvRecord, &IDevice::CreateShaderResourceView10>;
    }
    table.pfnDestroyShaderResourceView =
        Destroy<E::DestroyShaderResourceView, ShaderView, &IDevice::DestroyShaderResourceView, SShaderResourceViewTag>;
    table.pfnCalcPrivateRenderTargetViewSize =
        PrivateSize<E::CalcPrivateRenderTargetViewSize, const D3D10DDIARG_CREATERENDERTARGETVIEW*>;
    table.pfnCreateRenderTargetView = CreateView<E::CreateRenderTargetView, CRenderTargetView,
                                                 D3D10DDIARG_CREATERENDERTARGETVIEW, &IDevice::CreateRenderTargetView>;
    table.pfnDestroyRenderTargetView =
        Destroy<E::DestroyRenderTargetView, CRenderTargetView, &IDevice::DestroyRenderTargetView, SRenderTargetViewTag>;
    using DsvRecord = typename TFamily::CreateDepthStencilView;
    table.pfnCalcPrivateDepthStencilViewSize = PrivateSize<E::CalcPrivateDepthStencilViewSize, const DsvRecord*>;
    if constexpr (kIsDirect3D11<TFamily>) {
        table.pfnCreateDepthStencilView =
            CreateView<E::CreateDepthStencilView, CDepthStencilView, DsvRecord, &IDevice::CreateDepthStencilView>;
    } else {
        table.pfnCreateDepthStencilView =
            CreateView<E::CreateDepthStencilView, CDepthStencilView, DsvRecord, &IDevice::CreateDepthStencilView10>;
    }
    table.pfnDestroyDepthStencilView =
        Destroy<E::DestroyDepthStencilView, CDepthStencilView, &IDevice::DestroyDepthStencilView, SDepthStencilViewTag>;
    table.pfnCalcPrivateElementLayoutSize =
        PrivateSize<E::CalcPrivateElementLayoutSize, const D3D10DDIARG_CREATEELEMENTLAYOUT*>;
    table.pfnCreateElementLayout = CreateState<E::CreateElementLayout, CElementLayout, D3D10DDIARG_CREATEELEMENTLAYOUT,
                                               &IDevice::CreateElementLayout>;
    table.pfnDestroyElementLayout =
        Destroy<E::DestroyElementLayout, CElementLayout, &IDevice::DestroyElementLayout, SElementLayoutTag>;
    using BlendDesc = typename TFamily::BlendDesc;
    table.pfnCalcPrivateBlendStateSize = PrivateSize<E::CalcPrivateBlendStateSize, const BlendDesc*>;
    if constexpr (std::is_same_v<TFamily, SFamily10_0>) {
        table.pfnCreateBlendState =
            CreateState<E::CreateBlendState, CBlendState, BlendDesc, &IDevice::CreateBlendState10>;
    } else {
        table.pfnCreateBlendState =
            CreateState<E::CreateBlendState, CBlendState, BlendDesc, &IDevice::CreateBlendState>;
    }
    table.pfnDestroyBlendState =
        Destroy<E::DestroyBlendState, CBlendState, &IDevice::DestroyBlendState, SBlendStateTag>;
    table.pfnCalcPrivateDepthStencilStateSize =
        PrivateSize<E::CalcPrivateDepthStencilStateSize, const D3D10_DDI_DEPTH_STENCIL_DESC*>;
    table.pfnCreateDepthStencilState = CreateState<E::CreateDepthStencilState, CDepthStencilState,
                                                   D3D10_DDI_DEPTH_STENCIL_DESC, &IDevice::CreateDepthStencilState>;
    table.pfnDestroyDepthStencilState = Destroy<E::DestroyDepthStencilState, CDepthStencilState,
                                                &IDevice::DestroyDepthStencilState, SDepthStencilStateTag>;
    table.pfnCalcPrivateRasterizerStateSize =
        PrivateSize<E::CalcPrivateRasterizerStateSize, const D3D10_DDI_RASTERIZER_DESC*>;
    table.pfnCreateRasterizerState =
        CreateState<E::CreateRasterizerState, CRasterState, D3D10_DDI_RASTERIZER_DESC, &IDevice::CreateRasterizerState>;
    table.pfnDestroyRasterizerState =
        Destroy<E::DestroyRasterizerState, CRasterState, &IDevice::DestroyRasterizerState, SRasterizerStateTag>;
    table.pfnCalcPrivateShaderSize =
        PrivateSize<E::CalcPrivateShaderSize, const uint32_t*, const D3D10DDIARG_STAGE_IO_SIGNATURES*>;
    table.pfnCreateVertexShader = CreateStageShader<E::CreateVertexShader, &IDevice::CreateVertexShader>;
    table.pfnCreateGeometryShader = CreateStageShader<E::CreateGeometryShader, &IDevice::CreateGeometryShader>;
    table.pfnCreatePixelShader = CreateStageShader<E::CreatePixelShader, &IDevice::CreatePixelShader>;
    using SoRecord = typename TFamily::CreateStreamOutputShader;
    table.pfnCalcPrivateGeometryShaderWithStreamOutput =
        PrivateSize<E::CalcPrivateGeometryShaderWithStreamOutput, const SoRecord*,
                    const D3D10DDIARG_STAGE_IO_SIGNATURES*>;
    if constexpr (kIsDirect3D11<TFamily>) {
        table.pfnCreateGeometryShaderWithStreamOutput =
            CreateStreamOutputShader<SoRecord, &IDevice::CreateGeometryShaderWithStreamOutput>;
    } else {
        table.pfnCreateGeometryShaderWithStreamOutput =
            CreateStreamOutputShader<SoRecord, &IDevice::CreateGeometryShaderWithStreamOutput10>;
    }
    table.pfnDestroyShader = Destroy<E::DestroyShader, CShader, &IDevice::DestroyShader, SShaderTag>;
    table.pfnCalcPrivateSamplerSize = PrivateSize<E::CalcPrivateSamplerSize, const D3D10_DDI_SAMPLER_DESC*>;
    table.pfnCreateSampler =
        CreateState<E::CreateSampler, CSamplerState, D3D10_DDI_SAMPLER_DESC, &IDevice::CreateSampler>;
    table.pfnDestroySampler = Destroy<E::DestroySampler, CSamplerState, &IDevice::DestroySampler, SSamplerTag>;
    table.pfnCalcPrivateQuerySize = PrivateSize<E::CalcPrivateQuerySize, const D3D10DDIARG_CREATEQUERY*>;
    table.pfnCreateQuery = CreateQuery;
    table.pfnDestroyQuery = Destroy<E::DestroyQuery, CQuery, &IDevice::DestroyQuery, SQueryTag>;
    table.pfnCheckFormatSupport = CheckFormatSupport;
    table.pfnCheckMultisampleQualityLevels = CheckMultisampleQualityLevels;
    table.pfnCheckCounterInfo = CheckCounterInfo;
    table.pfnCheckCounter = CheckCounter;
    table.pfnDestroyDevice = DestroyDevice;
    table.pfnSetTextFilterSize = SetTextFilterSize;
}

// The two conversions of 10.1 are the copies, placed a second time.
template <typename TFamily>
constexpr void FillConversionEntries(SDeviceFuncs10_1<TFamily>& table)
{
    FillCommonEntries<TFamily>(table);
    table.pfnResourceConvert = ResourceCopy;
    table.pfnResourceConvertRegion = ResourceCopyRegion;
}

void FillDirect3D11Entries(D3D11DDI_DEVICEFUNCS& table)
{
    namespace E = Events;
    constexpr STraceEvent N = kUntraced;
    using View = CResourceView;
    FillConversionEntries<SFamily11>(table);
    table.pfnDrawIndexedInstancedIndirect = DrawOrDispatchIndirect<&IDevice::DrawIndexedInstancedIndirect>;
    table.pfnDrawInstancedIndirect = DrawOrDispatchIndirect<&IDevice::DrawInstancedIndirect>;
    table.pfnCommandListExecute = CommandListExecute;
    table.pfnHsSetShaderResources =
        SetArray<N, View, kMostShaderResources, &IDevice::HsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>;
    table.pfnHsSetShader = SetObject<N, CShader, &IDevice::HsSetShader, SShaderTag>;
    table.pfnHsSetSamplers = SetArray<N, CSamplerState, kMostSamplers, &IDevice::HsSetSamplers, D3D10DDI_HSAMPLER>;
    table.pfnHsSetConstantBuffers =
        SetArray<N, CResource, kMostConstantBuffers, &IDevice::HsSetConstantBuffers, D3D10DDI_HRESOURCE>;
    table.pfnDsSetShaderResources =
        SetArray<N, View, kMostShaderResources, &IDevice::DsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>;
    table.pfnDsSetShader = SetObject<N, CShader, &IDevice::DsSetShader, SShaderTag>;
    table.pfnDsSetSamplers = SetArray<N, CSamplerState, kMostSamplers, &IDevice::DsSetSamplers, D3D10DDI_HSAMPLER>;
    table.pfnDsSetConstantBuffers =
        SetArray<N, CResource, kMostConstantBuffers, &IDevice::DsSetConstantBuffers, D3D10DDI_HRESOURCE>;
    table.pfnCreateHullShader = CreateTessellationShader<&IDevice::CreateHullShader>;
    table.pfnCreateDomainShader = CreateTessellationShader<&IDevice::CreateDomainShader>;
    table.pfnCheckDeferredContextHandleSizes = CheckDeferredContextHandleSizes;
    table.pfnCalcDeferredContextHandleSize = PrivateSize<N, D3D11DDI_HANDLETYPE, void*>;
    table.pfnCalcPrivateDeferredContextSize = PrivateSize<N, const D3D11DDIARG_CALCPRIVATEDEFERREDCONTEXTSIZE*>;
    table.pfnCreateDeferredContext = CreateDeferredContext;
    table.pfnAbandonCommandList = AbandonCommandList;
    table.pfnCalcPrivateCommandListSize = PrivateSize<N, const D3D11DDIARG_CREATECOMMANDLIST*>;
    table.pfnCreateCommandList = CreateCommandList;
    table.pfnDestroyCommandList = DestroyCommandList;
    table.pfnCalcPrivateTessellationShaderSize =
        PrivateSize<N, const uint32_t*, const D3D11DDIARG_TESSELLATION_IO_SIGNATURES*>;
    table.pfnPsSetShaderWithIfaces = SetShaderWithIfacesEntry<&IDevice::PsSetShaderWithIfaces>;
    table.pfnVsSetShaderWithIfaces = SetShaderWithIfacesEntry<&IDevice::VsSetShaderWithIfaces>;
    table.pfnGsSetShaderWithIfaces = SetShaderWithIfacesEntry<&IDevice::GsSetShaderWithIfaces>;
    table.pfnHsSetShaderWithIfaces = SetShaderWithIfacesEntry<&IDevice::HsSetShaderWithIfaces>;
    table.pfnDsSetShaderWithIfaces = SetShaderWithIfacesEntry<&IDevice::DsSetShaderWithIfaces>;
    table.pfnCsSetShaderWithIfaces = SetShaderWithIfacesEntry<&IDevice::CsSetShaderWithIfaces>;
    table.pfnCreateComputeShader = CreateComputeShader;
    table.pfnCsSetShader = SetObject<N, CShader, &IDevice::CsSetShader, SShaderTag>;
    table.pfnCsSetShaderResources = SetEach<N, View, &IDevice::CsSetShaderResources, D3D10DDI_HSHADERRESOURCEVIEW>;
    table.pfnCsSetSamplers = SetEach<N, CSamplerState, &IDevice::CsSetSamplers, D3D10DDI_HSAMPLER>;
    table.pfnCsSetConstantBuffers = SetEach<N, CResource, &IDevice::CsSetConstantBuffers, D3D10DDI_HRESOURCE>;
    table.pfnCalcPrivateUnorderedAccessViewSize = PrivateSize<N, const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW*>;
    table.pfnCreateUnorderedAccessView =
        CreateView<N, View, D3D11DDIARG_CREATEUNORDEREDACCESSVIEW, &IDevice::CreateUnorderedAccessView>;
    table.pfnDestroyUnorderedAccessView =
        Destroy<N, View, &IDevice::DestroyUnorderedAccessView, SUnorderedAccessViewTag>;
    table.pfnClearUnorderedAccessViewUint = ClearUnorderedAccessView<uint32_t, &IDevice::ClearUnorderedAccessViewUint>;
    table.pfnClearUnorderedAccessViewFloat = ClearUnorderedAccessView<float, &IDevice::ClearUnorderedAccessViewFloat>;
    table.pfnCsSetUnorderedAccessViews = CsSetUnorderedAccessViews;
    table.pfnDispatch = Forward<N, &IDevice::Dispatch, uint32_t, uint32_t, uint32_t>;
    table.pfnDispatchIndirect = DrawOrDispatchIndirect<&IDevice::DispatchIndirect>;
    table.pfnSetResourceMinLOD = SetResourceMinLOD;
    table.pfnCopyStructureCount = CopyStructureCount;
    table.pfnRecycleCommandList = RecycleCommandList;
    table.pfnRecycleCreateCommandList = RecycleCreateCommandList;
    table.pfnRecycleCreateDeferredContext = RecycleCreateDeferredContext;
    table.pfnRecycleDestroyCommandList = DestroyCommandList;
}

template <typename TTable, typename TFill>
TTable MakeTable(TFill fill)
{
    TTable table = {};
    fill(table);
    return table;
}

} // namespace

void DestroyDevice(D3D10DDI_HDEVICE handle)
{
    const Services::CTraceScope trace(Services::TraceEvents::DestroyDevice);
    if (!DeviceOf(handle)) {
        return;
    }
    CRef<IDevice> device = TakeObject<IDevice>(handle);
    const bool last = device->GetReferenceCount() == 1;
    device.Reset();
    if (last) {
        WriteDeviceKindIndicator(DeviceKind::Plain);
    }
}

const D3D10DDI_DEVICEFUNCS& DeviceFunctions10_0()
{
    static const auto table =
        MakeTable<D3D10DDI_DEVICEFUNCS>([](D3D10DDI_DEVICEFUNCS& t) { FillCommonEntries<SFamily10_0>(t); });
    return table;
}

const D3D10_1DDI_DEVICEFUNCS& DeviceFunctions10_1()
{
    static const auto table =
        MakeTable<D3D10_1DDI_DEVICEFUNCS>([](D3D10_1DDI_DEVICEFUNCS& t) { FillConversionEntries<SFamily10_1>(t); });
    return table;
}

const D3D11DDI_DEVICEFUNCS& DeviceFunctions11()
{
    static const auto table = MakeTable<D3D11DDI_DEVICEFUNCS>(FillDirect3D11Entries);
    return table;
}

void CopyDeviceFunctions(InterfaceFamily family, const D3D10DDIARG_CREATEDEVICE& arguments)
{
    switch (family) {
    case InterfaceFamily::Direct3D10_0:
        *arguments.pDeviceFuncs = DeviceFunctions10_0();
        break;
    case InterfaceFamily::Direct3D10_1:
        *arguments.p10_1DeviceFuncs = DeviceFunctions10_1();
        break;
    case InterfaceFamily::Direct3D11:
        *arguments.p11DeviceFuncs = DeviceFunctions11();
        break;
    }
}

} // namespace D3D10
