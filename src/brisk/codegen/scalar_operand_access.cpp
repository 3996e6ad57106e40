// The scalar form's source access. A source is taken from the register class it already sits in when that is the
// class wanted, moved across with one MOVD otherwise, reloaded from its spill slot, or, for a leaf that is not loaded
// yet, either loaded now or read by its user straight from the shader context.
#include "brisk/codegen/code_generator_scalar.h"

#include "brisk/dag/expression_quad.h"
#include "brisk/interface/brisk_exception.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

namespace {

constexpr uint32_t kVectorFile = ToNumber(RegisterClass::Vector);

[[noreturn]] void RefuseSource(const char* why)
{
    throw BriskException(BriskCode::Invalid, why);
}

bool IsImmediate(const OperandRecord& record)
{
    return record.Class == OperandClass::Immediate;
}

// Leaf loads and the two address quads: their value comes from the context or from an immediate.
bool IsLeafLoad(uint32_t opcode)
{
    return InRange(opcode, QOP_LOAD_FLOAT, QOP_ADDR_CBUF);
}

ExpressionQuad* Producer(ExpressionQuad* quad, uint32_t i)
{
    ExpressionQuad* node = quad->GetOperandDefinition(i);
    if (!node) {
        RefuseSource("a source without a value");
    }
    return node;
}

// The four words of a double's 16-byte constant: the value in each half.
void DoubleWords(const OperandRecord& record, uint32_t words[4])
{
    words[0] = words[2] = record.Value[0];
    words[1] = words[3] = record.Value[1];
}

} // namespace

template <uint32_t N>
uint8_t CodeGeneratorScalar<N>::GprLocation(const ExpressionQuad* node)
{
    const uint32_t held = node->FindHeldInFile1(kAnyComponents);
    return held == kNoHolding ? Reg::None : node->GetHoldingRegister(held);
}

template <uint32_t N>
uint8_t CodeGeneratorScalar<N>::VectorLocation(const ExpressionQuad* node)
{
    const uint32_t held = node->FindHeldInFile2(kNoHolding);
    return held == kNoHolding ? Reg::None : node->GetHoldingRegister(held);
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::GenerateSourceNow(ExpressionQuad* node)
{
    const auto opcode = static_cast<int32_t>(node->m_Opcode);
    bool generated = false;
    switch (node->m_Opcode) {
    case QOP_LOAD_FLOAT:
    case QOP_LOAD_INT:
    case QOP_LOAD_FLOAT_AT:
    case QOP_LOAD_INT_AT:
        generated = EvaluateLeaf(node, 1);
        break;
    case QOP_LOAD_DOUBLE:
        generated = EmitLoadDouble(node, 1);
        break;
    case QOP_LOAD_DOUBLE_AT:
        generated = this->EmitMemorySourceOperation(node, 1);
        break;
    case QOP_ADDR_REG:
        generated = this->EmitRegisterFileLoad(node, opcode);
        break;
    case QOP_ADDR_CBUF:
        generated = this->EmitConstantBufferAddress(node, opcode);
        break;
    default:
        break;
    }
    node->SetUnused(generated ? 1 : 0);
    return generated;
}

template <uint32_t N>
Operand CodeGeneratorScalar<N>::GetComponentOperand(ExpressionQuad* quad, uint32_t i)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    const OperandRecord& record = quad->m_Operands[i].Record;
    if (IsImmediate(record)) {
        return e.Imm(static_cast<int32_t>(record.Value[0]));
    }
    ExpressionQuad* node = Producer(quad, i);
    if (GprLocation(node) != Reg::None) {
        return e.Gpr32(this->TakeLocationRegister(node, RegisterClass::Gpr, 1));
    }
    if (VectorLocation(node) != Reg::None) {
        return e.Gpr32(this->CopyAcrossClasses(quad, i, RegisterClass::Gpr));
    }
    if (node->HasSpillSlot(kNoHolding)) {
        const bool wide = node->m_Operands[0].Record.Kind == ValueKind::Address;
        return e.MemBaseDisp(Reg::RSP, static_cast<int32_t>(node->GetSpillSlot(kNoHolding)), wide ? 64 : 32);
    }
    if (node->IsImmediateMove()) {
        return e.Imm(static_cast<int32_t>(node->m_Operands[1].Record.Value[0]));
    }
    // A leaf that is not loaded yet is read where it lies.
    if (IsDirectLoad(node->m_Opcode)) {
        return this->GetTempOperand(node, 0, 32);
    }
    if (CountGprUses(node) < 2 && IsAddressedLoad(node->m_Opcode)) {
        return this->GetIndexedOperand(quad, node, GetComponentByteOffset(node), 32);
    }
    // Anything else is loaded; a producer that kept its value nowhere refuses there.
    return e.Gpr32(LoadComponentToGpr(quad, i));
}

