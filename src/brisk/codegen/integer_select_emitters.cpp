// Integer compares, minimum and maximum, the two lane selects and the vector NOT and negate. SSE2 has no unsigned
// compare, no 32-bit integer minimum or maximum and no variable blend: level 1 biases the sign for the unsigned
// orders and selects with AND, ANDN and OR; levels 2 and 3 have PMINSD to PMAXUD and the blends.
#include "brisk/codegen/code_generator.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFF;
// XOR with this bit maps unsigned order onto signed order: 0 becomes 0x80000000, the smallest
// signed value, and 0xFFFFFFFF becomes 0x7FFFFFFF, the largest.
constexpr uint32_t kSignBias = 0x80000000;
constexpr uint32_t kXmmBits = 128;

// A memory operand gives false before its register index is asked for.
bool IsRegister(Operand operand, uint8_t r)
{
    return WGFShaderCompilerEncoder::IsRegisterOperand(operand) &&
           WGFShaderCompilerEncoder::GetRegisterIndex(operand) == r;
}

} // namespace

// Lanes of destination whose mask is set take source, the others stay. Level 1 works bit by bit,
// so each mask lane must be all ones or all zeros. There, source and mask are overwritten unless
// the caller passes a register to copy them into; levels 2 and 3 ignore both copies.
template <uint32_t N>
void CodeGenerator<N>::EmitMaskBlend(Operand destination, Operand source, Operand mask, Operand sourceCopy,
                                     Operand maskCopy)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    if (N >= 2) {
        // The mask is in XMM0, where the callers put it.
        e.BLENDVPS(destination, source);
        return;
    }
    Operand s = source;
    if (sourceCopy) {
        e.MOVDQA(sourceCopy, source);
        s = sourceCopy;
    }
    Operand m = mask;
    if (maskCopy) {
        e.MOVDQA(maskCopy, mask);
        m = maskCopy;
    }
    // The source is masked first because m may be the mask itself, which PANDN overwrites with ~m
    // & destination.
    e.PAND(s, mask);
    e.PANDN(m, destination);
    e.POR(m, s);
    e.MOVDQA(destination, m);
}

