#pragma once

#include "orrin3d/shaders/il/instruction.h"

namespace Orrin3D {

// Writes IL by hand. It keeps the first failure and appends nothing after it, so a program is checked once, at its end:
//
//     using namespace IL;
//     CILBuilder il(shader);
//     il.Op(ILOpcode::FToI, Temp(0), {Input(1)});
//     il.Op(ILOpcode::Ld, Output(0), {Temp(0), Resource(0)});
//     return il.End();
class CILBuilder {
public:
    explicit CILBuilder(IILSink& sink) : m_Sink(sink) {}

    void Append(const SDecodedILInstruction& instruction)
    {
        if (m_Status == Status::Success) {
            m_Status = m_Sink.AppendInstruction(instruction);
        }
    }

    void Op(ILOpcode opcode) { Append(SDecodedILInstruction(opcode)); }
    void Op(ILOpcode opcode, const SILDestination& destination, std::initializer_list<SILSource> sources)
    {
        Append(SDecodedILInstruction(opcode, {destination}, sources));
    }
    // The comparisons and the compare-and-select opcodes.
    void Op(ILOpcode opcode, ILComparison comparison, const SILDestination& destination,
            std::initializer_list<SILSource> sources)
    {
        Append(SDecodedILInstruction(opcode, {destination}, sources).With(comparison));
    }

    void Mov(const SILDestination& destination, const SILSource& source) { Op(ILOpcode::Mov, destination, {source}); }
    void MovC(const SILDestination& destination, const SILSource& condition, const SILSource& ifSet,
              const SILSource& ifZero)
    {
        Append(SDecodedILInstruction(ILOpcode::MovC, {destination}, {condition, ifSet, ifZero}).With(ILTest::NonZero));
    }

    // If, BreakC, Discard and the other opcodes that test one value.
    void When(ILOpcode opcode, ILTest test, const SILSource& value)
    {
        Append(SDecodedILInstruction(opcode, {}, {value}).With(test));
    }
    // IfCmp, BreakCmp, DiscardCmp and the other opcodes that compare two.
    void When(ILOpcode opcode, const SILSource& left, ILComparison comparison, const SILSource& right)
    {
        Append(SDecodedILInstruction(opcode, {}, {left, right}).With(comparison));
    }

    // A loop whose body runs once: a block that Break leaves. It ends in a break, not in a loop end that never repeats:
    // on Ryss a break resumes its channels right behind the loop's while, so the copies that a loop end which can fall
    // through gets in front of the break label would run for them too, and the label would name the while of the loop
    // around.
    void BeginRunOnce(bool loopFlag = false)
    {
        SDecodedILInstruction begin(ILOpcode::Loop);
        begin.LoopFlag = loopFlag;
        Append(begin);
    }
    void EndRunOnce()
    {
        Op(ILOpcode::Break);
        Op(ILOpcode::EndLoop);
    }

    Status Result() const { return m_Status; }
    // Appends the end of the program.
    Status End()
    {
        Op(ILOpcode::End);
        return Result();
    }

private:
    IILSink& m_Sink;
    Status m_Status = Status::Success;
};

} // namespace Orrin3D
