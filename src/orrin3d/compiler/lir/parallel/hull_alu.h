#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// The immediate of every _I form is literal slot 0. A flag operand's value is the flag sub-register itself.
enum class HullALUOp : uint8_t {
    FLAGTOREG,              // destination.x = the sixteen bits of flag source 0
    MOV_I,                  // destination = the immediate
    OR_I,                   // destination = source | immediate
    AND_I,                  // destination = source & immediate
    MOV,                    // destination = source
    FCMPN_I,                // flag destination 0 = source >= the float immediate; no register destination
    UADD_I_P,               // destination = source + immediate where flag source 0 holds
    UADD_I_O,               // destination = source + immediate; flag destination 0 = whether it overflowed
    SHR_I,                  // destination = source >> immediate
    UADD_I_UPPER_HALF,      // lower half of the destination = source, upper half = source + immediate
    CLEAR_PAYLOAD_R02,      // destination = source, but the written channels of its lower half = the immediate
    CREATE_CP_URB_HEADER,   // a control-point header from sources 0, 1 and 3 (source 2 is not read)
    CREATE_CP_URB_HEADER_I, // the same with the immediate in place of source 3
};

constexpr LIRKind KindOf(HullALUOp)
{
    return LIRKind::HullALU;
}

// The small register operations of the hull phases of Ryss processors, on SIMD4x2 registers.
class CRyssHSALUInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::HullALU;

    CRyssHSALUInstruction(CLIRContext& context, HullALUOp opcode, uint32_t execWidth, uint32_t components);

    HullALUOp GetOpcode() const { return OpcodeAs<HullALUOp>(); }

    std::string_view GetName() const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;
};

// `components` sizes the register operands.
LIRPtr<CRyssHSALUInstruction> CreateHSALUInstruction(CLIRContext& context, HullALUOp opcode, uint32_t execWidth,
                                                     uint32_t components = 1);

} // namespace Orrin3D
