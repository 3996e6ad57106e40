#pragma once

#include "orrin3d/compiler/lir/emitter.h"
#include "orrin3d/compiler/lir/serial/alu_table.h"

namespace Orrin3D {

// The channels that one native instruction covers of a low-level one.
struct SSerialPass {
    uint32_t Channels;
    LIRHalf Half;
    uint32_t Component; // the register of each operand at which it starts
};

// What the emitters of channel-serial code share: typed operands, and the passes of an instruction.
class CSerialEmitter : public CLIREmitter {
public:
    using CLIREmitter::CLIREmitter;

    uint32_t Width() const { return m_Instruction.GetExecWidth(); }
    uint32_t Group() const { return m_Instruction.GetChannelGroup(); }
    bool HasSerialWidth() const { return Width() == 8 || Width() == 16; }
    SSerialPass WholePass() const { return {Width(), OwnHalf(), 0}; }

    // One pass for all channels, or with `split` one for each eight of them.
    template <typename Body>
    void ForEachPass(bool split, Body&& body) const
    {
        if (split && Width() == 16) {
            body(SSerialPass{8, LIRHalf::First, 0});
            body(SSerialPass{8, LIRHalf::Second, 1});
        } else {
            body(WholePass());
        }
    }

    [[nodiscard]] CEUInstructionEncoder Begin(EUOpcode opcode, SSerialPass pass,
                                              const std::same_as<SEUOperand> auto&... operands) const
    {
        return Encode(IsThreeSource(opcode) ? EUAccessMode::Align16 : EUAccessMode::Align1, opcode, pass.Channels,
                      pass.Half, {operands...});
    }

    // An operand as elements of a type, one in each dword.
    static SEUOperand Lanes(const SEUOperand& operand, EUType type);
    // Source i, or its literal.
    SEUOperand Read(uint32_t i, EUType type, uint32_t component = 0) const;
    // The word of a register that holds a pixel mask.
    static SEUOperand MaskWord(const SEUOperand& reg) { return reg.As(EUType::UW).AtByte(2 * kPixelMaskWord); }

    // Copies all eight dwords of a register, unless they are in place.
    void EmitRegisterCopy(const SEUOperand& to, const SEUOperand& from) const;
};

} // namespace Orrin3D
