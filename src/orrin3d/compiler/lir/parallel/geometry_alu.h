// The small register operations of a geometry kernel.
#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// The immediate of the _I forms is literal slot 0. The hull phases have the same four operations and emit them alike.
enum class GeometryALUOp : uint8_t {
    MOV_I, // destination = the immediate
    OR_I,  // destination = source | immediate
    AND_I, // destination = source & immediate
    MOV,   // destination = source
};

constexpr LIRKind KindOf(GeometryALUOp)
{
    return LIRKind::GeometryALU;
}

// The stream-output index write, which the geometry stage writes beside these, is an instruction of its own
// (COrvGSIndexWriteInstruction): it shares neither operands nor code with the moves.
class COrvGSALUInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::GeometryALU;

    COrvGSALUInstruction(CLIRContext& context, GeometryALUOp opcode, uint32_t execWidth, uint32_t components);

    GeometryALUOp GetOpcode() const { return OpcodeAs<GeometryALUOp>(); }

    std::string_view GetName() const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;
};

// `components` sizes the source and the destination.
LIRPtr<COrvGSALUInstruction> CreateGSALUInstruction(CLIRContext& context, GeometryALUOp opcode, uint32_t execWidth,
                                                    uint32_t components = 1);

} // namespace Orrin3D
