/*
 * Creates, frees, locks and unlocks kernel allocations through the runtime's callbacks, one
 * allocation per request. Each method fills a request on the stack and, except for Deallocate,
 * turns the callback's result into a status, a pointer or a bool. Lock can change the caller's
 * handle, and later calls must then use the new one.
 */
#include "orrin3d/transport/kernel_device.h"

namespace Orrin3D {
namespace {

uint32_t GetLockFlags(LockMode mode, bool unreferenced)
{
    constexpr uint32_t kNoWait = D3DDDI_LOCK_DONOTWAIT | D3DDDI_LOCK_IGNORESYNC;
    switch (mode) {
    case LockMode::Read:
        return D3DDDI_LOCK_READONLY;
    case LockMode::ReadNoWait:
        return D3DDDI_LOCK_READONLY | kNoWait;
    case LockMode::WriteNoWait:
        return D3DDDI_LOCK_WRITEONLY | kNoWait;
    case LockMode::WriteDiscard:
        // Discard leaves the switch because its flags also depend on unreferenced, which the other
        // modes ignore.
        break;
    }
    constexpr uint32_t kDiscard = D3DDDI_LOCK_WRITEONLY | D3DDDI_LOCK_DISCARD;
    return unreferenced ? kDiscard | D3DDDI_LOCK_NOEXISTINGREFERENCE : kDiscard;
}

} // namespace

Status CKernelDevice::Allocate(Tallow::ResourceInfo& layout, AllocationHandle& allocation) const
{
    D3DDDI_ALLOCATIONINFO info = {};
    info.pPrivateDriverData = &layout;
    info.PrivateDriverDataSize = Tallow::ResourceInfoGetObjectSize();

    D3DDDICB_ALLOCATE request = {};
    request.NumAllocations = 1;
    request.pAllocationInfo = &info;
    if (Ask([&] { return m_Callbacks.pfnAllocateCb(m_RuntimeDevice, &request); }) != S_OK) {
        return Status::OutOfGraphicsMemory;
    }
    allocation = info.hAllocation;
    return Status::Success;
}

void CKernelDevice::Deallocate(AllocationHandle allocation) const
{
    // Zero stands for no allocation, so a handle that was never filled can be passed here.
    if (allocation != 0) {
        const D3DDDICB_DEALLOCATE request = {.hResource = nullptr, .NumAllocations = 1, .HandleList = &allocation};
        m_Callbacks.pfnDeallocateCb(m_RuntimeDevice, &request);
    }
}

std::byte* CKernelDevice::Lock(AllocationHandle& allocation, LockMode mode, bool unreferenced) const
{
    D3DDDICB_LOCK request = {};
    request.hAllocation = allocation;
    request.Flags = GetLockFlags(mode, unreferenced) | D3DDDI_LOCK_LOCKENTIRE;
    if (Ask([&] { return m_Callbacks.pfnLockCb(m_RuntimeDevice, &request); }) != S_OK) {
        return nullptr;
    }
    // A discarding lock may return a different handle, so it is written back to the caller; after
    // a failed lock the caller's handle is unchanged.
    allocation = request.hAllocation;
    return static_cast<std::byte*>(request.pData);
}

bool CKernelDevice::Unlock(AllocationHandle allocation) const
{
    const D3DDDICB_UNLOCK request = {.NumAllocations = 1, .phAllocations = &allocation};
    return m_Callbacks.pfnUnlockCb(m_RuntimeDevice, &request) == S_OK;
}

} // namespace Orrin3D
