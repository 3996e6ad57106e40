/*
 * Each resource remembers the index it was last given, which lets Find look in one place instead
 * of searching.
 */
#include "orrin3d/transport/allocation_table.h"

namespace Orrin3D {

uint32_t CAllocationTable::Find(const CResource& resource) const
{
    const uint32_t index = resource.GetAllocationTableIndex();
    if (index < kFirstResourceIndex || index >= GetCount()) {
        return kNoAllocation;
    }
    const SAllocationTableEntry& entry = m_Entries[index - kFirstResourceIndex];
    // The remembered index can stem from an earlier batch or another table, so the entry must
    // still name this resource and its current handle.
    return entry.Resource == &resource && entry.Handle == resource.GetAllocationHandle() ? index : kNoAllocation;
}

uint32_t CAllocationTable::Add(CResource& resource)
{
    const uint32_t index = GetCount();
    if (Failed(CatchOutOfMemory([&] { m_Entries.push_back({resource.GetAllocationHandle(), false, &resource}); }))) {
        return kNoAllocation;
    }
    // Reached once the entry exists, so a failed Add changes neither the sum nor the resource.
    m_SummedSize += resource.GetSize();
    resource.SetAllocationTableIndex(index);
    return index;
}

void CAllocationTable::Reset()
{
    m_Entries.clear();
    m_SummedSize = 0;
}

} // namespace Orrin3D
