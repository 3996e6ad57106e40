/*
 * Sorts the users of a one-lane value by register class and routes each opcode to the emitter that
 * generates it. The use counts look at what a user makes and whether it is a conversion, and
 * HasSingleUse builds its answer for loads on both counts. DispatchQuad tries the scalar emitters
 * first, then a second list that applies to levels 2 and 3, and hands whatever is left to the base
 * class. N is the instruction level, fixed at compile time, so each level is a class of its own.
 */
#include "brisk/codegen/code_generator_scalar.h"

#include "brisk/dag/expression_quad.h"
#include "brisk/interface/brisk_exception.h"
#include "encoder/encoder.h"
#include "encoder/runtime/helper_call_descriptors.h"

namespace WGFShaderCompiler {

namespace {

// The conversions count as float users whatever the value they make: their source is read from a vector register.
constexpr bool IsConversion(uint32_t opcode)
{
    // The range test relies on the conversion opcodes standing together in the enumeration, so an
    // opcode inserted between these two would count as a conversion too.
    return InRange(opcode, QOP_FTOI, QOP_UTOF);
}

} // namespace

template <uint32_t N>
CodeGeneratorScalar<N>::CodeGeneratorScalar(WGFShaderCompilerEncoder::IEncoder* encoder,
                                            ICompilerCallbacks* routineProvider)
    : CodeGenerator<N>(encoder, GeneratorForm::Scalar, routineProvider, 1, ProcessStaticLayouts())
{
}

template <uint32_t N>
const WGFShaderCompilerEncoder::HelperCallDescriptor* CodeGeneratorScalar<N>::GetRoutineDescriptor(uint32_t code)
{
    using WGFShaderCompilerEncoder::HelperCallColumn;
    // Level 1 has a helper column of its own, while levels 2 and 3 share one.
    return WGFShaderCompilerEncoder::FindHelperCallDescriptor(
        N == 1 ? HelperCallColumn::ScalarL1 : HelperCallColumn::ScalarL23, code);
}

// Use counting: a plain store takes a value from either class, so it does not count.

template <uint32_t N>
uint32_t CodeGeneratorScalar<N>::CountGprUses(ExpressionQuad* quad)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < quad->m_Users.Count(); ++i) {
        const ExpressionQuad* user = quad->m_Users[i];
        const uint32_t kind = user->m_Operands[0].Record.Kind;
        const bool integer = kind == ValueKind::Integer || kind == ValueKind::Address;
        // With an integer add, an FTOI and a plain store as users, the result is 1: the add alone
        // counts, although FTOI makes an integer too.
        count += !user->IsPlainStore() && !IsConversion(user->m_Opcode) && integer ? 1 : 0;
    }
    return count;
}

template <uint32_t N>
uint32_t CodeGeneratorScalar<N>::CountVectorUses(ExpressionQuad* quad)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < quad->m_Users.Count(); ++i) {
        const ExpressionQuad* user = quad->m_Users[i];
        const uint32_t kind = user->m_Operands[0].Record.Kind;
        const bool floating = kind == ValueKind::Float || kind == ValueKind::Double;
        // For those same three users the result is again 1, this time from the FTOI, so one value
        // can be wanted in both register classes.
        count += !user->IsPlainStore() && (IsConversion(user->m_Opcode) || floating) ? 1 : 0;
    }
    return count;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::HasSingleUse(ExpressionQuad* quad)
{
    const bool leafOrMove = IsDirectLoad(quad->m_Opcode) || IsAddressedLoad(quad->m_Opcode);
    // Quads other than loads pass without their users being counted. A load passes when either
    // class counts exactly one: 1 vector use and 0 general-purpose uses pass, 2 and 0 do not, and
    // a load read by plain stores alone counts 0 and 0 and fails.
    return !(leafOrMove && CountVectorUses(quad) != 1 && CountGprUses(quad) != 1);
}

template <uint32_t N>
uint32_t CodeGeneratorScalar<N>::GetComponentByteOffset(ExpressionQuad* quad)
{
    const uint32_t component = quad->GetAccessComponent();
    // Component 3 lies at byte 12; a quad without an access component starts at 0.
    return component == kNoComponent ? 0 : 4 * component;
}

