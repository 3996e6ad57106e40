// The transposed raw loads have no translation: an instruction that needs one fails its translation.
#include "brisk/dag/dag_builder.h"
#include "encoder/encoder_error.h"

namespace WGFShaderCompiler {

namespace {

[[noreturn]] void NotBuiltYet()
{
    throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultFail);
}

} // namespace

void CDAGBuilder::BuildRawTransposedLoad(ValueArray&, const OperandRecord&, const SDecodedOperand&, uint32_t)
{
    NotBuiltYet();
}

} // namespace WGFShaderCompiler
