// The eight-lane form's conversions that the 256-bit instruction set cannot do in one step: float to unsigned
// integer, half-precision floats to floats and back, and floats to doubles and back, whose eight lanes take two
// registers of four doubles. Floating-point steps run at 256 bits; integer steps and the half-precision bit sequences
// run on each 128-bit half.
#include "brisk/codegen/code_generator_soa8.h"

#include "brisk/dag/expression_quad.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

namespace {

constexpr uint8_t kHighHalf = 1;
constexpr uint8_t kLowHalf = 0;
constexpr uint32_t kHalfBits = 128;
constexpr uint32_t kFullBits = 256;
constexpr uint32_t kAllOnes = 0xFFFFFFFF;
constexpr uint32_t kFloatSign = 0x80000000;
constexpr uint32_t kFloatMantissa = 0x007FFFFF;
// Float bit patterns of 2^31 and 2^32.
constexpr uint32_t kTwoTo31 = 0x4F000000;
constexpr uint32_t kTwoTo32 = 0x4F800000;
// Half-precision fields, and what moves them into a float.
constexpr uint32_t kHalfExponent = 0x7C00;
constexpr uint32_t kHalfMantissa = 0x03FF;
constexpr uint32_t kHalfSign = 0x8000;
constexpr uint32_t kHalfImplicitBit = 0x0400;
constexpr uint32_t kFloatExponent = 0x7F800000;
constexpr uint8_t kHalfToFloatShift = 16;
constexpr uint8_t kExponentShift = 13;
// Exponent 1 shifted into place plus this gives 2^(E - 25): the weight of a half's mantissa unit.
constexpr uint32_t kScaleBias = 0x33000000;
// The exponent bias from 15 to 127, at the half's exponent position.
constexpr uint32_t kRebias = 0x0001C000;
// The float bits of 65504, the largest finite half, and of 2^-14, the smallest normal half.
constexpr uint32_t kLargestHalf = 0x477FE000;
constexpr uint32_t kSmallestNormalHalf = 0x38800000;
// Adds -0x38000000: the exponent bias from 127 to 15 at the float's exponent position.
constexpr uint32_t kFloatToHalfRebias = 0xC8000000;
// A NaN's nonzero mantissa becomes the half mantissa 0x3FF.
constexpr uint8_t kNaNMantissaShift = 22;
// Each double's mask from the words of lanes 0, 0, 1, 1 and of lanes 2, 2, 3, 3.
constexpr uint8_t kLowLanesWidened = 0x50;
constexpr uint8_t kHighLanesWidened = 0xFA;

} // namespace

bool CodeGeneratorSOA8::EmitFloatToUint(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const auto constant = [&](uint32_t value) { return e.MemConstant4x32(value, kFullBits); };
    const uint8_t s = LoadSourceToVector(quad, 1);
    const uint8_t r = m_VectorPool.Allocate(quad, kAnyComponents);
    const uint8_t t1 = Scratch();
    const uint8_t t2 = Scratch();
    const uint8_t t3 = Scratch();
    // From 2^31 up the conversion takes 2^31 off first and adds the sign bit back.
    e.VCMPPS_P14(Y(t1), Y(s), constant(kTwoTo31));
    e.VANDPS(Y(t2), Y(t1), constant(kTwoTo31));
    e.VANDPS(Y(t1), Y(t1), constant(kFloatSign));
    e.VSUBPS(Y(r), Y(s), Y(t2));
    e.VCVTTPS2DQ(Y(r), Y(r));
    e.VEXTRACTF128(X(t3), Y(r), e.Imm8(kHighHalf));
    e.VPADDD(X(r), X(r), X(t1));
    e.VEXTRACTF128(X(t1), Y(t1), e.Imm8(kHighHalf));
    e.VPADDD(X(t3), X(t3), X(t1));
    e.VINSERTF128(Y(r), Y(r), X(t3), e.Imm8(kHighHalf));
    // 2^32 and above saturate; zero, negative values and NaN give 0.
    e.VCMPPS_P13(Y(t2), Y(s), constant(kTwoTo32));
    e.VORPS(Y(r), Y(r), Y(t2));
    e.VCMPPS_P14(Y(t2), Y(s), constant(0));
    e.VANDPS(Y(r), Y(r), Y(t2));
    return true;
}

