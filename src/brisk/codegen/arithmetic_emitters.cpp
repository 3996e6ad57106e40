// The emitters of the common operation shapes: two vector sources, the same with the sources exchanged, one source
// in place, and the sign-bit operations done with a mask constant. The forms' selection tables choose the
// instruction; these fix which registers and operands it gets. Level 3 writes a separate destination with the VEX
// forms; below it the first source's register is overwritten.
#include "brisk/codegen/code_generator.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

#include <algorithm>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;

namespace {

constexpr uint32_t kAvxLevel = 3;

// The operations whose sources may be exchanged, so that a memory source can take the last place of a VEX form. Not
// the float sum and product: of two NaN sources they return the first one's, which must be source 1's, as at the
// levels below and in the folder.
constexpr uint32_t kCommutative[] = {
    QOP_MIN,  QOP_MAX,  QOP_AND,     QOP_OR,   QOP_XOR,  QOP_SOA_IADD, QOP_SOA_AND, QOP_SOA_IADD_V, QOP_SOA_AND_V,
    QOP_IADD, QOP_FNEG, QOP_FABSNEG, QOP_EQ,   QOP_NE,   QOP_IEQ,      QOP_INE,     QOP_DMUL,       QOP_DADD,
    QOP_DEQ,  QOP_DNE,  QOP_DMIN,    QOP_DMAX, QOP_DABS, QOP_DNEG,     QOP_DABSNEG,
};

bool IsCommutative(uint32_t opcode)
{
    for (uint32_t listed : kCommutative) {
        if (listed == opcode) {
            return true;
        }
    }
    return false;
}

struct SSignMask {
    uint32_t Opcode;
    uint32_t Mask;
    // A subtraction of zero first turns a denormal input into zero under the caller's control word.
    bool Flush;
};

constexpr SSignMask kSignMasks[] = {
    {QOP_FABS, 0x7FFFFFFF, true},
    {QOP_FNEG, 0x80000000, true},
    {QOP_FABSNEG, 0x80000000, true},
    // Halves are not floats: flushing them as float denormals would zero every half.
    {QOP_HABS, 0x00007FFF, false},
    {QOP_HNEG, 0x00008000, false},
    {QOP_HABSNEG, 0x00008000, false},
};

constexpr uint32_t kSubtractForm = static_cast<uint32_t>(EncoderInstruction::SUBSS);

} // namespace

