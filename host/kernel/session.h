// What the kernel keeps for one device, and the callbacks through which the device reaches it.
#pragma once

#include "host/kernel/allocation_table.h"
#include "host/kernel/kernel.h"
#include "platform/ddi/dxgi.h"

#include <atomic>
#include <functional>
#include <list>

namespace Host {

class CKernelSession {
public:
    explicit CKernelSession(CKernel& kernel) : Allocations(kernel), m_Kernel(kernel) {}

    // Reports the allocations and contexts that the device has leaked.
    ~CKernelSession();
    CKernelSession(const CKernelSession&) = delete;
    CKernelSession& operator=(const CKernelSession&) = delete;

    // The runtime's device handle, with which the callbacks are made.
    HANDLE Handle() { return this; }
    static const D3DDDI_DEVICECALLBACKS& DeviceCallbacks();
    static HRESULT PresentCallback(HANDLE device, DXGIDDICB_PRESENT* present);

    Platform::SEscapeRoute EscapeRoute() { return {Handle(), m_Kernel.Handle(), CKernel::EscapeCallback}; }

    CAllocationTable Allocations;

    // Called with the presented surface, and its destination if it has one, once all batches have run.
    std::function<void(CGraphicsMemory& source, CGraphicsMemory* destination)> OnPresent;

    // The primary of the latest display mode.
    std::shared_ptr<CGraphicsMemory> Primary;

    // A test may have the allocate callback answer E_OUTOFMEMORY: it counts this down, and refuses the call that finds
    // 0.
    std::optional<uint32_t> AllocationsUntilFailure;

    // A test may have the kernel lose the device, as a kernel does when the processor stops answering: the render,
    // lock, allocate and present callbacks count this down, and the call that finds 0 and every such call after it
    // answer D3DDDIERR_DEVICEREMOVED. Releases are still served.
    std::optional<uint32_t> CallsUntilRemoval;
    // A test may ask from any thread, while the device's workers call the kernel.
    bool IsRemoved() const { return m_Removed.load(); }

    // A test may have the kernel keep a context's lists and command buffer small, as a kernel short of memory grants
    // less than the driver asks for: a size asked for above its limit is granted the limit, and the sizes that a
    // context is created with are no larger. None means no limit.
    struct SListLimits {
        std::optional<uint32_t> CommandBufferSize;
        std::optional<uint32_t> AllocationListSize;
        std::optional<uint32_t> PatchLocationListSize;
    };
    SListLimits ListLimits;

private:
    struct SContext {
        std::vector<uint8_t> Commands;
        std::vector<D3DDDI_ALLOCATIONLIST> AllocationList;
        std::vector<D3DDDI_PATCHLOCATIONLIST> PatchList;
    };

    template <auto kOperation, typename TRequest>
    static HRESULT Callback(HANDLE device, TRequest* request);

    HRESULT Allocate(D3DDDICB_ALLOCATE& request);
    HRESULT Deallocate(const D3DDDICB_DEALLOCATE& request);
    HRESULT SetPriority(const D3DDDICB_SETPRIORITY& request);
    HRESULT QueryResidency(const D3DDDICB_QUERYRESIDENCY& request);
    HRESULT SetDisplayMode(D3DDDICB_SETDISPLAYMODE& request);
    HRESULT Lock(D3DDDICB_LOCK& request);
    HRESULT Unlock(const D3DDDICB_UNLOCK& request);
    HRESULT CreateContext(D3DDDICB_CREATECONTEXT& request);
    HRESULT DestroyContext(const D3DDDICB_DESTROYCONTEXT& request);
    HRESULT Render(D3DDDICB_RENDER& request);
    HRESULT Present(DXGIDDICB_PRESENT& request);

    std::list<SContext>::iterator FindContext(HANDLE handle);
    // Counts a call that a removed device cannot make, and says whether the device is removed by now.
    bool AnswersRemoval();
    SSubmittedBatch CheckBatch(const SContext& context, const D3DDDICB_RENDER& request) const;

    CKernel& m_Kernel;
    std::list<SContext> m_Contexts;
    std::atomic<bool> m_Removed = false;
};

} // namespace Host
