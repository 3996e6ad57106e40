// The packed form's integer operations. Shifts by one count, the logic and the additions are packed instructions;
// what SSE has no four-component instruction for (shifts by a count per component, bit counts, multiplies whose high
// half is read, divisions) is done one component at a time in general-purpose registers and put back together in
// one vector register. The index arithmetic of addresses runs on the one component in a general-purpose register.
#include "brisk/codegen/code_generator_packed.h"
#include "brisk/codegen/immediate_sources.h"
#include "brisk/codegen/wide_results.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/operand_record.h"
#include "brisk/dag/quad_opcodes.h"
#include "encoder/encoder.h"
#include "encoder/multiply_planner.h"

#include <array>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;

namespace {

constexpr uint32_t kWholeVector = kAnyComponents;
constexpr uint32_t kXmmBits = 128;
constexpr uint32_t kComponents = 4;
constexpr uint8_t kComponentBytes = 4;
constexpr uint32_t kShiftCountMask = 31;
constexpr std::array<uint32_t, 4> kFirstCountMask = {kShiftCountMask, 0, 0, 0};
constexpr std::array<uint32_t, 4> kEveryCountMask = {kShiftCountMask, kShiftCountMask, kShiftCountMask,
                                                     kShiftCountMask};
// The high half of x * 1 is the sign of x.
constexpr uint8_t kSignBits = 31;
// SHUFPS of the even and odd products' words, and PSHUFD back into x, y, z, w order.
constexpr uint8_t kHighWords = 0xDD;
constexpr uint8_t kLowWords = 0x88;
constexpr uint8_t kInterleaveBack = 0xD8;

constexpr uint32_t Form(EncoderInstruction instruction)
{
    return static_cast<uint32_t>(instruction);
}

uint8_t NeededMask(const ExpressionQuad* quad)
{
    uint8_t mask = 0;
    quad->GetWriteMask(mask);
    return static_cast<uint8_t>(mask & 0xF);
}

bool InMask(uint8_t mask, uint32_t k)
{
    return ((mask >> k) & 1) != 0;
}

uint32_t ScalarShiftForm(uint32_t opcode)
{
    switch (opcode) {
    case QOP_PACKED_ISHL:
        return Form(EncoderInstruction::SHL);
    case QOP_PACKED_ISHR:
        return Form(EncoderInstruction::SAR);
    default:
        return Form(EncoderInstruction::SHR);
    }
}

// The shift by one count that does what a per-component shift does when every count is the same.
uint32_t UniformShiftCode(uint32_t opcode)
{
    switch (opcode) {
    case QOP_PACKED_ISHL:
        return QOP_ISHL;
    case QOP_PACKED_ISHR:
        return QOP_ISHR;
    default:
        return QOP_USHR;
    }
}

} // namespace

