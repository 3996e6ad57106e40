/*
 * Restores order in a list of slots after edits, keeping Positions as the inverse of Values:
 * sorting moves empty entries to the end and cuts them off, while compacting closes gaps in place.
 * Both then update the count, the last position and the sorted prefix together.
 */
#include "orrin3d/state/stream/slot_list.h"

#include <algorithm>

namespace Orrin3D {
namespace {

void MapPosition(SSlotList& list, uint32_t position)
{
    const uint32_t slot = list.Values[position];
    if (slot >= list.Positions.size()) {
        list.Positions.resize(size_t{slot} + 1);
    }
    list.Positions[slot] = position;
}

// With nothing left, the list starts over; otherwise the last position follows the count.
void SetLastPosition(SSlotList& list)
{
    list.LastPosition = list.Count != 0 ? list.Count - 1 : 0;
}

} // namespace

void SortSlotList(SSlotList& list)
{
    uint32_t empty = 0;
    // An insertion sort that starts behind the part already in order.
    for (uint32_t position = list.SortedPrefix; position < list.Count; ++position) {
        const uint32_t value = list.Values[position];
        empty += value == list.EmptyValue;
        uint32_t place = position;
        for (; place > 0 && list.Values[place - 1] > value; --place) {
            list.Values[place] = list.Values[place - 1];
        }
        list.Values[place] = value;
    }
    // Cutting from the end relies on EmptyValue sorting behind the slots: 3, empty, 1 becomes 1,
    // 3, empty, and the count 2.
    list.Count -= std::min(empty, list.Count);
    list.NeedsSorting = false;
    SetLastPosition(list);
    list.SortedPrefix = list.LastPosition;
    for (uint32_t position = 0; position < list.Count; ++position) {
        MapPosition(list, position);
    }
}

void CompactSlotList(SSlotList& list)
{
    const uint32_t first = list.LastPosition;
    if (first >= list.Count) {
        list.Count = first;
    } else {
        uint32_t kept = first;
        for (uint32_t position = first; position < list.Count; ++position) {
            if (list.Values[position] != list.EmptyValue) {
                list.Values[kept] = list.Values[position];
                // Mapped at its new place, as the value may have moved down.
                MapPosition(list, kept++);
            }
        }
        list.Count = kept;
    }
    list.NeedsCompacting = false;
    if (list.Count == 0) {
        list.SortedPrefix = list.LastPosition = 0;
        list.NeedsSorting = false;
        return;
    }
    // Entries before first were not touched and remain sorted.
    if (first < list.SortedPrefix) {
        list.SortedPrefix = first;
        list.NeedsSorting = true;
    }
    SetLastPosition(list);
}

} // namespace Orrin3D
