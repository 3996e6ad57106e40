// The scalar form's integer operations, one 32-bit value per quad in the general-purpose registers. Operations that
// overwrite their first operand build the result in the register of source 1, taken over for the quad; the one-operand
// multiply and divide keep the low half or quotient in EAX and the high half or remainder in EDX; comparisons,
// minimum, maximum and the select are branch-free.
#include "brisk/codegen/code_generator_scalar.h"

#include "brisk/dag/expression_quad.h"
#include "encoder/encoder.h"
#include "encoder/multiply_planner.h"

#include <utility>

namespace WGFShaderCompiler {

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFF;
constexpr uint32_t kMultiplyCombination = 3;
constexpr uint32_t kMultiplyFactor = 4;
constexpr uint32_t kMultiplyNegation = 5;

bool IsImmediate(const ExpressionQuad* quad, uint32_t i)
{
    return quad->m_Operands[i].Record.Class == OperandClass::Immediate;
}

// Source i as a constant: an immediate operand, or the immediate of the leaf that loads it.
bool FindConstantSource(const ExpressionQuad* quad, uint32_t i, uint32_t& value)
{
    const ExpressionQuad* node = quad->GetOperandDefinition(i);
    const OperandRecord& record =
        IsImmediate(quad, i) || !node ? quad->m_Operands[i].Record : node->m_Operands[1].Record;
    if (record.Class != OperandClass::Immediate || (node && !node->IsImmediateMove())) {
        return false;
    }
    value = record.Value[0];
    return true;
}

// The masks and shift counts of the bit reversal: each round swaps neighbouring groups of 1, 2, 4 and 8 bits.
struct SReverseRound {
    uint32_t Mask;
    uint8_t Shift;
};
constexpr SReverseRound kReverseRounds[] = {{0x55555555, 1}, {0x33333333, 2}, {0x0F0F0F0F, 4}, {0x00FF00FF, 8}};
constexpr uint8_t kHalfRotation = 16;

} // namespace

template <uint32_t N>
uint8_t CodeGeneratorScalar<N>::TakeOverSource(ExpressionQuad* quad, uint32_t i)
{
    return this->m_GprPool.Acquire(LoadComponentToGpr(quad, i), quad);
}

template <uint32_t N>
void CodeGeneratorScalar<N>::FreeRegister(uint8_t r)
{
    (void)this->m_GprPool.Allocate(nullptr, 0, r);
}