template <uint32_t N>
void CodeGeneratorPacked<N>::EmitComponentWalk(uint8_t r, uint8_t mask, uint8_t second, const ComponentStep& step)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    const Operand R = e.Xmm(r);
    // ECX first, so that the working register cannot be the one the counts need.
    const Operand counter = second != Reg::None ? e.Gpr32(this->m_GprPool.Allocate(nullptr, 0, Reg::RCX)) : nullptr;
    const Operand g = e.Gpr32(this->m_GprPool.Allocate());
    const Operand S = second != Reg::None ? e.Xmm(second) : nullptr;
    if (N >= 2) {
        for (uint32_t k = 0; k < kComponents; ++k) {
            if (!InMask(mask, k)) {
                continue;
            }
            const Operand lane = e.Imm8(static_cast<uint8_t>(k));
            e.PEXTRD(g, R, lane);
            if (S) {
                e.PEXTRD(counter, S, lane);
            }
            step(k, g);
            e.PINSRD(R, g, lane);
        }
        return;
    }
    // Level 1 walks R (and the second operand, a copy of its own) down a component at a time and gathers the
    // results in four scratch registers.
    std::array<Operand, kComponents> parts{};
    for (Operand& part : parts) {
        part = e.Xmm(vectors.Allocate());
    }
    for (uint32_t k = 0; k < kComponents; ++k) {
        if (k > 0) {
            e.PSRLDQ(R, e.Imm8(kComponentBytes));
            if (S) {
                e.PSRLDQ(S, e.Imm8(kComponentBytes));
            }
        }
        e.MOVD(g, R);
        if (S) {
            e.MOVD(counter, S);
        }
        step(k, g);
        e.MOVD(parts[k], g);
    }
    e.UNPCKLPS(parts[0], parts[1]);
    e.UNPCKLPS(parts[2], parts[3]);
    e.MOVLHPS(parts[0], parts[2]);
    e.MOVAPS(R, parts[0]);
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitShift(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const auto code = static_cast<uint32_t>(opcode);
    const OperandRecord* count = ImmediateSourceRecord(quad, 2);
    if (code == QOP_SOA_ISHL) {
        // An index shifted into a byte offset, on its one component.
        if (count) {
            const uint8_t g =
                this->m_GprPool.Acquire(LoadComponentToGpr(quad, 1), quad, GetWidthCode(NeededMask(quad)));
            EmitImmediateOp(code, e.Gpr32(g), e.Imm8(static_cast<uint8_t>(count->Value[0])));
            return true;
        }
        const uint8_t n = LoadComponentToGpr(quad, 2);
        if (n != Reg::RCX) {
            this->m_GprPool.Allocate(nullptr, 0, Reg::RCX);
            e.MOV(e.Gpr32(Reg::RCX), e.Gpr32(n));
        }
        const uint8_t g = this->m_GprPool.Acquire(LoadComponentToGpr(quad, 1), quad, GetWidthCode(NeededMask(quad)));
        this->EmitUnaryByForm(Form(EncoderInstruction::SHL), e.Gpr32(g));
        return true;
    }
    const uint8_t r = this->m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kWholeVector);
    if (count) {
        EmitImmediateOp(code, e.Xmm(r), e.Imm8(static_cast<uint8_t>(count->Value[0] & kShiftCountMask)));
        return true;
    }
    // One count for every component: component x of the count, masked to five bits, in the low 64 bits. The count
    // is masked in a register of this operation's own, leaving the count's value to its other users.
    const uint8_t c = LoadSourceToVector(quad, 2);
    this->m_VectorPool.Detach(c, quad);
    e.PAND(e.Xmm(c), this->GetVectorConstant(kFirstCountMask.data(), kXmmBits));
    EmitBinaryOp(code, e.Xmm(r), e.Xmm(c));
    this->m_VectorPool.Bind(r, quad, kWholeVector);
    return true;
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitVariableShift(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const auto code = static_cast<uint32_t>(opcode);
    const uint8_t mask = NeededMask(quad);
    const OperandRecord* counts = ImmediateSourceRecord(quad, 2);
    if (counts) {
        bool uniform = true;
        uint32_t first = kComponents;
        for (uint32_t k = 0; k < kComponents; ++k) {
            if (!InMask(mask, k)) {
                continue;
            }
            first = first == kComponents ? k : first;
            uniform = uniform && (ImmediateWord(*counts, k) & kShiftCountMask) ==
                                     (ImmediateWord(*counts, first) & kShiftCountMask);
        }
        if (uniform) {
            const uint8_t r = this->m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kWholeVector);
            const uint32_t amount = first == kComponents ? 0 : ImmediateWord(*counts, first) & kShiftCountMask;
            EmitImmediateOp(UniformShiftCode(code), e.Xmm(r), e.Imm8(static_cast<uint8_t>(amount)));
            return true;
        }
    }
    // Both sources are loaded before either register becomes the operation's own: a value shifted by itself would
    // otherwise be left without a location for the second.
    const uint8_t shifted = LoadSourceToVector(quad, 1);
    uint8_t c = Reg::None;
    if (!counts) {
        c = LoadSourceToVector(quad, 2);
        if (c == shifted) {
            c = this->m_VectorPool.Allocate();
            e.MOVAPS(e.Xmm(c), e.Xmm(shifted));
        } else {
            this->m_VectorPool.Detach(c, quad);
        }
        e.PAND(e.Xmm(c), this->GetVectorConstant(kEveryCountMask.data(), kXmmBits));
    }
    const uint8_t r = this->m_VectorPool.Acquire(shifted, quad, kWholeVector);
    const uint32_t form = ScalarShiftForm(code);
    EmitComponentWalk(r, mask, c, [&](uint32_t k, Operand g) {
        if (counts) {
            this->EmitBinaryByForm(form, g, e.Imm8(static_cast<uint8_t>(ImmediateWord(*counts, k) & kShiftCountMask)));
        } else {
            this->EmitUnaryByForm(form, g);
        }
    });
    this->m_VectorPool.Bind(r, quad, kWholeVector);
    return true;
}

