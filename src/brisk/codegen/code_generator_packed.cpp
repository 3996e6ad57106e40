#include "brisk/codegen/code_generator_packed.h"

#include "brisk/codegen/packed_selection.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/interface/brisk_exception.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

namespace {

[[noreturn]] void RefuseUnwritten(const char* name)
{
    throw BriskException(BriskCode::Invalid, name);
}

} // namespace

template <uint32_t N>
CodeGeneratorPacked<N>::CodeGeneratorPacked(WGFShaderCompilerEncoder::IEncoder* encoder,
                                            ICompilerCallbacks* routineProvider)
    : CodeGenerator<N>(encoder, GeneratorForm::Packed, routineProvider, 1, ProcessStaticLayouts())
{
}

// Instruction selection: the tables that the packed and structure-of-arrays forms share.

template <uint32_t N>
QueuedInstruction CodeGeneratorPacked<N>::EmitImmediateOp(uint32_t code, Operand destination, Operand immediate)
{
    return SelectPackedImmediateOp(*this->m_Encoder, code, destination, immediate);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorPacked<N>::EmitBinaryOp(uint32_t code, Operand a, Operand b, Operand immediate)
{
    return SelectPackedBinaryOp(*this->m_Encoder, code, a, b, immediate);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorPacked<N>::EmitBinaryOp3(uint32_t code, Operand destination, Operand source1,
                                                        Operand source2, Operand immediate)
{
    return SelectPackedBinaryOp3(*this->m_Encoder, N, code, destination, source1, source2, immediate);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorPacked<N>::EmitAvxSingleForm(uint32_t form, Operand destination, Operand source1,
                                                            Operand source2)
{
    return SelectAvxSingleForm(*this->m_Encoder, N, form, destination, source1, source2);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorPacked<N>::EmitSingleForm(uint32_t form, Operand destination, Operand source)
{
    return SelectSingleForm(*this->m_Encoder, form, destination, source);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorPacked<N>::EmitAvxDoubleForm(uint32_t form, Operand destination, Operand source1,
                                                            Operand source2)
{
    return SelectAvxDoubleForm(*this->m_Encoder, N, form, destination, source1, source2);
}

template <uint32_t N>
QueuedInstruction CodeGeneratorPacked<N>::EmitDoubleForm(uint32_t form, Operand destination, Operand source)
{
    return SelectDoubleForm(*this->m_Encoder, form, destination, source);
}

template <uint32_t N>
const WGFShaderCompilerEncoder::HelperCallDescriptor* CodeGeneratorPacked<N>::GetRoutineDescriptor(uint32_t code)
{
    return PackedRoutineDescriptor(N, code);
}

// Dispatch: the form's own emitters in front of the base's.

template <uint32_t N>
bool CodeGeneratorPacked<N>::DispatchQuad(ExpressionQuad* quad, uint8_t flag)
{
    const auto opcode = static_cast<int32_t>(quad->m_Opcode);
    switch (quad->m_Opcode) {
    case QOP_SWIZZLE:
        return EmitSwizzle(quad, opcode);
    case QOP_MERGE_MASK:
        return EmitMaskedMerge(quad, opcode);
    case QOP_STORE_FLOAT:
    case QOP_STORE_DOUBLE:
    case QOP_STORE_INT:
        return EmitStoreValue(quad, opcode);
    case QOP_STORE_FLOAT_AT:
    case QOP_STORE_DOUBLE_AT:
    case QOP_STORE_INT_AT:
        return EmitIndexedStore(quad, opcode);
    case QOP_DOT:
        return EmitDotProduct(quad, opcode);
    case QOP_NOT:
    case QOP_INEG:
    case QOP_PACKED_ISHL:
    case QOP_PACKED_USHR:
    case QOP_PACKED_ISHR:
    case QOP_IMUL_WIDE:
    case QOP_UMUL_WIDE:
    case QOP_UDIV_PAIR:
    case QOP_IDIV_PAIR:
    case QOP_DDP2:
        RefuseUnwritten("a packed integer or double product not written yet");
    default:
        return CodeGenerator<N>::DispatchQuad(quad, flag);
    }
}

// The slots whose packed emitters are not written yet refuse the compile rather than generate wrong code.

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitShift(ExpressionQuad*, int32_t)
{
    RefuseUnwritten("packed EmitShift");
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitIntegerMultiply(ExpressionQuad*, int32_t)
{
    RefuseUnwritten("packed EmitIntegerMultiply");
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitIntegerDivide(ExpressionQuad*, int32_t)
{
    RefuseUnwritten("packed EmitIntegerDivide");
}

// AND, OR, XOR and IADD of whole values; the index arithmetic on single components is not written yet.
template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitIntegerBinary(ExpressionQuad* quad, int32_t opcode)
{
    if (InRange(quad->m_Opcode, QOP_SOA_IADD, QOP_SOA_AND_V)) {
        RefuseUnwritten("packed index arithmetic");
    }
    return this->EmitBinaryOperation(quad, opcode);
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitResourceInfo(ExpressionQuad*, int32_t)
{
    RefuseUnwritten("packed EmitResourceInfo");
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitSampleInfo(ExpressionQuad*, int32_t)
{
    RefuseUnwritten("packed EmitSampleInfo");
}

template <uint32_t N>
bool CodeGeneratorPacked<N>::EmitCountBits(ExpressionQuad*, int32_t)
{
    RefuseUnwritten("packed EmitCountBits");
}

template class CodeGeneratorPacked<1>;
template class CodeGeneratorPacked<2>;
template class CodeGeneratorPacked<3>;

} // namespace WGFShaderCompiler
