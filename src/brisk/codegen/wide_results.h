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

// A widening multiply in the packed and structure-of-arrays forms: the low halves alone take one PMULLD, and
// `wide` builds both halves. Level 1 has no packed multiply: both return true there without emitting.
template <uint32_t N, class Generator>
bool EmitPackedMultiplyLow(Generator& generator, ExpressionQuad* quad)
{
    if (N < 2) {
        return true;
    }
    WGFShaderCompilerEncoder::IEncoder& e = generator.Encoder();
    const uint8_t r = generator.LoadSourceToVector(quad, 1);
    const Operand o = generator.GetSourceOperand(quad, 2);
    const uint8_t d = generator.VectorPool().Acquire(r, quad, kAnyComponents);
    e.PMULLD(e.Xmm(d), o);
    return true;
}

template <uint32_t N, class Generator>
bool EmitPackedMultiplyByHalves(Generator& generator, ExpressionQuad* quad, int32_t opcode,
                                bool (Generator::*wide)(ExpressionQuad*, int32_t))
{
    if (N < 2) {
        return true;
    }
    if (!WantedHalves(quad).High) {
        return generator.EmitMultiplyLow(quad, opcode);
    }
    return (generator.*wide)(quad, opcode);
}

} // namespace WGFShaderCompiler
