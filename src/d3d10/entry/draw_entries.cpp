// The entries that bind the input assembler's buffers and draw.

#include "d3d10/entry/entry_points.h"

#include "d3d10/entry/device_objects.h"
#include "d3d10/entry/entry_forwarding.h"
#include "d3d10/entry/handles.h"

#include <array>

namespace D3D10::Entries {

// The handles become object pointers in an array that lives only for this call, and the list's
// length is the count that ConvertHandles returns, not the caller's. Strides and offsets pass
// through unchanged.
void IaSetVertexBuffers(D3D10DDI_HDEVICE handle, uint32_t firstSlot, uint32_t count, const D3D10DDI_HRESOURCE* buffers,
                        const uint32_t* strides, const uint32_t* offsets)
{
    const CEntryTrace<Events::IaSetVertexBuffers> trace;
    if (IDevice* device = DeviceOf(handle)) {
        std::array<CResource*, kMostVertexBuffers> objects;
        const uint32_t converted = ConvertHandles<CResource, kMostVertexBuffers>(buffers, count, objects);
        device->IaSetVertexBuffers(firstSlot, CList<CResource>(objects.data(), converted), strides, offsets);
    }
}

// The trace object is built before the checks, so a call that draws nothing is traced too. A count
// of 0 stops here and does not reach the device.
void Draw(D3D10DDI_HDEVICE handle, uint32_t vertexCount, uint32_t startVertex)
{
    const CEntryTrace<Events::Draw> trace;
    if (IDevice* device = DeviceOf(handle); device && vertexCount != 0) {
        device->Draw(vertexCount, startVertex);
    }
}

// baseVertex is signed and goes on unchecked, so a negative one reaches the device as it is; only
// indexCount is tested.
void DrawIndexed(D3D10DDI_HDEVICE handle, uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    const CEntryTrace<Events::DrawIndexed> trace;
    if (IDevice* device = DeviceOf(handle); device && indexCount != 0) {
        device->DrawIndexed(indexCount, startIndex, baseVertex);
    }
}

// Either count being 0 leaves nothing to draw: 36 vertices with 0 instances end here.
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

// The event and the device method are template arguments of Forward, so this entry only has to
// turn the buffer handle into its object.
void IaSetIndexBuffer(D3D10DDI_HDEVICE handle, D3D10DDI_HRESOURCE buffer, DXGI_FORMAT format, uint32_t offset)
{
    Forward<Events::IaSetIndexBuffer, &IDevice::IaSetIndexBuffer>(handle, ObjectOf<CResource>(buffer), format, offset);
}

} // namespace D3D10::Entries
