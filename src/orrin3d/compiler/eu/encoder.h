#pragma once

#include "orrin3d/compiler/eu/operand.h"

namespace Orrin3D {

// One native instruction under construction. It is a small value: a kernel library hands out a fresh one for every
// instruction, and every setter returns it, so that an emitter reads like assembly:
//
//     using namespace EU;
//     context.Emit(context.Align1(Add, 8, Grf(10).As(F), Grf(2).As(F), ImmF(1)).Saturate().Predicate(flag));
//     context.Emit(context.Align1(Mov, 1, Payload(base, 2), Imm(offset)).NoMask());
//     context.Emit(context.Align1(Send, 16, Grf(r).As(UW), Payload(base).As(UW), Imm(descriptor)).To(DataPort::Data));
//     context.Emit(context.Align16(Mad, 8, Grf(4).As(F).Mask(3), c.Scalar(), a.Swizzle(0x55), -b));
//
// No setter fails. A value is cut to its field, and one that the field has no code for leaves it as it was. What a
// generation lacks (nibbles, the second flag register and three-source types on Welk) is not written.
class CEUInstructionEncoder {
public:
    // Starts from the template that suits the opcode: a send's, the three-source one (Align16 only) or the plain one.
    CEUInstructionEncoder(Platform::Generation generation, EUAccessMode mode, EUOpcode opcode = EUOpcode::Nop);

    // The default region of a source and the channel group depend on the size, so it is set before them.
    CEUInstructionEncoder& ExecSize(uint32_t channels);

    // Each replaces all that the instruction said about the operand. Three-source operands share their source type,
    // which the last one set decides.
    CEUInstructionEncoder& Destination(const SEUOperand& operand);
    CEUInstructionEncoder& Source(uint32_t index, const SEUOperand& operand);

    // The compression control: quarter 0 to 3 of the thread's channels; 0 or 2 for 16 channels. It is cleared for
    // the sizes and opcodes that cannot have one.
    CEUInstructionEncoder& Quarter(uint32_t quarter);

    // The second eight or sixteen channels. Align16 instructions after Welk ignore it.
    CEUInstructionEncoder& SecondHalf(bool second = true);

    // The second four channels of the quarter, for doubles.
    CEUInstructionEncoder& Nibble(bool second);

    // Flags are numbered 0 to 3 for f0.0, f0.1, f1.0, f1.1. An instruction has one, for predicate and condition alike.
    CEUInstructionEncoder& Flag(uint32_t flag);
    CEUInstructionEncoder& Predicate(uint32_t flag, bool inverse = false, EUPredicate control = EUPredicate::Normal);
    CEUInstructionEncoder& Condition(EUCondition condition) { return Set(EUField::FunctionControl, condition); }
    CEUInstructionEncoder& Condition(EUCondition condition, uint32_t flag) { return Condition(condition).Flag(flag); }

    CEUInstructionEncoder& Function(EUMathFunction function) { return Set(EUField::FunctionControl, function); }
    CEUInstructionEncoder& To(SharedFunction target) { return Set(EUField::FunctionControl, target); }
    CEUInstructionEncoder& To(DataPort port);

    CEUInstructionEncoder& NoMask(bool on = true) { return Set(EUField::NoMask, on); }
    CEUInstructionEncoder& Saturate(bool on = true) { return Set(EUField::Saturate, on); }
    CEUInstructionEncoder& WriteAccumulator(bool on = true) { return Set(EUField::AccumulatorWrite, on); }
    CEUInstructionEncoder& Atomic(bool on = true) { return on ? Thread(EUThreadControl::Atomic) : *this; }
    CEUInstructionEncoder& Switch(bool on = true) { return on ? Thread(EUThreadControl::Switch) : *this; }

    // These take label ids, which ResolveLabels replaces. They lie over operands, so set them after those: the jump
    // count of Welk's if, else, endif, case, while and fork over the destination, the other two over source 1.
    CEUInstructionEncoder& JumpTarget(uint32_t label);
    CEUInstructionEncoder& JumpIP(uint32_t label) { return Set(EUField::JumpIP, label); }
    CEUInstructionEncoder& UpdateIP(uint32_t label) { return Set(EUField::UpdateIP, label); }

    // Any single field.
    CEUInstructionEncoder& Set(SField field, FieldValue auto value)
    {
        m_Instruction.Set(field, value);
        return *this;
    }

    Platform::Generation GetGeneration() const { return m_Generation; }
    const SEUInstruction& GetInstruction() const { return m_Instruction; }
    operator const SEUInstruction&() const { return m_Instruction; }

private:
    CEUInstructionEncoder& Thread(EUThreadControl control) { return Set(EUField::ThreadControl, control); }
    bool IsWelk() const { return m_Generation == Platform::Generation::Welk; }
    bool IsAlign16() const { return m_Instruction.Has(EUField::AccessMode); }
    bool HasThreeSources() const { return IsAlign16() && IsThreeSource(m_Instruction.GetOpcode()); }
    uint32_t GetExecSize() const { return 1u << m_Instruction.Get(EUField::ExecSize); }
    EURegisterFile GetFile(const SEUOperand& operand) const;
    SEURegion GetDefaultRegion(const SEUOperand& operand) const;

    void SetStride(SField field, uint32_t elements, uint32_t greatest);
    void SetSourceAlign1(uint32_t index, const SEUOperand& operand);
    void SetSourceAlign16(uint32_t index, const SEUOperand& operand);
    void SetThreeSourceDestination(const SEUOperand& operand);
    void SetThreeSourceSource(uint32_t index, const SEUOperand& operand);
    void SetThreeSourceType(SField field, EUType type);

    SEUInstruction m_Instruction;
    Platform::Generation m_Generation;
};

constexpr EURegisterFile GetMessageRegisterFile(Platform::Generation generation)
{
    return generation == Platform::Generation::Welk ? EURegisterFile::Message : EURegisterFile::General;
}

SharedFunction GetSharedFunction(Platform::Generation generation, DataPort port);

// Byte offsets in the units of block messages and of scattered ones.
constexpr int32_t BytesToOWords(int32_t bytes)
{
    return bytes / 16;
}

constexpr int32_t BytesToDwords(int32_t bytes)
{
    return bytes / 4;
}

} // namespace Orrin3D
