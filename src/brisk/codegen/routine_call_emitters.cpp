// Values that no in-line instruction makes: the transcendentals, computed by math routines that generated code calls,
// and the second results of the wide integer multiplies and the divides, which their producer leaves in two places.
#include "brisk/codegen/code_generator.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "encoder/encoder.h"
#include "encoder/runtime/helper_call_descriptors.h"

namespace WGFShaderCompiler {

namespace {

// The Windows convention's integer argument registers, by argument number.
constexpr uint8_t kArgumentRegisters[] = {Reg::RCX, Reg::RDX, Reg::R8, Reg::R9};
constexpr uint32_t kArgumentBytes = 8;
// The math routines take their arguments in XMM0 and XMM1 and answer in XMM0.
constexpr uint8_t kFirstMathArgument = 0;
constexpr uint8_t kSecondMathArgument = 1;
constexpr uint32_t kMathRoutineArguments = 1;

} // namespace

template <uint32_t N>
uint32_t CodeGenerator<N>::EmitCallArgument(uint32_t number, uint32_t, Operand source, uint32_t form)
{
    EmitBinaryByForm(form, m_Encoder->Gpr64(kArgumentRegisters[number - 1]), source);
    return kArgumentBytes;
}

template <uint32_t N>
bool CodeGenerator<N>::BindResultPart(ExpressionQuad* quad, uint32_t part)
{
    ExpressionQuad* producer = quad->m_Operands[1].Definition;
    if (producer->IsHeld(part)) {
        // The part's register becomes the result's; the pool is the one the part lives in.
        RegisterPool& pool = producer->GetHoldingFile(part) == ToNumber(RegisterClass::Gpr) ? m_GprPool : m_VectorPool;
        pool.Bind(producer->GetHoldingRegister(part), quad);
        return true;
    }
    m_ValuePool->AttachSpillSlot(producer->GetSpillSlot(part), quad);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::BindFirstResult(ExpressionQuad* quad, int32_t)
{
    return BindResultPart(quad, 0);
}

template <uint32_t N>
bool CodeGenerator<N>::BindSecondResult(ExpressionQuad* quad, int32_t)
{
    return BindResultPart(quad, 1);
}

template <uint32_t N>
bool CodeGenerator<N>::EmitUnaryRoutineCall(ExpressionQuad* quad, int32_t opcode)
{
    const auto code = static_cast<uint32_t>(opcode);
    const WGFShaderCompilerEncoder::HelperCallDescriptor& routine = *GetRoutineDescriptor(code);
    if (IsDoubleOperation(code)) {
        LoadSource(quad, 1, kFirstMathArgument);
    } else {
        LoadSourceToVector(quad, 1, kFirstMathArgument);
    }
    EmitMathRoutineCall(quad, code, routine);
    return true;
}

template <uint32_t N>
bool CodeGenerator<N>::EmitBinaryRoutineCall(ExpressionQuad* quad, int32_t opcode)
{
    const auto code = static_cast<uint32_t>(opcode);
    const WGFShaderCompilerEncoder::HelperCallDescriptor& routine = *GetRoutineDescriptor(code);
    if (IsDoubleOperation(code)) {
        LoadSource(quad, 1, kFirstMathArgument);
        LoadSource(quad, 2, kSecondMathArgument);
    } else {
        LoadSourceToVector(quad, 1, kFirstMathArgument);
        LoadSourceToVector(quad, 2, kSecondMathArgument);
    }
    EmitMathRoutineCall(quad, code, routine);
    return true;
}

// The call itself, with the arguments in place: the routine writes its result over the first argument, so a value
// that is read again leaves XMM0 first, and every register the routine may change is vacated.
template <uint32_t N>
void CodeGenerator<N>::EmitMathRoutineCall(ExpressionQuad* quad, uint32_t code,
                                           const WGFShaderCompilerEncoder::HelperCallDescriptor& routine)
{
    m_VectorPool.Detach(kFirstMathArgument, quad);
    const Operand target = m_Encoder->AbsoluteTarget64(reinterpret_cast<uint64_t>(routine.routine));
    m_VectorPool.EvictMarked(routine, quad);
    m_GprPool.EvictMarked(routine, quad);
    const uint32_t frame = EmitOutsideCallReserve(kMathRoutineArguments);
    EmitBinaryOp(code, target, nullptr, nullptr);
    EmitOutsideCallRelease(frame);
    m_VectorPool.Bind(kFirstMathArgument, quad, kAnyComponents);
}

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
