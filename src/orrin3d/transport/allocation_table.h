#pragma once

#include "orrin3d/transport/resource.h"

#include <span>
#include <vector>

namespace Orrin3D {

struct SAllocationTableEntry {
    AllocationHandle Handle = 0; // 0 for a clone that uses whatever memory its source has at execution
    bool Write = false;
    Plinth::CRef<CResource> Resource;
};

// The allocations that one batch refers to. It keeps their resources alive until the batch has been submitted.
class CAllocationTable {
public:
    // Index 0 stands for no allocation, and index 1 for the fence page of the context that submits the batch.
    static constexpr uint32_t kNoAllocation = 0;
    static constexpr uint32_t kFencePageIndex = 1;
    static constexpr uint32_t kFirstResourceIndex = 2;

    // The resource's index, or kNoAllocation when the batch does not have it in its present memory.
    uint32_t Find(const CResource& resource) const;

    // kNoAllocation when memory ran out.
    uint32_t Add(CResource& resource);

    void MarkWritten(uint32_t index) { m_Entries[index - kFirstResourceIndex].Write = true; }
    void Reset();

    // The two reserved entries count.
    uint32_t GetCount() const { return kFirstResourceIndex + static_cast<uint32_t>(m_Entries.size()); }
    uint64_t GetSummedSize() const { return m_SummedSize; }

    // From kFirstResourceIndex on.
    std::span<const SAllocationTableEntry> GetResourceEntries() const { return m_Entries; }

private:
    std::vector<SAllocationTableEntry> m_Entries;
    uint64_t m_SummedSize = 0;
};

} // namespace Orrin3D
