// The roundings and the conversions between floats and 32-bit integers. Direct3D fixes results where the SSE
// instructions do not: SSE2 has no rounding instruction, CVTTPS2DQ answers 0x80000000 for NaN and for every value out
// of range, and no level converts unsigned integers. Every sequence works on all lanes at once and branches nowhere.
#include "brisk/codegen/code_generator.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;

namespace {

constexpr uint32_t kSse41Level = 2;
constexpr uint32_t kAvxLevel = 3;
constexpr uint32_t kConstantBits = 128;

constexpr uint32_t kTwoTo31 = 0x4F000000;
constexpr uint32_t kTwoTo32 = 0x4F800000;
constexpr uint32_t kTwoTo24 = 0x4B800000;
constexpr uint32_t kTwoTo23 = 0x4B000000;
constexpr uint32_t kMagnitudeBits = 0x7FFFFFFF; // also the largest signed integer
constexpr uint32_t kSignBit = 0x80000000;
constexpr uint32_t kOne = 0x3F800000;
constexpr uint32_t kHalf = 0x3F000000;
constexpr uint32_t kIntegerOne = 1;

constexpr uint32_t Form(EncoderInstruction instruction)
{
    return static_cast<uint32_t>(instruction);
}

// A directed rounding: the ROUNDPS immediate, and for the conversion round trip of SSE2 the compare that finds the
// lanes whose truncation went the wrong way and the form that moves them one step (none for rounding toward zero).
struct SDirectedRounding {
    uint32_t Opcode;
    uint8_t Immediate;
    uint32_t CompareForm;
    uint32_t AdjustForm;
};

constexpr uint32_t kNoForm = 0;

constexpr SDirectedRounding kDirectedRoundings[] = {
    {QOP_ROUND_PI, 2, Form(EncoderInstruction::CMPSS_P6), Form(EncoderInstruction::ADDSS)},
    {QOP_ROUND_Z, 3, kNoForm, kNoForm},
    {QOP_ROUND_NI, 1, Form(EncoderInstruction::CMPSS_P1), Form(EncoderInstruction::SUBSS)},
};

// Any other opcode rounds to nearest even.
SDirectedRounding DirectedRoundingOf(uint32_t opcode)
{
    for (const SDirectedRounding& rounding : kDirectedRoundings) {
        if (rounding.Opcode == opcode) {
            return rounding;
        }
    }
    return {opcode, 0, kNoForm, kNoForm};
}

} // namespace

