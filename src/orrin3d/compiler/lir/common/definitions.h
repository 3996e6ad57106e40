// Instructions that define values and have no code of their own.
#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

enum class ValueKind : uint8_t { Register, Flag };

// Defines a value that is there when the thread starts, or that is read before anything writes it.
class COrvInitInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::Init;

    COrvInitInstruction(CLIRContext& context, ValueKind kind, uint32_t components);

    std::string_view GetName() const override { return "INIT"; }
    bool MarkDefinedValues(uint32_t, CValueSet&) const override { return false; }
    RegisterClass GetDestinationRegisterClass(uint32_t) const override { return RegisterClass::Any; }
    Status EmitEU(COrvCodeGeneratorContext&) const override { return Status::Success; }
};

// Its destination is source i when control comes from the block's predecessor i. The operands of a flag phi are flags.
// Copies replace it before code is emitted.
class COrvPhiInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::Phi;

    COrvPhiInstruction(CLIRContext& context, ValueKind kind, uint32_t sourceCount, ValueNumber mergedValue);

    ValueKind GetValueKind() const { return OpcodeAs<ValueKind>(); }
    // The variable, as it was numbered before renaming.
    ValueNumber GetMergedValue() const { return m_MergedValue; }
    // Set when an incoming value comes from an instruction whose channel group and mask control cannot be taken over.
    bool GetPhiMark() const { return m_Mark; }
    void SetPhiMark(bool mark) { m_Mark = mark; }

    std::string_view GetName() const override { return "PHI"; }
    bool MarkDefinedValues(uint32_t divisor, CValueSet& nonMultiples) const override;
    Status EmitEU(COrvCodeGeneratorContext&) const override { return Status::Failed; }

private:
    ValueNumber m_MergedValue;
    bool m_Mark = false;
};

LIRPtr<COrvInitInstruction> CreateInitInstruction(CLIRContext& context, ValueKind kind, uint32_t components = 1);
LIRPtr<COrvPhiInstruction> CreatePhiInstruction(CLIRContext& context, ValueKind kind, uint32_t sourceCount,
                                                ValueNumber mergedValue);

} // namespace Orrin3D
