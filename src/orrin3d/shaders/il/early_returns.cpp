/*
 * Copies a function's body into a run-once loop in which each early return becomes a break. The
 * scan comes first and tells the caller whether a flag register is needed; the copy then goes
 * through the builder, which holds any failure. The flag carries a return outwards through the
 * loops and switches around it.
 */
#include "orrin3d/shaders/il/early_returns.h"

namespace Orrin3D {

SEarlyReturns FindEarlyReturns(const CShaderInstructionList& function)
{
    SEarlyReturns returns;
    SILNesting nesting;
    for (uint32_t index = 0; index < function.GetInstructionCount(); ++index) {
        const ILOpcode opcode = function.GetOpcode(index);
        nesting.Step(opcode);
        if (IsILConditionalReturn(opcode) || (IsILReturn(opcode) && !nesting.IsTopLevel())) {
            returns.Exist = true;
            // Ifs do not count: a break inside one still leaves the run-once loop directly.
            returns.NeedFlag |= nesting.LoopDepth != 0 || nesting.SwitchDepth != 0;
        }
    }
    return returns;
}

void AppendWithReturnsAsBreaks(CILBuilder& il, const CShaderInstructionList& function, uint32_t first,
                               std::optional<uint32_t> flagRegister, bool loopFlag)
{
    using namespace IL;
    const SILDestination flag = Temp(flagRegister.value_or(0)).Masked(kMaskX);
    const SILSource hasReturned = flag.Swizzled("x");
    if (flagRegister) {
        il.Mov(flag, Literal(0));
    }
    il.BeginRunOnce(loopFlag);
    SILNesting nesting;
    for (uint32_t index = first; index < function.GetInstructionCount(); ++index) {
        const SDecodedILInstruction instruction = function.GetInstruction(index);
        const ILOpcode opcode = instruction.Opcode;
        nesting.Step(opcode);
        if (IsILReturn(opcode)) {
            if (nesting.IsTopLevel()) {
                break;
            }
            if (flagRegister) {
                il.Mov(flag, Literal(1));
            }
            il.Op(ILOpcode::Break);
        } else if (IsILConditionalReturn(opcode)) {
            // The flag must be set before the break, as departing channels run nothing after it.
            // For a Zero test, a value of 0 gives 1; any other value keeps the old flag.
            if (flagRegister) {
                const ILComparison comparison =
                    instruction.Test == ILTest::Zero ? ILComparison::Equal : ILComparison::NotEqual;
                il.Op(ILOpcode::ICmpSelect, comparison, flag,
                      {instruction.Sources[0], Literal(0), Literal(1), hasReturned});
            }
            il.When(ILOpcode::BreakC, instruction.Test, instruction.Sources[0]);
        } else {
            il.Append(instruction);
            // Each level passes the return on: from two nested loops, the break leaves the inner
            // one, and these tests leave the outer one and then the run-once loop.
            if (flagRegister && (IsILLoopEnd(opcode) || opcode == ILOpcode::EndSwitch)) {
                il.When(ILOpcode::BreakC, ILTest::NonZero, hasReturned);
            }
        }
    }
    il.EndRunOnce();
}

} // namespace Orrin3D
