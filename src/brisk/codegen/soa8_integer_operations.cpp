// The eight-lane form's integer operations. The first AVX set has bitwise operations at 256 bits but integer
// arithmetic, shifts and compares on 128-bit registers only: bitwise work runs at full width, the rest on the two
// halves, which are joined; divisions and bit counts visit the lanes one by one in general-purpose registers. A quad
// whose lanes all hold one value computes the low half once and copies it into the high half.
#include "brisk/codegen/code_generator_soa8.h"

#include "brisk/codegen/immediate_sources.h"
#include "brisk/codegen/wide_results.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "encoder/encoder.h"

#include <array>
#include <tuple>
#include <utility>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFF;
constexpr uint32_t kSignBit = 0x80000000;
constexpr uint32_t kXmmBits = 128;
constexpr uint8_t kHighHalf = 1;
constexpr uint32_t kHalfLanes = 4;
constexpr uint8_t kBroadcastWord = 0x00;
constexpr uint32_t kShiftCountMask = 31;
constexpr std::array<uint32_t, 4> kShiftCountMaskVector = {kShiftCountMask, 0, 0, 0};
// The lane order 0, 2, 1, 3 in each half, so that the 64-bit multiplies take lanes 0 and 1; then lanes 2 and 3 to
// the even elements.
constexpr uint8_t kInterleaveLanes = 0xD8;
constexpr uint8_t kOddToEven = 0xF5;
// SHUFPS selections of the products: the high words, and the low words.
constexpr uint8_t kHighWords = 0xDD;
constexpr uint8_t kLowWords = 0x88;

// One step of the bit reversal: the groups of `shift` bits that `mask` selects swap places with their neighbours.
struct SReversalStep {
    uint8_t Shift;
    uint32_t Mask;
};
constexpr SReversalStep kReversalSteps[] = {{1, 0x55555555}, {2, 0x33333333}, {4, 0x0F0F0F0F}};
// PSHUFB bytes that reverse the four bytes of each word.
constexpr std::array<uint32_t, 4> kReverseBytes = {0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F};

// The first-bit search halves its window while the window holds no set bit: from the low end the windows are the
// low bits and the value moves right, from the high end the high bits and the value moves left.
struct SSearchWindow {
    uint8_t Width;
    uint32_t Low;
    uint32_t High;
};
constexpr SSearchWindow kSearchWindows[] = {{16, 0x0000FFFF, 0xFFFF0000},
                                            {8, 0x000000FF, 0xFF000000},
                                            {4, 0x0000000F, 0xF0000000},
                                            {2, 0x00000003, 0xC0000000}};
constexpr uint32_t kLastWindowLow = 0x00000001;
constexpr uint32_t kLastWindowHigh = 0x80000000;
constexpr uint8_t kSignShift = 31;

constexpr bool IsBitwise(uint32_t code)
{
    return code == QOP_AND || code == QOP_OR || code == QOP_XOR || code == QOP_SOA_AND;
}

} // namespace

bool CodeGeneratorSOA8::EmitIntegerBinary(ExpressionQuad* quad, int32_t opcode)
{
    const SOwnNodes own(*this);
    const auto code = static_cast<uint32_t>(opcode);
    const bool addressArithmetic = InRange(code, QOP_SOA_IADD, QOP_SOA_AND_V) && code != QOP_SOA_ISHL;
    if (addressArithmetic && !quad->m_Varying) {
        // One address for every lane, in a general-purpose register.
        return CodeGeneratorSOA<3>::EmitIntegerBinary(quad, opcode);
    }
    const uint8_t a = LoadSourceToVector(quad, 1);
    Operand b = nullptr;
    const OperandRecord* record = ImmediateSourceRecord(quad, 2);
    if (addressArithmetic && record) {
        // The element number of the lane-interleaved arrays scaled, as the uniform path's operand is.
        uint32_t value = record->Value[0];
        if (code == QOP_SOA_AND) {
            value = (value << GetLaneShift()) | GetLaneIndexMask();
        } else if (code == QOP_SOA_IADD) {
            value <<= GetLaneShift();
        }
        b = GetBroadcastConstant(value, VectorBits());
    } else {
        b = GetSourceOperand(quad, 2);
    }
    const uint8_t r = m_VectorPool.Allocate(quad, kAnyComponents);
    if (IsBitwise(code)) {
        CodeGeneratorSOA<3>::EmitBinaryOp3(code, Y(r), Y(a), b);
    } else {
        EmitOnHalves(code, r, a, b, Reg::None, Reg::None, addressArithmetic || quad->m_Varying);
    }
    return true;
}