template <uint32_t N>
bool CodeGenerator<N>::EmitBinaryOperation(ExpressionQuad* quad, int32_t opcode)
{
    const auto code = static_cast<uint32_t>(opcode);
    if (N < kAvxLevel) {
        const uint8_t r = LoadSourceToVector(quad, 1);
        const Operand s = GetSourceOperand(quad, 2);
        const uint8_t d = m_VectorPool.Acquire(r, quad, kAnyComponents);
        EmitBinaryOp(code, Vector(d), s);
        return true;
    }
    Operand first = nullptr;
    Operand second = nullptr;
    uint8_t firstRegister = Reg::None;
    if (IsCommutative(code)) {
        const Operand a = GetSourceOperand(quad, 1);
        if (WGFShaderCompilerEncoder::IsMemoryOperand(a)) {
            firstRegister = LoadSourceToVector(quad, 2);
            second = a;
        } else {
            firstRegister = static_cast<uint8_t>(WGFShaderCompilerEncoder::GetRegisterIndex(a));
            second = GetSourceOperand(quad, 2);
        }
    } else {
        firstRegister = LoadSourceToVector(quad, 1);
        second = GetSourceOperand(quad, 2);
    }
    first = Vector(firstRegister);
    const uint8_t d = m_VectorPool.Acquire(firstRegister, quad, kAnyComponents, false, nullptr, true);
    EmitBinaryOp3(code, Vector(d), first, second);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitSwappedBinaryOperation(ExpressionQuad* quad, int32_t opcode)
{
    const uint8_t r = LoadSourceToVector(quad, 2);
    const Operand s = GetSourceOperand(quad, 1);
    const uint8_t d = m_VectorPool.Acquire(r, quad, kAnyComponents);
    EmitBinaryOp(static_cast<uint32_t>(opcode), Vector(d), s);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitUnaryOperation(ExpressionQuad* quad, int32_t opcode)
{
    const uint8_t r = LoadSourceToVector(quad, 1);
    const uint8_t d = m_VectorPool.Acquire(r, quad, kAnyComponents);
    EmitBinaryOp(static_cast<uint32_t>(opcode), Vector(d), Vector(d));
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitSignMaskOperation(ExpressionQuad* quad, int32_t opcode)
{
    const auto code = static_cast<uint32_t>(opcode);
    SSignMask rule{};
    for (const SSignMask& listed : kSignMasks) {
        if (listed.Opcode == code) {
            rule = listed;
        }
    }
    const uint32_t width = IsVectorForm() ? m_Encoder->GetVectorBits() : 32;
    const uint8_t r = LoadSourceToVector(quad, 1);
    const bool threeOperand = N >= kAvxLevel;
    const uint8_t d = m_VectorPool.Acquire(r, quad, kAnyComponents, false, nullptr, threeOperand);
    const Operand mask = GetBroadcastConstant(rule.Mask, m_Encoder->GetVectorBits());
    if (!threeOperand) {
        if (rule.Flush) {
            EmitSingleForm(kSubtractForm, Vector(d), GetBroadcastConstant(0, width));
        }
        EmitBinaryOp(code, Vector(d), mask);
        return true;
    }
    if (rule.Flush) {
        EmitAvxSingleForm(kSubtractForm, Vector(d), Vector(r), GetBroadcastConstant(0, width));
        EmitBinaryOp(code, Vector(d), mask);
    } else {
        EmitBinaryOp3(code, Vector(d), Vector(r), mask);
    }
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitRegisterFileLoad(ExpressionQuad* quad, int32_t)
{
    if (quad->FindHeldInFile1(1) != kNoHolding) {
        const uint8_t held = quad->GetHoldingRegister(0);
        if (quad->GetHoldingFile(0) == ToNumber(RegisterClass::Gpr)) {
            m_GprPool.Take(held);
        }
        return true;
    }
    uint8_t index = Reg::None;
    uint32_t element = 0;
    const ExpressionQuad* indexNode = quad->m_Operands[2].Definition;
    if (indexNode && !indexNode->IsImmediateMove()) {
        index = ClampInputVertexIndex(quad, LoadComponentToGpr(quad, 2));
    } else if (indexNode) {
        element = indexNode->m_Operands[1].Record.Value[GetSourceComponent(quad, 2)];
    } else if (quad->m_Operands[2].Record.Class == OperandClass::Immediate) {
        element = quad->m_Operands[2].Record.Value[GetSourceComponent(quad, 2)];
    }
    element = ClampInputVertexElement(quad, element);
    const uint8_t g = m_GprPool.Allocate(quad, 0, Reg::None, 1);
    m_Encoder->MOV(m_Encoder->Gpr64(g), GetRegisterFileOperand(quad, element, index));
    if (index != Reg::None) {
        m_GprPool.Release(index);
    }
    return true;
}

// A geometry shader's vertex index chosen at run time reads the last vertex of the primitive for any index past it,
// as the hardware does: the pointer table holds only the primitive's vertices. The limit is the last vertex, in a
// register of its own; Reg::None where the quad's file is not a geometry shader's inputs.
template <uint32_t N>
uint8_t CodeGenerator<N>::LoadInputVertexLimit(ExpressionQuad* quad)
{
    const uint32_t vertices = InputVerticesOf(quad);
    if (vertices == 0) {
        return Reg::None;
    }
    const uint8_t limit = m_GprPool.Allocate();
    m_Encoder->MOV(m_Encoder->Gpr32(limit), m_Encoder->Imm32(vertices - 1));
    return limit;
}

// The primitive's vertices where the register-file quad reads a geometry shader's inputs, else 0.
template <uint32_t N>
uint32_t CodeGenerator<N>::InputVerticesOf(const ExpressionQuad* quad) const
{
    const bool inputs = Upper16(quad->m_Operands[1].Record.Value[0]) == DUDI::ToNumber(DUDI::OperandType::Input);
    return inputs ? m_Declarations->GetClampedInputVertexCount() : 0;
}

// The same of an index known at compile time.
template <uint32_t N>
uint32_t CodeGenerator<N>::ClampInputVertexElement(const ExpressionQuad* quad, uint32_t element) const
{
    const uint32_t vertices = InputVerticesOf(quad);
    return vertices == 0 ? element : std::min(element, vertices - 1);
}

// Lowers an index that the generator owns to `limit`, unsigned.
template <uint32_t N>
void CodeGenerator<N>::ClampToLimit(uint8_t index, uint8_t limit)
{
    m_Encoder->CMP(m_Encoder->Gpr32(index), m_Encoder->Gpr32(limit));
    m_Encoder->CMOVNBE(m_Encoder->Gpr32(index), m_Encoder->Gpr32(limit));
}

// The index register may hold a value that other quads still read, so the clamped index goes to the limit's
// register; `index` is released then.
template <uint32_t N>
uint8_t CodeGenerator<N>::ClampInputVertexIndex(ExpressionQuad* quad, uint8_t index)
{
    const uint8_t limit = LoadInputVertexLimit(quad);
    if (limit == Reg::None) {
        return index;
    }
    m_Encoder->CMP(m_Encoder->Gpr32(index), m_Encoder->Gpr32(limit));
    m_Encoder->CMOVBE(m_Encoder->Gpr32(limit), m_Encoder->Gpr32(index));
    m_GprPool.Release(index);
    return limit;
}

// The location of a general-purpose value: the width code of the quad's write mask.
template <uint32_t N>
uint32_t CodeGenerator<N>::GprLocationOf(ExpressionQuad* quad)
{
    uint8_t mask = 0;
    quad->GetWriteMask(mask);
    return GetWidthCode(mask);
}

template <uint32_t N>
bool CodeGenerator<N>::EmitIntegerUnaryOperation(ExpressionQuad* quad, int32_t opcode)
{
    const uint8_t r = LoadComponentToGpr(quad, 1);
    const uint8_t d = m_GprPool.Acquire(r, quad, GprLocationOf(quad));
    EmitBinaryOp(static_cast<uint32_t>(opcode), m_Encoder->Gpr32(d), nullptr);
    return true;
}

// base + index + displacement in one LEA; an immediate index joins the displacement.
template <uint32_t N>
bool CodeGenerator<N>::EmitAddressSum(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const uint8_t base = LoadComponentToGpr(quad, 1);
    auto displacement = static_cast<int32_t>(quad->m_Operands[3].Record.Value[0]);
    uint8_t index = Reg::None;
    if (quad->m_Operands[2].Record.Class == OperandClass::Immediate) {
        displacement += static_cast<int32_t>(quad->m_Operands[2].Record.Value[GetSourceComponent(quad, 2)]);
    } else {
        index = LoadComponentToGpr(quad, 2);
    }
    const Operand address =
        index == Reg::None ? e.MemBaseDisp(base, displacement, 64) : e.Mem(0, index, base, displacement, 64);
    const uint8_t g = m_GprPool.Allocate(quad, 0, Reg::None, GprLocationOf(quad));
    e.LEA(e.Gpr64(g), address);
    return true;
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
