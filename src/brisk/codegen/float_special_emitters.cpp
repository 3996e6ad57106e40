// Minimum, maximum, fraction and reciprocal square root. Each needs more than its one x86 instruction because the
// shader model fixes the results at special values: MIN and MAX return the other operand when one is a NaN, FRC stays
// below 1.0, and RSQ is refined from the hardware estimate and exact at 0, infinity and 1.0. SSE2 has no blend, so
// level 1 selects with AND, ANDN and OR; level 2 blends under XMM0, level 3 under any register.
#include "brisk/codegen/code_generator.h"
#include "brisk/codegen/immediate_sources.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;
using I = EncoderInstruction;

namespace {

constexpr uint32_t kOne = 0x3F800000;
constexpr uint32_t kBelowOne = 0x3F7FFFFF;
constexpr uint32_t kHalf = 0x3F000000;
constexpr uint32_t kThree = 0x40400000;
constexpr uint32_t kTwoTo23 = 0x4B000000;
constexpr uint32_t kAbsoluteMask = 0x7FFFFFFF;
constexpr uint32_t kSignBit = 0x80000000;
constexpr uint32_t kExponentMask = 0x7F800000; // also +infinity
constexpr uint32_t kNegativeInfinity = 0xFF800000;
constexpr uint32_t kMantissaMask = 0x007FFFFF;
constexpr uint32_t kXmmBits = 128;
// ROUNDPS immediate: toward negative infinity.
constexpr uint8_t kRoundDown = 1;

constexpr uint32_t Form(I instruction)
{
    return static_cast<uint32_t>(instruction);
}

bool IsNaNFloat(uint32_t bits)
{
    return (bits & kExponentMask) == kExponentMask && (bits & kMantissaMask) != 0;
}

// Source 2 of MIN or MAX is an immediate none of whose counted words is a NaN, so no lane needs the fix-up.
bool IsNaNFreeConstant(const ExpressionQuad* quad)
{
    const OperandRecord* record = ImmediateSourceRecord(quad, 2);
    if (!record) {
        return false;
    }
    for (uint32_t k = 0; k < CountedImmediateWords(*record); ++k) {
        if (IsNaNFloat(record->Value[k])) {
            return false;
        }
    }
    return true;
}

// Source 2 of MIN or MAX is an immediate with a zero or a denormal among its counted words: only then can a lane hold
// two zeros, which need the sign order.
bool HasZeroWord(const ExpressionQuad* quad)
{
    const OperandRecord* record = ImmediateSourceRecord(quad, 2);
    if (!record) {
        return true;
    }
    for (uint32_t k = 0; k < CountedImmediateWords(*record); ++k) {
        if ((record->Value[k] & kAbsoluteMask) <= kMantissaMask) {
            return true;
        }
    }
    return false;
}

} // namespace

// MINPS, MAXPS and their double and scalar twins return their second operand for two zeros of either sign, and the
// code runs with float denormals read as zeros; the shader model makes -0 the lesser zero. Where the sources compare
// equal, MIN ORs in the sign of source 1 and MAX ANDs source 1 into the result, which leaves every other lane alone and
// clears the sign of +0 against -0. `first` is source 1's register, `second` source 2 with its NaN lanes already
// replaced, `scratch` a free register. Floats and doubles differ only in the move, the comparisons and the sign word.
template <uint32_t N>
void CodeGenerator<N>::EmitOrderedMinMax(uint32_t code, Operand first, Operand second, Operand scratch)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const bool doubles = code == QOP_DMIN || code == QOP_DMAX;
    if (doubles) {
        EmitDoubleForm(Form(I::MOVSD_XMM), scratch, second);
    } else {
        EmitSingleForm(Form(I::MOVSS), scratch, second);
    }
    if (code == QOP_MIN || code == QOP_DMIN) {
        static constexpr uint32_t kDoubleSignWords[4] = {0, kSignBit, 0, kSignBit};
        EmitBinaryOp(doubles ? QOP_DEQ : QOP_EQ, scratch, first);
        e.ANDPS(scratch, first);
        e.ANDPS(scratch, doubles ? GetVectorConstant(kDoubleSignWords, kXmmBits)
                                 : GetBroadcastConstant(kSignBit, N >= 3 ? e.GetVectorBits() : kXmmBits));
        EmitBinaryOp(code, first, second);
        e.ORPS(first, scratch);
        return;
    }
    EmitBinaryOp(doubles ? QOP_DNE : QOP_NE, scratch, first);
    e.ORPS(scratch, first);
    EmitBinaryOp(code, first, second);
    e.ANDPS(first, scratch);
}

