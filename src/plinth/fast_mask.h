#pragma once

#include <array>
#include <cstdint>

namespace Plinth {

// A set of slot numbers below 32 x Words, walked in the order in which they were inserted.
template <uint32_t Words>
class CFastMask {
public:
    static constexpr uint32_t kCapacity = 32 * Words;

    bool Contains(uint32_t slot) const { return slot < kCapacity && (m_Membership[slot / 32] >> slot % 32 & 1); }

    // A slot beyond the capacity is ignored.
    void Insert(uint32_t slot)
    {
        if (slot < kCapacity && !Contains(slot)) {
            m_Membership[slot / 32] |= 1u << slot % 32;
            m_Members[m_Count++] = slot;
        }
    }

    // Inserts the slot and the one after it.
    void InsertPair(uint32_t slot)
    {
        if (slot < kCapacity) {
            Insert(slot);
            Insert(slot + 1);
        }
    }

    uint32_t GetCount() const { return m_Count; }
    const uint32_t* begin() const { return m_Members.data(); }
    const uint32_t* end() const { return begin() + m_Count; }

private:
    std::array<uint32_t, Words> m_Membership{};
    std::array<uint32_t, kCapacity> m_Members{};
    uint32_t m_Count = 0;
};

} // namespace Plinth
