// Discarding lanes in the structure-of-arrays form. Where the lanes may disagree, each lane whose condition asks for
// it leaves the quad mask on its own; the code skips on only when no lane is left.
#include "brisk/codegen/code_generator_soa.h"
#include "brisk/dag/basic_block.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

namespace {

constexpr uint32_t kAllLanes = 15;

} // namespace

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitConditionalClear(ExpressionQuad* quad, int32_t opcode)
{
    CBasicBlock& block = *this->m_CurrentBlock;
    if (!block.m_DivergentControl) {
        return CodeGenerator<N>::EmitConditionalClear(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const uint8_t r = this->m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kAnyComponents);
    const Operand R = e.Xmm(r);
    const Operand T = e.Xmm(this->m_VectorPool.Allocate());
    const Operand g = e.Gpr32(this->m_GprPool.Allocate());
    // Bit i of g: the condition of lane i is zero.
    e.PXOR(T, T);
    e.PCMPEQD(R, T);
    e.MOVMSKPS(g, R);
    // g becomes the lanes that stay: those the condition keeps, and outside divergence every lane counts as active.
    const bool clearsNonZero = static_cast<uint32_t>(opcode) == QOP_DISCARD_NZ;
    if (block.m_InDivergentRegion) {
        if (clearsNonZero) {
            e.XOR(g, e.Imm32(kAllLanes));
        }
        e.AND(g, this->GetBinding21Operand());
        e.XOR(g, e.Imm32(kAllLanes));
    } else if (!clearsNonZero) {
        e.XOR(g, e.Imm32(kAllLanes));
    }
    e.AND(this->GetQuadMaskOperand(), g);
    return this->EmitJumpIfZero(quad, opcode);
}

template class CodeGeneratorSOA<1>;
template class CodeGeneratorSOA<2>;
template class CodeGeneratorSOA<3>;

} // namespace WGFShaderCompiler
