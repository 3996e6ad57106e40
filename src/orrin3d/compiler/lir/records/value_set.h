#pragma once

#include "orrin3d/compiler/lir/operand.h"

#include <bit>
#include <vector>

namespace Orrin3D {

// A set of value numbers (or of other small integers), one bit each. It grows as needed.
class CValueSet {
public:
    CValueSet() = default;
    // Room for the values below `universeSize` from the start, for a set that changes at every step of a walk.
    explicit CValueSet(uint32_t universeSize) : m_Words((size_t{universeSize} + kWordBits - 1) / kWordBits) {}

    bool Contains(ValueNumber value) const
    {
        return value / kWordBits < m_Words.size() && (m_Words[value / kWordBits] & BitOf(value));
    }
    bool ContainsAny(const CValueList& values) const;
    bool IsEmpty() const;
    uint32_t GetCount() const;

    // Tells whether the value is new.
    bool Insert(ValueNumber value)
    {
        if (value / kWordBits >= m_Words.size()) {
            return InsertBeyondEnd(value);
        }
        uint64_t& word = m_Words[value / kWordBits];
        const bool isNew = (word & BitOf(value)) == 0;
        word |= BitOf(value);
        return isNew;
    }
    void Erase(ValueNumber value)
    {
        if (value / kWordBits < m_Words.size()) {
            m_Words[value / kWordBits] &= ~BitOf(value);
        }
    }
    void Clear() { m_Words.clear(); }

    CValueSet& operator|=(const CValueSet& other);
    CValueSet& operator&=(const CValueSet& other);
    CValueSet& operator-=(const CValueSet& other);
    bool operator==(const CValueSet& other) const;

    // In ascending order.
    template <typename Visit>
    void ForEach(Visit&& visit) const
    {
        for (size_t word = 0; word < m_Words.size(); ++word) {
            for (uint64_t bits = m_Words[word]; bits != 0; bits &= bits - 1) {
                visit(static_cast<ValueNumber>(word * kWordBits + static_cast<size_t>(std::countr_zero(bits))));
            }
        }
    }

private:
    static constexpr uint32_t kWordBits = 64;

    bool InsertBeyondEnd(ValueNumber value);
    static uint64_t BitOf(ValueNumber value) { return uint64_t{1} << (value % kWordBits); }
    uint64_t WordAt(size_t index) const { return index < m_Words.size() ? m_Words[index] : 0; }

    std::vector<uint64_t> m_Words;
};

} // namespace Orrin3D
