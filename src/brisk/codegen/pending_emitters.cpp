// The base generator's operations that are not written yet. Each refuses with BriskException -1, so a compile that
// reaches one fails instead of producing wrong code; an operation leaves this file when its emitter is written.
#include "brisk/codegen/code_generator.h"
#include "brisk/interface/brisk_exception.h"

namespace WGFShaderCompiler {

namespace {

[[noreturn]] void RefuseUnwrittenOperation(const char* name)
{
    throw BriskException(BriskCode::Invalid, name);
}

} // namespace

#define ZOQ_PENDING_EMITTER(name)                                                                                      \
    template <uint32_t N>                                                                                              \
    bool CodeGenerator<N>::name(ExpressionQuad*, int32_t)                                                              \
    {                                                                                                                  \
        RefuseUnwrittenOperation(#name);                                                                               \
    }
#define ZOQ_PENDING(result, name, parameters)                                                                          \
    template <uint32_t N>                                                                                              \
    result CodeGenerator<N>::name parameters                                                                           \
    {                                                                                                                  \
        RefuseUnwrittenOperation(#name);                                                                               \
    }

ZOQ_PENDING_EMITTER(EmitDoubleBinary)
ZOQ_PENDING_EMITTER(EmitDoubleBinarySwapped)
ZOQ_PENDING_EMITTER(EmitDoubleUnary)
ZOQ_PENDING_EMITTER(EmitDoubleMinMax)
ZOQ_PENDING_EMITTER(EmitDoubleSignOp)
ZOQ_PENDING_EMITTER(EmitDoubleToFloat)
ZOQ_PENDING_EMITTER(EmitFloatToDouble)
ZOQ_PENDING_EMITTER(EmitDoubleMoveConditional)
ZOQ_PENDING_EMITTER(EmitDoubleRound)
ZOQ_PENDING_EMITTER(EmitDoubleRoundNearestEven)
ZOQ_PENDING_EMITTER(EmitDoubleFraction)

#undef ZOQ_PENDING_EMITTER
#undef ZOQ_PENDING

template class CodeGenerator<1>;
template class CodeGenerator<2>;
template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