template <uint32_t N>
uint8_t CodeGeneratorScalar<N>::LoadComponentToGpr(ExpressionQuad* quad, uint32_t i, uint8_t preferred, uint32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& pool = this->m_GprPool;
    const OperandRecord& record = quad->m_Operands[i].Record;
    if (IsImmediate(record)) {
        return pool.GetConstantRegister(record.Value[0]);
    }
    ExpressionQuad* node = Producer(quad, i);
    if (GprLocation(node) != Reg::None) {
        return this->TakeLocationRegister(node, RegisterClass::Gpr, 1);
    }
    if (VectorLocation(node) != Reg::None) {
        return this->CopyAcrossClasses(quad, i, RegisterClass::Gpr);
    }
    if (node->IsImmediateMove() && node->m_Operands[0].Record.Kind != ValueKind::Double) {
        return pool.GetConstantRegister(node->m_Operands[1].Record.Value[0]);
    }
    if (node->m_Visited) {
        if (!node->HasSpillSlot(kNoHolding)) {
            RefuseSource("a source without a location");
        }
        const bool wide = node->m_Operands[0].Record.Kind == ValueKind::Address;
        const uint8_t g = pool.Allocate(node, 0, preferred);
        const auto slot = static_cast<int32_t>(node->GetSpillSlot(kNoHolding));
        e.MOV(wide ? e.Gpr64(g) : e.Gpr32(g), e.MemBaseDisp(Reg::RSP, slot, wide ? 64 : 32));
        return g;
    }
    GenerateSourceNow(node);
    if (GprLocation(node) != Reg::None) {
        return this->TakeLocationRegister(node, RegisterClass::Gpr, 1);
    }
    if (VectorLocation(node) != Reg::None) {
        return this->CopyAcrossClasses(quad, i, RegisterClass::Gpr);
    }
    RefuseSource("a generated source without a register");
}

template <uint32_t N>
uint8_t CodeGeneratorScalar<N>::LoadSourceToVector(ExpressionQuad* quad, uint32_t i, uint8_t preferred, uint32_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& pool = this->m_VectorPool;
    uint8_t found = Reg::None;
    const OperandRecord& record = quad->m_Operands[i].Record;
    ExpressionQuad* node = IsImmediate(record) ? nullptr : Producer(quad, i);
    if (!node) {
        found = this->MaterializeConstant(quad, i);
    } else if (const uint8_t held = VectorLocation(node); held != Reg::None) {
        found = this->TakeLocationRegister(node, RegisterClass::Vector, kNoHolding);
    } else if (GprLocation(node) != Reg::None) {
        found = this->CopyAcrossClasses(quad, i, RegisterClass::Vector);
    } else if (node->IsImmediateMove()) {
        const uint32_t value = node->m_Operands[1].Record.Value[0];
        const uint32_t words[4] = {value, value, value, value};
        found = pool.FindConstantVector(words);
        if (found == Reg::None) {
            found = pool.Allocate();
            e.MOVSS(e.Xmm(found), e.MemConstant4x32(value, 32));
            pool.SetConstant(found, value);
        }
    } else if (node->m_Visited) {
        if (!node->HasSpillSlot(kNoHolding)) {
            RefuseSource("a source without a location");
        }
        found = pool.Allocate(node, 0, preferred);
        e.MOVSS(e.Xmm(found), e.MemBaseDisp(Reg::RSP, static_cast<int32_t>(node->GetSpillSlot(kNoHolding)), 32));
    } else {
        GenerateSourceNow(node);
        if (VectorLocation(node) != Reg::None) {
            found = this->TakeLocationRegister(node, RegisterClass::Vector, kNoHolding);
        } else if (const uint8_t g = GprLocation(node); g != Reg::None) {
            found = this->CopyAcrossClasses(quad, i, RegisterClass::Vector);
            this->m_GprPool.Release(g);
        } else {
            RefuseSource("a generated source without a register");
        }
    }
    if (preferred == Reg::None || preferred == found) {
        return found;
    }
    const uint8_t r = pool.Allocate(nullptr, 0, preferred);
    pool.Release(found);
    e.MOVAPS(e.Xmm(r), e.Xmm(found));
    return r;
}

