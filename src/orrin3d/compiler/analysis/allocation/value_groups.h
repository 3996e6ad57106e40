#pragma once

#include "orrin3d/compiler/analysis/dataflow/lanes.h"

namespace Orrin3D {

// Renumbers the values so that those of every operand are consecutive. Where that cannot be, because a value lies
// elsewhere in another operand, the reader gets copies. Values that are read before any write get a definition.
void AssignAllocationNumbers(COrvKernelFunctionList& kernel);

enum class Parity : uint8_t { Any, Even, Odd };

// Of the register `offset` places further on.
constexpr Parity Shifted(Parity parity, uint32_t offset)
{
    return parity == Parity::Any || offset % 2 == 0 ? parity : parity == Parity::Even ? Parity::Odd : Parity::Even;
}

// Consecutive values that need consecutive registers.
struct SValueGroup {
    ValueNumber First = 0;
    uint32_t Size = 0;
    ValueKind Kind = ValueKind::Register;
    Parity Alignment = Parity::Any; // of the first register
    bool EndsThread = false;        // such a message must lie at the top of the file
    bool MaySpill = true;
    float SpillCost = 0; // of its members, see AccumulateSpillCosts

    auto Values() const { return std::views::iota(First, First + Size); }
};

// The groups of a kernel whose operands are consecutive. The fixed values together are group 0.
class CValueGroups {
public:
    static constexpr uint32_t kFixedGroup = 0;

    // Values from `firstSpillValue` on were made by spilling.
    CValueGroups(COrvKernelFunctionList& kernel, uint32_t dispatchWidth, ValueNumber firstSpillValue);

    uint32_t GetValueCount() const { return static_cast<uint32_t>(m_GroupOf.size()); }
    uint32_t GetGroupCount() const { return static_cast<uint32_t>(m_Groups.size()); }
    uint32_t IndexOf(ValueNumber value) const { return m_GroupOf[value]; }
    SValueGroup& operator[](uint32_t index) { return m_Groups[index]; }
    const SValueGroup& operator[](uint32_t index) const { return m_Groups[index]; }
    SValueGroup& Of(ValueNumber value) { return m_Groups[IndexOf(value)]; }
    const SValueGroup& Of(ValueNumber value) const { return m_Groups[IndexOf(value)]; }
    uint32_t GetEndOfThreadCount() const { return m_EndOfThreadCount; }
    // A spill would need no store for the value: nothing reads it, or it has a copy elsewhere.
    bool NeedsNoStore(ValueNumber value) const { return value < m_StoredMarks.size() && m_StoredMarks[value] != 0; }

private:
    void FormGroups(COrvKernelFunctionList& kernel);
    void Align(const SLIROperand& operand, Parity parity);
    void AlignOperands(const COrvLIRInstruction& instruction, bool flagsFollowInstances);
    void LimitSpills(const COrvLIRBasicBlock& block, const COrvLIRInstruction& instruction, std::vector<bool>& isRead);

    std::vector<uint32_t> m_GroupOf;
    std::vector<SValueGroup> m_Groups;  // a number that nothing uses any more has an empty one
    std::vector<uint8_t> m_StoredMarks; // of each value
    uint32_t m_EndOfThreadCount = 0;
};

} // namespace Orrin3D
