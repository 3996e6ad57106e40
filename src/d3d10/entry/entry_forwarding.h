// What the entry files share: the forwarding of an entry's handles to the device's operation, in the forms that many
// entries take, and the numbers that bound them.
#pragma once

#include "d3d10/entry/device_entries.h"
#include "d3d10/entry/device_objects.h"
#include "d3d10/entry/handles.h"
#include "services/trace/trace.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace D3D10::Entries {

using Services::STraceEvent;
using Services::TraceCategory;
namespace Events = Services::TraceEvents;

// The Direct3D 11 additions write no events, so that they cost nothing beyond the call.
inline constexpr STraceEvent kUntraced{UINT8_MAX, TraceCategory::Adapter};

template <STraceEvent Event>
struct CEntryTrace {
    Services::CTraceScope Scope{Event};
};

template <>
struct CEntryTrace<kUntraced> {
    CEntryTrace() {} // user-provided, so that an entry's unused scope draws no warning
};

// The most objects that one call of each array entry binds.
inline constexpr uint32_t kMostShaderResources = 128;
inline constexpr uint32_t kMostSamplers = 16;
inline constexpr uint32_t kMostConstantBuffers = 16;
inline constexpr uint32_t kMostVertexBuffers = 32;
inline constexpr uint32_t kDoNotWaitMapFlag = 0x100000;

// The objects behind a run of handles, on the stack. Only the converted entries are read, so the others are left as
// they are: a table of shader resources is a kilobyte, and an array entry would clear it on every call.
template <typename T, uint32_t Most, typename THandle>
uint32_t ConvertHandles(const THandle* handles, uint32_t count, std::array<T*, Most>& objects)
{
    count = std::min(count, Most);
    for (uint32_t index = 0; index < count; ++index) {
        objects[index] = ObjectOf<T>(handles[index]);
    }
    return count;
}

inline void ReportNull(IDevice& device, const void* object)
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
        std::array<T*, Most> objects;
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
inline void ReportMap(IDevice& device, HRESULT result, uint32_t flags, const D3D10DDI_MAPPED_SUBRESOURCE& mapped)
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

// The shader creations leave the report of a shader not made to the device, which alone knows why it was not.
template <STraceEvent Event, auto Operation>
void CreateStageShader(D3D10DDI_HDEVICE handle, const uint32_t* code, D3D10DDI_HSHADER shaderHandle,
                       D3D10DDI_HRTSHADER runtimeHandle, const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures)
{
    const CEntryTrace<Event> trace;
    if (IDevice* device = DeviceOf(handle)) {
        StoreObject(shaderHandle,
                    (device->*Operation)(code, signatures, code ? nullptr : ObjectOf<CShader>(runtimeHandle)));
    }
}

template <auto Operation>
void CreateTessellationShader(D3D10DDI_HDEVICE handle, const uint32_t* code, D3D10DDI_HSHADER shaderHandle,
                              D3D10DDI_HRTSHADER runtimeHandle,
                              const D3D11DDIARG_TESSELLATION_IO_SIGNATURES* signatures)
{
    if (IDevice* device = DeviceOf(handle)) {
        StoreObject(shaderHandle,
                    (device->*Operation)(code, signatures, code ? nullptr : ObjectOf<CShader>(runtimeHandle)));
    }
}

inline void CreateComputeShader(D3D10DDI_HDEVICE handle, const uint32_t* code, D3D10DDI_HSHADER shaderHandle,
                                D3D10DDI_HRTSHADER runtimeHandle)
{
    if (IDevice* device = DeviceOf(handle)) {
        StoreObject(shaderHandle, device->CreateComputeShader(code, code ? nullptr : ObjectOf<CShader>(runtimeHandle)));
    }
}

template <typename TRecord, auto Operation>
void CreateStreamOutputShader(D3D10DDI_HDEVICE handle, const TRecord* arguments, D3D10DDI_HSHADER shaderHandle,
                              D3D10DDI_HRTSHADER runtimeHandle, const D3D10DDIARG_STAGE_IO_SIGNATURES* signatures)
{
    const CEntryTrace<Events::CreateGeometryShaderWithStreamOutput> trace;
    if (IDevice* device = DeviceOf(handle)) {
        StoreObject(shaderHandle, (device->*Operation)(arguments, signatures,
                                                       arguments ? nullptr : ObjectOf<CShader>(runtimeHandle)));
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

template <typename TValue, void (IDevice::*Operation)(CResourceView*, const TValue[4])>
void ClearUnorderedAccessView(D3D10DDI_HDEVICE handle, D3D11DDI_HUNORDEREDACCESSVIEW view, const TValue values[4])
{
    Forward<Events::ClearUnorderedAccessView, Operation>(handle, ObjectOf<CResourceView>(view), values);
}

template <typename TFamily>
void RelocateDeviceFuncs(D3D10DDI_HDEVICE /*handle*/, typename TFamily::DeviceFuncs* /*table*/)
{
    const CEntryTrace<Events::RelocateDeviceFuncs> trace;
}

} // namespace D3D10::Entries