template <uint32_t N>
uint8_t CodeGeneratorScalar<N>::LoadSource(ExpressionQuad* quad, uint32_t i, uint8_t preferred)
{
    WGFShaderCompilerEncoder::IEncoder& e = *this->m_Encoder;
    RegisterPool& pool = this->m_VectorPool;
    const OperandRecord& record = quad->m_Operands[i].Record;
    ExpressionQuad* node = IsImmediate(record) ? nullptr : Producer(quad, i);
    const auto constant = [&](const OperandRecord& value) {
        uint32_t words[4];
        DoubleWords(value, words);
        uint8_t r = pool.FindConstantVector(words);
        if (r == Reg::None) {
            r = pool.Allocate();
            e.MOVSD_XMM(e.Xmm(r), e.MemConstant(words, 64));
            pool.SetConstantVector(r, words);
        }
        return r;
    };
    uint8_t found = Reg::None;
    if (!node) {
        found = constant(record);
    } else if (VectorLocation(node) != Reg::None) {
        found = this->TakeLocationRegister(node, RegisterClass::Vector, kNoHolding);
    } else if (GprLocation(node) != Reg::None) {
        found = this->CopyAcrossClasses(quad, i, RegisterClass::Vector);
    } else if (node->IsImmediateMove()) {
        found = constant(node->m_Operands[1].Record);
    } else if (node->m_Visited) {
        if (!node->HasSpillSlot(kNoHolding)) {
            RefuseSource("a double source without a location");
        }
        found = pool.Allocate(node, 0, preferred);
        e.MOVSD_XMM(e.Xmm(found), e.MemBaseDisp(Reg::RSP, static_cast<int32_t>(node->GetSpillSlot(kNoHolding)), 64));
    } else {
        GenerateSourceNow(node);
        if (node->GetHoldingFile(0) != kVectorFile) {
            RefuseSource("a generated double source without a vector register");
        }
        found = node->GetHoldingRegister(0);
        pool.Take(found);
    }
    if (preferred == Reg::None || preferred == found) {
        return found;
    }
    const uint8_t r = pool.Allocate(nullptr, 0, preferred);
    pool.Release(found);
    e.MOVSD_XMM(e.Xmm(r), e.Xmm(found));
    return r;
}

template <uint32_t N>
Operand CodeGeneratorScalar<N>::GetSourceGprOrConstant(ExpressionQuad* quad, uint32_t i)
{
    const OperandRecord* record = &quad->m_Operands[i].Record;
    if (const ExpressionQuad* node = quad->GetOperandDefinition(i); node && IsLeafLoad(node->m_Opcode)) {
        record = &node->m_Operands[1].Record;
    }
    if (IsImmediate(*record)) {
        return this->m_Encoder->Gpr32(this->m_GprPool.GetConstantRegister(record->Value[0]));
    }
    return GetComponentOperand(quad, i);
}

template class CodeGeneratorScalar<1>;
template class CodeGeneratorScalar<2>;
template class CodeGeneratorScalar<3>;

} // namespace WGFShaderCompiler
