/*
 * Keeps the def-use records in a vector indexed by value number, so a lookup is a bounds check and
 * an index. Writers go through Reach, which grows the vector on demand, while queries on a value
 * past the end answer null or empty and leave the table as it is. Removing and clearing empty the
 * entries but never shrink the table.
 */
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"

namespace Orrin3D {

COrvSSAMappingTable::SEntry& COrvSSAMappingTable::Reach(ValueNumber value)
{
    if (value >= m_Entries.size()) {
        m_Entries.resize(size_t{value} + 1);
    }
    return m_Entries[value];
}

COrvLIRInstruction* COrvSSAMappingTable::GetDefiningInstruction(ValueNumber value) const
{
    return value < m_Entries.size() ? m_Entries[value].Definer : nullptr;
}

void COrvSSAMappingTable::SetDefiningInstruction(ValueNumber value, COrvLIRInstruction* instruction)
{
    Reach(value).Definer = instruction;
}

std::span<COrvLIRInstruction* const> COrvSSAMappingTable::GetUsers(ValueNumber value) const
{
    if (value >= m_Entries.size()) {
        return {};
    }
    return m_Entries[value].Users;
}

bool COrvSSAMappingTable::ContainsInstruction(ValueNumber value, const COrvLIRInstruction& user) const
{
    const auto users = GetUsers(value);
    return std::ranges::find(users, &user) != users.end();
}

void COrvSSAMappingTable::AddInstruction(ValueNumber value, COrvLIRInstruction& user)
{
    if (!ContainsInstruction(value, user)) {
        Reach(value).Users.push_back(&user);
    }
}

void COrvSSAMappingTable::AppendUser(ValueNumber value, COrvLIRInstruction& user)
{
    std::vector<COrvLIRInstruction*>& users = Reach(value).Users;
    // Looking at the last entry is enough while all reads of one instruction arrive together: an
    // instruction that reads value 5 twice finds itself at the back the second time.
    if (users.empty() || users.back() != &user) {
        users.push_back(&user);
    }
}

void COrvSSAMappingTable::RemoveInstruction(ValueNumber value, const COrvLIRInstruction& user)
{
    if (value < m_Entries.size()) {
        std::erase(m_Entries[value].Users, &user);
    }
}

void COrvSSAMappingTable::ClearDefiningInstructions()
{
    for (SEntry& entry : m_Entries) {
        entry.Definer = nullptr;
    }
}

void COrvSSAMappingTable::ClearInstructionLists()
{
    for (SEntry& entry : m_Entries) {
        entry.Users.clear();
    }
}

// Whether the table is active stays as it was.
void COrvSSAMappingTable::Reset()
{
    ClearDefiningInstructions();
    ClearInstructionLists();
}

} // namespace Orrin3D
