/*
 * Builds the common instructions of one channel-serial instance. Each goes through Add, which
 * stamps the instance's quarter control and appends to the list, so the order of the calls is the
 * order of the code.
 */
#include "orrin3d/compiler/decomposer/stages/instance_builder.h"

#include "orrin3d/compiler/lir/common/split_join.h"

namespace Orrin3D {

COrvCSALUInstruction& CInstanceBuilder::ALU(SerialOp opcode, ValueNumber result, CValues sources) const
{
    return Add(CreateCSALUInstruction(Context(), opcode, Width(), Registers()), {result}, sources);
}

COrvCommonDataMovementInstruction& CInstanceBuilder::Move(DataMovementOp opcode, CValues destinations,
                                                          CValues sources) const
{
    return Add(CreateDataMovementInstruction(Context(), opcode, Width(), Registers()), destinations, sources);
}

void CInstanceBuilder::SetLiteral(ValueNumber result, uint32_t literal) const
{
    ALU(SerialOp::MOV_I, result).SetSourceLiteral(0, literal);
}

COrvCSALUInstruction& CInstanceBuilder::Select(ValueNumber result, ValueNumber flag, CValues sources) const
{
    COrvCSALUInstruction& select = ALU(SerialOp::USEL, result, sources);
    select.FlagSource().SetConsecutive(flag);
    return select;
}

void CInstanceBuilder::Split(ValueNumber value) const
{
    // With one register per value, at width 8, there are no halves to name and nothing is emitted.
    // With two, value and value + 1 are the halves, so the number after value must be kept free
    // for it.
    if (Registers() == 2) {
        Add(CreateSplitInstruction(Context(), SplitOp::SIMDSPLITREG, Width(), 2, 1), {value, value + 1}, {value});
    }
}

void CInstanceBuilder::Join(ValueNumber value) const
{
    if (Registers() == 2) {
        Add(CreateJoinInstruction(Context(), JoinOp::JOINREG, Width(), 1, 2), {value}, {value, value + 1});
    }
}

} // namespace Orrin3D