void CodeGeneratorSOA8::ConvertHalfToFloatHalf(uint8_t x)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto constant = [&](uint32_t value) { return e.MemConstant4x32(value, kHalfBits); };
    const Operand X = this->X(x);
    const Operand E = this->X(Scratch());
    const Operand M = this->X(Scratch());
    const Operand Z = this->X(Scratch());
    const Operand S = this->X(Scratch());
    const Operand g = e.Gpr32(m_GprPool.Allocate());
    const uint32_t fast = NewLabel();
    const uint32_t done = NewLabel();
    e.VPAND(E, X, constant(kHalfExponent));
    e.VPAND(M, X, constant(kHalfMantissa));
    e.VPAND(X, X, constant(kHalfSign));
    e.VPSLLD(X, X, e.Imm8(kHalfToFloatShift));
    // The exponent field of the lanes that hold an infinity or a NaN.
    e.VPCMPEQD(S, E, constant(kHalfExponent));
    e.VPAND(S, S, constant(kFloatExponent));
    e.VPCMPEQD(Z, E, constant(0));
    e.PMOVMSKB(g, Z);
    e.TEST(g, g);
    e.JZ(e.JumpLabel(static_cast<uint16_t>(fast)));
    // Some lane is zero or denormal: the mantissa with its implicit bit, as an integer, times 2^(E - 25).
    e.VPANDN(Z, Z, constant(kHalfImplicitBit));
    e.VPOR(M, M, Z);
    e.VPMAXSW(E, E, constant(kHalfImplicitBit));
    e.VPSLLD(E, E, e.Imm8(kExponentShift));
    e.VPADDD(E, E, constant(kScaleBias));
    e.VPOR(E, E, X);
    e.VCVTDQ2PS(X, M);
    e.VMULPS(X, X, E);
    e.JMP(e.JumpLabel(static_cast<uint16_t>(done)));
    BindLabel(fast);
    // Every lane normal: the exponent rebiased, the fields moved into place.
    e.VPADDD(E, E, constant(kRebias));
    e.VPOR(E, E, M);
    e.VPSLLD(E, E, e.Imm8(kExponentShift));
    e.VPOR(X, X, E);
    BindLabel(done);
    e.VPOR(X, X, S);
}

bool CodeGeneratorSOA8::EmitHalfToFloat(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const uint8_t source = LoadSourceToVector(quad, 1);
    const uint8_t r = m_VectorPool.Acquire(source, quad, kAnyComponents);
    const uint8_t t = Scratch();
    e.VEXTRACTF128(X(t), Y(r), e.Imm8(kHighHalf));
    ConvertHalfToFloatHalf(t);
    ConvertHalfToFloatHalf(r);
    e.VINSERTF128(Y(r), Y(r), X(t), e.Imm8(kHighHalf));
    return true;
}

bool CodeGeneratorSOA8::EmitFloatToHalf(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const uint8_t s = LoadSourceToVector(quad, 1);
    const uint8_t a = m_VectorPool.Allocate(quad, kAnyComponents);
    const uint8_t b = Scratch();
    const uint8_t high = Scratch();
    e.VEXTRACTF128(X(b), Y(s), e.Imm8(kHighHalf));
    ConvertFloatToHalfHalf(b, high);
    ConvertFloatToHalfHalf(s, a);
    e.VINSERTF128(Y(a), Y(a), X(high), e.Imm8(kHighHalf));
    return true;
}

void CodeGeneratorSOA8::ConvertFloatToHalfHalf(uint8_t from, uint8_t into)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto constant = [&](uint32_t value) { return e.MemConstant4x32(value, kHalfBits); };
    const Operand x = X(from);
    const Operand o = X(into);
    const Operand a = X(Scratch());
    const Operand b = X(Scratch());
    const Operand c = X(Scratch());
    const Operand d = X(Scratch());
    // |x| clamped to the largest half; below 2^-14 the addition of 2^-14 places a denormal's bits, and the implicit
    // bit it brings is taken off again. The mantissa is truncated.
    e.VMOVAPS(c, constant(kFloatSign));
    e.VANDNPS(c, c, x);
    e.VMINPS(a, c, constant(kLargestHalf));
    e.VCMPPS_P1(c, c, constant(kSmallestNormalHalf));
    e.VMOVAPS(d, c);
    e.VANDPS(c, c, constant(kSmallestNormalHalf));
    e.VMOVAPS(o, constant(kHalfImplicitBit));
    e.VPAND(d, d, o);
    e.VADDPS(a, a, c);
    e.VPADDD(a, a, constant(kFloatToHalfRebias));
    e.VPSRLD(a, a, e.Imm8(kExponentShift));
    e.VPSUBW(a, a, d);
    e.VMOVAPS(o, a);
    e.VPAND(d, x, constant(kFloatSign));
    e.VPSRLD(d, d, e.Imm8(kHalfToFloatShift));
    // Infinities stay infinities; a NaN becomes the half NaN 0x7FFF, its sign kept.
    e.VANDPS(a, x, constant(kFloatExponent));
    e.VCMPPS_P0(a, a, constant(kFloatExponent));
    e.VXORPS(c, c, c);
    e.VANDPS(b, x, constant(kFloatMantissa));
    e.VPCMPEQD(c, c, b);
    e.VPXOR(c, c, constant(kAllOnes));
    e.VPSRLD(c, c, e.Imm8(kNaNMantissaShift));
    e.VORPS(b, c, constant(kHalfExponent));
    e.VBLENDVPS(o, o, b, a);
    e.VPOR(o, o, d);
}

