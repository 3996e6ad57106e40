#pragma once

#include "d3d10/device/device_interface.h"
#include "orrin3d/transport/command_list.h"

namespace D3D10 {

class CDevice;

// What a deferred context has recorded, with all of the device layer that the recorded commands depend on. The Add
// operations take one reference however often they are called, and answer false when memory ran out.
class CCommandList : public Plinth::CObject<CAllocator> {
public:
    // Wraps the list that the deferred context's transport is recording.
    static CRef<CCommandList> Create(CDevice& context);

    CCommandList(CDevice& owner, Orrin3D::CCommandList& hardwareList);
    ~CCommandList() override;

    Orrin3D::CCommandList& GetHardwareList() const { return *m_HardwareList; }

    bool AddCreatedResource(CResource& resource);
    bool AddClonedResource(CResource& resource);
    // A clone that only the recording context reads: the list keeps it, but never hands its contents back to the
    // resource that it stands for.
    bool KeepPrivateClone(CResource& resource);
    bool IsPrivateClone(const CResource& clone) const;
    bool AddNestedCommandList(CCommandList& list);

    // Takes over an allocation that a discard gives a clone, and frees it when the list goes, or at once when it
    // cannot be kept.
    [[nodiscard]] bool RecordAllocation(Orrin3D::AllocationHandle allocation);

    // Whether the clone's present allocation is one of those.
    bool HoldsAllocationOf(const CResource& clone) const;

    // A finished list may outlive the deferred context that recorded it, but the clones and created resources that it
    // holds were made on that context and reach it when they go, so the list keeps the context until then.
    void KeepRecordingContext(CDevice& context);

    const auto& GetClonedResources() const { return m_ClonedResources; }

    // Notes that every resource that the list, or a list nested in it, may write holds anything now, once it runs.
    void MarkResourcesWritten() const;

private:
    void Free(Orrin3D::AllocationHandle allocation) const;

    template <typename T>
    using CEntries = Plinth::CLinkedList<T, CAllocator>;

    CRef<CDevice> m_RecordingContext; // Goes last, after everything that was made on it.
    CDevice& m_Owner;
    CRef<Orrin3D::CCommandList> m_HardwareList;
    CEntries<CRef<CCommandList>> m_NestedLists;
    CEntries<CRef<CResource>> m_CreatedResources;
    CEntries<CRef<CResource>> m_ClonedResources;
    CEntries<CRef<CResource>> m_PrivateClones; // Also among the clones.
    CEntries<Orrin3D::AllocationHandle> m_Allocations;
};

} // namespace D3D10
