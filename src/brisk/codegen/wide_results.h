// The two results of a widening multiply or a division: which of them the quad's users read.
#pragma once

#include "brisk/codegen/code_generator.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

// The low half or quotient, and the high half or remainder.
struct SWantedHalves {
    bool Low = false;
    bool High = false;
};

inline SWantedHalves WantedHalves(const ExpressionQuad* quad)
{
    SWantedHalves wanted;
    for (uint32_t i = 0; i < quad->m_Users.Count(); ++i) {
        switch (quad->m_Users[i]->m_Opcode) {
        case QOP_IMUL_LO:
        case QOP_UMUL_LO:
        case QOP_UDIV_QUOT:
        case QOP_IDIV_QUOT:
            wanted.Low = true;
            break;
        case QOP_IMUL_HI:
        case QOP_UMUL_HI:
        case QOP_UDIV_REM:
        case QOP_IDIV_REM:
            wanted.High = true;
            break;
        default:
            break;
        }
    }
    return wanted;
}

// A signed division of EAX by `divisor` into EAX and EDX. A divisor of -1 negates instead: IDIV would trap on
// 0x80000000 / -1. The lane walks read a zero divisor as -1 too, forcing its results to all ones afterwards.
inline void EmitSignedDivisionWithoutTrap(ICodeGenerator& generator, WGFShaderCompilerEncoder::IEncoder& e,
                                          Operand divisor, uint8_t eax, uint8_t edx)
{
    const auto divideLabel = static_cast<uint16_t>(generator.NewLabel());
    const auto doneLabel = static_cast<uint16_t>(generator.NewLabel());
    e.CMP(divisor, e.Imm(-1));
    e.JNZ(e.JumpLabel(divideLabel));
    e.NEG(e.Gpr32(eax));
    e.XOR(e.Gpr32(edx), e.Gpr32(edx));
    e.JMP(e.JumpLabel(doneLabel));
    generator.BindLabel(divideLabel);
    e.CDQ();
    e.IDIV(divisor);
    generator.BindLabel(doneLabel);
}

} // namespace WGFShaderCompiler
