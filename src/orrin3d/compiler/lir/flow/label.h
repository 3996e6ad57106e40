#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// Marks the instruction after it as a jump target, and begins a basic block. Literal 0 is its number.
class COrvLabelInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::Label;

    COrvLabelInstruction(CLIRContext& context, uint32_t label);

    uint32_t GetLabel() const { return GetLiteral(); }

    std::string_view GetName() const override { return "LABEL"; }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;
};

LIRPtr<COrvLabelInstruction> CreateLabelInstruction(CLIRContext& context, uint32_t label);

} // namespace Orrin3D