template <uint32_t N>
bool CodeGenerator<N>::EmitDirectedRound(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SDirectedRounding rounding = DirectedRoundingOf(static_cast<uint32_t>(opcode));
    if (N >= kSse41Level) {
        const uint8_t r = LoadSourceToVector(quad, 1);
        const uint8_t d = m_VectorPool.Acquire(r, quad, kAnyComponents);
        const Operand x = N == kSse41Level ? e.Xmm(d) : Vector(d);
        e.ROUNDPS(x, x, e.Imm8(rounding.Immediate));
        return true;
    }
    const uint32_t width = IsVectorForm() ? kConstantBits : 32;
    const Operand big = GetBroadcastConstant(kTwoTo24, width);
    const Operand magnitude = GetBroadcastConstant(kMagnitudeBits, kConstantBits);
    const Operand t1 = e.Xmm(m_VectorPool.Allocate());
    const Operand t2 = e.Xmm(m_VectorPool.Allocate());
    const uint8_t r = LoadSourceToVector(quad, 1);
    const Operand x = e.Xmm(m_VectorPool.Acquire(r, quad, kAnyComponents));
    EmitSingleForm(Form(EncoderInstruction::MOVSS), t1, x);
    EmitSingleForm(Form(EncoderInstruction::MOVSS), t2, t1);
    // Truncation by the round trip through an integer.
    const uint8_t g = m_ValuePool->Allocate();
    const Operand integer = IsVectorForm() ? e.Xmm(g) : e.Gpr32(g);
    EmitSingleForm(Form(EncoderInstruction::CVTTSS2SI), integer, x);
    EmitSingleForm(Form(EncoderInstruction::CVTSI2SS), x, integer);
    m_ValuePool->Release(g);
    if (rounding.CompareForm != kNoForm) {
        const Operand zero = GetBroadcastConstant(0, width);
        const Operand one = GetBroadcastConstant(kOne, kConstantBits);
        EmitSingleForm(Form(EncoderInstruction::SUBSS), t1, x);
        EmitSingleForm(rounding.CompareForm, t1, zero);
        e.ANDPS(t1, one);
        EmitSingleForm(rounding.AdjustForm, x, t1);
        EmitSingleForm(Form(EncoderInstruction::MOVSS), t1, t2);
    }
    // Lanes of 2^24 and more, and NaNs, keep their input; every lane keeps the sign of its input.
    const Operand sign = GetBroadcastConstant(kSignBit, kConstantBits);
    e.ANDPS(t2, magnitude);
    EmitSingleForm(Form(EncoderInstruction::CMPSS_P1), t2, big);
    e.ANDPS(x, t2);
    e.ANDNPS(t2, t1);
    e.ANDPS(t1, sign);
    e.ORPS(t2, t1);
    e.ORPS(x, t2);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitRoundNearestEven(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint32_t width = IsVectorForm() ? kConstantBits : 32;
    const Operand big = GetBroadcastConstant(kTwoTo23, width);
    const Operand half = GetBroadcastConstant(kHalf, width);
    const Operand t1 = e.Xmm(m_VectorPool.Allocate());
    const Operand t2 = e.Xmm(m_VectorPool.Allocate());
    const uint8_t g = m_ValuePool->Allocate();
    const Operand integer = IsVectorForm() ? e.Xmm(g) : e.Gpr32(g);
    const Operand h = IsVectorForm() ? e.Xmm(g) : e.Xmm(m_VectorPool.Allocate());
    const uint8_t r = LoadSourceToVector(quad, 1);
    const Operand x = e.Xmm(m_VectorPool.Acquire(r, quad, kAnyComponents));
    const Operand sign = GetBroadcastConstant(kSignBit, kConstantBits);
    const Operand magnitude = GetBroadcastConstant(kMagnitudeBits, kConstantBits);
    const Operand one = GetBroadcastConstant(kOne, width);
    const Operand integerOne = GetBroadcastConstant(kIntegerOne, kConstantBits);
    // trunc(|x| + 0.5), and whether |x| + 0.5 was already an integer: a tie.
    EmitSingleForm(Form(EncoderInstruction::MOVSS), t1, x);
    e.ANDPS(t1, magnitude);
    EmitSingleForm(Form(EncoderInstruction::ADDSS), t1, half);
    EmitSingleForm(Form(EncoderInstruction::CVTTSS2SI), integer, t1);
    EmitSingleForm(Form(EncoderInstruction::CVTSI2SS), t2, integer);
    EmitSingleForm(Form(EncoderInstruction::CMPSS_P0), t1, t2);
    // A tie that went up to an odd number goes down by one.
    if (!IsVectorForm()) {
        e.MOVD(h, integer);
    }
    e.ANDPS(h, integerOne);
    e.PCMPEQD(h, integerOne);
    e.ANDPS(t1, h);
    EmitSingleForm(Form(EncoderInstruction::MOVSS), h, one);
    e.ANDPS(h, t1);
    EmitSingleForm(Form(EncoderInstruction::SUBSS), t2, h);
    EmitSingleForm(Form(EncoderInstruction::MOVSS), h, x);
    e.ANDPS(h, sign);
    e.ORPS(t2, h);
    // Lanes of 2^23 and more, infinities and NaNs keep their input.
    EmitSingleForm(Form(EncoderInstruction::MOVSS), t1, x);
    e.ANDPS(x, magnitude);
    EmitSingleForm(Form(EncoderInstruction::CMPSS_P1), x, big);
    e.ANDPS(t2, x);
    e.ANDNPS(x, t1);
    e.ORPS(x, t2);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitIntToFloat(ExpressionQuad* quad, int32_t)
{
    const uint8_t r = LoadSourceToVector(quad, 1);
    const uint8_t d = m_VectorPool.Acquire(r, quad, kAnyComponents, false, nullptr, true);
    m_Encoder->CVTDQ2PS(Vector(d), Vector(r));
    return true;
}

// Truncation; 2^31 and above give 0x7FFFFFFF, -2^31 and below 0x80000000 (as CVTTPS2DQ does), NaN 0.
template <uint32_t N>
bool CodeGenerator<N>::EmitFloatToInt(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    if (N >= kAvxLevel) {
        const uint32_t width = e.GetVectorBits();
        const Operand limit = GetBroadcastConstant(kTwoTo31, width);
        const Operand largest = GetBroadcastConstant(kMagnitudeBits, width);
        const Operand x = Vector(LoadSourceToVector(quad, 1));
        const Operand m = Vector(m_VectorPool.Allocate());
        const Operand result = Vector(m_VectorPool.Allocate(quad, kAnyComponents));
        e.CVTTPS2DQ(result, x);
        e.VCMPPS_P5(m, x, limit);
        e.VBLENDVPS(result, result, largest, m);
        e.VCMPPS_P7(m, x, x);
        e.ANDPS(result, m);
        return true;
    }
    const Operand limit = GetBroadcastConstant(kTwoTo31, kConstantBits);
    const Operand largest = GetBroadcastConstant(kMagnitudeBits, kConstantBits);
    if (N == kSse41Level) {
        // BLENDVPS reads its mask from XMM0: take it before the source can be loaded there.
        const Operand m = e.Xmm(m_VectorPool.Allocate(nullptr, 0, 0));
        const Operand x = e.Xmm(LoadSourceToVector(quad, 1));
        const Operand result = e.Xmm(m_VectorPool.Allocate(quad, kAnyComponents));
        e.MOVAPS(m, x);
        e.CVTTPS2DQ(result, x);
        e.CMPPS_P5(m, limit);
        e.BLENDVPS(result, largest);
        e.MOVAPS(m, x);
        e.CMPPS_P7(m, m);
        e.ANDPS(result, m);
        return true;
    }
    const Operand x = e.Xmm(LoadSourceToVector(quad, 1));
    const Operand t = e.Xmm(m_VectorPool.Allocate());
    const Operand result = e.Xmm(m_VectorPool.Allocate(quad, kAnyComponents));
    e.MOVAPS(t, x);
    e.CVTTPS2DQ(result, x);
    e.CMPPS_P1(t, limit);
    e.ANDPS(result, t);
    e.ANDNPS(t, largest);
    e.ORPS(t, result);
    e.MOVAPS(result, x);
    e.CMPPS_P3(result, result);
    e.ANDNPS(result, t);
    return true;
}

// Truncation; 2^32 and above give 0xFFFFFFFF, zero and below and NaN 0. Values above 2^31 are converted less 2^31,
// which is then added back as an integer.
template <uint32_t N>
bool CodeGenerator<N>::EmitFloatToUint(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const Operand x = e.Xmm(LoadSourceToVector(quad, 1));
    const Operand t = e.Xmm(m_VectorPool.Allocate());
    const Operand u = e.Xmm(m_VectorPool.Allocate());
    const Operand result = e.Xmm(m_VectorPool.Allocate(quad, kAnyComponents));
    const Operand twoTo31 = GetBroadcastConstant(kTwoTo31, kConstantBits);
    const Operand high = GetBroadcastConstant(kSignBit, kConstantBits);
    const Operand twoTo32 = GetBroadcastConstant(kTwoTo32, kConstantBits);
    const Operand zero = GetBroadcastConstant(0, kConstantBits);
    if (N >= kAvxLevel) {
        e.VCMPPS_P14(u, x, twoTo31);
        e.VANDPS(t, u, twoTo31);
        e.VSUBPS(result, x, t);
        e.CVTTPS2DQ(result, result);
        e.PAND(u, high);
        e.PADDD(result, u);
        e.VCMPPS_P13(t, x, twoTo32);
        e.POR(result, t);
        e.VCMPPS_P14(t, x, zero);
        e.PAND(result, t);
        return true;
    }
    e.MOVAPS(t, twoTo31);
    e.CMPPS_P1(t, x);
    e.MOVAPS(u, t);
    e.ANDPS(t, twoTo31);
    e.MOVAPS(result, x);
    e.SUBPS(result, t);
    e.CVTTPS2DQ(result, result);
    e.PAND(u, high);
    e.PADDD(result, u);
    e.MOVAPS(t, twoTo32);
    e.CMPPS_P2(t, x);
    e.POR(result, t);
    e.MOVAPS(t, zero);
    e.CMPPS_P1(t, x);
    e.PAND(result, t);
    return true;
}

// The signed conversion, plus 2^32 where it gave a negative float.
template <uint32_t N>
bool CodeGenerator<N>::EmitUintToFloat(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint32_t width = N >= kAvxLevel ? e.GetVectorBits() : kConstantBits;
    const auto registerOf = [&](uint8_t r) { return N >= kAvxLevel ? Vector(r) : e.Xmm(r); };
    const uint8_t r = LoadSourceToVector(quad, 1);
    const Operand x = registerOf(m_VectorPool.Acquire(r, quad, kAnyComponents));
    const Operand t = registerOf(m_VectorPool.Allocate());
    e.CVTDQ2PS(x, x);
    const Operand zero = GetBroadcastConstant(0, width);
    const Operand twoTo32 = GetBroadcastConstant(kTwoTo32, width);
    if (N >= kAvxLevel) {
        e.VCMPPS_P1(t, x, zero);
    } else {
        e.MOVAPS(t, x);
        e.CMPPS_P1(t, zero);
    }
    e.ANDPS(t, twoTo32);
    e.ADDPS(x, t);
    return true;
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