bool CodeGeneratorSOA8::EmitIntegerMinMax(ExpressionQuad* quad, int32_t opcode)
{
    const SOwnNodes own(*this);
    const uint8_t a = LoadSourceToVector(quad, 1);
    const uint8_t b = LoadSourceToVector(quad, 2);
    if (a == b) {
        m_VectorPool.Acquire(a, quad, kAnyComponents);
        return true;
    }
    const uint8_t r = m_VectorPool.Allocate(quad, kAnyComponents);
    EmitOnHalves(static_cast<uint32_t>(opcode), r, a, Y(b), Reg::None, Reg::None, quad->m_Varying);
    return true;
}

bool CodeGeneratorSOA8::EmitMultiplyLow(ExpressionQuad* quad, int32_t)
{
    const SOwnNodes own(*this);
    const uint8_t a = LoadSourceToVector(quad, 1);
    const Operand b = GetSourceOperand(quad, 2);
    const uint8_t r = m_VectorPool.Allocate(quad, kAnyComponents);
    EmitOnHalves(QOP_IMUL_LO, r, a, b, Reg::None, Reg::None, quad->m_Varying);
    return true;
}

bool CodeGeneratorSOA8::EmitPackedMultiply(ExpressionQuad* quad, int32_t opcode)
{
    const SWantedHalves wanted = WantedHalves(quad);
    if (!wanted.High) {
        return EmitMultiplyLow(quad, QOP_IMUL_LO);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const auto code = static_cast<uint32_t>(opcode);
    // Both sources are shuffled in place.
    const uint8_t a = LoadSourceToVector(quad, 1);
    const uint8_t loaded = LoadSourceToVector(quad, 2);
    m_VectorPool.Detach(a, quad);
    const bool same = loaded == a;
    const uint8_t b = same ? a : loaded;
    if (!same) {
        m_VectorPool.Detach(b, quad);
    }
    const uint8_t p = Scratch();
    const uint8_t q = Scratch();
    const uint8_t t = Scratch();
    const auto multiplyBothHalves = [&](uint8_t into) {
        e.VEXTRACTF128(X(p), Y(a), e.Imm8(kHighHalf));
        if (!same) {
            e.VEXTRACTF128(X(q), Y(b), e.Imm8(kHighHalf));
        }
        CodeGeneratorSOA<3>::EmitBinaryOp3(code, X(into), X(a), X(b));
        CodeGeneratorSOA<3>::EmitBinaryOp3(code, X(p), X(p), X(same ? p : q));
        e.VINSERTF128(Y(into), Y(into), X(p), e.Imm8(kHighHalf));
    };
    const auto shuffle = [&](uint8_t selector) {
        e.VSHUFPS(Y(a), Y(a), Y(a), e.Imm8(selector));
        if (!same) {
            e.VSHUFPS(Y(b), Y(b), Y(b), e.Imm8(selector));
        }
    };
    // T: the 64-bit products of lanes 0, 1, 4, 5; A: of lanes 2, 3, 6, 7.
    shuffle(kInterleaveLanes);
    multiplyBothHalves(t);
    shuffle(kOddToEven);
    multiplyBothHalves(a);
    e.VSHUFPS(Y(q), Y(t), Y(a), e.Imm8(kHighWords));
    m_VectorPool.Bind(q, quad, kAnyComponents, 1);
    if (wanted.Low) {
        e.VSHUFPS(Y(p), Y(t), Y(a), e.Imm8(kLowWords));
        m_VectorPool.Bind(p, quad, kAnyComponents, 0);
    }
    return true;
}

bool CodeGeneratorSOA8::EmitIntegerCompare(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const auto code = static_cast<uint32_t>(opcode);
    const bool varying = quad->m_Varying != 0;
    // a < b is computed as b > a.
    const bool swapped = code == QOP_ILT || code == QOP_ULT;
    const uint32_t first = swapped ? 2 : 1;
    const uint32_t second = 3 - first;
    if (code != QOP_UGE && code != QOP_ULT) {
        const uint8_t a = LoadSourceToVector(quad, first);
        const Operand b = GetSourceOperand(quad, second);
        const uint8_t r = m_VectorPool.Allocate(quad, kAnyComponents);
        if (code == QOP_IGE) {
            // Greater or equal: equal, or greater.
            const uint8_t t = Scratch();
            EmitOnHalves(QOP_IEQ, t, a, b, Reg::None, Reg::None, varying);
            EmitOnHalves(QOP_IGE, r, a, b, Reg::None, Reg::None, varying);
            e.VORPS(Y(r), Y(r), Y(t));
            return true;
        }
        EmitOnHalves(code, r, a, b, Reg::None, Reg::None, varying);
        if (code == QOP_INE) {
            e.VXORPS(Y(r), Y(r), GetBroadcastConstant(kAllOnes, VectorBits()));
        }
        return true;
    }
    // Unsigned: the signed compare of both values with their sign bits flipped.
    const uint8_t a = LoadSourceToVector(quad, first);
    const uint8_t b = LoadSourceToVector(quad, second);
    m_VectorPool.Detach(a, quad);
    if (b != a) {
        m_VectorPool.Detach(b, quad);
    }
    const uint8_t r = m_VectorPool.Allocate(quad, kAnyComponents);
    const Operand sign = GetBroadcastConstant(kSignBit, VectorBits());
    uint8_t t = Reg::None;
    if (code == QOP_UGE) {
        t = Scratch();
        EmitOnHalves(QOP_IEQ, t, a, Y(b), Reg::None, Reg::None, varying);
    }
    e.VXORPS(Y(a), Y(a), sign);
    if (b != a) {
        e.VXORPS(Y(b), Y(b), sign);
    }
    EmitOnHalves(code, r, a, Y(b), Reg::None, Reg::None, varying);
    if (t != Reg::None) {
        e.VORPS(Y(r), Y(r), Y(t));
    }
    return true;
}

bool CodeGeneratorSOA8::EmitMoveConditional(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const uint8_t k = LoadSourceToVector(quad, 1);
    const uint8_t p = LoadSourceToVector(quad, 2);
    const uint8_t q = LoadSourceToVector(quad, 3);
    if (p == q) {
        m_VectorPool.Acquire(p, quad, kAnyComponents);
        return true;
    }
    const uint8_t z = Scratch();
    const uint8_t r = m_VectorPool.Allocate(quad, kAnyComponents);
    // Z: all ones in the lanes whose condition is 0, which take operand 3.
    e.VXORPS(Y(z), Y(z), Y(z));
    e.VEXTRACTF128(X(r), Y(k), e.Imm8(kHighHalf));
    e.VPCMPEQD(X(r), X(r), X(z));
    e.VPCMPEQD(X(z), X(z), X(k));
    e.VINSERTF128(Y(z), Y(z), X(r), e.Imm8(kHighHalf));
    e.VBLENDVPS(Y(r), Y(p), Y(q), Y(z));
    return true;
}

bool CodeGeneratorSOA8::EmitNotNegate(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const Operand allOnes = GetBroadcastConstant(kAllOnes, VectorBits());
    const Operand one = GetBroadcastConstant(1, kXmmBits);
    const uint8_t r = m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kAnyComponents);
    e.VXORPS(Y(r), Y(r), allOnes);
    if (static_cast<uint32_t>(opcode) != QOP_INEG) {
        return true;
    }
    // -x = ~x + 1.
    if (!quad->m_Varying) {
        e.VPADDD(X(r), X(r), one);
        e.VINSERTF128(Y(r), Y(r), X(r), e.Imm8(kHighHalf));
        return true;
    }
    const uint8_t t = Scratch();
    e.VEXTRACTF128(X(t), Y(r), e.Imm8(kHighHalf));
    e.VPADDD(X(r), X(r), one);
    e.VPADDD(X(t), X(t), one);
    e.VINSERTF128(Y(r), Y(r), X(t), e.Imm8(kHighHalf));
    return true;
}

