#pragma once

#include "orrin3d/compiler/eu/opcode_table.h"
#include "orrin3d/compiler/eu/operand.h"

namespace Orrin3D {

// Reads a native instruction, whichever layout it has. Operands come back as the values that the encoder takes, with
// their sub-register in Byte and every register source with its region. Any 16 bytes can be read.
class CEUInstructionDecoder {
public:
    CEUInstructionDecoder(Platform::Generation generation, const SEUInstruction& instruction)
        : m_Instruction(instruction), m_Generation(generation)
    {
    }

    template <FieldValue T = uint32_t>
    T Get(SField field) const
    {
        return m_Instruction.Get<T>(field);
    }
    bool Has(SField field) const { return m_Instruction.Has(field); }

    Platform::Generation GetGeneration() const { return m_Generation; }
    const SEUInstruction& GetInstruction() const { return m_Instruction; }
    EUOpcode GetOpcode() const { return m_Instruction.GetOpcode(); }
    const SEUOpcodeInfo& GetOpcodeInfo() const { return Orrin3D::GetOpcodeInfo(m_Generation, GetOpcode()); }
    bool IsThreeSource() const { return Orrin3D::IsThreeSource(GetOpcode()); }
    bool IsAlign16() const { return Has(EUField::AccessMode); }

    // In channels; 0 for a reserved code.
    uint32_t GetExecSize() const;
    uint32_t GetFlag() const;
    SEUOperand GetDestination() const;
    SEUOperand GetSource(uint32_t index) const;

    // How many registers a direct operand's region touches, from its first on. A send's lengths are not considered.
    uint32_t CountDestinationRegisters() const;
    uint32_t CountSourceRegisters(uint32_t index) const;

private:
    SEUOperand GetThreeSourceDestination() const;
    SEUOperand GetThreeSourceSource(uint32_t index) const;
    uint32_t CountRegisters(const SEUOperand& operand, uint32_t lastElement) const;

    SEUInstruction m_Instruction;
    Platform::Generation m_Generation;
};

} // namespace Orrin3D