template <uint32_t N>
uint8_t CodeGeneratorScalar<N>::ClearFixedRegister(ExpressionQuad* quad, uint8_t r)
{
    if (r == Reg::RAX || r == Reg::RDX) {
        // The register becomes the operation's own; a value that others still read is kept elsewhere.
        this->m_GprPool.Detach(r, quad);
    }
    return r;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitIntegerBinary(ExpressionQuad* quad, int32_t opcode)
{
    const auto code = static_cast<uint32_t>(opcode);
    const uint8_t a = LoadComponentToGpr(quad, 1);
    const Operand s = GetComponentOperand(quad, 2);
    const Operand d = this->m_Encoder->Gpr32(this->m_GprPool.Acquire(a, quad));
    if (WGFShaderCompilerEncoder::IsImmediateOperand(s)) {
        EmitImmediateOp(code, d, s);
    } else {
        EmitBinaryOp(code, d, s);
    }
    return true;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitShift(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const auto code = static_cast<uint32_t>(opcode);
    if (uint32_t count = 0; FindConstantSource(quad, 2, count)) {
        const Operand d = e.Gpr32(TakeOverSource(quad, 1));
        // The count's low byte: the processor shifts by it modulo 32.
        EmitImmediateOp(code, d, e.Imm8(static_cast<uint8_t>(count)));
        return true;
    }
    const uint8_t count = LoadComponentToGpr(quad, 2);
    if (count != Reg::RCX) {
        FreeRegister(Reg::RCX);
        e.MOV(e.Gpr32(Reg::RCX), e.Gpr32(count));
    }
    EmitBinaryOp(code, e.Gpr32(TakeOverSource(quad, 1)), nullptr);
    return true;
}

template <uint32_t N>
void CodeGeneratorScalar<N>::EmitMultiplyStep(Operand reg, uint8_t r, uint8_t index, uint32_t value, bool lea)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    if (lea) {
        e.LEA(reg, e.Mem(value, index, r, 0, 32));
    } else if (value == 1) {
        e.ADD(reg, reg);
    } else if (value != 0) {
        e.SHL(reg, e.Imm8(static_cast<uint8_t>(value)));
    }
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitIntegerMultiply(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const bool lowHalfOnly = quad->m_Users.Count() == 1 &&
                             (quad->m_Users[0]->m_Opcode == QOP_IMUL_LO || quad->m_Users[0]->m_Opcode == QOP_UMUL_LO);
    if (!lowHalfOnly) {
        return EmitIntegerDivide(quad, opcode);
    }
    uint32_t constant = 0;
    if (!FindConstantSource(quad, 2, constant)) {
        const uint8_t b = LoadComponentToGpr(quad, 2);
        const uint8_t a = TakeOverSource(quad, 1);
        e.IMUL(e.Gpr32(a), e.Gpr32(b));
        return true;
    }
    using namespace WGFShaderCompilerEncoder;
    const MulByConstantPlan plan = PlanMulByConstant(constant, 0, 0);
    const uint8_t a = TakeOverSource(quad, 1);
    const Operand reg = e.Gpr32(a);
    if (!HasMulByConstantPlan(plan)) {
        e.IMUL(reg, reg, e.Imm32(constant));
        return true;
    }
    bool lea = false;
    const auto combination = static_cast<uint32_t>(GetMulByConstantStep(kMultiplyCombination, plan, &lea));
    if (combination == static_cast<uint32_t>(MulCombination::SecondAlone)) {
        const auto second = static_cast<uint32_t>(GetMulByConstantStep(2, plan, &lea));
        EmitMultiplyStep(reg, a, a, second, lea);
    } else {
        const uint8_t t = this->m_GprPool.Allocate();
        const Operand copy = e.Gpr32(t);
        e.MOV(copy, reg);
        const auto first = static_cast<uint32_t>(GetMulByConstantStep(1, plan, &lea));
        EmitMultiplyStep(reg, a, t, first, lea);
        const auto second = static_cast<uint32_t>(GetMulByConstantStep(2, plan, &lea));
        EmitMultiplyStep(copy, t, t, second, lea);
        if (combination == static_cast<uint32_t>(MulCombination::Add)) {
            e.ADD(reg, copy);
        } else {
            e.SUB(reg, copy);
        }
    }
    const auto factor = static_cast<uint32_t>(GetMulByConstantStep(kMultiplyFactor, plan, &lea));
    if (lea) {
        e.LEA(reg, e.Mem(factor, a, a, 0, 32));
    }
    if (GetMulByConstantStep(kMultiplyNegation, plan, &lea) != 0) {
        e.NEG(reg);
    }
    return true;
}

// The multiplication with both halves: EDX:EAX = EAX times the operand.
template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitIntegerDivide(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& pool = this->m_GprPool;
    uint8_t a = LoadComponentToGpr(quad, 1);
    uint8_t b = LoadComponentToGpr(quad, 2);
    if (a != Reg::RDX && b != Reg::RDX) {
        FreeRegister(Reg::RDX);
    }
    a = ClearFixedRegister(quad, a);
    if (b != a) {
        b = ClearFixedRegister(quad, b);
    }
    uint8_t operand = b;
    if (b == Reg::RAX) {
        operand = a;
    } else if (a != Reg::RAX) {
        FreeRegister(Reg::RAX);
        e.MOV(e.Gpr32(Reg::RAX), e.Gpr32(a));
    }
    pool.Bind(Reg::RAX, quad, 0, 0);
    pool.Bind(Reg::RDX, quad, 0, 1);
    EmitBinaryOp(static_cast<uint32_t>(opcode), e.Gpr32(operand), nullptr);
    return true;
}

// A zero divisor gives 0xFFFFFFFF as quotient and remainder. A signed division by -1 is a negation: the one-operand
// IDIV would trap on 0x80000000 / -1, and shader input must never fault.
template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitCheckedDivide(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& pool = this->m_GprPool;
    const bool isSigned = quad->m_Opcode == QOP_IDIV_PAIR;
    FreeRegister(Reg::RDX);
    // Both sources are loaded before either register becomes the operation's own: when they are one value, that
    // would leave the second without a location.
    uint8_t a = LoadComponentToGpr(quad, 1);
    uint8_t b = LoadComponentToGpr(quad, 2);
    a = ClearFixedRegister(quad, a);
    if (b != a) {
        b = ClearFixedRegister(quad, b);
    }
    if (a != Reg::RAX) {
        if (b == Reg::RAX) {
            const uint8_t t = pool.Allocate();
            e.MOV(e.Gpr32(t), e.Gpr32(Reg::RAX));
            b = t;
        } else {
            FreeRegister(Reg::RAX);
        }
        e.MOV(e.Gpr32(Reg::RAX), e.Gpr32(a));
        if (a != b) {
            pool.Release(a);
        }
    }
    const Operand divisor = e.Gpr32(b);
    if (isSigned) {
        e.CDQ();
    } else {
        e.XOR(e.Gpr32(Reg::RDX), e.Gpr32(Reg::RDX));
    }
    pool.Bind(Reg::RAX, quad, 0, 0);
    pool.Bind(Reg::RDX, quad, 0, 1);
    const auto byZero = static_cast<uint16_t>(this->NewLabel());
    const auto done = static_cast<uint16_t>(this->NewLabel());
    const auto byMinusOne = static_cast<uint16_t>(isSigned ? this->NewLabel() : 0);
    e.TEST(divisor, divisor);
    e.JZ(e.JumpLabel(byZero));
    if (isSigned) {
        e.CMP(divisor, e.Imm(-1));
        e.JZ(e.JumpLabel(byMinusOne));
    }
    EmitBinaryOp(static_cast<uint32_t>(opcode), divisor, nullptr);
    e.JMP(e.JumpLabel(done));
    if (isSigned) {
        this->BindLabel(byMinusOne);
        e.NEG(e.Gpr32(Reg::RAX));
        e.XOR(e.Gpr32(Reg::RDX), e.Gpr32(Reg::RDX));
        e.JMP(e.JumpLabel(done));
    }
    this->BindLabel(byZero);
    e.MOV(e.Gpr32(Reg::RDX), e.Imm32(kAllOnes));
    e.MOV(e.Gpr32(Reg::RAX), e.Imm32(kAllOnes));
    this->BindLabel(done);
    return true;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitIntegerCompare(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const Operand allOnes = e.MemConstant4x32(kAllOnes, 32);
    const Operand result = e.Gpr32(this->m_GprPool.Allocate(quad));
    e.XOR(result, result);
    const uint8_t a = LoadComponentToGpr(quad, 1);
    const Operand b = GetSourceGprOrConstant(quad, 2);
    e.CMP(e.Gpr32(a), b);
    EmitBinaryOp(static_cast<uint32_t>(opcode), result, allOnes);
    return true;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitIntegerMinMax(ExpressionQuad* quad, int32_t opcode)
{
    if (N == 2) {
        return CodeGenerator<N>::EmitIntegerMinMax(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const uint8_t a = LoadComponentToGpr(quad, 1);
    const Operand b = GetSourceGprOrConstant(quad, 2);
    const Operand d = e.Gpr32(this->m_GprPool.Acquire(a, quad));
    // d becomes b exactly when b lies below (above) d.
    e.CMP(b, d);
    EmitBinaryOp(static_cast<uint32_t>(opcode), d, b);
    return true;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitMoveConditional(ExpressionQuad* quad, int32_t opcode)
{
    if (N == 2) {
        return CodeGenerator<N>::EmitMoveConditional(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const Operand condition = e.Gpr32(LoadComponentToGpr(quad, 1));
    const uint8_t a = LoadComponentToGpr(quad, 2);
    const Operand b = GetSourceGprOrConstant(quad, 3);
    const Operand d = e.Gpr32(this->m_GprPool.Acquire(a, quad));
    e.TEST(condition, condition);
    e.CMOVZ(d, b);
    return true;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitCountBits(ExpressionQuad* quad, int32_t opcode)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const Operand a = e.Gpr32(TakeOverSource(quad, 1));
    if (N == 3) {
        EmitBinaryOp(static_cast<uint32_t>(opcode), a, a);
        return true;
    }
    const Operand t = e.Gpr32(this->m_GprPool.Allocate());
    const uint8_t x = this->m_VectorPool.Allocate();
    this->EmitScalarPopCount(a, t);
    e.MOVD(e.Xmm(x), a);
    this->m_VectorPool.Bind(x, quad, 0, 0);
    return true;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitBfrev(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const Operand a = e.Gpr32(TakeOverSource(quad, 1));
    const Operand t = e.Gpr32(this->m_GprPool.Allocate());
    const uint8_t x = this->m_VectorPool.Allocate();
    EmitBitReverseSequence(a, t);
    e.MOVD(e.Xmm(x), a);
    this->m_VectorPool.Bind(x, quad, 0, 0);
    return true;
}

// Each round swaps neighbouring groups of bits, alternating the register that holds the result; the last rotation
// swaps the halves.
template <uint32_t N>
void CodeGeneratorScalar<N>::EmitBitReverseSequence(Operand x, Operand t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    Operand from = x;
    Operand to = t;
    for (const SReverseRound& round : kReverseRounds) {
        e.MOV(to, from);
        e.SHR(to, e.Imm8(round.Shift));
        e.AND(to, e.Imm32(round.Mask));
        e.AND(from, e.Imm32(round.Mask));
        if (round.Shift == 1) {
            e.ADD(from, from);
        } else {
            e.SHL(from, e.Imm8(round.Shift));
        }
        e.OR(to, from);
        std::swap(from, to);
    }
    e.ROL(x, e.Imm8(kHalfRotation));
}

template class CodeGeneratorScalar<1>;
template class CodeGeneratorScalar<2>;
template class CodeGeneratorScalar<3>;

} // namespace WGFShaderCompiler