// The whole-value logic and additions, and the index arithmetic on one component.
template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitIntegerBinary(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const auto code = static_cast<uint32_t>(opcode);
    if (!InRange(code, QOP_SOA_IADD, QOP_SOA_AND_V)) {
        const uint8_t r = LoadSourceToVector(quad, 1);
        const Operand b = this->GetSourceOperand(quad, 2);
        const uint8_t d = this->m_VectorPool.Acquire(r, quad, kWholeVector);
        EmitBinaryOp(code, e.Xmm(d), b);
        return true;
    }
    const bool isAdd = code == QOP_SOA_IADD || code == QOP_SOA_IADD_V;
    const uint8_t g = LoadComponentToGpr(quad, 1);
    const Operand b = GetComponentOperand(quad, 2);
    const uint8_t d = this->m_GprPool.Acquire(g, quad, GetWidthCode(NeededMask(quad)));
    const Operand destination = e.Gpr32(d);
    if (WGFShaderCompilerEncoder::IsImmediateOperand(b)) {
        if (!(isAdd && WGFShaderCompilerEncoder::GetImmediateValue(b) == 0)) {
            EmitImmediateOp(isAdd ? QOP_SOA_IADD : QOP_SOA_AND, destination, b);
        }
    } else if (isAdd) {
        e.ADD(destination, b);
    } else {
        e.AND(destination, b);
    }
    return true;
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitCountBits(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const uint8_t r = this->m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kWholeVector);
    const Operand h = N >= 3 ? nullptr : e.Gpr32(this->m_GprPool.Allocate());
    EmitComponentWalk(r, NeededMask(quad), Reg::None, [&](uint32_t, Operand g) {
        if (N >= 3) {
            e.POPCNT(g, g);
        } else {
            this->EmitScalarPopCount(g, h);
        }
    });
    this->m_VectorPool.Bind(r, quad, kWholeVector);
    return true;
}

