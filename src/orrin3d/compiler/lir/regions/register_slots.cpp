/*
 * Hands out slots and spare values by first fit over two bitsets, where a set bit means taken;
 * ReleaseRegisterSlot empties a slot, but only FreeSlot makes the slot itself available again.
 */
#include "orrin3d/compiler/lir/regions/register_slots.h"

namespace Orrin3D {

CRegisterSlotAllocator::CSlot* CRegisterSlotAllocator::AllocateRegisterSlot()
{
    for (uint32_t index = 0; index < kSlotCount; ++index) {
        if (!m_TakenSlots[index]) {
            m_TakenSlots.set(index);
            m_Slots[index].fill(kNoValue);
            return &m_Slots[index];
        }
    }
    return nullptr;
}

void CRegisterSlotAllocator::ReleaseRegisterSlot(CSlot& slot, bool freeValues)
{
    for (ValueNumber& value : slot) {
        // A value below the first spare wraps to a huge difference, so one comparison checks both
        // ends: if the spares start at 1000, 1005 frees spare 5 and 999 frees none.
        if (freeValues && value != kNoValue && value - m_FirstSpare < kSpareCount) {
            m_TakenSpares.reset(value - m_FirstSpare);
        }
        value = kNoValue;
    }
}

void CRegisterSlotAllocator::FreeSlot(const CSlot& slot)
{
    m_TakenSlots.reset(static_cast<size_t>(&slot - m_Slots.data()));
}

std::optional<ValueNumber> CRegisterSlotAllocator::AllocateFreeRegister()
{
    for (uint32_t index = 0; index < kFirstFlagSpare; ++index) {
        if (!m_TakenSpares[index]) {
            m_TakenSpares.set(index);
            return m_FirstSpare + index;
        }
    }
    return std::nullopt;
}

std::optional<ValueNumber> CRegisterSlotAllocator::AllocateFreeRegisterFromTop()
{
    // The decrement follows the test, so the body sees 255 down to 242.
    for (uint32_t index = kSpareCount; index-- > kFirstFlagSpare;) {
        if (!m_TakenSpares[index]) {
            m_TakenSpares.set(index);
            return m_FirstSpare + index;
        }
    }
    return std::nullopt;
}

} // namespace Orrin3D
