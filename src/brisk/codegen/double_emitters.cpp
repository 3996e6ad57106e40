// Double-precision operations of the forms that keep a double in one register (two per XMM register in the packed
// form, the low one in the scalar form). Most are one instruction on source 1's register; minimum and maximum return
// the other operand for a NaN, the conditional move widens its 32-bit conditions to 64-bit masks, and the fraction
// stays below 1.0. SSE2 has no rounding instruction: level 1 floors by adding and subtracting 2^52.
#include "brisk/codegen/code_generator.h"
#include "brisk/codegen/double_operand_rules.h"
#include "brisk/codegen/immediate_sources.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

#include <array>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;
using I = EncoderInstruction;

namespace {

constexpr uint64_t kAbsoluteMask = 0x7FFFFFFFFFFFFFFF;
constexpr uint64_t kSignBit = 0x8000000000000000;
constexpr uint64_t kOne = 0x3FF0000000000000;
constexpr uint64_t kBelowOne = 0x3FEFFFFFFFFFFFFF;
constexpr uint64_t kTwoTo52 = 0x4330000000000000;
constexpr uint64_t kInfinity = 0x7FF0000000000000; // also the exponent mask
constexpr uint32_t kXmmBits = 128;
constexpr uint32_t kFloatExponent = 0x7F800000;
constexpr uint32_t kFloatMagnitude = 0x7FFFFFFF;
// PSHUFD selections: condition words 0, 0, 1, 1 widened to two qword masks; the high and low words of each qword.
constexpr uint8_t kWidenLowConditions = 0x50;
constexpr uint8_t kHighWords = 0xF5;
constexpr uint8_t kLowWords = 0xA0;
constexpr uint8_t kRoundDown = 1;

constexpr uint32_t Form(I instruction)
{
    return static_cast<uint32_t>(instruction);
}

std::array<uint32_t, 4> Twice(uint64_t value)
{
    const auto low = static_cast<uint32_t>(value);
    const auto high = static_cast<uint32_t>(value >> 32);
    return {low, high, low, high};
}

// Source 2 is an immediate none of whose counted doubles is a NaN.
bool IsNaNFreeDoubleConstant(const ExpressionQuad* quad)
{
    const OperandRecord* record = ImmediateSourceRecord(quad, 2);
    if (!record) {
        return false;
    }
    const uint32_t counted = record->VectorFlag != 0 ? 2 : 1;
    for (uint32_t k = 0; k < counted; ++k) {
        if (IsNaNDoubleBits(uint64_t{record->Value[2 * k + 1]} << 32 | record->Value[2 * k])) {
            return false;
        }
    }
    return true;
}

} // namespace

