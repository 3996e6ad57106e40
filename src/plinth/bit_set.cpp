#include "plinth/bit_set.h"

#include "plinth/arithmetic.h"

#include <algorithm>

namespace Plinth {

void CBitSet::Resize(uint32_t size)
{
    m_Words.resize(DivideRoundingUp(size, kWordBits));
    m_Size = size;
    ClearBitsPastEnd();
}

void CBitSet::ClearBitsPastEnd()
{
    if (m_Size % kWordBits != 0) {
        m_Words.back() &= MaskOf(m_Size) - 1;
    }
}

void CBitSet::SetAll()
{
    std::ranges::fill(m_Words, ~uint64_t{0});
    ClearBitsPastEnd();
}

void CBitSet::ResetAll()
{
    std::ranges::fill(m_Words, 0);
}

template <typename Operation>
bool CBitSet::Combine(const CBitSet& other, Operation operation)
{
    uint64_t changes = 0;
    for (size_t index = 0; index < m_Words.size(); ++index) {
        const uint64_t word = operation(m_Words[index], other.WordAt(index));
        changes |= word ^ m_Words[index];
        m_Words[index] = word;
    }
    return changes != 0;
}

bool CBitSet::Union(const CBitSet& other)
{
    if (m_Size < other.m_Size) {
        Resize(other.m_Size);
    }
    return Combine(other, [](uint64_t ours, uint64_t theirs) { return ours | theirs; });
}

bool CBitSet::Intersect(const CBitSet& other)
{
    return Combine(other, [](uint64_t ours, uint64_t theirs) { return ours & theirs; });
}

bool CBitSet::Subtract(const CBitSet& other)
{
    return Combine(other, [](uint64_t ours, uint64_t theirs) { return ours & ~theirs; });
}

bool CBitSet::Intersects(const CBitSet& other) const
{
    for (size_t index = 0; index < m_Words.size(); ++index) {
        if (m_Words[index] & other.WordAt(index)) {
            return true;
        }
    }
    return false;
}

bool CBitSet::IsEmpty() const
{
    return !Intersects(*this);
}

uint32_t CBitSet::GetMemberCount() const
{
    uint32_t count = 0;
    for (const uint64_t word : m_Words) {
        count += static_cast<uint32_t>(std::popcount(word));
    }
    return count;
}

bool CBitSet::operator==(const CBitSet& other) const
{
    for (size_t index = 0; index < std::max(m_Words.size(), other.m_Words.size()); ++index) {
        if (WordAt(index) != other.WordAt(index)) {
            return false;
        }
    }
    return true;
}

} // namespace Plinth
