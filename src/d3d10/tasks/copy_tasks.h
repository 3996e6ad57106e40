// Copies, clears, blits, resolves and shader-resource hazards recorded while CPU work is in flight: they have no CPU
// part, and run on the inner device at their retirement, in order with the draws around them. Their resource uses
// never make them wait, but hold back later CPU uses of the same copies until they have run.
#pragma once

#include "d3d10/device/device_interface.h"
#include "d3d10/tasks/task.h"

#include <cstdint>

namespace DUDI {
class IResource;
class IResourceView;
} // namespace DUDI

namespace D3D10 {

class CDepthStencilView;
class CRenderTargetView;
class CResourceView;
struct SHazardTracker;

// What a present blit reports to the device's frame timing.
class IPresentTiming {
public:
    virtual void OnPresentBegin() = 0;
    virtual void OnPresentEnd() = 0;

protected:
    ~IPresentTiming() = default;
};

// The box of the destination that a region copy writes: from the destination coordinate, as far as the source box
// (or the whole source subresource, for none) reaches, clipped to the destination subresource.
D3D10_DDI_BOX CopyRegionDestinationBox(const CResource& destination, uint32_t destinationSubresource, uint32_t x,
                                       uint32_t y, uint32_t z, const CResource& source, uint32_t sourceSubresource,
                                       const D3D10_DDI_BOX* sourceBox);

// The pin a queued task holds on a subresource of a CPU copy (none for a null copy), given back when it retires.
void AddTaskPin(DUDI::IResource* copy, uint32_t subresource);

// Whether a copy holds bytes that the CPU wrote and the inner device's resource lacks.
bool IsCpuWritten(const DUDI::IResource* copy);

// Whether the resource's CPU copy is its storage, so that copies into it are made between the CPU copies.
bool IsKeptInCpuMemory(const CResource& resource);

// Copies between the CPU copies of two buffers, the destination being kept in CPU memory: the source's newest bytes
// (its CPU copy when the CPU wrote it, else the inner device's buffer) into the destination's storage, which then holds
// the newest bytes. The whole buffer, or from the box's origin min(destination width - x, box width) bytes to x.
// A source that cannot be read or a destination without storage is reported through the device's error.
void CopyBetweenCpuCopies(SDeviceLock& lock, DUDI::IResource& destination, DUDI::IResource& source);
void CopyRegionBetweenCpuCopies(SDeviceLock& lock, DUDI::IResource& destination, uint32_t x, DUDI::IResource& source,
                                uint32_t sourceSubresource, const D3D10_DDI_BOX& box);

// The part every copy-like task shares: no CPU part, and ordered uses released at retirement.
class COrderedTask : public IAsyncTask {
public:
    // A single task: task id 0 of a batch of one.
    static SParameters Single(uint32_t sequence, int64_t drawIndex, TaskState state, SDeviceLock* lock,
                              uint32_t dependencyFlags);

    uint32_t CollectReadDependencies(CHazardTrackers&, IAsyncTask**) override { return 0; }
    uint32_t CollectWriteDependencies(CHazardTrackers& trackers, IAsyncTask** earliest) override;
    void Dump() const override;

protected:
    COrderedTask(const SParameters& parameters, const char* name, DUDI::IResource* written, DUDI::IResource* read)
        : IAsyncTask(parameters), m_Name(name), m_Written(written), m_Read(read)
    {
    }
    CDevice& Device() const { return *GetLock()->pDevice; }

private:
    uint32_t ApplyRegisteredUses(CHazardTrackers& trackers, HazardPass pass) override;
    uint32_t ApplyUses(CHazardTrackers& trackers, HazardPass pass, IAsyncTask** earliest);

