// The conversions between floats and halves in the low 16 bits of a lane, which no level has an instruction for:
// integer and float bit sequences over all lanes at once. A half is sign bit 15, exponent bits 10 to 14 of bias 15
// and mantissa bits 0 to 9; exponent 0 is zero or a denormal, exponent 31 infinity or NaN.
#include "brisk/codegen/code_generator.h"
#include "brisk/dag/expression_quad.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

namespace {

constexpr uint32_t kAvxLevel = 3;
constexpr uint32_t kConstantBits = 128;

constexpr uint32_t kHalfExponent = 0x7C00;
constexpr uint32_t kHalfMantissa = 0x3FF;
constexpr uint32_t kHalfSign = 0x8000;
constexpr uint32_t kHalfImplicitBit = 0x400;
constexpr uint32_t kFloatExponent = 0x7F800000;
constexpr uint32_t kFloatMantissa = 0x007FFFFF;
constexpr uint32_t kFloatSign = 0x80000000;
// Exponent e of a half, at bit 10 and shifted by 13, plus this is the float 2^(e - 25).
constexpr uint32_t kDenormalScaleBias = 0x33000000;
// The exponent rebias from 15 to 127 at the half's exponent position.
constexpr uint32_t kExponentRebias = 0x1C000;
constexpr uint32_t kSmallestNormalHalf = 0x38800000; // 2^-14
constexpr uint32_t kLargestHalf = 0x477FE000;        // 65504
// Adds -0x38000000: the rebias from 127 to 15 at the float's exponent position.
constexpr uint32_t kFloatToHalfRebias = 0xC8000000;
constexpr uint32_t kAllBits = 0xFFFFFFFF;
constexpr uint8_t kSignShift = 16;
constexpr uint8_t kMantissaShift = 13;
constexpr uint8_t kNaNMantissaShift = 22;

} // namespace

template <uint32_t N>
bool CodeGenerator<N>::EmitHalfToFloat(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto constant = [&](uint32_t value) { return e.MemConstant4x32(value, kConstantBits); };
    const uint8_t r = LoadSourceToVector(quad, 1);
    const Operand x = e.Xmm(m_VectorPool.Acquire(r, quad, kAnyComponents));
    const Operand exponent = e.Xmm(m_VectorPool.Allocate());
    const Operand mantissa = e.Xmm(m_VectorPool.Allocate());
    const Operand zeroLanes = e.Xmm(m_VectorPool.Allocate());
    const Operand special = e.Xmm(m_VectorPool.Allocate());
    const Operand laneBits = e.Gpr32(m_GprPool.Allocate());
    const uint32_t normalOnly = NewLabel();
    const uint32_t done = NewLabel();
    if (N >= kAvxLevel) {
        e.VPAND(exponent, x, constant(kHalfExponent));
        e.VPAND(mantissa, x, constant(kHalfMantissa));
    } else {
        e.MOVDQA(exponent, constant(kHalfExponent));
        e.MOVDQA(mantissa, constant(kHalfMantissa));
        e.PAND(exponent, x);
        e.MOVDQA(zeroLanes, exponent);
        e.PAND(mantissa, x);
    }
    e.PAND(x, constant(kHalfSign));
    e.PSLLD(x, e.Imm8(kSignShift));
    // The float exponent field of the lanes that hold an infinity or a NaN.
    if (N >= kAvxLevel) {
        e.VPCMPEQD(special, exponent, constant(kHalfExponent));
    } else {
        e.MOVDQA(special, exponent);
        e.PCMPEQD(special, constant(kHalfExponent));
    }
    e.PAND(special, constant(kFloatExponent));
    const Operand zero = GetBroadcastConstant(0, e.GetVectorBits());
    if (N >= kAvxLevel) {
        e.VPCMPEQD(zeroLanes, exponent, zero);
    } else {
        e.PCMPEQD(zeroLanes, zero);
    }
    e.PMOVMSKB(laneBits, zeroLanes);
    e.TEST(laneBits, laneBits);
    e.JZ(e.JumpLabel(static_cast<uint16_t>(normalOnly)));
    // Some lane is zero or a denormal: the mantissa, with the implicit bit where there is one, times 2^(e - 25)
    // where exponent 0 counts as 1.
    e.PANDN(zeroLanes, constant(kHalfImplicitBit));
    e.POR(mantissa, zeroLanes);
    e.PMAXSW(exponent, constant(kHalfImplicitBit));
    e.PSLLD(exponent, e.Imm8(kMantissaShift));
    e.PADDD(exponent, constant(kDenormalScaleBias));
    e.POR(exponent, x);
    e.CVTDQ2PS(x, mantissa);
    e.MULPS(x, exponent);
    e.JMP(e.JumpLabel(static_cast<uint16_t>(done)));
    BindLabel(normalOnly);
    e.PADDD(exponent, constant(kExponentRebias));
    e.POR(exponent, mantissa);
    e.PSLLD(exponent, e.Imm8(kMantissaShift));
    e.POR(x, exponent);
    BindLabel(done);
    e.POR(x, special);
    return true;
}

