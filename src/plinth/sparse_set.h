#pragma once

#include <cstdint>
#include <vector>

namespace Plinth {

// A set of small integers with constant-time insertion, removal, membership and clearing. It is walked in the order of
// insertion, except that a removal moves the last member into the gap. A growth that fails throws std::bad_alloc.
class CSparseSet {
public:
    CSparseSet() = default;
    explicit CSparseSet(uint32_t universeSize) : m_Positions(universeSize) {}

    // A smaller universe empties the set.
    void Resize(uint32_t universeSize)
    {
        if (universeSize < m_Positions.size()) {
            Clear();
        }
        m_Positions.resize(universeSize);
    }

    // Stale positions are harmless, which is why clearing costs nothing.
    bool Contains(uint32_t value) const
    {
        return value < m_Positions.size() && m_Positions[value] < m_Members.size() &&
               m_Members[m_Positions[value]] == value;
    }

    // True when the value is new.
    bool Insert(uint32_t value)
    {
        if (Contains(value)) {
            return false;
        }
        if (value >= m_Positions.size()) {
            m_Positions.resize(size_t{value} + 1);
        }
        InsertAbsent(value);
        return true;
    }

    // True when the value was a member.
    bool Remove(uint32_t value)
    {
        if (!Contains(value)) {
            return false;
        }
        RemovePresent(value);
        return true;
    }

    // For an owner that keeps membership elsewhere too, and so need not ask again. The value lies in the universe.
    void InsertAbsent(uint32_t value)
    {
        m_Positions[value] = GetCount();
        m_Members.push_back(value);
    }

    void RemovePresent(uint32_t value)
    {
        const uint32_t last = m_Members.back();
        m_Members[m_Positions[value]] = last;
        m_Positions[last] = m_Positions[value];
        m_Members.pop_back();
    }

    void Clear() { m_Members.clear(); }
    uint32_t GetCount() const { return static_cast<uint32_t>(m_Members.size()); }
    bool IsEmpty() const { return m_Members.empty(); }
    auto begin() const { return m_Members.begin(); }
    auto end() const { return m_Members.end(); }

private:
    std::vector<uint32_t> m_Positions;
    std::vector<uint32_t> m_Members;
};

} // namespace Plinth
