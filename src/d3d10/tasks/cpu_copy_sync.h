// Bringing a CPU copy of a resource up to date from the inner device's resource, and writing what the CPU wrote into
// it back.
#pragma once

#include "d3d10/cloaking/device_lock.h"
#include "platform/adapter_info.h"

namespace DUDI {
class CBufferBase;
class IResource;
class IShaderResourceView;
} // namespace DUDI

namespace D3D10 {

// Whether the CPU reads the texture where it lies, through a mapping of it: single-sampled linear memory that the
// inner device maps directly, rather than through a copy of its own. A buffer's copy takes its bytes whole instead.
bool IsReadInPlace(const CResource& resource);

// Whether the CPU can take a copy of a resource with `sampleCount` samples: one sample, or the two and four that Welk
// interleaves in the layout that the sample gather reads. A view of any other stays on the graphics processor.
bool CanGatherSamples(Platform::Generation generation, uint32_t sampleCount);

// The device-layer resource whose copy `copy` is; null for a copy that no resource record owns.
CResource* ResourceOfCopy(const DUDI::IResource& copy);

// Reads the inner device's buffer into the copy of `copy` (to CPU), or writes the copy's bytes into the buffer. A
// copy is marked current only when it took the whole buffer: a refused map or copy storage leaves it stale, and the
// failure is answered.
[[nodiscard]] HRESULT SyncBufferCopy(SDeviceLock& lock, DUDI::IResource& copy, bool toCpu);

// Gives a constant buffer's copy the buffer's contents through the copy's own storage (`DUDI::CBufferBase::SetData`),
// before the buffer's mapping ends, and marks it current. A refused map or storage leaves it stale, with the failure.
[[nodiscard]] HRESULT CopyConstantBufferIn(SDeviceLock& lock, DUDI::CBufferBase& copy, CResource& buffer);

// Whether a read on the CPU fills a constant buffer's copy through `CopyConstantBufferIn` rather than mapping it: while
// the process-wide constant-buffer switch is on, and for good for a copy that holds storage of its own, made at its
// creation or by an earlier fill, as the CPU pipeline reads that storage in place of any mapping. A buffer made before
// a second device turned the switch off keeps being read as it was, its storage refreshed whenever it is stale.
bool CopiesConstantsIn(const DUDI::IResource& copy);

// Copies one subresource of a texture between the inner device's resource and the copy's packed rows, the copy's
// storage made on first use; a copy that keeps another format than the resource's is decoded into it, and one that
// keeps several samples takes each pixel's samples side by side. S_OK, E_OUTOFMEMORY without storage, the map's
// failure, or E_NOTIMPL for samples in a layout that the gather does not know, or for writing a decoded or
// multisampled copy back, which no caller asks for (only unordered-access views write a texture's copy, and no such
// resource is block-compressed or multisampled).
[[nodiscard]] HRESULT CopySubresourceDirect(SDeviceLock& lock, uint32_t subresource, CResource& resource,
                                            DUDI::IResource& copy, bool toCpu);

// Reads one subresource of a texture into the copy's packed rows through a staging resource of its size, which the
// graphics processor copies the subresource into. The copy keeps the staging resource for the next read, and gives
// it back to the inner device with its own last use. S_OK, or E_OUTOFMEMORY when no staging resource can be made,
// or the failures above.
[[nodiscard]] HRESULT CopySubresourceViaStaging(SDeviceLock& lock, uint32_t subresource, CResource& resource,
                                                DUDI::IResource& copy);

// The same for the resource behind a view: a buffer whole, a texture by each subresource the view covers (towards the
// CPU only those that are stale, through a staging copy unless several samples lie in memory that maps as rows),
// stopping after the slice in which a copy failed with that failure.
[[nodiscard]] HRESULT SyncViewCpuCopy(SDeviceLock& lock, DUDI::IShaderResourceView& view, bool toCpu);

} // namespace D3D10