template <uint32_t N>
bool CodeGeneratorScalar<N>::AllocateLeafRegister(ExpressionQuad* quad, uint32_t& componentOffset, uint8_t& reg)
{
    // The offset is written for every quad, even when the result is false; the register is written
    // only when the result is true.
    componentOffset = GetComponentByteOffset(quad);
    switch (quad->m_Opcode) {
    case QOP_LOAD_FLOAT_AT:
    case QOP_LOAD_DOUBLE_AT:
        reg = this->m_VectorPool.Allocate(quad);
        return true;
    case QOP_LOAD_INT_AT:
        reg = this->m_GprPool.Allocate(quad);
        return true;
    default:
        return false;
    }
}

// Dispatch: the form's own emitters in front of the base's. Levels 2 and 3 also route the roundings, the float
// min/max, fraction and conversions and the integer min/max and select through their level's emitters.
template <uint32_t N>
bool CodeGeneratorScalar<N>::DispatchQuad(ExpressionQuad* quad, uint8_t flag)
{
    const auto opcode = static_cast<int32_t>(quad->m_Opcode);
    switch (quad->m_Opcode) {
    case QOP_STORE_FLOAT:
        return EmitStoreFloat(quad, opcode);
    case QOP_STORE_DOUBLE:
        return EmitStoreDouble(quad, opcode);
    case QOP_STORE_INT:
        return EmitStoreInteger(quad, opcode);
    case QOP_STORE_FLOAT_AT:
        return EmitIndexedStoreFloat(quad, opcode);
    case QOP_STORE_DOUBLE_AT:
        return EmitIndexedStoreDouble(quad, opcode);
    case QOP_STORE_INT_AT:
        return EmitIndexedStoreInteger(quad, opcode);
    case QOP_NOT:
    case QOP_INEG:
        return this->EmitIntegerUnaryOperation(quad, opcode);
    case QOP_IMUL_WIDE:
    case QOP_UMUL_WIDE:
        return EmitIntegerMultiply(quad, opcode);
    case QOP_UDIV_PAIR:
    case QOP_IDIV_PAIR:
        return EmitCheckedDivide(quad, opcode);
    default:
        break;
    }
    // Level 1 leaves here, so the opcodes listed below get the base's handling. The call names the
    // base class explicitly because a plain call would enter this override again without end.
    if (N == 1) {
        return CodeGenerator<N>::DispatchQuad(quad, flag);
    }
    switch (quad->m_Opcode) {
    case QOP_ROUND_PI:
    case QOP_ROUND_Z:
    case QOP_ROUND_NI:
    case QOP_ROUND_NE:
        return this->EmitDirectedRound(quad, opcode);
    case QOP_RSQ:
        return EmitReciprocalSqrt(quad, opcode);
    case QOP_MIN:
    case QOP_MAX:
        return this->EmitMinMax(quad, opcode);
    case QOP_FRC:
        return this->EmitFraction(quad, opcode);
    case QOP_MOVC:
        return EmitMoveConditional(quad, opcode);
    case QOP_IMIN:
    case QOP_IMAX:
    case QOP_UMIN:
    case QOP_UMAX:
        return EmitIntegerMinMax(quad, opcode);
    case QOP_FTOI:
        return this->EmitFloatToInt(quad, opcode);
    case QOP_FTOU:
        return this->EmitFloatToUint(quad, opcode);
    case QOP_UTOF:
        return this->EmitUintToFloat(quad, opcode);
    case QOP_DROUND_PI:
    case QOP_DROUND_Z:
    case QOP_DROUND_NI:
    case QOP_DROUND_NE:
        return this->EmitDoubleRound(quad, opcode);
    case QOP_DFRC:
        return this->EmitDoubleFraction(quad, opcode);
    default:
        return CodeGenerator<N>::DispatchQuad(quad, flag);
    }
}

// The header declares these three as extern templates, so a new level needs a line both there and
// here.
template class CodeGeneratorScalar<1>;
template class CodeGeneratorScalar<2>;
template class CodeGeneratorScalar<3>;

} // namespace WGFShaderCompiler
