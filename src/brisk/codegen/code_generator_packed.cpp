/*
 * Connects the packed generator to the shared instruction selection and routes quads to its
 * emitters. The selection overrides hold no tables: each hands its operands and the encoder to a
 * free function and returns the instruction it gets back. DispatchQuad picks out the opcodes that
 * this form treats in its own way and leaves the others to the base class.
 */
#include "brisk/codegen/code_generator_packed.h"

#include "brisk/codegen/packed_selection.h"
#include "brisk/dag/expression_quad.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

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
    // The base class depends on N, so its members must be reached through this->; a bare m_Encoder
    // would not compile.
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
    // The three-operand selections also take the level N, which the two-operand ones do without.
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
    // The emitters take the opcode as a signed number, and those shared by several cases can tell
    // them apart by it.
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
        return this->EmitNotNegate(quad, opcode);
    case QOP_PACKED_ISHL:
    case QOP_PACKED_USHR:
    case QOP_PACKED_ISHR:
        return EmitVariableShift(quad, opcode);
    case QOP_IMUL_WIDE:
        // The level test must stay: at level 1 EmitPackedMultiply returns true without emitting,
        // so the multiply would be lost while reported as done. Level 1 therefore has separate
        // signed and unsigned emitters, where levels 2 and 3 send both opcodes to one.
        return N >= 2 ? EmitPackedMultiply(quad, opcode) : EmitIntegerMultiply(quad, opcode);
    case QOP_UMUL_WIDE:
        return N >= 2 ? EmitPackedMultiply(quad, opcode) : EmitUnsignedMultiply(quad, opcode);
    case QOP_UDIV_PAIR:
    case QOP_IDIV_PAIR:
        return EmitIntegerDivide(quad, opcode);
    case QOP_DDP2:
        return EmitDoubleDotProduct(quad, opcode);
    default:
        // The qualified name calls the base version directly; an unqualified virtual call would
        // come back here and recurse without end.
        return CodeGenerator<N>::DispatchQuad(quad, flag);
    }
}

// The header declares these three as extern templates, so files that include it rely on the code
// generated here. A further level would need a line in both places, and a case in the factory's
// level switch.
template class CodeGeneratorPacked<1>;
template class CodeGeneratorPacked<2>;
template class CodeGeneratorPacked<3>;

} // namespace WGFShaderCompiler