bool CodeGeneratorSOA8::EmitShift(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const auto code = static_cast<uint32_t>(opcode);
    const OperandRecord* count = ImmediateSourceRecord(quad, 2);
    if (code == QOP_SOA_ISHL) {
        // An element index shifted into a byte offset of the lane-interleaved layout.
        const auto amount = static_cast<uint8_t>((count ? count->Value[0] : 0) + GetLaneShift());
        if (!quad->m_Varying) {
            const uint8_t d = m_GprPool.Acquire(LoadComponentToGpr(quad, 1), quad, kAnyComponents);
            EmitBinaryByForm(static_cast<uint32_t>(EncoderInstruction::SHL), e.Gpr32(d), e.Imm8(amount));
            return true;
        }
        const uint8_t a = LoadSourceToVector(quad, 1);
        const uint8_t r = m_VectorPool.Allocate(quad, kAnyComponents);
        EmitOnHalves(code, r, a, e.Imm8(amount), Reg::None, Reg::None, true);
        return true;
    }
    if (count) {
        const uint8_t a = LoadSourceToVector(quad, 1);
        const uint8_t r = m_VectorPool.Allocate(quad, kAnyComponents);
        const auto amount = static_cast<uint8_t>(count->Value[0] & kShiftCountMask);
        EmitOnHalves(code, r, a, e.Imm8(amount), Reg::None, Reg::None, quad->m_Varying);
        return true;
    }
    const ExpressionQuad* counts = quad->m_Operands[2].Definition;
    if (counts && counts->m_Varying) {
        return EmitLaneGather(quad, opcode);
    }
    // One count for every lane: the shifts read it from the low 64 bits of K, both halves always shifted.
    const uint8_t a = LoadSourceToVector(quad, 1);
    const uint8_t n = LoadSourceToVector(quad, 2);
    const uint8_t k = Scratch();
    const uint8_t high = Scratch();
    const uint8_t r = m_VectorPool.Allocate(quad, kAnyComponents);
    e.VANDPS(X(k), X(n), GetVectorConstant(kShiftCountMaskVector.data(), kXmmBits));
    e.VEXTRACTF128(X(high), Y(a), e.Imm8(kHighHalf));
    CodeGeneratorSOA<3>::EmitBinaryOp3(code, X(r), X(a), X(k));
    CodeGeneratorSOA<3>::EmitBinaryOp3(code, X(high), X(high), X(k));
    e.VINSERTF128(Y(r), Y(r), X(high), e.Imm8(kHighHalf));
    return true;
}

