/*
 * Provides the operand and copy helpers that the channel-parallel emitters share, and the choice
 * of register class for their destinations. The helpers work from the instruction's sources and
 * destinations and emit at most one move each.
 */
#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"

namespace Orrin3D {

using namespace EU;

SEUOperand CParallelEmitter::Broadcast(uint32_t source, uint32_t channel) const
{
    return Source(source).Swizzle(SILSwizzle::Replicate(m_Instruction.Source(source).Swizzle[channel]).Bits);
}

SEUOperand CParallelEmitter::FirstDword(uint32_t source, uint32_t instance) const
{
    const SLIRSource& operand = m_Instruction.Source(source);
    // The second instance lies one vector further on, unless both read the same data. With
    // SubRegister 0, instance 1 and a swizzle starting at z, the dword is 0 + 4 + 2 = 6.
    const uint32_t half = operand.Replicated || operand.Scalar ? 0 : kComponentCount * instance;
    return Register(operand.Value(), operand.SubRegister + half + operand.Swizzle[0]).Scalar();
}

uint32_t CParallelEmitter::AddressOf(ValueNumber value) const
{
    const SEUOperand place = Register(value);
    return place.Number * kEURegisterSize + place.Byte;
}

void CParallelEmitter::PreservePreviousValue(uint32_t destination) const
{
    const SLIRSource* previous = m_Instruction.FindPreviousValue(destination);
    const SLIRDestination& written = m_Instruction.Destination(destination);
    // Equal value numbers mean that the kept channels are already in place.
    if (previous && !previous->IsEmpty() && !written.IsEmpty() && previous->Value() != written.Value()) {
        Emit(Align16(Mov, previous->Size() == 2 ? 8 : Width(), OwnHalf(),
                     Register(written.Value()).Mask(previous->PreservedChannels), Register(previous->Value())));
    }
}

void CParallelEmitter::CopyRegister(const SEUOperand& to, const SEUOperand& from) const
{
    // Compares register numbers only, so operands that differ just in Byte count as in place.
    if (to.Number != from.Number) {
        EmitNoMask(Mov, 8, to, from);
    }
}

RegisterClass GetParallelRegisterClass(const COrvLIRInstruction& instruction, uint32_t destination)
{
    const SLIRDestination& written = instruction.Destination(destination);
    if (instruction.Flags().NoMask || written.IsEmpty()) {
        return RegisterClass::Whole;
    }
    const RegisterClass channels =
        instruction.GetChannelGroup() == 0 ? RegisterClass::FirstQuarter : RegisterClass::Whole;
    return !written.Fixed || instruction.UsesMessageRegisters() ? channels : RegisterClass::Whole;
}

} // namespace Orrin3D
