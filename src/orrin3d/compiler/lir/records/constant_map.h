#pragma once

#include "orrin3d/compiler/lir/operand.h"

#include <optional>
#include <unordered_map>

namespace Orrin3D {

// The constants that values are known to hold: in all their channels, or in one of x, y, z and w.
class COrvRegImmedMap {
public:
    void SetConstant(ValueNumber value, uint32_t constant) { m_Entries[value].Whole = constant; }

    void SetChannelConstant(ValueNumber value, uint32_t channel, uint32_t constant)
    {
        m_Entries[value].Channels[channel] = constant;
    }

    std::optional<uint32_t> FindConstant(ValueNumber value) const { return Find(value).Whole; }

    std::optional<uint32_t> FindChannelConstant(ValueNumber value, uint32_t channel) const
    {
        return channel < 4 ? Find(value).Channels[channel] : std::nullopt;
    }

    // What is known of one value holds for its copy.
    void CopyConstants(ValueNumber from, ValueNumber to)
    {
        if (m_Entries.contains(from)) {
            m_Entries.insert_or_assign(to, Find(from));
        }
    }

private:
    struct SEntry {
        std::optional<uint32_t> Whole;
        std::array<std::optional<uint32_t>, 4> Channels;
    };

    SEntry Find(ValueNumber value) const
    {
        const auto entry = m_Entries.find(value);
        return entry != m_Entries.end() ? entry->second : SEntry();
    }

    std::unordered_map<ValueNumber, SEntry> m_Entries;
};

} // namespace Orrin3D
