#pragma once

#include "orrin3d/compiler/lir/instruction.h"
#include "orrin3d/compiler/lir/serial/opcode.h"

namespace Orrin3D {

// Compares two values into a flag, or takes pixels out of the pixel mask; for all generations. SerialOp gives the
// operands. A discarding comparison removes the pixels where its condition holds.
class COrvCSComparisonInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::SerialComparison;

    COrvCSComparisonInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth, uint32_t components,
                                bool valueDestination);

    SerialOp GetOpcode() const { return OpcodeAs<SerialOp>(); }
    LIRCondition GetCondition() const { return m_Condition; }
    void SetCondition(LIRCondition condition) { m_Condition = condition; }

    std::string_view GetName() const override;
    void SwapSources(uint32_t i, uint32_t j) override;
    bool HasMultipleDestinations() const override;
    LIRPtr<> PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap& map) override;
    RegisterClass GetDestinationRegisterClass(uint32_t destination) const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;

    LIRCondition m_Condition = LIRCondition::NotEqual;
};

// With `valueDestination`, FCMP to UBCMP also write all ones or zero into destination 0.
LIRPtr<COrvCSComparisonInstruction> CreateCSComparisonInstruction(CLIRContext& context, SerialOp opcode,
                                                                  uint32_t execWidth, uint32_t components,
                                                                  bool valueDestination = false);

// A DCMP of eight channels.
LIRPtr<COrvCSComparisonInstruction> CreateCSComparisonDPInstruction(CLIRContext& context);

} // namespace Orrin3D
