// Bringing a CPU copy of a resource up to date from the inner device's resource, and writing what the CPU wrote into
// it back.
#pragma once

#include "d3d10/cloaking/device_lock.h"

namespace DUDI {
class IResource;
class IShaderResourceView;
} // namespace DUDI

namespace D3D10 {

// The device-layer resource whose copy `copy` is; null for a copy that no resource record owns.
CResource* ResourceOfCopy(const DUDI::IResource& copy);

// Reads the inner device's buffer into the copy of `copy` (to CPU), or writes the copy's bytes into the buffer. A
// copy is marked current only when it took the whole buffer: a refused map or copy storage leaves it stale, and the
// failure is answered.
[[nodiscard]] HRESULT SyncBufferCopy(SDeviceLock& lock, DUDI::IResource& copy, bool toCpu);

// The same for the resource behind a view: towards the CPU only when the copy is stale.
[[nodiscard]] HRESULT SyncViewCpuCopy(SDeviceLock& lock, DUDI::IShaderResourceView& view, bool toCpu);

} // namespace D3D10