    const char* m_Name;
    DUDI::IResource* m_Written;
    DUDI::IResource* m_Read;
};

// The copy tasks name their resources without holding a reference to them. The switching device lets its queued work
// finish before it destroys a resource, so a resource outlives every task queued on it; a reference held here would
// instead turn the application's release into a mere drop of the handle, and the task's own release would later
// delete the resource on a worker, past the device's destruction, while the device still names its memory and its CPU
// copy.
class CResourceCopyTask final : public COrderedTask {
public:
    CResourceCopyTask(const SParameters& parameters, CResource& destination, CResource& source,
                      DUDI::IResource* destinationCopy, DUDI::IResource* sourceCopy);
    void ExecuteInOrder() override;
    void Retire() override;

private:
    CResource* m_Destination;
    CResource* m_Source;
    DUDI::IResource* m_DestinationCopy;
    DUDI::IResource* m_SourceCopy;
};

struct SCopyRegion {
    uint32_t DestinationSubresource;
    uint32_t X, Y, Z;
    uint32_t SourceSubresource;
    D3D10_DDI_BOX SourceBox;
    bool HasSourceBox;
    uint32_t CopyFlags;
};

class CResourceCopyRegionTask final : public COrderedTask {
public:
    CResourceCopyRegionTask(const SParameters& parameters, CResource& destination, CResource& source,
                            const SCopyRegion& region, DUDI::IResource* destinationCopy, DUDI::IResource* sourceCopy);
    void ExecuteInOrder() override;
    void Retire() override;

private:
    CResource* m_Destination;
    CResource* m_Source;
    SCopyRegion m_Region;
    DUDI::IResource* m_DestinationCopy;
    DUDI::IResource* m_SourceCopy;
};

class CResourceResolveSubresourceTask final : public COrderedTask {
public:
    CResourceResolveSubresourceTask(const SParameters& parameters, CResource& destination,
                                    uint32_t destinationSubresource, CResource& source, uint32_t sourceSubresource,
                                    DXGI_FORMAT format, DUDI::IResource* destinationCopy, DUDI::IResource* sourceCopy);
    void ExecuteInOrder() override;
    void Retire() override;

private:
    CRef<CResource> m_Destination;
    uint32_t m_DestinationSubresource;
    CRef<CResource> m_Source;
    uint32_t m_SourceSubresource;
    DXGI_FORMAT m_Format;
    DUDI::IResource* m_DestinationCopy;
    DUDI::IResource* m_SourceCopy;
};

class CBltTask final : public COrderedTask {
public:
    CBltTask(const SParameters& parameters, const SBltSurface& destination, const SBltSurface& source,
             DXGI_DDI_MODE_ROTATION rotation, uint32_t flags, DUDI::IResource* destinationCopy,
             DUDI::IResource* sourceCopy, IPresentTiming* timing);
    void ExecuteInOrder() override;
    void Retire() override;

private:
    SBltSurface m_Destination;
    SBltSurface m_Source;
    CRef<CResource> m_DestinationResource;
    CRef<CResource> m_SourceResource;
    DXGI_DDI_MODE_ROTATION m_Rotation;
    uint32_t m_Flags;
    DUDI::IResource* m_DestinationCopy;
    DUDI::IResource* m_SourceCopy;
    IPresentTiming* m_Timing;
};

class CClearRTVTask final : public COrderedTask {
public:
    CClearRTVTask(const SParameters& parameters, CRenderTargetView& view, const float color[4],
                  DUDI::IResource* viewCopy);
    void ExecuteInOrder() override;
    void Retire() override;

private:
    CRef<CRenderTargetView> m_View;
    float m_Color[4];
    DUDI::IResource* m_ViewCopy;
};

class CClearDSVTask final : public COrderedTask {
public:
    CClearDSVTask(const SParameters& parameters, CDepthStencilView& view, uint32_t flags, float depth, uint8_t stencil,
                  DUDI::IResource* viewCopy);
    void ExecuteInOrder() override;
    void Retire() override;

private:
    CRef<CDepthStencilView> m_View;
    uint32_t m_Flags;
    float m_Depth;
    uint8_t m_Stencil;
    DUDI::IResource* m_ViewCopy;
};

// Orders a read-after-write hazard of a shader-resource view after the draws before it; marks the view's CPU copy
// stale, for the graphics processor wrote it.
class CSRVHazardTask final : public COrderedTask {
public:
    CSRVHazardTask(const SParameters& parameters, CResourceView& view, DUDI::IResource* viewCopy);
    void ExecuteInOrder() override;

private:
    CRef<CResourceView> m_View;
    DUDI::IResource* m_ViewCopy;
};

} // namespace D3D10
