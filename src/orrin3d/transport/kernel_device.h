#pragma once

#include "orrin3d/transport/private_resource.h"
#include "platform/ddi/kernel_callbacks.h"

namespace Orrin3D {

// The way to the kernel-mode driver. Private resources keep it, since a command list can keep them beyond the life of
// their context. The contexts of one device, immediate and deferred, can share one.
class CKernelDevice : public Plinth::CObject<CAllocator> {
public:
    // The runtime may change entries of its table, which must outlive this object.
    CKernelDevice(HANDLE runtimeDevice, const D3DDDI_DEVICECALLBACKS& callbacks)
        : m_RuntimeDevice(runtimeDevice), m_Callbacks(callbacks)
    {
    }

    HANDLE GetRuntimeDevice() const { return m_RuntimeDevice; }
    const D3DDDI_DEVICECALLBACKS& GetCallbacks() const { return m_Callbacks; }

    // The kernel-mode driver fills in the layout.
    Status Allocate(Tallow::ResourceInfo& layout, AllocationHandle& allocation) const;
    void Deallocate(AllocationHandle allocation) const;

    // Null on failure. A discard may change the handle, and is cheaper when no unsubmitted batch names the allocation.
    std::byte* Lock(AllocationHandle& allocation, LockMode mode, bool unreferenced = false) const;
    bool Unlock(AllocationHandle allocation) const;

private:
    HANDLE m_RuntimeDevice;
    const D3DDDI_DEVICECALLBACKS& m_Callbacks;
};

} // namespace Orrin3D
