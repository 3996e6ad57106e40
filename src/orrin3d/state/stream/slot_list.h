#pragma once

#include <cstdint>
#include <vector>

namespace Orrin3D {

// The slots of a binding layout as a list that is kept in ascending order, with a map from each slot to its position.
// A removed entry holds the empty value, which sorts after every slot, until the list is sorted or compacted again.
struct SSlotList {
    explicit SSlotList(uint32_t emptyValue = UINT32_MAX) : EmptyValue(emptyValue) {}

    std::vector<uint32_t> Positions; // By slot.
    std::vector<uint32_t> Values;    // The first Count entries are the list.
    uint32_t EmptyValue;
    uint32_t SortedPrefix = 0; // The positions below it are in ascending order.
    uint32_t LastPosition = 0; // Of the last entry; 0 when the list is empty.
    uint32_t Count = 0;
    bool NeedsSorting = false;
    bool NeedsCompacting = false;
};

// Sorts the entries past the sorted prefix into it, keeping equal ones in their order, and drops the empty ones.
void SortSlotList(SSlotList& list);

// Closes the gaps that the removals from the last position on left, keeping the order of what remains.
void CompactSlotList(SSlotList& list);

} // namespace Orrin3D
