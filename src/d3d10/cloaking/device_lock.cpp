#include "d3d10/cloaking/device_lock.h"

namespace D3D10 {

HRESULT CreateLockedDevice(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments, SCpuPaths paths,
                           std::unique_ptr<SDeviceLock>& lock)
{
    lock.reset();
    std::unique_ptr<SDeviceLock> created(new SDeviceLock);
    if (!created) {
        return E_OUTOFMEMORY;
    }
    const HRESULT result = CDevice::Create(adapter, arguments, paths, created->pDevice);
    if (FAILED(result)) {
        return result;
    }
    lock = std::move(created);
    return S_OK;
}

void MarkRemoved(SDeviceLock& lock)
{
    const CDeviceLockScope call(lock);
    lock.pDevice->MarkRemoved();
}

void DestroyLockedDevice(std::unique_ptr<SDeviceLock>& lock)
{
    lock.reset();
}

} // namespace D3D10
