#pragma once

#include "orrin3d/hardware/status.h"
#include "platform/adapter_info.h"
#include "platform/ddi/kernel_callbacks.h"
#include "platform/ddi/resources.h"

namespace Orrin3D {
class CContext;
class CKernelDevice;
class CResource;
} // namespace Orrin3D

namespace D3D10 {

class CResource;

// What a resource asks of the device that made it. The device outlives its resources.
class IResourceHost {
public:
    virtual const Platform::SAdapterInfo& GetAdapter() const = 0;
    virtual HANDLE GetRuntimeDevice() const = 0;
    virtual const D3DDDI_DEVICECALLBACKS& GetKernelCallbacks() const = 0;
    // Null where resources are only described, never drawn with.
    virtual Orrin3D::CContext* GetHardwareContext() const = 0;
    // The device's way to the kernel, which keeps whether the device is removed; null where there is no context.
    virtual const Orrin3D::CKernelDevice* GetKernelDevice() const = 0;

    virtual bool IsDeferred() const = 0;
    // Whether resources are also read by the software geometry pipeline, or by the software compute engine.
    virtual bool HasCpuGeometry() const = 0;
    virtual bool HasCpuCompute() const = 0;
    // Counts the frames that the device has presented.
    virtual uint32_t GetPresentCount() const = 0;

    // Submits what has been recorded, so that a lock that waits for the processor can get on.
    virtual void Flush() = 0;
    // Whether recorded work that uses the memory has not been submitted yet, or has not finished.
    virtual bool HasUnsubmittedUse(const Orrin3D::CResource& resource) = 0;
    virtual bool IsBusy(const Orrin3D::CResource& resource) = 0;

    // Writes the initial data of a resource being made into a subresource, or into the box of it; the pitches are
    // those of `data`. False when memory for it is refused.
    [[nodiscard]] virtual bool UpdateSubresource(CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                                                 const void* data, uint32_t rowPitch, uint32_t depthPitch) = 0;

    // A resource that a deferred context makes for itself belongs to the command list that it records.
    virtual void RecordCreatedResource(CResource& resource, bool clone) = 0;

protected:
    ~IResourceHost() = default;
};

} // namespace D3D10
