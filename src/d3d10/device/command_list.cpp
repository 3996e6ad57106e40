#include "d3d10/device/command_list.h"

#include "d3d10/device/device.h"
#include "d3d10/resources/resource.h"

#include <algorithm>

namespace D3D10 {
namespace {

// Adds one reference to the object, unless the list holds it already.
template <typename T>
bool AddOnce(Plinth::CLinkedList<CRef<T>, CAllocator>& entries, T& object)
{
    const auto same = [&](const CRef<T>& entry) { return entry.Get() == &object; };
    return std::any_of(entries.begin(), entries.end(), same) || entries.Add(CRef<T>(&object));
}

} // namespace

CRef<CCommandList> CCommandList::Create(CDevice& context)
{
    Orrin3D::CCommandList* hardwareList = context.GetContext().GetTransport().GetRecordingCommandList();
    if (!hardwareList) {
        return {};
    }
    return Plinth::MakeRef<CCommandList>(context.GetOwner(), *hardwareList);
}

CCommandList::CCommandList(CDevice& owner, Orrin3D::CCommandList& hardwareList)
    : m_Owner(owner), m_HardwareList(&hardwareList)
{
}

// The recorded batches go first, so that nothing they keep outlives what it points to. The allocations that discards
// gave the clones belong to the list, whatever clone holds one now; a clone never frees the memory it uses. The
// runtime may still hold a clone when the list goes (an abandoned recording goes before the context's objects), so
// each clone lets go of the list's memory, and of its locks on it, before that is freed.
CCommandList::~CCommandList()
{
    Orrin3D::ReleaseCommandList(m_HardwareList, m_Owner.GetContext().GetResourceManager());
    for (const CRef<CResource>& clone : m_ClonedResources) {
        if (HoldsAllocationOf(*clone)) {
            clone->LeaveAllocation();
        }
    }
    m_PrivateClones.Clear();
    m_ClonedResources.Clear();
    m_CreatedResources.Clear();
    m_NestedLists.Clear();
    while (!m_Allocations.IsEmpty()) {
        Free(m_Allocations.PopFront());
    }
}

void CCommandList::Free(Orrin3D::AllocationHandle allocation) const
{
    if (allocation != 0) {
        const D3DDDICB_DEALLOCATE request = {.hResource = nullptr, .NumAllocations = 1, .HandleList = &allocation};
        m_Owner.GetKernelCallbacks().pfnDeallocateCb(m_Owner.GetRuntimeDevice(), &request);
    }
}

void CCommandList::KeepRecordingContext(CDevice& context)
{
    m_RecordingContext = &context;
}

bool CCommandList::AddCreatedResource(CResource& resource)
{
    return AddOnce(m_CreatedResources, resource);
}

bool CCommandList::AddClonedResource(CResource& resource)
{
    return AddOnce(m_ClonedResources, resource);
}

bool CCommandList::KeepPrivateClone(CResource& resource)
{
    return AddOnce(m_ClonedResources, resource) && AddOnce(m_PrivateClones, resource);
}

bool CCommandList::IsPrivateClone(const CResource& clone) const
{
    return std::any_of(m_PrivateClones.begin(), m_PrivateClones.end(),
                       [&](const CRef<CResource>& entry) { return entry.Get() == &clone; });
}

bool CCommandList::AddNestedCommandList(CCommandList& list)
{
    return AddOnce(m_NestedLists, list);
}

bool CCommandList::RecordAllocation(Orrin3D::AllocationHandle allocation)
{
    if (!m_Allocations.Add(allocation)) {
        Free(allocation);
        return false;
    }
    return true;
}

void CCommandList::MarkResourcesWritten() const
{
    for (const CRef<CResource>& clone : m_ClonedResources) {
        clone->MarkAllWritten();
    }
    for (const CRef<CResource>& created : m_CreatedResources) {
        created->MarkAllWritten();
    }
    for (const CRef<CCommandList>& nested : m_NestedLists) {
        nested->MarkResourcesWritten();
    }
}

bool CCommandList::HoldsAllocationOf(const CResource& clone) const
{
    const Orrin3D::AllocationHandle present = clone.GetAllocationHandle();
    return present != 0 && std::find(m_Allocations.begin(), m_Allocations.end(), present) != m_Allocations.end();
}

} // namespace D3D10