bool CodeGeneratorSOA8::EmitIntegerDivide(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const auto code = static_cast<uint32_t>(opcode);
    const bool varying = quad->m_Varying != 0;
    const SWantedHalves wanted = WantedHalves(quad);
    const OperandRecord* constant = ImmediateSourceRecord(quad, 2);
    const uint8_t n = m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kAnyComponents);
    uint8_t d = Reg::None;
    bool sameValue = false;
    if (!constant) {
        const uint8_t loaded = LoadSourceToVector(quad, 2);
        sameValue = loaded == n || quad->m_Operands[1].Definition == quad->m_Operands[2].Definition;
        if (!sameValue) {
            // Its zeros are replaced, so the divisor must be a copy of its own.
            m_VectorPool.Detach(loaded, quad);
            d = loaded;
        }
    }
    // The high halves, taken before any 128-bit write clears them.
    const uint8_t highN = varying ? Scratch() : Reg::None;
    const uint8_t highD = varying && d != Reg::None ? Scratch() : Reg::None;
    if (varying) {
        e.VEXTRACTF128(X(highN), Y(n), e.Imm8(kHighHalf));
        if (d != Reg::None) {
            e.VEXTRACTF128(X(highD), Y(d), e.Imm8(kHighHalf));
        }
    }
    const uint8_t zeros = Scratch();
    const uint8_t quotient = wanted.Low ? Scratch() : Reg::None;
    const uint8_t remainder = wanted.High ? Scratch() : Reg::None;
    const uint8_t quotientHigh = wanted.Low && varying ? Scratch() : Reg::None;
    const uint8_t remainderHigh = wanted.High && varying ? Scratch() : Reg::None;
    // EAX and EDX first: a constant divisor must not be held in either, which the division overwrites.
    const uint8_t eax = m_GprPool.Allocate(nullptr, 0, Reg::RAX);
    const uint8_t edx = m_GprPool.Allocate(nullptr, 0, Reg::RDX);
    uint8_t divisorGpr = Reg::None;
    if (d != Reg::None) {
        divisorGpr = m_GprPool.Allocate();
    } else if (constant && constant->Value[0] != 0) {
        divisorGpr = m_GprPool.GetConstantRegister(constant->Value[0]);
    }
    const Operand divisor = sameValue ? e.Gpr32(eax) : e.Gpr32(divisorGpr);
    // Only a constant divisor other than -1 needs no test before a signed division, which traps on 0x80000000 / -1.
    const bool mayBeMinusOne = !constant || constant->Value[0] == kAllOnes;
    const bool dividesNothing = constant && constant->Value[0] == 0;
    const uint32_t halves = varying ? 2 : 1;
    for (uint32_t h = 0; h < halves; ++h) {
        const Operand dividend = X(h == 0 ? n : highN);
        const Operand lanesDivisor = d == Reg::None ? nullptr : X(h == 0 ? d : highD);
        const Operand Z = X(zeros);
        const Operand Q = quotient == Reg::None ? nullptr : X(h == 0 ? quotient : quotientHigh);
        const Operand M = remainder == Reg::None ? nullptr : X(h == 0 ? remainder : remainderHigh);
        // Z: the lanes whose divisor is 0; such a divisor becomes all ones so that no division faults.
        e.VXORPS(Z, Z, Z);
        if (constant) {
            e.VPCMPEQD(Z, Z, e.MemConstant4x32(constant->Value[0], kXmmBits));
        } else {
            const Operand fixed = lanesDivisor ? lanesDivisor : dividend;
            e.VPCMPEQD(Z, Z, fixed);
            e.VORPS(fixed, fixed, Z);
        }
        for (uint32_t lane = 0; lane < (varying ? kHalfLanes : 1) && !dividesNothing; ++lane) {
            const auto index = e.Imm8(static_cast<uint8_t>(lane));
            e.PEXTRD(e.Gpr32(eax), dividend, index);
            if (lanesDivisor) {
                e.PEXTRD(divisor, lanesDivisor, index);
            }
            if (code == QOP_UDIV_PAIR) {
                e.XOR(e.Gpr32(edx), e.Gpr32(edx));
                e.DIV(divisor);
            } else if (mayBeMinusOne) {
                EmitSignedDivisionWithoutTrap(*this, e, divisor, eax, edx);
            } else {
                e.CDQ();
                e.IDIV(divisor);
            }
            if (Q) {
                e.PINSRD(Q, e.Gpr32(eax), index);
            }
            if (M) {
                e.PINSRD(M, e.Gpr32(edx), index);
            }
        }
        // Lanes that divided by zero give all ones.
        for (const Operand result : {Q, M}) {
            if (result) {
                e.VORPS(result, result, Z);
            }
        }
    }
    for (const auto& [low, high, location] :
         {std::tuple{quotient, quotientHigh, 0u}, std::tuple{remainder, remainderHigh, 1u}}) {
        if (low == Reg::None) {
            continue;
        }
        if (varying) {
            e.VINSERTF128(Y(low), Y(low), X(high), e.Imm8(kHighHalf));
        } else {
            EmitBroadcastShuffle(low, kBroadcastWord);
        }
        m_VectorPool.Bind(low, quad, kAnyComponents, location);
    }
    return true;
}