// The 64-bit products of each component pair through PMULUDQ (or PMULDQ), which multiply components x and z: the
// odd components are shifted down to be multiplied in a second register, and the halves are gathered back.
template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitUnsignedMultiply(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    const uint32_t multiply = static_cast<uint32_t>(opcode) == QOP_IMUL_WIDE ? Form(EncoderInstruction::PMULDQ)
                                                                             : Form(EncoderInstruction::PMULUDQ);
    const SWantedHalves wanted = WantedHalves(quad);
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
    e.MOVAPS(T, A);
    e.PSRLQ(T, e.Imm8(32));
    this->EmitBinaryByForm(multiply, A, B);
    e.PSRLQ(B, e.Imm8(32));
    this->EmitBinaryByForm(multiply, T, B);
    if (wanted.High) {
        e.MOVAPS(B, A);
        e.SHUFPS(B, T, e.Imm8(kHighWords));
        e.PSHUFD(B, B, e.Imm8(kInterleaveBack));
        vectors.Bind(b, quad, kWholeVector, 1);
    }
    if (wanted.Low) {
        e.SHUFPS(A, T, e.Imm8(kLowWords));
        e.PSHUFD(A, A, e.Imm8(kInterleaveBack));
        vectors.Bind(a, quad, kWholeVector, 0);
    }
    return true;
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitPackedMultiply(ExpressionQuad* quad, int32_t opcode)
{
    return EmitPackedMultiplyByHalves<N>(*this, quad, opcode, &CodeGeneratorPacked<N>::EmitUnsignedMultiply);
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitMultiplyLow(ExpressionQuad* quad, int32_t)
{
    return EmitPackedMultiplyLow<N>(*this, quad);
}

template <uint32_t N>
void CodeGeneratorPacked<N>::EmitMultiplyByConstant(Operand g, uint32_t value)
{
    using namespace WGFShaderCompilerEncoder;
    IEncoder& e = *this->m_Encoder;
    const MulByConstantPlan plan = PlanMulByConstant(value);
    if (!HasMulByConstantPlan(plan)) {
        if (value == 0) {
            e.XOR(g, g);
        } else if (value != 1) {
            EmitImmediateOp(QOP_IMUL_WIDE, g, e.Imm(static_cast<int32_t>(value)));
        }
        return;
    }
    const auto step = [&](Operand reg, uint32_t number) {
        bool lea = false;
        const auto amount = static_cast<uint32_t>(GetMulByConstantStep(number, plan, &lea));
        const auto index = static_cast<uint8_t>(GetRegisterIndex(reg));
        if (lea) {
            e.LEA(reg, e.Mem(amount, index, index, 0, 32));
        } else if (amount == 1) {
            e.ADD(reg, reg);
        } else if (amount > 1) {
            e.SHL(reg, e.Imm8(static_cast<uint8_t>(amount)));
        }
    };
    const auto combination = static_cast<MulCombination>(GetMulByConstantStep(3, plan, nullptr));
    if (combination == MulCombination::Add || combination == MulCombination::Subtract) {
        const uint8_t t = this->m_GprPool.Allocate();
        const Operand h = e.Gpr32(t);
        e.MOV(h, g);
        step(g, 1);
        step(h, 2);
        if (combination == MulCombination::Add) {
            e.ADD(g, h);
        } else {
            e.SUB(g, h);
        }
        this->m_GprPool.Release(t);
    } else if (combination == MulCombination::SecondAlone) {
        step(g, 2);
    }
    bool lea = false;
    if (GetMulByConstantStep(4, plan, &lea) != 0 && lea) {
        step(g, 4);
    }
    if (GetMulByConstantStep(5, plan, nullptr) != 0) {
        e.NEG(g);
    }
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitIntegerMultiply(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const OperandRecord* factor = ImmediateSourceRecord(quad, 2);
    if (!factor) {
        return EmitIntegerDivide(quad, opcode);
    }
    const uint8_t mask = NeededMask(quad);
    bool allOnes = true;
    for (uint32_t k = 0; k < kComponents; ++k) {
        allOnes = allOnes && (!InMask(mask, k) || ImmediateWord(*factor, k) == 1);
    }
    if (allOnes) {
        const SWantedHalves wanted = WantedHalves(quad);
        const uint8_t r = this->m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kWholeVector);
        if (wanted.High) {
            const uint8_t t = this->m_VectorPool.Allocate(quad, kWholeVector, Reg::None, 1);
            e.MOVAPS(e.Xmm(t), e.Xmm(r));
            e.PSRAD(e.Xmm(t), e.Imm8(kSignBits));
        }
        if (wanted.Low) {
            this->m_VectorPool.Bind(r, quad, kWholeVector, 0);
        }
        return true;
    }
    if (quad->m_Users.Count() != 1 || quad->m_Users[0]->m_Opcode != QOP_IMUL_LO) {
        return EmitIntegerDivide(quad, opcode);
    }
    const uint8_t r = this->m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kWholeVector);
    EmitComponentWalk(r, mask, Reg::None,
                      [&](uint32_t k, Operand g) { EmitMultiplyByConstant(g, ImmediateWord(*factor, k)); });
    this->m_VectorPool.Bind(r, quad, kWholeVector, 0);
    return true;
}

// Divisions, and the multiplies whose halves the vector instructions cannot give, one component at a time through
// EDX:EAX. A zero divisor gives all ones in quotient and remainder.
template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitIntegerDivide(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& vectors = this->m_VectorPool;
    RegisterPool& gprs = this->m_GprPool;
    const auto code = static_cast<uint32_t>(opcode);
    const bool divide = code == QOP_UDIV_PAIR || code == QOP_IDIV_PAIR;
    const SWantedHalves wanted = WantedHalves(quad);
    const OperandRecord* constant = ImmediateSourceRecord(quad, 2);
    // Both sources are loaded before the dividend's register becomes the operation's own, which would leave a value
    // divided by itself without a location for the divisor.
    const uint8_t n = LoadSourceToVector(quad, 1);
    const uint8_t d = constant ? Reg::None : LoadSourceToVector(quad, 2);
    vectors.Detach(n, quad);
    const Operand dividend = e.Xmm(n);
    Operand divisor = nullptr;
    bool sameValue = false;
    if (!constant) {
        sameValue = d == n || quad->m_Operands[1].Definition == quad->m_Operands[2].Definition;
        if (!sameValue) {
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
            uint32_t words[kComponents];
            for (uint32_t k = 0; k < kComponents; ++k) {
                words[k] = ImmediateWord(*constant, k);
            }
            e.PCMPEQD(zeros, this->GetVectorConstant(words, kXmmBits));
        } else {
            e.PCMPEQD(zeros, dividend);
            e.POR(dividend, zeros);
        }
    }
    // EAX and EDX first: neither may hold the divisor, which the instruction reads after overwriting them.
    const uint8_t eax = gprs.Allocate(nullptr, 0, Reg::RAX);
    const uint8_t edx = gprs.Allocate(nullptr, 0, Reg::RDX);
    const uint8_t divisorGpr = divisor ? gprs.Allocate() : Reg::None;
    std::array<Operand, kComponents> lows{};
    std::array<Operand, kComponents> highs{};
    const uint8_t lowFirst = wanted.Low ? vectors.Allocate(quad, kWholeVector, Reg::None, 0) : Reg::None;
    const uint8_t highFirst = wanted.High ? vectors.Allocate(quad, kWholeVector, Reg::None, 1) : Reg::None;
    for (uint32_t k = 0; k < kComponents; ++k) {
        lows[k] = wanted.Low ? e.Xmm(k == 0 ? lowFirst : vectors.Allocate()) : nullptr;
        highs[k] = wanted.High ? e.Xmm(k == 0 ? highFirst : vectors.Allocate()) : nullptr;
    }
    for (uint32_t k = 0; k < kComponents; ++k) {
        if (k > 0) {
            e.PSRLDQ(dividend, e.Imm8(kComponentBytes));
            if (divisor) {
                e.PSRLDQ(divisor, e.Imm8(kComponentBytes));
            }
        }
        e.MOVD(e.Gpr32(eax), dividend);
        Operand by = e.Gpr32(eax);
        uint8_t constantGpr = Reg::None;
        if (divisor) {
            e.MOVD(e.Gpr32(divisorGpr), divisor);
            by = e.Gpr32(divisorGpr);
        } else if (constant) {
            // A zero divisor divides by all ones instead, so that nothing faults; its component is forced below.
            const uint32_t value = ImmediateWord(*constant, k);
            constantGpr = gprs.GetConstantRegister(divide && value == 0 ? 0xFFFFFFFF : value);
            by = e.Gpr32(constantGpr);
        }
        if (code == QOP_UDIV_PAIR) {
            e.XOR(e.Gpr32(edx), e.Gpr32(edx));
            e.DIV(by);
        } else if (code == QOP_IDIV_PAIR &&
                   (!constant || ImmediateWord(*constant, k) == 0 || ImmediateWord(*constant, k) == 0xFFFFFFFF)) {
            EmitSignedDivisionWithoutTrap(*this, e, by, eax, edx);
        } else if (code == QOP_IDIV_PAIR) {
            e.CDQ();
            e.IDIV(by);
        } else if (code == QOP_UMUL_WIDE) {
            e.MUL(by);
        } else {
            e.IMUL(by);
        }
        if (constantGpr != Reg::None) {
            gprs.Release(constantGpr);
        }
        if (wanted.Low) {
            e.MOVD(lows[k], e.Gpr32(eax));
        }
        if (wanted.High) {
            e.MOVD(highs[k], e.Gpr32(edx));
        }
    }
    for (const std::array<Operand, kComponents>* parts : {&lows, &highs}) {
        if (!(*parts)[0]) {
            continue;
        }
        e.PUNPCKLDQ((*parts)[0], (*parts)[1]);
        e.PUNPCKLDQ((*parts)[2], (*parts)[3]);
        e.PUNPCKLQDQ((*parts)[0], (*parts)[2]);
        if (divide) {
            e.POR((*parts)[0], zeros);
        }
    }
    if (lowFirst != Reg::None) {
        vectors.Bind(lowFirst, quad, kWholeVector, 0);
    }
    if (highFirst != Reg::None) {
        vectors.Bind(highFirst, quad, kWholeVector, 1);
    }
    return true;
}

template class CodeGeneratorPacked<1>;
template class CodeGeneratorPacked<2>;
template class CodeGeneratorPacked<3>;

} // namespace WGFShaderCompiler
