// The structure-of-arrays form's integer operations that SSE has no four-lane instruction for: multiplies by a
// constant as shifts and adds, widening multiplies and divisions lane by lane through EDX:EAX, bit counts lane by lane
// through a general-purpose register, shifts by one count for all lanes, and the address arithmetic that runs on a
// general-purpose register when every lane shares the address.
#include "brisk/codegen/code_generator_soa.h"
#include "brisk/codegen/immediate_sources.h"
#include "brisk/codegen/wide_results.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "encoder/encoder.h"
#include "encoder/multiply_planner.h"

#include <array>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;

namespace {

constexpr uint32_t kXmmBits = 128;
constexpr uint8_t kLaneBytes = 4;
constexpr uint8_t kBroadcastWord = 0x00;
// The lane order 0, 2, 1, 3, so that PMULUDQ multiplies lanes 0 and 1 and then, shifted, lanes 2 and 3.
constexpr uint8_t kInterleaveLanes = 0xD8;
// SHUFPS selections of the four products: the odd (high) words, and the even (low) words.
constexpr uint8_t kHighWords = 0xDD;
constexpr uint8_t kLowWords = 0x88;
constexpr uint32_t kShiftCountMask = 31;
constexpr std::array<uint32_t, 4> kShiftCountMaskVector = {kShiftCountMask, 0, 0, 0};

constexpr uint32_t Form(EncoderInstruction instruction)
{
    return static_cast<uint32_t>(instruction);
}

// One term of a multiply-by-constant plan: an LEA by 3, 5 or 9, or a shift count (0 leaves x).
struct STerm {
    uint32_t Amount = 0;
    bool Lea = false;
};

STerm PlanTerm(uint32_t step, WGFShaderCompilerEncoder::MulByConstantPlan plan)
{
    bool lea = false;
    const int32_t amount = WGFShaderCompilerEncoder::GetMulByConstantStep(step, plan, &lea);
    return {static_cast<uint32_t>(amount), lea};
}

} // namespace

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitIntegerBinary(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const auto code = static_cast<uint32_t>(opcode);
    const bool addressArithmetic = InRange(code, QOP_SOA_IADD, QOP_SOA_AND_V) && code != QOP_SOA_ISHL;
    if (!addressArithmetic) {
        const uint8_t r = LoadSourceToVector(quad, 1);
        const Operand o = this->GetSourceOperand(quad, 2);
        const uint8_t d = this->m_VectorPool.Acquire(r, quad, kAnyComponents);
        EmitBinaryOp(code, this->Vector(d), o);
        return true;
    }
    const bool isAdd = code == QOP_SOA_IADD || code == QOP_SOA_IADD_V;
    if (!quad->m_Varying) {
        const uint8_t g = LoadComponentToGpr(quad, 1);
        const Operand o = GetComponentOperand(quad, 2);
        const uint8_t d = this->m_GprPool.Acquire(g, quad, kAnyComponents);
        const Operand destination = e.Gpr32(d);
        if (!WGFShaderCompilerEncoder::IsImmediateOperand(o)) {
            // The graph gives these an immediate; a computed operand is still added or masked, never dropped.
            if (isAdd) {
                e.ADD(destination, o);
            } else {
                e.AND(destination, o);
            }
        } else if (!(isAdd && WGFShaderCompilerEncoder::GetImmediateValue(o) == 0)) {
            EmitImmediateOp(code, destination, o);
        }
        return true;
    }
    // Every lane has its own index: the element number of the lane-interleaved arrays is scaled here, as the
    // uniform path's operand is.
    const uint8_t r = LoadSourceToVector(quad, 1);
    Operand o = nullptr;
    if (const OperandRecord* record = ImmediateSourceRecord(quad, 2)) {
        uint32_t value = record->Value[0];
        if (code == QOP_SOA_AND) {
            value = (value << this->GetLaneShift()) | this->GetLaneIndexMask();
        } else if (code == QOP_SOA_IADD) {
            value <<= this->GetLaneShift();
        }
        o = this->GetBroadcastConstant(value, kXmmBits);
    } else {
        o = this->GetSourceOperand(quad, 2);
    }
    const uint8_t d = this->m_VectorPool.Acquire(r, quad, kAnyComponents);
    EmitBinaryOp(code, this->Vector(d), o);
    return true;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitShift(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const auto code = static_cast<uint32_t>(opcode);
    const OperandRecord* count = ImmediateSourceRecord(quad, 2);
    if (code == QOP_SOA_ISHL) {
        // An element index shifted into a byte offset of the lane-interleaved layout.
        const auto amount = static_cast<uint8_t>((count ? count->Value[0] : 0) + this->GetLaneShift());
        if (quad->m_Varying) {
            const uint8_t d = this->m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kAnyComponents);
            this->EmitBinaryByForm(Form(EncoderInstruction::PSLLD), this->Vector(d), e.Imm8(amount));
        } else {
            const uint8_t d = this->m_GprPool.Acquire(LoadComponentToGpr(quad, 1), quad, kAnyComponents);
            this->EmitBinaryByForm(Form(EncoderInstruction::SHL), e.Gpr32(d), e.Imm8(amount));
        }
        return true;
    }
    if (count) {
        const uint8_t d = this->m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kAnyComponents);
        EmitImmediateOp(code, this->Vector(d), e.Imm8(static_cast<uint8_t>(count->Value[0] & kShiftCountMask)));
        return true;
    }
    const ExpressionQuad* counts = quad->m_Operands[2].Definition;
    if (counts && counts->m_Varying) {
        return EmitLaneGather(quad, opcode);
    }
    // One count for every lane: the shift reads it from the low 64 bits of K.
    const uint8_t r = LoadSourceToVector(quad, 1);
    uint8_t k = LoadSourceToVector(quad, 2);
    if (k == r) {
        // The value shifts by itself: the count is masked in a copy, so that the value keeps its upper lanes.
        k = this->m_VectorPool.Allocate();
        e.MOVAPS(this->Vector(k), this->Vector(r));
    } else {
        this->m_VectorPool.Detach(k, quad);
    }
    const uint8_t d = this->m_VectorPool.Acquire(r, quad, kAnyComponents);
    e.PAND(this->Vector(k), this->GetVectorConstant(kShiftCountMaskVector.data(), kXmmBits));
    EmitBinaryOp(code, this->Vector(d), this->Vector(k));
    return true;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitCountBits(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const uint8_t r = this->m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kAnyComponents);
    const Operand R = e.Xmm(r);
    const Operand g = e.Gpr32(this->m_GprPool.Allocate());
    if (N >= 3) {
        for (uint8_t lane = 0; lane < 4; ++lane) {
            e.PEXTRD(g, R, e.Imm8(lane));
            e.POPCNT(g, g);
            e.PINSRD(R, g, e.Imm8(lane));
        }
        return true;
    }
    const Operand t = e.Gpr32(this->m_GprPool.Allocate());
    std::array<Operand, 4> lanes{};
    for (Operand& lane : lanes) {
        lane = e.Xmm(this->m_VectorPool.Allocate());
    }
    // Lanes 0 and 1 join in the first register, lanes 2 and 3 in the fourth.
    constexpr std::array<uint32_t, 4> kTarget = {0, 1, 3, 2};
    for (uint32_t lane = 0; lane < 4; ++lane) {
        if (lane > 0) {
            e.PSRLDQ(R, e.Imm8(kLaneBytes));
        }
        e.MOVD(g, R);
        this->EmitScalarPopCount(g, t);
        e.MOVD(lanes[kTarget[lane]], g);
        if (lane == 1) {
            e.UNPCKLPS(lanes[0], lanes[1]);
        } else if (lane == 3) {
            e.UNPCKLPS(lanes[3], lanes[2]);
        }
    }
    e.MOVLHPS(lanes[0], lanes[3]);
    e.MOVAPS(R, lanes[0]);
    return true;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitIntegerMultiply(ExpressionQuad* quad, int32_t opcode)
{
    using namespace WGFShaderCompilerEncoder;
    const OperandRecord* factor = ImmediateSourceRecord(quad, 2);
    const bool lowOnly = quad->m_Users.Count() == 1 && WantedHalves(quad).Low;
    const MulByConstantPlan plan = factor && lowOnly ? PlanMulByConstant(factor->Value[0]) : kNoMulByConstantPlan;
    if (!HasMulByConstantPlan(plan)) {
        return opcode == QOP_IMUL_WIDE ? EmitIntegerDivide(quad, opcode) : EmitUnsignedMultiplyWide(quad, opcode);
    }
    IEncoder& e = *this->m_Encoder;
    const auto combination = static_cast<MulCombination>(GetMulByConstantStep(3, plan, nullptr));
    const STerm first = PlanTerm(1, plan);
    const STerm second = PlanTerm(2, plan);
    const STerm factorStep = PlanTerm(4, plan);
    const bool negate = GetMulByConstantStep(5, plan, nullptr) != 0;
    const bool twoTerms = combination != MulCombination::SecondAlone;
    const uint8_t r = this->m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kAnyComponents);
    const Operand R = e.Xmm(r);
    if (!first.Lea && !second.Lea && !factorStep.Lea && !negate) {
        const auto shift = [&](Operand v, uint32_t amount) {
            if (amount == 1) {
                e.PADDD(v, v);
            } else if (amount > 1) {
                e.PSLLD(v, e.Imm8(static_cast<uint8_t>(amount)));
            }
        };
        if (!twoTerms) {
            shift(R, second.Amount);
            return true;
        }
        const uint8_t t = this->m_VectorPool.Allocate();
        e.MOVAPS(e.Xmm(t), R);
        shift(R, first.Amount);
        shift(e.Xmm(t), second.Amount);
        if (combination == MulCombination::Add) {
            e.PADDD(R, e.Xmm(t));
        } else {
            e.PSUBD(R, e.Xmm(t));
        }
        this->m_VectorPool.Release(t);
        return true;
    }
    // Lane by lane on general-purpose registers, where LEA multiplies by 3, 5 and 9.
    const Operand E = e.Gpr32(this->m_GprPool.Allocate());
    const Operand F = twoTerms ? e.Gpr32(this->m_GprPool.Allocate()) : nullptr;
    const auto term = [&](Operand g, const STerm& step) {
        if (step.Lea) {
            e.LEA(g, e.Mem(step.Amount, static_cast<uint8_t>(GetRegisterIndex(g)),
                           static_cast<uint8_t>(GetRegisterIndex(g)), 0, 32));
        } else if (step.Amount == 1) {
            e.ADD(g, g);
        } else if (step.Amount > 1) {
            e.SHL(g, e.Imm8(static_cast<uint8_t>(step.Amount)));
        }
    };
    const uint8_t t0 = this->m_VectorPool.Allocate(quad, kAnyComponents);
    const uint8_t t1 = this->m_VectorPool.Allocate();
    const std::array<Operand, 4> targets = {e.Xmm(t0), e.Xmm(t1), e.Xmm(t1), R};
    const uint32_t laneCount = quad->m_Varying ? 4 : 1;
    for (uint32_t lane = 0; lane < laneCount; ++lane) {
        if (lane == 1 || lane == 2) {
            e.PSRLDQ(R, e.Imm8(kLaneBytes));
        } else if (lane == 3) {
            e.PSRLQ(R, e.Imm8(32));
        }
        e.MOVD(E, R);
        if (twoTerms) {
            e.MOV(F, E);
            term(E, first);
            term(F, second);
            if (combination == MulCombination::Add) {
                e.ADD(E, F);
            } else {
                e.SUB(E, F);
            }
        } else {
            term(E, second);
        }
        if (factorStep.Lea) {
            term(E, factorStep);
        }
        if (negate) {
            e.NEG(E);
        }
        e.MOVD(targets[lane], E);
        if (lane == 1) {
            e.PUNPCKLDQ(targets[0], targets[1]);
        } else if (lane == 3) {
            e.PUNPCKLDQ(targets[2], targets[3]);
            e.PUNPCKLQDQ(targets[0], targets[2]);
        }
    }
    if (!quad->m_Varying) {
        this->EmitBroadcastShuffle(t0, kBroadcastWord);
    }
    this->m_VectorPool.Bind(t0, quad, kAnyComponents);
    return true;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitUnsignedMultiplyWide(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    // Both sources are overwritten; the signed products of levels 2 and 3 come in through the same sequence.
    const uint32_t multiply =
        opcode == QOP_IMUL_WIDE ? Form(EncoderInstruction::PMULDQ) : Form(EncoderInstruction::PMULUDQ);
    const uint8_t a = LoadSourceToVector(quad, 1);
    uint8_t b = LoadSourceToVector(quad, 2);
    vectors.Detach(a, quad);
    if (b == a) {
        b = vectors.Allocate();
        e.MOVAPS(e.Xmm(b), e.Xmm(a));
    } else {
        vectors.Detach(b, quad);
    }
    const Operand A = e.Xmm(a);
    const Operand B = e.Xmm(b);
    const Operand T = e.Xmm(vectors.Allocate());
    e.PSHUFD(A, A, e.Imm8(kInterleaveLanes));
    e.PSHUFD(B, B, e.Imm8(kInterleaveLanes));
    e.MOVAPS(T, A);
    this->MoveComponent(T, 1, 0);
    this->EmitBinaryByForm(multiply, A, B);
    this->MoveComponent(B, 1, 0);
    this->EmitBinaryByForm(multiply, T, B);
    const SWantedHalves wanted = WantedHalves(quad);
    if (wanted.High) {
        e.MOVAPS(B, A);
        e.SHUFPS(B, T, e.Imm8(kHighWords));
        vectors.Bind(b, quad, kAnyComponents, 1);
    }
    if (wanted.Low) {
        e.SHUFPS(A, T, e.Imm8(kLowWords));
        vectors.Bind(a, quad, kAnyComponents, 0);
    }
    return true;
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitPackedMultiply(ExpressionQuad* quad, int32_t opcode)
{
    return EmitPackedMultiplyByHalves<N>(*this, quad, opcode, &CodeGeneratorSOA<N>::EmitUnsignedMultiplyWide);
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitMultiplyLow(ExpressionQuad* quad, int32_t)
{
    return EmitPackedMultiplyLow<N>(*this, quad);
}

template <uint32_t N>
bool CodeGeneratorSOA<N>::EmitIntegerDivide(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    RegisterPool& gprs = this->m_GprPool;
    const auto code = static_cast<uint32_t>(opcode);
    const bool divide = code != QOP_IMUL_WIDE;
    const SWantedHalves wanted = WantedHalves(quad);
    const OperandRecord* constant = ImmediateSourceRecord(quad, 2);
    const uint8_t n = vectors.Acquire(LoadSourceToVector(quad, 1), quad, kAnyComponents);
    const Operand dividend = e.Xmm(n);
    Operand divisor = nullptr;
    uint8_t divisorGpr = Reg::None;
    bool sameValue = false;
    if (!constant) {
        const uint8_t d = LoadSourceToVector(quad, 2);
        sameValue = d == n || quad->m_Operands[1].Definition == quad->m_Operands[2].Definition;
        if (!sameValue) {
            // The divisor's lanes are shifted into place and its zeros replaced, so it must be a copy of its own.
            vectors.Detach(d, quad);
            divisor = e.Xmm(d);
        }
    }
    Operand zeros = nullptr;
    if (divide) {
        zeros = e.Xmm(vectors.Allocate());
        e.PXOR(zeros, zeros);
        if (divisor) {
            e.PCMPEQD(zeros, divisor);
            e.POR(divisor, zeros);
        } else if (constant) {
            e.PCMPEQD(zeros, e.MemConstant4x32(constant->Value[0], kXmmBits));
        } else {
            // Dividend and divisor are one value: its zero lanes divide all ones by itself.
            e.PCMPEQD(zeros, dividend);
            e.POR(dividend, zeros);
        }
    }
    // EAX and EDX first: a constant divisor must not be held in either, which the instruction overwrites.
    const uint8_t eax = gprs.Allocate(nullptr, 0, Reg::RAX);
    const uint8_t edx = gprs.Allocate(nullptr, 0, Reg::RDX);
    if (divisor) {
        divisorGpr = gprs.Allocate();
    } else if (constant) {
        // A zero divisor becomes all ones, so that the division cannot fault; its lanes are forced below.
        const uint32_t value = constant->Value[0];
        divisorGpr = gprs.GetConstantRegister(divide && value == 0 ? 0xFFFFFFFF : value);
    }
    const Operand divisorOperand = sameValue ? e.Gpr32(eax) : e.Gpr32(divisorGpr);
    // Only a constant divisor other than 0 and -1 needs no test of its own before a signed division.
    const bool mayBeMinusOne = !constant || constant->Value[0] == 0 || constant->Value[0] == 0xFFFFFFFF;
    const uint32_t laneCount = quad->m_Varying ? 4 : 1;
    // Each wanted result: lane 0 in its first register, lanes joined as they come.
    struct SResult {
        std::array<Operand, 3> Parts{};
        uint8_t First = Reg::None;
    };
    const auto makeResult = [&](bool want, uint32_t location) {
        SResult result;
        if (!want) {
            return result;
        }
        result.First = vectors.Allocate(quad, kAnyComponents, Reg::None, location);
        result.Parts[0] = e.Xmm(result.First);
        for (uint32_t k = 1; k < 3 && laneCount > 1; ++k) {
            result.Parts[k] = e.Xmm(vectors.Allocate());
        }
        return result;
    };
    const SResult low = makeResult(wanted.Low, 0);
    const SResult high = makeResult(wanted.High, 1);
    constexpr std::array<uint32_t, 4> kPart = {0, 1, 1, 2};
    for (uint32_t lane = 0; lane < laneCount; ++lane) {
        if (lane > 0) {
            e.PSRLDQ(dividend, e.Imm8(kLaneBytes));
            if (divisor) {
                e.PSRLDQ(divisor, e.Imm8(kLaneBytes));
            }
        }
        e.MOVD(e.Gpr32(eax), dividend);
        if (divisor) {
            e.MOVD(e.Gpr32(divisorGpr), divisor);
        }
        if (code == QOP_UDIV_PAIR) {
            e.XOR(e.Gpr32(edx), e.Gpr32(edx));
            e.DIV(divisorOperand);
        } else if (code == QOP_IDIV_PAIR && mayBeMinusOne) {
            EmitSignedDivisionWithoutTrap(*this, e, divisorOperand, eax, edx);
        } else if (code == QOP_IDIV_PAIR) {
            e.CDQ();
            e.IDIV(divisorOperand);
        } else {
            e.IMUL(divisorOperand);
        }
        for (const auto& [result, source] : {std::pair{&low, eax}, std::pair{&high, edx}}) {
            if (result->First == Reg::None) {
                continue;
            }
            e.MOVD(result->Parts[kPart[lane]], e.Gpr32(source));
            if (lane == 1) {
                e.PUNPCKLDQ(result->Parts[0], result->Parts[1]);
            } else if (lane == 3) {
                e.PUNPCKLDQ(result->Parts[1], result->Parts[2]);
                e.PUNPCKLQDQ(result->Parts[0], result->Parts[1]);
            }
        }
    }
    for (const SResult* result : {&low, &high}) {
        if (result->First == Reg::None) {
            continue;
        }
        if (!quad->m_Varying) {
            this->EmitBroadcastShuffle(result->First, kBroadcastWord);
        }
        if (divide) {
            // Lanes whose divisor was 0 give all ones.
            e.POR(result->Parts[0], zeros);
        }
    }
    if (low.First != Reg::None) {
        vectors.Bind(low.First, quad, kAnyComponents, 0);
    }
    if (high.First != Reg::None) {
        vectors.Bind(high.First, quad, kAnyComponents, 1);
    }
    return true;
}

template class CodeGeneratorSOA<1>;
template class CodeGeneratorSOA<2>;
template class CodeGeneratorSOA<3>;

} // namespace WGFShaderCompiler
