/*
 * Answers questions about the device on behalf of resources by passing each one to m_Device; no
 * state is kept in these methods. Some calls are plain forwards, while others reach through the
 * device's context to its resource manager or to the command list being recorded. A device may
 * lack a context, so the two getters that hand out hardware objects return null then.
 */
#include "d3d10/device/resource_host.h"

#include "d3d10/device/command_list.h"
#include "d3d10/device/device.h"

namespace D3D10 {

const Platform::SAdapterInfo& CDeviceResourceHost::GetAdapter() const
{
    return m_Device.GetAdapter();
}

HANDLE CDeviceResourceHost::GetRuntimeDevice() const
{
    return m_Device.GetRuntimeDevice();
}

const D3DDDI_DEVICECALLBACKS& CDeviceResourceHost::GetKernelCallbacks() const
{
    return m_Device.GetKernelCallbacks();
}

// A deferred context whose start over failed has no hardware context: a list that it recorded before may still be
// released, and its resources then find none, as the interface allows.
Orrin3D::CContext* CDeviceResourceHost::GetHardwareContext() const
{
    return m_Device.HasContext() ? &m_Device.GetContext() : nullptr;
}

// HasContext is asked first because GetContext yields a reference and can't express a missing
// context.
const Orrin3D::CKernelDevice* CDeviceResourceHost::GetKernelDevice() const
{
    return m_Device.HasContext() ? &m_Device.GetContext().GetDevice() : nullptr;
}

bool CDeviceResourceHost::IsDeferred() const
{
    return m_Device.IsDeferred();
}

bool CDeviceResourceHost::HasCpuGeometry() const
{
    return m_Device.HasCpuGeometry();
}

bool CDeviceResourceHost::HasCpuCompute() const
{
    return m_Device.HasCpuCompute();
}

uint32_t CDeviceResourceHost::GetPresentCount() const
{
    return m_Device.GetPresentCount();
}

// The result of the device's flush is dropped, so a caller can't learn from here whether it
// succeeded.
void CDeviceResourceHost::Flush()
{
    (void)m_Device.Flush();
}

// Needs a device with a context. True if either kind of access is still unsubmitted: with reads
// submitted and a write not, the test is false || true.
bool CDeviceResourceHost::HasUnsubmittedUse(const Orrin3D::CResource& resource)
{
    const Orrin3D::CPrivateResourceManager& manager = m_Device.GetContext().GetResourceManager();
    return !manager.IsResourceSubmitted(&resource, Orrin3D::Access::Read) ||
           !manager.IsResourceSubmitted(&resource, Orrin3D::Access::Write);
}

// Asks about completion, not submission. Work that was submitted but hasn't finished makes this
// true while HasUnsubmittedUse is false.
bool CDeviceResourceHost::IsBusy(const Orrin3D::CResource& resource)
{
    Orrin3D::CPrivateResourceManager& manager = m_Device.GetContext().GetResourceManager();
    return !manager.IsResourceComplete(&resource, Orrin3D::Access::Read) ||
           !manager.IsResourceComplete(&resource, Orrin3D::Access::Write);
}

bool CDeviceResourceHost::UpdateSubresource(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                            const void* data, uint32_t rowPitch, uint32_t depthPitch)
{
    return m_Device.ResourceUpdateSubresourceUPAtCreation(resource, subresource, box, data, rowPitch, depthPitch);
}

void CDeviceResourceHost::RecordCreatedResource(CResource& resource, bool clone)
{
    // Without a recorded command list there is nothing to note and the call has no effect.
    if (CCommandList* list = m_Device.GetRecordedCommandList()) {
        (void)(clone ? list->AddClonedResource(resource) : list->AddCreatedResource(resource));
    }
}

} // namespace D3D10