template <uint32_t N>
bool CodeGenerator<N>::EmitDoubleBinary(ExpressionQuad* quad, int32_t opcode)
{
    const uint8_t r = LoadSource(quad, 1);
    const Operand s = GetSourceOperand64(quad, 2);
    const uint8_t d = m_VectorPool.Acquire(r, quad, kAnyComponents);
    EmitBinaryOp(static_cast<uint32_t>(opcode), Vector(d), s);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitDoubleBinarySwapped(ExpressionQuad* quad, int32_t opcode)
{
    // Greater or equal as source 2 <= source 1.
    const uint8_t r = LoadSource(quad, 2);
    const Operand s = GetSourceOperand64(quad, 1);
    const uint8_t d = m_VectorPool.Acquire(r, quad, kAnyComponents);
    EmitBinaryOp(static_cast<uint32_t>(opcode), Vector(d), s);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitDoubleUnary(ExpressionQuad* quad, int32_t opcode)
{
    const uint8_t d = m_VectorPool.Acquire(LoadSource(quad, 1), quad, kAnyComponents);
    EmitBinaryOp(static_cast<uint32_t>(opcode), Vector(d), Vector(d));
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitDoubleMinMax(ExpressionQuad* quad, int32_t opcode)
{
    if (m_Declarations->GetOptionBits() & FeatureBit::PlainMinMaxRsq) {
        return EmitDoubleBinary(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto code = static_cast<uint32_t>(opcode);
    const uint8_t d = m_VectorPool.Acquire(LoadSource(quad, 1), quad, kAnyComponents);
    const Operand D = e.Xmm(d);
    const Operand S = IsVectorForm() ? GetSourceOperand64(quad, 2) : e.Xmm(LoadSource(quad, 2));
    if (IsNaNFreeDoubleConstant(quad)) {
        EmitOrderedMinMax(code, D, S, e.Xmm(m_VectorPool.Allocate()));
        return true;
    }
    // t1 becomes source 2 with its NaN doubles replaced by source 1.
    const Operand t1 = e.Xmm(m_VectorPool.Allocate());
    const Operand t2 = e.Xmm(m_VectorPool.Allocate());
    EmitDoubleForm(Form(I::MOVSD_XMM), t1, S);
    EmitDoubleForm(Form(I::CMPSD_XMM_P3), t1, t1);
    EmitDoubleForm(Form(I::MOVSD_XMM), t2, t1);
    e.ANDPD(t1, D);
    e.ANDNPD(t2, S);
    e.ORPD(t1, t2);
    EmitOrderedMinMax(code, D, t1, t2);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitDoubleSignOp(ExpressionQuad* quad, int32_t opcode)
{
    const std::array<uint32_t, 4> mask = Twice(static_cast<uint32_t>(opcode) == QOP_DABS ? kAbsoluteMask : kSignBit);
    const uint8_t d = m_VectorPool.Acquire(LoadSource(quad, 1), quad, kAnyComponents);
    EmitBinaryOp(static_cast<uint32_t>(opcode), m_Encoder->Xmm(d), GetVectorConstant(mask.data(), kXmmBits));
    return true;
}

template <uint32_t N>
void CodeGenerator<N>::EmitFlushFloatDenormals(uint8_t r)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const Operand value = e.Xmm(r);
    // t: the magnitude bits of the lanes whose exponent is zero, which the XOR clears.
    const Operand t = e.Xmm(m_VectorPool.Allocate());
    e.MOVAPS(t, value);
    e.ANDPS(t, GetBroadcastConstant(kFloatExponent, kXmmBits));
    e.PCMPEQD(t, GetBroadcastConstant(0, kXmmBits));
    e.ANDPS(t, GetBroadcastConstant(kFloatMagnitude, kXmmBits));
    e.ANDPS(t, value);
    e.XORPS(value, t);
}

template <uint32_t N>
bool CodeGenerator<N>::EmitDoubleToFloat(ExpressionQuad* quad, int32_t)
{
    const uint8_t d = m_VectorPool.Acquire(LoadSource(quad, 1), quad, kAnyComponents);
    m_Encoder->CVTPD2PS(m_Encoder->Xmm(d), m_Encoder->Xmm(d));
    EmitFlushFloatDenormals(d);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitFloatToDouble(ExpressionQuad* quad, int32_t)
{
    const uint8_t d = m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kAnyComponents);
    EmitFlushFloatDenormals(d);
    m_Encoder->CVTPS2PD(m_Encoder->Xmm(d), m_Encoder->Xmm(d));
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitDoubleMoveConditional(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint8_t d = m_VectorPool.Acquire(LoadSource(quad, 3), quad, kAnyComponents);
    const Operand D = e.Xmm(d);
    const Operand K = e.Xmm(LoadSourceToVector(quad, 1));
    const Operand S2 = IsVectorForm() ? GetSourceOperand64(quad, 2) : e.Xmm(LoadSource(quad, 2));
    const Operand E = e.Xmm(m_VectorPool.Allocate(quad, kAnyComponents));
    if (WGFShaderCompilerEncoder::IsRegisterOperand(S2) && WGFShaderCompilerEncoder::GetRegisterIndex(S2) == d) {
        e.MOVAPS(E, S2);
        return true;
    }
    // E is all ones in the doubles whose condition is zero.
    e.PXOR(E, E);
    e.PCMPEQD(E, K);
    e.PSHUFD(E, E, e.Imm8(kWidenLowConditions));
    e.PAND(D, E);
    e.PANDN(E, S2);
    e.POR(E, D);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitDoubleRound(ExpressionQuad* quad, int32_t opcode)
{
    if (N < 2) {
        // Level 1 calls a routine for these; no dispatch reaches this body.
        throw BriskException(BriskCode::Invalid, "a double rounding without ROUNDPD");
    }
    const uint8_t d = m_VectorPool.Acquire(LoadSource(quad, 1), quad, kAnyComponents);
    m_Encoder->ROUNDPD(m_Encoder->Xmm(d), m_Encoder->Xmm(d),
                       m_Encoder->Imm8(DoubleRoundingImmediate(static_cast<uint32_t>(opcode))));
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitDoubleRoundNearestEven(ExpressionQuad*, int32_t)
{
    // No dispatch reaches it: the rounding to nearest even is EmitDoubleRound's, or a routine's at level 1.
    throw BriskException(BriskCode::Invalid, "EmitDoubleRoundNearestEven");
}

template <uint32_t N>
bool CodeGenerator<N>::EmitDoubleFraction(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const std::array<uint32_t, 4> one = Twice(kOne);
    const std::array<uint32_t, 4> below1 = Twice(kBelowOne);
    if (N >= 2) {
        const uint8_t m = m_VectorPool.Allocate(nullptr, 0, N == 2 ? 0 : Reg::None);
        const Operand ONE = GetVectorConstant(one.data(), kXmmBits);
        const Operand BELOW1 = GetVectorConstant(below1.data(), kXmmBits);
        const uint8_t d = m_VectorPool.Acquire(LoadSource(quad, 1), quad, kAnyComponents);
        const Operand S = e.Xmm(d);
        const Operand E = e.Xmm(m_VectorPool.Allocate(quad, kAnyComponents));
        if (N == 2) {
            e.MOVAPD(E, S);
            e.ROUNDPD(S, S, e.Imm8(kRoundDown));
            e.SUBPD(E, S);
            e.MOVAPD(e.Xmm(m), E);
            e.CMPPD_P0(e.Xmm(m), ONE);
            e.BLENDVPD(E, BELOW1);
        } else {
            e.VROUNDPD(E, S, e.Imm8(kRoundDown));
            e.SUBPD(S, E);
            e.VCMPPD_P0(e.Xmm(m), S, ONE);
            e.VBLENDVPD(E, S, BELOW1, e.Xmm(m));
        }
        return true;
    }
    EmitFloorFractionWithoutRounding(m_VectorPool.Acquire(LoadSource(quad, 1), quad, kAnyComponents));
    return true;
}

// Adding and subtracting 2^52 rounds |x| < 2^52 to an integer under the nearest-rounding control word, where a 32-bit
// truncation would overflow from 2^31 on; the sign is put back and a rounding that went up is taken back down by 1.
template <uint32_t N>
void CodeGenerator<N>::EmitFloorFractionWithoutRounding(uint8_t x)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const auto constant = [&](uint64_t value) {
        const std::array<uint32_t, 4> words = Twice(value);
        return GetVectorConstant(words.data(), kXmmBits);
    };
    const uint8_t a = m_VectorPool.Allocate();
    const uint8_t b = m_VectorPool.Allocate();
    const Operand A = e.Xmm(a);
    const Operand B = e.Xmm(b);
    const Operand X = e.Xmm(x);
    // A = round(|x|) with x's sign: round(x) wherever |x| < 2^52.
    e.MOVAPD(B, X);
    e.ANDPD(B, constant(kAbsoluteMask));
    e.MOVAPD(A, B);
    e.ADDPD(A, constant(kTwoTo52));
    e.SUBPD(A, constant(kTwoTo52));
    e.CMPPD_P1(B, constant(kTwoTo52));
    // B: |x| < 2^52 (false for NaN). The sign of x joins the rounded magnitude.
    const Operand sign = constant(kSignBit);
    const uint8_t s = m_VectorPool.Allocate();
    e.MOVAPD(e.Xmm(s), X);
    e.ANDPD(e.Xmm(s), sign);
    e.ORPD(A, e.Xmm(s));
    // floor(x) = round(x) - (round(x) > x ? 1 : 0).
    e.MOVAPD(e.Xmm(s), X);
    e.CMPPD_P1(e.Xmm(s), A);
    e.ANDPD(e.Xmm(s), constant(kOne));
    e.SUBPD(A, e.Xmm(s));
    // s keeps x for the non-finite test; X becomes x - floor(x), 0 where |x| >= 2^52 or x is a NaN.
    e.MOVAPD(e.Xmm(s), X);
    e.SUBPD(X, A);
    e.ANDPD(X, B);
    // All ones, a NaN, where x is an infinity or a NaN.
    const Operand inf = constant(kInfinity);
    e.ANDPD(e.Xmm(s), inf);
    e.PCMPEQD(e.Xmm(s), inf);
    e.PSHUFD(A, e.Xmm(s), e.Imm8(kHighWords));
    e.PSHUFD(e.Xmm(s), e.Xmm(s), e.Imm8(kLowWords));
    e.ANDPD(e.Xmm(s), A);
    e.ORPD(X, e.Xmm(s));
    // A result of exactly 1.0 becomes the double below it.
    e.MOVAPD(B, X);
    e.CMPPD_P0(X, constant(kOne));
    e.MOVAPD(A, X);
    e.ANDPD(A, constant(kBelowOne));
    e.ANDNPD(X, B);
    e.ORPD(X, A);
    for (const uint8_t scratch : {a, b, s}) {
        m_VectorPool.Release(scratch);
    }
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
