// What ties a resource of the inner device to its counterpart in the software pipeline, which knows per subresource
// where the CPU reads and writes its contents, whether that copy is stale and how many users still hold it.
#pragma once

#include "d3d10/cloaking/device_lock.h"

#include <atomic>
#include <mutex>

namespace DUDI {
class IResource;
}

namespace D3D10 {

class CResource;
class CResourceView;
class COutputView;

// Held by the resource through its `Cloaking` member. The counterpart starts with every subresource stale and one use
// of each, the record's own; the last user to release it deletes it.
struct SCloakingResource : Plinth::CAllocated<CAllocator> {
    SCloakingResource(SDeviceLock& lock, CResource& resource) : m_pLock(&lock), m_pResource(&resource) {}
    ~SCloakingResource();
    SCloakingResource(const SCloakingResource&) = delete;
    SCloakingResource& operator=(const SCloakingResource&) = delete;

    // Make the counterpart from the resource's creation arguments: 0, or the software pipeline's failure, after which
    // the record has no counterpart.
    [[nodiscard]] uint32_t Initialize(const D3D11DDIARG_CREATERESOURCE& arguments);
    [[nodiscard]] uint32_t Initialize10(const D3D10DDIARG_CREATERESOURCE& arguments);

    CResource* GetResource() const { return m_pResource; }
    // Read without the section, so that a caller holding the lock record's section may ask for it.
    DUDI::IResource* GetCpuResource() const;
    void SetReadbackPending() { m_ReadbackPending = true; }

    // Releases one use of `subresource` on `counterpart`, and deletes the counterpart with its last use, destroying
    // the staging resources it kept on the inner device first.
    void ReleaseCpuResource(DUDI::IResource& counterpart, uint32_t subresource);
    // Releases one use of every subresource.
    void ReleaseAllUses(DUDI::IResource& counterpart);
    // Adds one use to every subresource of the current counterpart, for work queued on all of it.
    void AddUseAll();

    // Gives the buffer a fresh counterpart, holding `data` (or nothing), when queued work still reads subresource 0 of
    // the current one; otherwise writes `data` into the current one. A constant buffer's counterpart gets one use
    // more, which the update task that sends it on releases. Null when there is no counterpart, or when the fresh one
    // cannot be made: the current one stays, and must not be written, as queued work reads it.
    DUDI::IResource* Rename(const void* data);
    // Writes the CPU copy of subresource 0 into the resource, in place: a busy buffer is waited for rather than given
    // fresh memory, which queued draws would not see. Runs on the caller's own terms, without the lock record.
    void UploadCpuCopy();
    // A renamable buffer's CPU copy becomes the current one; `read` first brings in what the graphics processor
    // wrote since. A copy that cannot be read leaves the record as it was, so the next refresh tries again.
    void RefreshCpuCopy(bool read);
    // A CPU pointer to the subresource's contents, its own copy while that is current, else a mapping of the
    // resource, made now if there is none. Null when the map fails. Each call is ended by one `EndCpuAccess`.
    void* BeginCpuAccess(DUDI::IResource& counterpart, uint32_t subresource, D3D10_DDI_MAP type);
    // Vertex, index and stream-output buffers stay mapped after their last access; other resources are unmapped.
    void EndCpuAccess(DUDI::IResource& counterpart, uint32_t subresource);

    // Notes a mapping the inner device delivered, or forgets it.
    void RecordMapping(uint32_t subresource, D3D10_DDI_MAP type, uint32_t flags,
                       const D3D10DDI_MAPPED_SUBRESOURCE& mapped);
    void ClearMapping(uint32_t subresource);
    // The application's writes through a no-overwrite map are done: the CPU copy, which lacks them, is marked stale
    // now, once they are all in place, so that the next refresh takes them.
    void EndNoOverwriteWrite(DUDI::IResource& counterpart, uint32_t subresource);

    // Null for a null resource, one without a record, or a record without a counterpart.
    static DUDI::IResource* GetCounterpartOf(const CResource* resource);
    // The record that owns a counterpart; null for one that no record owns.
    static SCloakingResource* OwnerOf(const DUDI::IResource& counterpart);
    static void MarkAllDirty(const CResource* resource);
    static void MarkSubresourceDirty(const CResource* resource, uint32_t subresource);
    // Ends the inner device's mapping of `subresource` that the counterpart holds, so that the inner device may write
    // the resource; nothing when the counterpart holds none.
    static void EndCpuMapping(CResource& resource, uint32_t subresource, SDeviceLock& lock);
    static void EndAllCpuMappings(CResource& resource, SDeviceLock& lock);
    // The same under the record's section, through the record's lock; all of them only for a resource that can
    // change.
    static void UnmapSubresource(CResource* resource, uint32_t subresource);
    static void UnmapAllSubresources(CResource* resource);
    // Every subresource that the view's counterpart covers.
    static void MarkViewDirty(const CResourceView* view);
    // The subresources an output view covers, its one mip in each of its slices: a clear has changed them.
    static void MarkOutputViewDirty(const COutputView* view);

    // The staging resource through which the counterpart reads `subresource` of a resource that the CPU cannot map,
    // or null. The counterpart keeps it, holding one reference, from the first read until its own last use: the
    // graphics processor's copy into it may still be queued in an unsubmitted batch after the read.
    static CResource* GetStaging(const DUDI::IResource& counterpart, uint32_t subresource);
    static void KeepStaging(DUDI::IResource& counterpart, uint32_t subresource, CRef<CResource> staging);

    // The buffer's CPU copy is its storage: what the CPU reads and writes lives there, not in a mapping.
    bool IsKeptInCpuMemory() const { return m_Renamable; }

    uint32_t m_SubresourceCount = 0;
    SDeviceLock* m_pLock;
    std::atomic<DUDI::IResource*> m_pCpuResource = nullptr;
    CResource* m_pResource;
    uint32_t m_Width0 = 0;
    uint32_t m_BindFlags = 0;
    // Guards the changes of the counterpart pointer, and the pin and map steps. Taken before the lock record's
    // section, never while holding it, so that a worker filling a copy and an application call made under the lock
    // cannot wait for each other. Re-entrant, as a rename releases the old counterpart while it holds the section.
    std::recursive_mutex m_Section;
    // The contents changed on the graphics processor after the CPU copy was made.
    bool m_ReadbackPending = false;
    // CPU reads use the counterpart's own copy rather than a mapping of the resource.
    bool m_CpuCopyCurrent = false;
    // The counterpart is a buffer that keeps a private copy as its storage, which a busy rename replaces.
    bool m_Renamable = false;
    // The last constant-buffer map went to the CPU copy, so its unmap sends the copy on, whatever the process-wide
    // switch says by then.
    bool m_MappedThroughCpu = false;
    // A no-overwrite map of the application writes the resource's memory, and its unmap is still to come. Under the
    // section.
    bool m_NoOverwriteWriteOpen = false;

private:
    // Unmaps a mapping the counterpart holds of the subresource, on the inner device and in the counterpart.
    void DropMapping(DUDI::IResource& counterpart, uint32_t subresource);
    // Notes a no-overwrite map that writes elsewhere than the CPU copy's own rows, whose end marks the copy stale.
    void NoteNoOverwriteWrite(D3D10_DDI_MAP type, bool writesCpuCopy);
    // Gives the staging resources of a counterpart that is about to be deleted back to the inner device, which
    // submits the work that names them before it lets them go.
    void DestroyStaging(DUDI::IResource& counterpart);
    uint32_t Adopt(uint32_t result, DUDI::IResource* counterpart, uint32_t arraySize, uint32_t mipLevels);
};

} // namespace D3D10