// Normal values are truncated, values below 2^-14 become denormals rounded by the float addition, finite values above
// 65504 saturate to 0x7BFF, infinities give 0x7C00 and NaNs 0x7FFF, with the sign at bit 15.
template <uint32_t N>
bool CodeGenerator<N>::EmitFloatToHalf(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto constant = [&](uint32_t value) { return e.MemConstant4x32(value, kConstantBits); };
    if (N >= kAvxLevel) {
        const Operand x = e.Xmm(LoadSourceToVector(quad, 1));
        const Operand result = e.Xmm(m_VectorPool.Allocate(quad, kAnyComponents));
        const Operand z = e.Xmm(m_VectorPool.Allocate());
        const Operand a = e.Xmm(m_VectorPool.Allocate());
        const Operand b = e.Xmm(m_VectorPool.Allocate());
        const Operand w = e.Xmm(m_VectorPool.Allocate());
        e.MOVAPS(b, constant(kFloatSign));
        e.VANDNPS(b, b, x);
        e.VMINPS(z, b, constant(kLargestHalf));
        e.CMPPS_P1(b, constant(kSmallestNormalHalf));
        e.MOVAPS(w, b);
        e.ANDPS(b, constant(kSmallestNormalHalf));
        e.MOVAPS(result, constant(kHalfImplicitBit));
        e.PAND(w, result);
        e.ADDPS(z, b);
        e.PADDD(z, constant(kFloatToHalfRebias));
        e.PSRLD(z, e.Imm8(kMantissaShift));
        e.PSUBW(z, w);
        e.MOVAPS(result, z);
        e.VPAND(w, x, constant(kFloatSign));
        e.PSRLD(w, e.Imm8(kSignShift));
        e.VANDPS(z, x, constant(kFloatExponent));
        e.CMPPS_P0(z, constant(kFloatExponent));
        e.XORPS(b, b);
        e.VANDPS(a, x, constant(kFloatMantissa));
        e.PCMPEQD(b, a);
        e.PXOR(b, constant(kAllBits));
        e.PSRLD(b, e.Imm8(kNaNMantissaShift));
        e.VORPS(a, b, constant(kHalfExponent));
        e.VBLENDVPS(result, result, a, z);
        e.POR(result, w);
        return true;
    }
    // The blend of the infinity and NaN lanes reads its mask from XMM0 at level 2: take it before the source.
    const Operand z = e.Xmm(m_VectorPool.Allocate(nullptr, 0, 0));
    const Operand x = e.Xmm(LoadSourceToVector(quad, 1));
    const Operand result = e.Xmm(m_VectorPool.Allocate(quad, kAnyComponents));
    const Operand a = e.Xmm(m_VectorPool.Allocate());
    const Operand b = e.Xmm(m_VectorPool.Allocate());
    const Operand w = e.Xmm(m_VectorPool.Allocate());
    const Operand d = e.Xmm(m_VectorPool.Allocate());
    const Operand s = e.Xmm(m_VectorPool.Allocate());
    e.MOVAPS(a, x);
    e.MOVAPS(z, x);
    e.MOVAPS(s, constant(kFloatSign));
    e.MOVAPS(b, s);
    e.PAND(s, z);
    e.PSRLD(s, e.Imm8(kSignShift));
    // |x|, clamped to the largest half (a NaN clamps too).
    e.MOVAPS(d, constant(kSmallestNormalHalf));
    e.ANDNPS(b, z);
    e.MOVAPS(z, b);
    e.MINPS(z, constant(kLargestHalf));
    // Below 2^-14 the addition of 2^-14 places the denormal's bits; its implicit bit is taken off again.
    e.CMPPS_P1(b, d);
    e.MOVAPS(w, b);
    e.ANDPS(b, d);
    e.MOVAPS(d, constant(kFloatToHalfRebias));
    e.MOVAPS(result, constant(kHalfImplicitBit));
    e.PAND(w, result);
    e.ADDPS(z, b);
    e.PADDD(z, d);
    e.PSRLD(z, e.Imm8(kMantissaShift));
    e.PSUBW(z, w);
    e.MOVAPS(result, z);
    // Infinity or NaN: 0x7C00, with a mantissa of 0x3FF for a NaN.
    e.MOVAPS(z, a);
    e.ANDPS(z, constant(kFloatExponent));
    e.CMPPS_P0(z, constant(kFloatExponent));
    e.XORPS(b, b);
    e.ANDPS(a, constant(kFloatMantissa));
    e.PCMPEQD(b, a);
    e.PXOR(b, constant(kAllBits));
    e.PSRLD(b, e.Imm8(kNaNMantissaShift));
    e.MOVAPS(a, constant(kHalfExponent));
    e.ORPS(a, b);
    EmitMaskBlend(result, a, z, nullptr, nullptr);
    e.POR(result, s);
    return true;
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