template <uint32_t N>
bool CodeGenerator<N>::EmitMinMax(ExpressionQuad* quad, int32_t opcode)
{
    if (m_Declarations->GetOptionBits() & FeatureBit::PlainMinMaxRsq) {
        return EmitBinaryOperation(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto code = static_cast<uint32_t>(opcode);
    const bool nanFree = IsNaNFreeConstant(quad);
    const bool zeroFree = nanFree && !HasZeroWord(quad);
    if (N == 1) {
        const uint8_t r = LoadSourceToVector(quad, 1);
        const uint8_t d = m_VectorPool.Acquire(r, quad, kAnyComponents);
        const Operand D = e.Xmm(d);
        if (zeroFree) {
            EmitBinaryOp(code, D, GetSourceOperand(quad, 2));
            return true;
        }
        if (nanFree) {
            EmitOrderedMinMax(code, D, GetSourceOperand(quad, 2), e.Xmm(m_VectorPool.Allocate()));
            return true;
        }
        const Operand S = IsVectorForm() ? GetSourceOperand(quad, 2) : e.Xmm(LoadSourceToVector(quad, 2));
        const Operand t1 = e.Xmm(m_VectorPool.Allocate());
        const Operand t2 = e.Xmm(m_VectorPool.Allocate());
        // t1 becomes source 2 with its NaN lanes replaced by source 1.
        EmitSingleForm(Form(I::MOVSS), t1, S);
        EmitSingleForm(Form(I::CMPSS_P3), t1, t1);
        EmitSingleForm(Form(I::MOVSS), t2, t1);
        e.ANDPS(t1, D);
        e.ANDNPS(t2, S);
        e.ORPS(t1, t2);
        EmitOrderedMinMax(code, D, t1, t2);
        return true;
    }
    if (nanFree) {
        const uint8_t r1 = LoadSourceToVector(quad, 1);
        const uint8_t r2 = LoadSourceToVector(quad, 2);
        const uint8_t d = m_VectorPool.Acquire(r1, quad, kAnyComponents);
        if (zeroFree) {
            EmitBinaryOp(code, Vector(d), Vector(r2));
        } else {
            EmitOrderedMinMax(code, Vector(d), Vector(r2), Vector(m_VectorPool.Allocate()));
        }
        return true;
    }
    // The mask: XMM0 for BLENDVPS, any register for VBLENDVPS; free again after the blend.
    const uint8_t m = N == 2 ? m_VectorPool.Allocate(nullptr, 0, 0) : Reg::None;
    const uint8_t r1 = LoadSourceToVector(quad, 1);
    const uint8_t r2 = LoadSourceToVector(quad, 2);
    const uint8_t d = m_VectorPool.Acquire(r1, quad, kAnyComponents);
    // Source 2's register is overwritten by the blend.
    m_VectorPool.Detach(r2, quad);
    const Operand D = Vector(d);
    const Operand E = Vector(r2);
    const Operand M = Vector(N == 2 ? m : m_VectorPool.Allocate());
    EmitSingleForm(Form(I::MOVSS), M, E);
    EmitSingleForm(Form(I::CMPSS_P3), M, M);
    if (N == 2) {
        e.BLENDVPS(E, D);
    } else {
        e.VBLENDVPS(E, E, D, M);
    }
    EmitOrderedMinMax(code, D, E, M);
    m_VectorPool.Bind(d, quad, kAnyComponents);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitFraction(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint32_t bits = N >= 3 ? e.GetVectorBits() : kXmmBits;
    if (N >= 2) {
        const uint8_t m = N == 2 ? m_VectorPool.Allocate(nullptr, 0, 0) : Reg::None;
        const Operand one = GetBroadcastConstant(kOne, bits);
        const Operand below1 = GetBroadcastConstant(kBelowOne, bits);
        const uint8_t r = LoadSourceToVector(quad, 1);
        const uint8_t d = m_VectorPool.Acquire(r, quad, kAnyComponents);
        const uint8_t resultRegister = m_VectorPool.Allocate(quad, kAnyComponents);
        const Operand E = Vector(resultRegister);
        const Operand S = Vector(d);
        if (N == 2) {
            // floor(x) in S, x - floor(x) in E; a result of 1.0 (a tiny negative x) becomes the float below it.
            e.MOVAPS(E, S);
            e.ROUNDPS(S, S, e.Imm8(kRoundDown));
            e.SUBPS(E, S);
            e.MOVAPS(e.Xmm(m), E);
            e.CMPPS_P0(e.Xmm(m), one);
            e.BLENDVPS(E, below1);
        } else {
            const Operand M = Vector(m_VectorPool.Allocate());
            e.VROUNDPS(E, S, e.Imm8(kRoundDown));
            e.VSUBPS(E, S, E);
            e.VCMPPS_P0(M, E, one);
            e.VBLENDVPS(E, E, below1, M);
        }
        return true;
    }
    const uint32_t w = IsVectorForm() ? kXmmBits : 32;
    const Operand A = e.Xmm(m_VectorPool.Allocate());
    const Operand B = e.Xmm(m_VectorPool.Allocate());
    const uint8_t r = LoadSourceToVector(quad, 1);
    const uint8_t d = m_VectorPool.Acquire(r, quad, kAnyComponents);
    const Operand X = e.Xmm(d);
    // The constants are found after the result has taken its register over: a source that is itself one of them
    // (a fraction of 1.0 or of 0) would otherwise lend them the register that the sequence overwrites.
    const Operand expMask = GetBroadcastConstant(kExponentMask, kXmmBits);
    const Operand two23 = GetBroadcastConstant(kTwoTo23, w);
    const Operand zero = GetBroadcastConstant(0, w);
    const Operand oneW = GetBroadcastConstant(kOne, w);
    const Operand one = GetBroadcastConstant(kOne, kXmmBits);
    const Operand below1 = GetBroadcastConstant(kBelowOne, kXmmBits);
    const Operand absMask = GetBroadcastConstant(kAbsoluteMask, kXmmBits);
    EmitSingleForm(Form(I::MOVSS), B, X);
    Operand converted = A;
    if (!IsVectorForm()) {
        const uint8_t g = m_ValuePool->Allocate();
        converted = m_ValuePool->GetClass() == RegisterClass::Gpr ? e.Gpr32(g) : e.Xmm(g);
    }
    // A = trunc(x); the conversion overflows where |x| >= 2^31, which the range test below masks.
    EmitSingleForm(Form(I::CVTTSS2SI), converted, X);
    EmitSingleForm(Form(I::CVTSI2SS), A, converted);
    // X = x - trunc(x), plus 1.0 where that is negative: x - floor(x).
    EmitSingleForm(Form(I::SUBSS), X, A);
    EmitSingleForm(Form(I::CMPSS_P1), X, zero);
    e.ANDPS(X, one);
    EmitSingleForm(Form(I::SUBSS), X, A);
    EmitSingleForm(Form(I::ADDSS), X, B);
    // 0 where |x| >= 2^23 (already integral) or x is a NaN.
    EmitSingleForm(Form(I::MOVSS), A, B);
    e.ANDPS(A, absMask);
    EmitSingleForm(Form(I::CMPSS_P1), A, two23);
    e.ANDPS(X, A);
    // All ones, a NaN, where x is an infinity or a NaN.
    e.ANDPS(B, expMask);
    e.PCMPEQD(B, expMask);
    e.ORPS(X, B);
    // 1.0 becomes the float below it.
    EmitSingleForm(Form(I::MOVSS), B, X);
    EmitSingleForm(Form(I::CMPSS_P0), X, oneW);
    EmitSingleForm(Form(I::MOVSS), A, X);
    e.ANDPS(A, below1);
    e.ANDNPS(X, B);
    e.ORPS(X, A);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitReciprocalSqrt(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto code = static_cast<uint32_t>(opcode);
    const bool precise = !(m_Declarations->GetOptionBits() & FeatureBit::PlainMinMaxRsq);
    const uint32_t bits = N >= 3 ? e.GetVectorBits() : kXmmBits;
    const uint8_t m = precise && N == 2 ? m_VectorPool.Allocate(nullptr, 0, 0) : Reg::None;
    const uint8_t r = LoadSourceToVector(quad, 1);
    const uint8_t d = m_VectorPool.Acquire(r, quad, kAnyComponents);
    if (d != r) {
        m_VectorPool.Release(r);
    }
    const uint8_t t = m_VectorPool.Allocate();
    const Operand T = Vector(t);
    const uint8_t resultRegister = m_VectorPool.Allocate(quad, kAnyComponents);
    const Operand E = Vector(resultRegister);
    const Operand S = Vector(d);
    Operand M = nullptr;
    Operand X = nullptr;
    if (precise) {
        M = N == 2 ? e.Xmm(m) : Vector(m_VectorPool.Allocate());
        X = Vector(m_VectorPool.Allocate());
        e.MOVAPS(X, S);
    }
    const Operand half = GetBroadcastConstant(kHalf, bits);
    const Operand three = GetBroadcastConstant(kThree, bits);
    // One Newton-Raphson step on the estimate: y1 = 0.5 * y0 * (3 - x * y0 * y0).
    e.MOVAPS(E, S);
    EmitBinaryOp(code, E, E);
    e.MOVAPS(T, E);
    e.MULPS(S, T);
    e.MULPS(T, S);
    e.MOVAPS(S, three);
    e.SUBPS(S, T);
    if (!precise) {
        e.MULPS(E, half);
        e.MULPS(E, S);
        return true;
    }
    const Operand one = GetBroadcastConstant(kOne, bits);
    if (N >= 2) {
        // Where y0 or x is zero the estimate stands: rsq(0) is infinity and rsq(infinity) is 0.
        e.XORPS(M, M);
        e.CMPPS_P0(M, E);
        e.XORPS(T, T);
        e.CMPPS_P0(T, X);
        e.ORPS(M, T);
        e.MOVAPS(T, E);
        e.MULPS(E, half);
        e.MULPS(E, S);
        if (N == 2) {
            e.BLENDVPS(E, T);
            e.MOVAPS(M, X);
            e.PCMPEQD(M, one);
            e.BLENDVPS(E, one);
        } else {
            e.VBLENDVPS(E, E, T, M);
            e.MOVAPS(M, X);
            e.CMPPS_P0(M, one);
            e.VBLENDVPS(E, E, one, M);
        }
        return true;
    }
    // Level 1 keeps the estimate where it is 0 or an infinity, and 1.0 for an input of exactly 1.0.
    const Operand inf = GetBroadcastConstant(kExponentMask, kXmmBits);
    const Operand ninf = GetBroadcastConstant(kNegativeInfinity, kXmmBits);
    e.XORPS(M, M);
    e.CMPPS_P0(M, E);
    e.MOVAPS(T, inf);
    e.CMPPS_P0(T, E);
    e.ORPS(M, T);
    e.MOVAPS(T, ninf);
    e.CMPPS_P0(T, E);
    e.ORPS(M, T);
    e.MOVAPS(T, E);
    e.ANDPS(T, M);
    e.MULPS(E, half);
    e.MULPS(E, S);
    e.ANDNPS(M, E);
    e.ORPS(M, T);
    e.PCMPEQD(X, one);
    e.MOVAPS(T, X);
    e.ANDNPS(T, M);
    e.ANDPS(X, one);
    e.ORPS(T, X);
    m_VectorPool.Bind(t, quad, kAnyComponents);
    return true;
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