bool CodeGeneratorSOA8::EmitCountBits(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const uint8_t s = LoadSourceToVector(quad, 1);
    const uint8_t high = Scratch();
    const uint8_t t = m_VectorPool.Allocate(quad, kAnyComponents);
    const Operand g = e.Gpr32(m_GprPool.Allocate());
    e.VEXTRACTF128(X(high), Y(s), e.Imm8(kHighHalf));
    for (const auto& [from, into] : {std::pair{s, t}, std::pair{high, high}}) {
        for (uint8_t lane = 0; lane < kHalfLanes; ++lane) {
            e.PEXTRD(g, X(from), e.Imm8(lane));
            e.POPCNT(g, g);
            e.PINSRD(X(into), g, e.Imm8(lane));
        }
    }
    e.VINSERTF128(Y(t), Y(t), X(high), e.Imm8(kHighHalf));
    return true;
}

bool CodeGeneratorSOA8::EmitBfrev(ExpressionQuad* quad, int32_t)
{
    const SOwnNodes own(*this);
    EmitBitReverse(m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kAnyComponents));
    return true;
}

void CodeGeneratorSOA8::EmitBitReverse(uint8_t r)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const uint8_t high = Scratch();
    const uint8_t t = Scratch();
    e.VEXTRACTF128(X(high), Y(r), e.Imm8(kHighHalf));
    for (const uint8_t x : {r, high}) {
        for (const SReversalStep& step : kReversalSteps) {
            const Operand mask = e.MemConstant4x32(step.Mask, kXmmBits);
            e.VPSRLD(X(t), X(x), e.Imm8(step.Shift));
            e.VPAND(X(t), X(t), mask);
            e.VPAND(X(x), X(x), mask);
            e.VPSLLD(X(x), X(x), e.Imm8(step.Shift));
            e.VPOR(X(x), X(x), X(t));
        }
        e.VPSHUFB(X(x), X(x), e.MemConstant(kReverseBytes.data(), kXmmBits));
    }
    e.VINSERTF128(Y(r), Y(r), X(high), e.Imm8(kHighHalf));
}

