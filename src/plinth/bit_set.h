#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Plinth {

// A growable bit vector; bits past its end read as clear. A lost bit would be a wrong liveness or a wrong register, so
// a growth that fails throws std::bad_alloc and leaves the set as it was.
class CBitSet {
public:
    CBitSet() = default;
    explicit CBitSet(uint32_t size) { Resize(size); }

    uint32_t GetSize() const { return m_Size; }
    void Resize(uint32_t size);

    bool Test(uint32_t bit) const { return bit < m_Size && (m_Words[bit / kWordBits] & MaskOf(bit)); }

    void Set(uint32_t bit)
    {
        if (bit >= m_Size) {
            Resize(bit + 1);
        }
        m_Words[bit / kWordBits] |= MaskOf(bit);
    }

    void Reset(uint32_t bit)
    {
        if (bit < m_Size) {
            m_Words[bit / kWordBits] &= ~MaskOf(bit);
        }
    }

    void SetAll();
    void ResetAll();

    // These three tell whether they changed a bit.
    bool Union(const CBitSet& other);
    bool Intersect(const CBitSet& other);
    bool Subtract(const CBitSet& other);

    bool Intersects(const CBitSet& other) const;
    bool IsEmpty() const;
    uint32_t GetMemberCount() const;

    // Sets of different sizes are equal when they have the same members.
    bool operator==(const CBitSet& other) const;

    // Calls visit(bit) for each member, in rising order.
    template <typename Visitor>
    void ForEach(Visitor&& visit) const
    {
        for (uint32_t index = 0; index < m_Words.size(); ++index) {
            for (uint64_t word = m_Words[index]; word != 0; word &= word - 1) {
                visit(index * kWordBits + static_cast<uint32_t>(std::countr_zero(word)));
            }
        }
    }

private:
    static constexpr uint32_t kWordBits = 64;

    static uint64_t MaskOf(uint32_t bit) { return uint64_t{1} << bit % kWordBits; }
    uint64_t WordAt(size_t index) const { return index < m_Words.size() ? m_Words[index] : 0; }
    void ClearBitsPastEnd();
    template <typename Operation>
    bool Combine(const CBitSet& other, Operation operation);

    std::vector<uint64_t> m_Words;
    uint32_t m_Size = 0;
};

} // namespace Plinth
