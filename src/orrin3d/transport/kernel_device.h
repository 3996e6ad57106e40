#pragma once

#include "orrin3d/transport/private_resource.h"
#include "platform/ddi/kernel_callbacks.h"

#include <atomic>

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

    // The device is removed once the kernel-mode driver answered a call with D3DDDIERR_DEVICEREMOVED, or once a batch
    // could not be sent at all: the work in it is lost, and Direct3D lets a flush, a draw or a clear report no other
    // failure than a removed device. From then on nothing reaches the kernel but releases, and every call that needs
    // it answers as a removed device. The contexts of the device and its worker threads share the one state.
    bool IsRemoved() const { return m_Removed.load(std::memory_order_acquire); }
    void MarkRemoved() const { m_Removed.store(true, std::memory_order_release); }
    // Makes a call of the kernel's, `HRESULT call()`, unless the device is removed, and takes note of a removal in
    // its answer.
    template <typename TCall>
    HRESULT Ask(TCall&& call) const
    {
        if (IsRemoved()) {
            return D3DDDIERR_DEVICEREMOVED;
        }
        const HRESULT result = call();
        if (result == D3DDDIERR_DEVICEREMOVED) {
            MarkRemoved();
        }
        return result;
    }

private:
    HANDLE m_RuntimeDevice;
    const D3DDDI_DEVICECALLBACKS& m_Callbacks;
    mutable std::atomic<bool> m_Removed = false;
};

} // namespace Orrin3D