bool CodeGeneratorSOA8::EmitFirstBit(ExpressionQuad* quad, int32_t opcode)
{
    const SOwnNodes own(*this);
    const uint8_t s = LoadSourceToVector(quad, 1);
    const uint8_t d = m_VectorPool.Allocate(quad, kAnyComponents);
    EmitFirstBitSearch(s, d, static_cast<uint32_t>(opcode));
    return true;
}

void CodeGeneratorSOA8::EmitFirstBitSearch(uint8_t source, uint8_t destination, uint32_t code)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const auto constant = [&](uint32_t value) { return e.MemConstant4x32(value, kXmmBits); };
    const bool fromLow = code == QOP_FIRSTBIT_LO;
    const Operand x = X(Scratch());
    const Operand w = X(Scratch());
    const Operand m = X(Scratch());
    const Operand s = X(Scratch());
    const Operand z = X(Scratch());
    const uint8_t high = Scratch();
    e.VXORPS(z, z, z);
    for (uint32_t h = 0; h < 2; ++h) {
        const Operand c = X(h == 0 ? destination : high);
        if (h == 1) {
            e.VEXTRACTF128(x, Y(source), e.Imm8(kHighHalf));
        } else {
            e.VMOVAPS(x, X(source));
        }
        if (code == QOP_FIRSTBIT_SHI) {
            // A negative value is searched for its first clear bit.
            e.VPCMPGTD(s, z, x);
            e.VXORPS(x, x, s);
        }
        e.VMOVAPS(w, x);
        e.VXORPS(c, c, c);
        for (const SSearchWindow& window : kSearchWindows) {
            // Where the window holds no set bit, the value moves the window's width on and the count grows by it.
            e.VPAND(m, w, constant(fromLow ? window.Low : window.High));
            e.VPCMPEQD(m, m, z);
            if (fromLow) {
                e.VPSRLD(s, w, e.Imm8(window.Width));
            } else {
                e.VPSLLD(s, w, e.Imm8(window.Width));
            }
            e.VBLENDVPS(w, w, s, m);
            e.VPAND(m, m, constant(window.Width));
            e.VPADDD(c, c, m);
        }
        // The last window of one bit: the count is one too far when that bit is clear.
        e.VPAND(s, w, constant(fromLow ? kLastWindowLow : kLastWindowHigh));
        if (!fromLow) {
            e.VPSRLD(s, s, e.Imm8(kSignShift));
        }
        e.VPADDD(c, c, constant(1));
        e.VPSUBD(c, c, s);
        // No bit found: all ones.
        e.VPCMPEQD(m, x, z);
        e.VBLENDVPS(c, c, constant(kAllOnes), m);
    }
    e.VINSERTF128(Y(destination), Y(destination), X(high), e.Imm8(kHighHalf));
}

} // namespace WGFShaderCompiler
