/*
 * Does set algebra on whole 64-bit words. Words past the end of a set count as zero, and the
 * operators treat sets of unequal length by that rule.
 */
#include "orrin3d/compiler/lir/records/value_set.h"

#include <functional>

namespace Orrin3D {

bool CValueSet::ContainsAny(const CValueList& values) const
{
    return std::ranges::any_of(values, [&](ValueNumber value) { return Contains(value); });
}

bool CValueSet::IsEmpty() const
{
    return std::ranges::all_of(m_Words, [](uint64_t word) { return word == 0; });
}

uint32_t CValueSet::GetCount() const
{
    uint32_t count = 0;
    for (const uint64_t word : m_Words) {
        count += static_cast<uint32_t>(std::popcount(word));
    }
    return count;
}

bool CValueSet::InsertBeyondEnd(ValueNumber value)
{
    // Right only for a value past the end, as resize would cut a longer set. Value 130 lies in
    // word 2, so the set needs three words.
    m_Words.resize(size_t{value} / kWordBits + 1);
    m_Words[value / kWordBits] |= BitOf(value);
    return true;
}

CValueSet& CValueSet::operator|=(const CValueSet& other)
{
    m_Words.resize(std::max(m_Words.size(), other.m_Words.size()));
    std::ranges::transform(m_Words, other.m_Words, m_Words.begin(), std::bit_or());
    return *this;
}

CValueSet& CValueSet::operator&=(const CValueSet& other)
{
    // Beyond the shorter set the intersection is empty, so those words can go.
    m_Words.resize(std::min(m_Words.size(), other.m_Words.size()));
    std::ranges::transform(m_Words, other.m_Words, m_Words.begin(), std::bit_and());
    return *this;
}

CValueSet& CValueSet::operator-=(const CValueSet& other)
{
    // The transform stops at the shorter range, so words that only this set has stay as they are.
    std::ranges::transform(m_Words, other.m_Words, m_Words.begin(), [](uint64_t a, uint64_t b) { return a & ~b; });
    return *this;
}

bool CValueSet::operator==(const CValueSet& other) const
{
    for (size_t index = 0; index < std::max(m_Words.size(), other.m_Words.size()); ++index) {
        if (WordAt(index) != other.WordAt(index)) {
            return false;
        }
    }
    return true;
}

} // namespace Orrin3D
