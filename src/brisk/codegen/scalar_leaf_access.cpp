// The scalar form's leaves and stores. A leaf goes to the register class its users want: the last user decides, a
// conversion wants its source in a vector register, and plain stores leave the choice to the other users. A leaf
// with one user of its class may be left unloaded, so that the user reads the context memory itself. Stores write
// a value from the class it already sits in.
#include "brisk/codegen/code_generator_scalar.h"

#include "brisk/dag/expression_quad.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;

namespace {

constexpr uint32_t Form(EncoderInstruction instruction)
{
    return static_cast<uint32_t>(instruction);
}

bool IsImmediate(const OperandRecord& record)
{
    return record.Class == OperandClass::Immediate;
}

// Users whose source is read as a float (the float/integer conversions and the widening to double), or as a double.
constexpr bool ReadsAsFloat(uint32_t opcode)
{
    return InRange(opcode, QOP_FTOI, QOP_UTOF) || opcode == QOP_FTOD;
}
constexpr bool ReadsAsDouble(uint32_t opcode)
{
    return InRange(opcode, QOP_DEQ, QOP_DGE) || opcode == QOP_DTOF;
}

// The quad that makes the value a store writes.
const ExpressionQuad* StoredValueProducer(const ExpressionQuad* quad)
{
    const ExpressionQuad* node = quad->GetOperandDefinition(0);
    if (!node) {
        throw BriskException(BriskCode::Invalid, "a store without a value");
    }
    return node;
}

} // namespace

