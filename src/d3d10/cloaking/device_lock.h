// The record through which a cloaking device, its tasks and its workers reach the inner device.
#pragma once

#include "d3d10/device/device.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace D3D10 {

// Owns the inner device. While `Enabled` is set, workers may call into the inner device as well as the runtime's
// thread, so every such call holds `Section`; while it is clear only the runtime's thread calls, and nothing is taken.
// Only a switching device sets it, just before it queues work, and clears it once all queued work has run.
struct SDeviceLock : Plinth::CAllocated<CAllocator> {
    CRef<CDevice> pDevice;
    // Recursive, as a call made under the lock may report an error through a call that takes it again.
    std::recursive_mutex Section;
    std::atomic<bool> Enabled = false;
};

// Holds the section for one call into the inner device when the lock was enabled at the start of the call, and
// leaves it at the end exactly when it entered it, whatever `Enabled` became meanwhile.
class CDeviceLockScope {
public:
    explicit CDeviceLockScope(SDeviceLock& lock) : m_Section(lock.Enabled ? &lock.Section : nullptr)
    {
        if (m_Section) {
            m_Section->lock();
        }
    }
    ~CDeviceLockScope()
    {
        if (m_Section) {
            m_Section->unlock();
        }
    }
    CDeviceLockScope(const CDeviceLockScope&) = delete;
    CDeviceLockScope& operator=(const CDeviceLockScope&) = delete;

    bool Entered() const { return m_Section != nullptr; }

private:
    std::recursive_mutex* m_Section;
};

// Makes the inner device, initialised, with the software paths that read its resources, and the lock record that owns
// it (not enabled). On failure `lock` is empty.
HRESULT CreateLockedDevice(const SAdapter& adapter, const D3D10DDIARG_CREATEDEVICE& arguments, SCpuPaths paths,
                           std::unique_ptr<SDeviceLock>& lock);

// Gives the device up, under the section, for queued work that is lost once its call was answered: a draw, a clear, a
// copy or a flush can report no other failure than a removed device (see `CDeviceCore::MarkRemoved`).
void MarkRemoved(SDeviceLock& lock);

// Drops the inner device and the lock record.
void DestroyLockedDevice(std::unique_ptr<SDeviceLock>& lock);

} // namespace D3D10
