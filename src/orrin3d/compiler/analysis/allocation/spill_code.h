#pragma once

#include "orrin3d/compiler/analysis/allocation/value_groups.h"

namespace Orrin3D {

// Moves values out of their registers: flags into general registers, the others into scratch memory. Every access gets
// a new value that lives only next to its instruction.
class CSpiller {
public:
    explicit CSpiller(COrvKernelFunctionList& kernel);

    // No value from this one on gains by being spilled.
    ValueNumber GetFirstSpillValue() const { return m_FirstSpillValue; }
    bool HasSpilled() const { return m_HasSpilled; }

    // The groups are all flags or all registers. Liveness must be current.
    Status InsertSpillCode(const CValueGroups& groups, std::span<const uint32_t> spilled);

private:
    struct SSite {
        COrvLIRBasicBlock& Block;
        COrvLIRInstruction& Instruction;
        std::span<const ValueNumber> Parked;
        bool IsInSubroutine;
    };

    bool IsSpilled(const SLIROperand& operand) const
    {
        return !operand.IsEmpty() && m_Homes[operand.Value()] != kNoValue;
    }
    void AssignHomes(const CValueGroups& groups, std::span<const uint32_t> spilled);
    void SetupScratchBase();
    void RewriteFlags(const SSite& site);
    Status RewriteRegisters(const SSite& site);
    Status Transfer(bool store, COrvLIRBasicBlock& block, COrvLIRInstruction* position, const SLIROperand& values,
                    uint32_t slot);

    COrvKernelFunctionList& m_Kernel;
    COrvShaderSymbolTable& m_Symbols;
    ValueNumber m_NextFlagHome;
    ValueNumber m_FirstSpillValue;
    std::optional<ValueNumber> m_ScratchBase;
    std::vector<uint32_t> m_Homes; // of each value: its slot, or the first register value of a flag
    bool m_HasSpilled = false;
};

// Gives a definition of one of `values` that nothing reads a number of its own, so that the value no longer takes a
// register where it is written in vain. A definition that is read keeps its number, as its readers could not follow a
// new one. Returns whether anything changed. Liveness must be current.
bool SplitConflictingValues(COrvKernelFunctionList& kernel, std::span<const ValueNumber> values);

} // namespace Orrin3D
