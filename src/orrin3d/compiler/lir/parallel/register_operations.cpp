/*
 * Emits moves and immediate logic in which the channels that a destination keeps are merged in
 * first. A register move that would change nothing is reduced to that merge, while the other
 * operations go through EmitMerged.
 */
#include "orrin3d/compiler/lir/parallel/register_operations.h"

#include <algorithm>
#include <ranges>

namespace Orrin3D {

using namespace EU;

void CRegisterOperationEmitter::EmitImmediateMove() const
{
    EmitMerged(Align16(Mov, Width(), OwnHalf(), Result(), Imm(m_Immediate)));
}

void CRegisterOperationEmitter::EmitRegisterMove() const
{
    if (IsMoveInPlace()) {
        PreservePreviousValue();
    } else {
        EmitMerged(Align16(Mov, Width(), OwnHalf(), Result(), Source(0)));
    }
}

void CRegisterOperationEmitter::EmitImmediateLogic(EUOpcode opcode) const
{
    EmitMerged(Align16(opcode, Width(), OwnHalf(), Result(), Source(0), Imm(m_Immediate)));
}

bool CRegisterOperationEmitter::IsMoveInPlace() const
{
    const SLIRSource& source = m_Instruction.Source(0);
    const ComponentMask written = m_Instruction.Destination().EffectiveMask();
    // Channels that are not written don't matter: with x and y written, a swizzle of xyxx still
    // counts as in place.
    const bool keepsChannels = std::ranges::all_of(std::views::iota(0u, kComponentCount), [&](uint32_t channel) {
        return !HasComponent(written, channel) || source.Swizzle[channel] == channel;
    });
    return !m_Instruction.IsSourceLiteral(0) && !m_Instruction.IsPredicated() && source.IsPlain() && !source.Negate &&
           !source.Absolute && !source.FromAccumulator && !m_Instruction.Destination().Saturate &&
           m_Instruction.Message().DestinationCount == 0 && source.Value() == m_Instruction.Destination().Value() &&
           keepsChannels;
}

void CRegisterOperationEmitter::EmitMerged(CEUInstructionEncoder encoder) const
{
    // Has to precede the instruction, so that in a channel that both write the new value lands
    // last.
    PreservePreviousValue();
    Emit(encoder.NoMask());
}

} // namespace Orrin3D
