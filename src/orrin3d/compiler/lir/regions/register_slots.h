#pragma once

#include "orrin3d/compiler/lir/operand.h"

#include <bitset>
#include <optional>

namespace Orrin3D {

// The spare values of a channel-serial decomposer, and the slots in which its operand regions keep track of values.
class CRegisterSlotAllocator {
public:
    static constexpr uint32_t kSlotCount = 32;
    static constexpr uint32_t kSpareCount = 256;
    static constexpr uint32_t kFirstFlagSpare = 242; // the spares below are registers, the rest flags

    using CSlot = std::array<ValueNumber, 16>; // [instance][channel][half]

    // The spare values are consecutive.
    explicit CRegisterSlotAllocator(ValueNumber firstSpare = 0) : m_FirstSpare(firstSpare) {}

    // The lowest free slot, holding no values; null when all are taken.
    CSlot* AllocateRegisterSlot();
    // Empties a slot. Its values become free again if they were allocated for it.
    void ReleaseRegisterSlot(CSlot& slot, bool freeValues);
    void FreeSlot(const CSlot& slot);

    std::optional<ValueNumber> AllocateFreeRegister();        // the lowest free register
    std::optional<ValueNumber> AllocateFreeRegisterFromTop(); // the highest free flag

private:
    ValueNumber m_FirstSpare;
    std::bitset<kSpareCount> m_TakenSpares;
    std::bitset<kSlotCount> m_TakenSlots;
    std::array<CSlot, kSlotCount> m_Slots{};
};

} // namespace Orrin3D