bool CodeGeneratorSOA8::EmitDoubleToFloat(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    uint8_t pair[2];
    TakeOverDoubleSource(quad, 1, pair);
    e.VCVTPD2PS(X(pair[0]), Y(pair[0]));
    e.VCVTPD2PS(X(pair[1]), Y(pair[1]));
    e.VINSERTF128(Y(pair[0]), Y(pair[0]), X(pair[1]), e.Imm8(kHighHalf));
    m_VectorPool.Bind(pair[0], quad, kAnyComponents, 0);
    return true;
}

// The narrowing shuffle works within each 128-bit half, so the halves are regrouped first: lanes 0, 1, 4 and 5 in the
// first register and 2, 3, 6 and 7 in the second, whose low words then fall in lane order.
void CodeGeneratorSOA8::NarrowDoubleMasks(const uint8_t pair[2])
{
    {
        WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
        const SOwnNodes own(*this);
        const uint8_t lanes23 = Scratch();
        e.VEXTRACTF128(X(lanes23), Y(pair[0]), e.Imm8(kHighHalf));
        e.VINSERTF128(Y(pair[0]), Y(pair[0]), X(pair[1]), e.Imm8(kHighHalf));
        e.VINSERTF128(Y(pair[1]), Y(pair[1]), X(lanes23), e.Imm8(kLowHalf));
    }
    CodeGeneratorSOA<3>::NarrowDoubleMasks(pair);
}

bool CodeGeneratorSOA8::EmitFloatToDouble(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const uint8_t pair[2] = {m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kAnyComponents), Scratch()};
    e.VEXTRACTF128(X(pair[1]), Y(pair[0]), e.Imm8(kHighHalf));
    e.VCVTPS2PD(Y(pair[0]), X(pair[0]));
    e.VCVTPS2PD(Y(pair[1]), X(pair[1]));
    BindDoubleResult(quad, pair);
    return true;
}

bool CodeGeneratorSOA8::EmitDoubleMoveConditional(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const uint8_t k = LoadSourceToVector(quad, 1);
    uint8_t p[2];
    uint8_t q[2];
    LoadDoubleSource(p, quad, 2, nullptr);
    LoadDoubleSource(q, quad, 3, nullptr);
    const uint8_t m[2] = {Scratch(), Scratch()};
    const uint8_t t = Scratch();
    const uint8_t high = Scratch();
    e.VEXTRACTF128(X(high), Y(k), e.Imm8(kHighHalf));
    for (uint32_t h = 0; h < 2; ++h) {
        if (p[h] == q[h]) {
            e.VMOVAPD(Y(m[h]), Y(p[h]));
            continue;
        }
        // M: all ones in the doubles whose condition is 0, which take operand 3.
        const Operand M = X(m[h]);
        e.VXORPS(M, M, M);
        e.VPCMPEQD(M, M, X(h == 0 ? k : high));
        e.VPSHUFD(X(t), M, e.Imm8(kHighLanesWidened));
        e.VPSHUFD(M, M, e.Imm8(kLowLanesWidened));
        e.VINSERTF128(Y(m[h]), Y(m[h]), X(t), e.Imm8(kHighHalf));
        e.VBLENDVPS(Y(m[h]), Y(p[h]), Y(q[h]), Y(m[h]));
    }
    BindDoubleResult(quad, m);
    return true;
}

} // namespace WGFShaderCompiler