// Leaves all ones in the lanes where the relation holds and zero elsewhere. "Greater or equal" is
// built as greater-than ORed with equality, and "not equal" as inverted equality.
template <uint32_t N>
bool CodeGenerator<N>::EmitIntegerCompare(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto code = static_cast<uint32_t>(opcode);
    // ILT and ULT are the greater-than compare with the operands exchanged.
    const bool swapped = code == QOP_ILT || code == QOP_ULT;
    const uint32_t a = swapped ? 2 : 1;
    const uint32_t b = swapped ? 1 : 2;
    if (code == QOP_UGE || code == QOP_ULT) {
        const uint8_t rb = LoadSourceToVector(quad, b);
        const uint8_t ra = LoadSourceToVector(quad, a);
        // X is biased in place below, so the register must belong to this operation and not to
        // other readers of the value. Both sources are loaded before that happens.
        m_VectorPool.Detach(rb, quad);
        const uint8_t y = m_VectorPool.Acquire(ra, quad, kAnyComponents);
        const Operand X = e.Xmm(rb);
        const Operand Y = e.Xmm(y);
        const Operand sign = GetBroadcastConstant(kSignBias, kXmmBits);
        Operand T = nullptr;
        if (code == QOP_UGE) {
            T = e.Xmm(m_VectorPool.Allocate());
            // Equality has to be taken before the compare overwrites Y. Taking it ahead of the
            // bias changes nothing, since the same XOR on both sides keeps equal values equal.
            e.MOVAPS(T, Y);
            e.PCMPEQD(T, X);
        }
        e.PXOR(X, sign);
        e.PXOR(Y, sign);
        // For ULT with 1 < 0xFFFFFFFF, Y is source 2, biased to 0x7FFFFFFF, and X is source 1,
        // biased to 0x80000001; the signed greater-than holds, so the lane is all ones.
        EmitBinaryOp(code, Y, X);
        if (T) {
            e.POR(Y, T);
        }
        return true;
    }
    const uint8_t r = LoadSourceToVector(quad, a);
    const Operand S = GetSourceOperand(quad, b);
    const uint8_t d = m_VectorPool.Acquire(r, quad, kAnyComponents);
    const Operand D = e.Xmm(d);
    if (code == QOP_IGE) {
        const Operand T = e.Xmm(m_VectorPool.Allocate());
        e.MOVAPS(T, D);
        e.PCMPEQD(T, S);
        EmitBinaryOp(code, D, S);
        e.POR(D, T);
        return true;
    }
    EmitBinaryOp(code, D, S);
    if (code == QOP_INE) {
        e.PXOR(D, GetBroadcastConstant(kAllOnes, kXmmBits));
    }
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitIntegerMinMax(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto code = static_cast<uint32_t>(opcode);
    if (N >= 2) {
        const uint8_t r1 = LoadSourceToVector(quad, 1);
        const uint8_t r2 = LoadSourceToVector(quad, 2);
        const uint8_t d = m_VectorPool.Acquire(r1, quad, kAnyComponents);
        // The minimum or maximum of a value with itself is that value, which d already holds.
        if (r1 == r2) {
            return true;
        }
        const Operand D = e.Xmm(d);
        const Operand S = e.Xmm(r2);
        switch (code) {
        case QOP_IMIN:
            e.PMINSD(D, S);
            break;
        case QOP_IMAX:
            e.PMAXSD(D, S);
            break;
        case QOP_UMIN:
            e.PMINUD(D, S);
            break;
        default:
            e.PMAXUD(D, S);
            break;
        }
        return true;
    }
    const uint8_t r = LoadSourceToVector(quad, 1);
    const Operand B = GetSourceOperand(quad, 2);
    const uint8_t d = m_VectorPool.Acquire(r, quad, kAnyComponents);
    // Tested against r, not d, because d may be a copy when the value has other readers.
    if (IsRegister(B, r)) {
        return true;
    }
    const Operand D = e.Xmm(d);
    const Operand T = e.Xmm(m_VectorPool.Allocate());
    // T is all ones in the lanes where source 1 is the result.
    if (code == QOP_IMIN) {
        e.MOVAPS(T, B);
        e.PCMPGTD(T, D);
    } else if (code == QOP_IMAX) {
        e.MOVAPS(T, D);
        e.PCMPGTD(T, B);
    } else {
        const Operand sign = GetBroadcastConstant(kSignBias, kXmmBits);
        // The bias goes into the scratch registers T and U, since the select below still needs D
        // and B with their real values. UMIN of 1 and 0x80000000 compares 0 > 0x80000001 as
        // signed, so T is all ones and source 1, the 1, is kept.
        const Operand U = e.Xmm(m_VectorPool.Allocate());
        const bool minimum = code == QOP_UMIN;
        e.MOVAPS(U, minimum ? D : B);
        e.PXOR(U, sign);
        e.MOVAPS(T, minimum ? B : D);
        e.PXOR(T, sign);
        e.PCMPGTD(T, U);
    }
    // D = (D & T) | (~T & B). T is consumed by PANDN, so D is masked first. Equal lanes have T
    // zero and take B, which is the same value.
    e.PAND(D, T);
    e.PANDN(T, B);
    e.POR(D, T);
    return true;
}

// Gives source 2 in the lanes where source 1 is nonzero and source 3 where it is zero. The
// condition may be any integer, so it is first compared with zero to make a full lane mask.
template <uint32_t N>
bool CodeGenerator<N>::EmitMoveConditional(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    if (N == 1) {
        const uint8_t r3 = LoadSourceToVector(quad, 3);
        const uint8_t d = m_VectorPool.Acquire(r3, quad, kAnyComponents);
        const Operand D = e.Xmm(d);
        const Operand K = e.Xmm(LoadSourceToVector(quad, 1));
        const Operand S2 = GetSourceOperand(quad, 2);
        // E starts as the mask and ends as the result, so it is allocated for the quad.
        const Operand E = e.Xmm(m_VectorPool.Allocate(quad, kAnyComponents));
        if (IsRegister(S2, d)) {
            e.MOVAPS(E, S2);
            return true;
        }
        // E is all ones where the condition is zero.
        e.PXOR(E, E);
        e.PCMPEQD(E, K);
        e.PAND(D, E);
        e.PANDN(E, S2);
        e.POR(E, D);
        return true;
    }
    // BLENDVPS reads its mask from XMM0 implicitly. Level 2 claims that register before loading
    // the sources, so that none of them is placed there.
    const uint8_t m = N == 2 ? m_VectorPool.Allocate(nullptr, 0, 0) : Reg::None;
    const uint8_t r2 = LoadSourceToVector(quad, 2);
    const uint8_t r3 = LoadSourceToVector(quad, 3);
    if (r2 == r3) {
        m_VectorPool.Acquire(r2, quad, kAnyComponents);
        return true;
    }
    const Operand K = e.Xmm(LoadSourceToVector(quad, 1));
    const uint8_t d = m_VectorPool.Acquire(r2, quad, kAnyComponents);
    const Operand M = e.Xmm(N == 2 ? m : m_VectorPool.Allocate());
    e.PXOR(M, M);
    e.PCMPEQD(M, K);
    // d starts as source 2 and takes source 3 where M is set: a condition of 5 gives mask 0 and
    // keeps source 2, a condition of 0 takes source 3.
    if (N == 2) {
        e.BLENDVPS(e.Xmm(d), e.Xmm(r3));
    } else {
        e.VBLENDVPS(e.Xmm(d), e.Xmm(d), e.Xmm(r3), M);
    }
    return true;
}

// Negation is NOT plus one: 5 becomes 0xFFFFFFFA, then 0xFFFFFFFB, which is -5. Zero wraps back to
// 0, and 0x80000000 stays itself.
template <uint32_t N>
bool CodeGenerator<N>::EmitNotNegate(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint8_t r = LoadSourceToVector(quad, 1);
    const uint8_t d = m_VectorPool.Acquire(r, quad, kAnyComponents);
    e.PXOR(e.Xmm(d), GetBroadcastConstant(kAllOnes, kXmmBits));
    if (static_cast<uint32_t>(opcode) == QOP_INEG) {
        e.PADDD(e.Xmm(d), GetBroadcastConstant(1, kXmmBits));
    }
    return true;
}

// Gives source 2 where the mask in source 1 is set and source 3 elsewhere. Unlike
// EmitMoveConditional it uses source 1 directly as the mask, so lanes must be all ones or all
// zeros for every level to agree.
template <uint32_t N>
bool CodeGenerator<N>::EmitMaskSelect(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    // The third source as an operand: memory is fine in the vector forms, a register in the others.
    const auto valueOperand = [&](uint32_t i) {
        return IsVectorForm() ? GetSourceOperand(quad, i) : e.Xmm(LoadSourceToVector(quad, i));
    };
    if (N == 1) {
        const uint8_t r2 = LoadSourceToVector(quad, 2);
        const uint8_t d = m_VectorPool.Acquire(r2, quad, kAnyComponents);
        const Operand S3 = valueOperand(3);
        if (IsRegister(S3, r2)) {
            m_VectorPool.Bind(d, quad, kAnyComponents);
            return true;
        }
        // The mask is loaded only once the two values are known to differ. PANDN overwrites it and
        // the result ends in M, hence the Acquire for the quad.
        const uint8_t r1 = LoadSourceToVector(quad, 1);
        const uint8_t m = m_VectorPool.Acquire(r1, quad, kAnyComponents);
        const Operand D = e.Xmm(d);
        const Operand M = e.Xmm(m);
        e.PAND(D, M);
        e.PANDN(M, S3);
        e.POR(M, D);
        return true;
    }
    // Level 2 asks for XMM0, where BLENDVPS expects the mask; level 3 names its mask register and
    // takes any.
    const uint8_t r1 = LoadSourceToVector(quad, 1, N == 2 ? 0 : Reg::None);
    const uint8_t r3 = LoadSourceToVector(quad, 3);
    const uint8_t d = m_VectorPool.Acquire(r3, quad, kAnyComponents);
    const Operand S2 = valueOperand(2);
    // Both values are one: d holds it. When the value has other readers d is a copy, and r3 stays theirs.
    if (IsRegister(S2, r3)) {
        m_VectorPool.Bind(d, quad, kAnyComponents);
        return true;
    }
    // Here d starts as source 3 and takes source 2 where the mask is set, the reverse of
    // EmitMoveConditional, whose mask marks the zero conditions.
    if (N == 2) {
        e.BLENDVPS(e.Xmm(d), S2);
    } else {
        e.VBLENDVPS(Vector(d), Vector(r3), S2, Vector(r1));
    }
    return true;
}

// The member bodies are defined in this source file, so a further level needs its own
// instantiation here to link.
template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
