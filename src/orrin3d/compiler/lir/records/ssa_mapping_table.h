#pragma once

#include "orrin3d/compiler/lir/operand.h"

#include <span>
#include <vector>

namespace Orrin3D {

class COrvLIRInstruction;

// The def-use table of a kernel: for each value, the instruction that defines it and those that read it.
class COrvSSAMappingTable {
public:
    explicit COrvSSAMappingTable(uint32_t valueCount = 0) : m_Entries(valueCount) {}

    // Instructions register and unregister themselves only while the table is active.
    bool IsActive() const { return m_Active; }
    void SetActive(bool active) { m_Active = active; }

    COrvLIRInstruction* GetDefiningInstruction(ValueNumber value) const;
    void SetDefiningInstruction(ValueNumber value, COrvLIRInstruction* instruction);

    // Each reader once, in the order of their arrival. Any change to the table ends the life of the span.
    std::span<COrvLIRInstruction* const> GetUsers(ValueNumber value) const;
    bool ContainsInstruction(ValueNumber value, const COrvLIRInstruction& user) const;
    void AddInstruction(ValueNumber value, COrvLIRInstruction& user);
    // The same without the search, while the table is being filled one instruction after the other.
    void AppendUser(ValueNumber value, COrvLIRInstruction& user);
    void RemoveInstruction(ValueNumber value, const COrvLIRInstruction& user);

    void ClearDefiningInstructions();
    void ClearInstructionLists();
    void Reset();

private:
    struct SEntry {
        COrvLIRInstruction* Definer = nullptr;
        std::vector<COrvLIRInstruction*> Users;
    };

    SEntry& Reach(ValueNumber value);

    std::vector<SEntry> m_Entries;
    bool m_Active = false;
};

} // namespace Orrin3D
