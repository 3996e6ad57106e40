// What the channel-parallel families have in common.
#pragma once

#include "orrin3d/compiler/lir/emitter.h"

namespace Orrin3D {

constexpr uint32_t kHalfBytes = kEURegisterSize / 2; // one vector

class CParallelEmitter : public CLIREmitter {
public:
    using CLIREmitter::CLIREmitter;

    uint32_t Width() const { return m_Instruction.GetExecWidth(); }
    bool IsWelk() const { return m_Instruction.GetContext().IsWelk(); }
    // The execution size of an instruction on the four doubles of a register.
    uint32_t DoubleWidth() const { return m_Context.GetGeneration() == Platform::Generation::Ryss_5 ? 4 : 8; }

    // An Align16 instruction on all channels of the low-level one.
    [[nodiscard]] CEUInstructionEncoder Vector(EUOpcode opcode, const std::same_as<SEUOperand> auto&... operands) const
    {
        return Align16(opcode, Width(), OwnHalf(), operands...);
    }

    [[nodiscard]] CEUInstructionEncoder Doubles(EUOpcode opcode, const std::same_as<SEUOperand> auto&... operands) const
    {
        return Align16(opcode, DoubleWidth(), OwnHalf(), operands...);
    }

    // A source of which all channels read what one channel would.
    SEUOperand Broadcast(uint32_t source, uint32_t channel = 0) const;
    // The dword that channel x of a source reads, for Align1.
    SEUOperand FirstDword(uint32_t source, uint32_t instance = 0) const;
    // The place of a value in the register file, in bytes.
    uint32_t AddressOf(ValueNumber value) const;

    // Brings the channels that a destination keeps into its register, if its previous value lies in another.
    void PreservePreviousValue(uint32_t destination = 0) const;
    // Copies a whole register on all channels, unless it is in place.
    void CopyRegister(const SEUOperand& to, const SEUOperand& from) const;
};

// A destination is written in all channels or in those of the only channel group.
RegisterClass GetParallelRegisterClass(const COrvLIRInstruction& instruction, uint32_t destination);

} // namespace Orrin3D
