/*
 * Passes the questions and requests that resources have for their device on to the CDevice it was
 * built with. It keeps no other state, so its answers follow the device at the time of the call.
 */
#pragma once

#include "d3d10/resources/resource_host.h"

namespace D3D10 {

// A forward declaration is enough, because this header only holds a reference to the device.
class CDevice;

// Leads the resources of a device to its runtime callbacks, its hardware context and its update path.
class CDeviceResourceHost final : public IResourceHost {
public:
    // The reference is kept for the host's whole life, so the device must outlive the host.
    explicit CDeviceResourceHost(CDevice& device) : m_Device(device) {}

    const Platform::SAdapterInfo& GetAdapter() const override;
    HANDLE GetRuntimeDevice() const override;
    const D3DDDI_DEVICECALLBACKS& GetKernelCallbacks() const override;
    Orrin3D::CContext* GetHardwareContext() const override;
    const Orrin3D::CKernelDevice* GetKernelDevice() const override;
    bool IsDeferred() const override;
    bool HasCpuGeometry() const override;
    bool HasCpuCompute() const override;
    uint32_t GetPresentCount() const override;
    void Flush() override;
    bool HasUnsubmittedUse(const Orrin3D::CResource& resource) override;
    bool IsBusy(const Orrin3D::CResource& resource) override;
    bool UpdateSubresource(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box, const void* data,
                           uint32_t rowPitch, uint32_t depthPitch) override;
    void RecordCreatedResource(CResource& resource, bool clone) override;

private:
    CDevice& m_Device;
};

} // namespace D3D10
