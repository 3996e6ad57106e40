#pragma once

#include "orrin3d/compiler/analysis/graph/basic_block.h"
#include "orrin3d/compiler/lir/records/value_set.h"
#include "plinth/sparse_set.h"

namespace Orrin3D {

// The values that are live at one point of a backward walk, with their channels. No operation costs more than the
// number of members.
class CLiveSet {
public:
    explicit CLiveSet(uint32_t valueCount) : m_Channels(valueCount), m_Members(valueCount), m_Bits(valueCount) {}

    ComponentMask ChannelsOf(ValueNumber value) const { return m_Channels[value]; }
    const CValueSet& AsValueSet() const { return m_Bits; }
    uint32_t GetCount() const { return m_Members.GetCount(); }
    auto begin() const { return m_Members.begin(); }
    auto end() const { return m_Members.end(); }

    // Both tell whether the membership changed.
    // The bits answer for membership, so the members' list is only told what changed.
    bool Add(ValueNumber value, ComponentMask channels = kMaskXYZW)
    {
        m_Channels[value] |= channels;
        if (channels == 0 || !m_Bits.Insert(value)) {
            return false;
        }
        m_Members.InsertAbsent(value);
        return true;
    }

    bool Remove(ValueNumber value)
    {
        m_Channels[value] = 0;
        if (!m_Bits.Contains(value)) {
            return false;
        }
        m_Bits.Erase(value);
        m_Members.RemovePresent(value);
        return true;
    }

    void Add(const CLiveValues& values)
    {
        for (const SLiveValue& live : values) {
            Add(live.Value, live.Channels);
        }
    }

    // Takes out the members that are in `values` and returns them.
    CLiveValues Extract(const CValueSet& values)
    {
        CLiveValues extracted = ToList();
        std::erase_if(extracted, [&](const SLiveValue& live) { return !values.Contains(live.Value); });
        for (const SLiveValue& live : extracted) {
            Remove(live.Value);
        }
        return extracted;
    }

    void Assign(const CLiveValues& values)
    {
        while (!m_Members.IsEmpty()) {
            Remove(*(end() - 1));
        }
        Add(values);
    }

    CLiveValues ToList() const
    {
        CLiveValues values;
        values.reserve(m_Members.GetCount());
        for (const ValueNumber value : m_Members) {
            values.push_back({value, m_Channels[value]});
        }
        std::ranges::sort(values, {}, &SLiveValue::Value);
        return values;
    }

private:
    std::vector<ComponentMask> m_Channels;
    Plinth::CSparseSet m_Members;
    CValueSet m_Bits;
};

} // namespace Orrin3D
