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
    bool AddNestedCommandList(CCommandList& list);

    // Moves a clone to the allocation that a discard has given it. The list frees that when it goes.
    bool RecordAllocation(CResource& clone, Orrin3D::AllocationHandle allocation);

    // Whether the clone's present allocation is one of those.
    bool HoldsAllocationOf(const CResource& clone) const;

    const auto& GetClonedResources() const { return m_ClonedResources; }

private:
    template <typename T>
    using CEntries = Plinth::CLinkedList<T, CAllocator>;

    CDevice& m_Owner;
    CRef<Orrin3D::CCommandList> m_HardwareList;
    CEntries<CRef<CCommandList>> m_NestedLists;
    CEntries<CRef<CResource>> m_CreatedResources;
    CEntries<CRef<CResource>> m_ClonedResources;
    CEntries<Orrin3D::AllocationHandle> m_Allocations;
};

} // namespace D3D10