template <uint32_t N>
bool CodeGeneratorScalar<N>::DefersLeaf(ExpressionQuad* quad, uint8_t force)
{
    return !force && (this->m_Declarations->GetOptionBits() & FeatureBit::LeafReadByUser) && HasSingleUse(quad);
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EvaluateLeaf(ExpressionQuad* quad, uint8_t force)
{
    const auto opcode = static_cast<int32_t>(quad->m_Opcode);
    uint32_t preference = quad->m_Operands[0].Record.Kind;
    if (preference != ValueKind::Double) {
        for (uint32_t i = 0; i < quad->m_Users.Count(); ++i) {
            const ExpressionQuad* user = quad->m_Users[i];
            if (IsAddressedLoad(user->m_Opcode) && user->m_Opcode != QOP_LOAD_DOUBLE_AT && !force) {
                // A move reads the leaf as its address or offset: the move's own access reads it.
                return false;
            }
            if (ReadsAsFloat(user->m_Opcode)) {
                preference = ValueKind::Float;
            } else if (ReadsAsDouble(user->m_Opcode)) {
                preference = ValueKind::Double;
            } else if (!user->IsPlainStore()) {
                preference = user->m_Operands[0].Record.Kind;
            } else {
                const uint32_t gpr = CountGprUses(quad);
                const uint32_t vector = CountVectorUses(quad);
                preference = vector < gpr   ? ValueKind::Integer
                             : vector > gpr ? ValueKind::Float
                                            : user->m_Operands[0].Record.Kind;
            }
        }
    }
    if (preference == ValueKind::Double && quad->m_Operands[0].Record.Kind == ValueKind::Integer) {
        preference = ValueKind::Integer;
    }
    const bool toVector = preference == ValueKind::Float;
    const bool toGpr = preference == ValueKind::Integer || preference == ValueKind::Address;
    const bool toDouble = preference == ValueKind::Double;
    switch (quad->m_Opcode) {
    case QOP_LOAD_FLOAT:
    case QOP_LOAD_INT:
        if (toGpr) {
            return LoadLeafScalar(quad, force);
        }
        return (toVector || toDouble) && LoadLeafVector(quad, force);
    case QOP_LOAD_DOUBLE:
        return toDouble && EmitLoadDouble(quad, force);
    case QOP_ADDR_REG:
        return (toVector || toGpr) && this->EmitRegisterFileLoad(quad, opcode);
    case QOP_ADDR_CBUF:
        return (toVector || toGpr) && this->EmitConstantBufferAddress(quad, opcode);
    case QOP_LOAD_FLOAT_AT:
    case QOP_LOAD_INT_AT:
        if (toVector) {
            quad->m_Opcode = QOP_LOAD_FLOAT_AT;
        } else if (toGpr) {
            quad->m_Opcode = QOP_LOAD_INT_AT;
        }
        return (toVector || toGpr || toDouble) && this->EmitMemorySourceOperation(quad, force);
    case QOP_LOAD_DOUBLE_AT:
        return toDouble && this->EmitMemorySourceOperation(quad, force);
    default:
        return false;
    }
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::LoadLeafScalar(ExpressionQuad* quad, uint8_t force)
{
    if (DefersLeaf(quad, force)) {
        return false;
    }
    RegisterPool& pool = this->m_GprPool;
    if (quad->IsImmediateMove()) {
        const uint8_t g = pool.GetConstantRegister(quad->m_Operands[1].Record.Value[0]);
        pool.Bind(g, quad, 0, 0);
        return true;
    }
    const uint8_t g = pool.Allocate(quad);
    this->m_Encoder->MOV(this->m_Encoder->Gpr32(g), this->GetTempOperand(quad, 0, 32));
    return true;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::LoadLeafVector(ExpressionQuad* quad, uint8_t force)
{
    if (DefersLeaf(quad, force)) {
        return false;
    }
    RegisterPool& pool = this->m_VectorPool;
    if (const uint8_t held = VectorLocation(quad); held != Reg::None) {
        pool.Take(held);
        return true;
    }
    if (quad->IsImmediateMove()) {
        pool.Bind(this->MaterializeConstant(quad, 1), quad, 0, 0);
        return true;
    }
    const uint8_t x = pool.Allocate(quad);
    this->m_Encoder->MOVSS(this->m_Encoder->Xmm(x), this->GetTempOperand(quad, 0, 32));
    return true;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitLoadDouble(ExpressionQuad* quad, uint8_t force)
{
    if (DefersLeaf(quad, force)) {
        return false;
    }
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& pool = this->m_VectorPool;
    if (const uint8_t held = VectorLocation(quad); held != Reg::None) {
        pool.Take(held);
        return true;
    }
    if (!quad->IsImmediateMove()) {
        const uint8_t x = pool.Allocate(quad);
        e.MOVSD_XMM(e.Xmm(x), this->GetTempOperand(quad, 0, 64));
        return true;
    }
    const OperandRecord& value = quad->m_Operands[1].Record;
    const uint32_t words[4] = {value.Value[0], value.Value[1], value.Value[0], value.Value[1]};
    uint8_t x = pool.FindConstantVector(words);
    if (x == Reg::None) {
        x = pool.Allocate();
        e.MOVSD_XMM(e.Xmm(x), e.MemConstant(words, 64));
        pool.SetConstantVector(x, words);
    }
    pool.Bind(x, quad, 0, 0);
    return true;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitIndexedLoad(ExpressionQuad* quad, int32_t opcode)
{
    if (N == 1) {
        return CodeGenerator<N>::EmitIndexedLoad(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const uint32_t array = ZeroExtend16(quad->m_Operands[1].Record.Value[0]);
    const bool isDouble = quad->m_Opcode == QOP_DLD_RAW_TRANSPOSED;
    const auto displacement = static_cast<int32_t>(GetLaneCount() * quad->m_Operands[3].Record.Value[0] * 4);
    const uint8_t index = LoadComponentToGpr(quad, 2);
    const uint8_t base = this->m_GprPool.Allocate();
    e.MOV(e.Gpr64(base), this->GetBinding35Operand(array));
    const uint8_t x = this->m_VectorPool.Allocate();
    const Operand element = e.Mem(0, index, base, displacement, isDouble ? 64 : 32);
    if (isDouble) {
        e.MOVSD_XMM(e.Xmm(x), element);
    } else {
        e.MOVSS(e.Xmm(x), element);
    }
    this->m_VectorPool.Bind(x, quad, 0, 0);
    return true;
}

// Stores to the fixed slot of the quad.

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitStoreFloat(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const Operand slot = this->GetTempOperand(quad, 0, 32);
    const OperandRecord& value = quad->m_Operands[0].Record;
    if (IsImmediate(value)) {
        e.MOV(slot, e.Imm32(value.Value[0]));
    } else if (GprLocation(StoredValueProducer(quad)) == Reg::None) {
        this->EmitBinaryByForm(Form(EncoderInstruction::MOVSS), slot, e.Xmm(LoadSourceToVector(quad, 0)));
    } else {
        this->EmitBinaryByForm(Form(EncoderInstruction::MOV), slot, e.Gpr32(LoadComponentToGpr(quad, 0)));
    }
    return true;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitStoreInteger(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const Operand slot = this->GetTempOperand(quad, 0, 32);
    const OperandRecord& value = quad->m_Operands[0].Record;
    if (IsImmediate(value)) {
        e.MOV(slot, e.Imm32(value.Value[0]));
    } else if (VectorLocation(StoredValueProducer(quad)) == Reg::None) {
        this->EmitBinaryByForm(Form(EncoderInstruction::MOV), slot, e.Gpr32(LoadComponentToGpr(quad, 0)));
    } else {
        this->EmitBinaryByForm(Form(EncoderInstruction::MOVSS), slot, e.Xmm(LoadSourceToVector(quad, 0)));
    }
    return true;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitStoreDouble(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const OperandRecord& value = quad->m_Operands[0].Record;
    if (IsImmediate(value)) {
        e.MOV(this->GetTempOperand(quad, 0, 32), e.Imm32(value.Value[0]));
        e.MOV(this->GetTempOperand(quad, 1, 32), e.Imm32(value.Value[1]));
        return true;
    }
    const uint8_t x = LoadSource(quad, 0);
    this->EmitBinaryByForm(Form(EncoderInstruction::MOVSD_XMM), this->GetTempOperand(quad, 0, 64), e.Xmm(x));
    return true;
}

// Stores through a computed address. The value is fetched first, so that its register stays in use while the
// address registers are found.

template <uint32_t N>
Operand CodeGeneratorScalar<N>::IndexedStoreAddress(ExpressionQuad* quad, uint32_t width, int32_t extra)
{
    uint8_t base = Reg::None;
    int32_t displacement = static_cast<int32_t>(GetComponentByteOffset(quad)) + extra;
    if (quad->m_Operands[1].Record.Kind == ValueKind::None) {
        displacement += static_cast<int32_t>(this->GetTempAddress(base, static_cast<uint32_t>(quad->m_Array)));
    } else {
        base = LoadComponentToGpr(quad, 1);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    if (!quad->m_Operands[2].Definition) {
        const OperandRecord& index = quad->m_Operands[2].Record;
        displacement += IsImmediate(index) ? static_cast<int32_t>(index.Value[0]) : 0;
        return e.MemBaseDisp(base, displacement, width);
    }
    return e.Mem(0, LoadComponentToGpr(quad, 2), base, displacement, width);
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitIndexedStoreFloat(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const OperandRecord& value = quad->m_Operands[0].Record;
    if (IsImmediate(value)) {
        e.MOV(IndexedStoreAddress(quad, 32), e.Imm32(value.Value[0]));
    } else if (GprLocation(StoredValueProducer(quad)) != Reg::None) {
        const Operand r = e.Gpr32(LoadComponentToGpr(quad, 0));
        this->EmitBinaryByForm(Form(EncoderInstruction::MOV), IndexedStoreAddress(quad, 32), r);
    } else {
        const Operand x = e.Xmm(LoadSourceToVector(quad, 0));
        this->EmitBinaryByForm(Form(EncoderInstruction::MOVSS), IndexedStoreAddress(quad, 32), x);
    }
    return true;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitIndexedStoreInteger(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const OperandRecord& value = quad->m_Operands[0].Record;
    if (IsImmediate(value)) {
        e.MOV(IndexedStoreAddress(quad, 32), e.Imm32(value.Value[0]));
    } else if (VectorLocation(StoredValueProducer(quad)) != Reg::None) {
        const Operand x = e.Xmm(LoadSourceToVector(quad, 0));
        this->EmitBinaryByForm(Form(EncoderInstruction::MOVSS), IndexedStoreAddress(quad, 32), x);
    } else {
        const Operand r = e.Gpr32(LoadComponentToGpr(quad, 0));
        this->EmitBinaryByForm(Form(EncoderInstruction::MOV), IndexedStoreAddress(quad, 32), r);
    }
    return true;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::EmitIndexedStoreDouble(ExpressionQuad* quad, int32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const OperandRecord& value = quad->m_Operands[0].Record;
    if (IsImmediate(value)) {
        e.MOV(IndexedStoreAddress(quad, 32), e.Imm32(value.Value[0]));
        e.MOV(IndexedStoreAddress(quad, 32, 4), e.Imm32(value.Value[1]));
    } else if (GprLocation(StoredValueProducer(quad)) != Reg::None) {
        const Operand r = e.Gpr64(LoadComponentToGpr(quad, 0));
        this->EmitBinaryByForm(Form(EncoderInstruction::MOV), IndexedStoreAddress(quad, 64), r);
    } else {
        const Operand x = e.Xmm(LoadSource(quad, 0));
        this->EmitBinaryByForm(Form(EncoderInstruction::MOVSD_XMM), IndexedStoreAddress(quad, 64), x);
    }
    return true;
}

template class CodeGeneratorScalar<1>;
template class CodeGeneratorScalar<2>;
template class CodeGeneratorScalar<3>;

} // namespace WGFShaderCompiler
