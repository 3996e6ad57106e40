// The packed form's component usage is not written yet: a packed compile that reaches it fails with an
// untranslatable result instead of producing code. It leaves this file when it is written.
#include "brisk/dag/dag_container.h"
#include "encoder/encoder_error.h"

namespace WGFShaderCompiler {

void CDAGContainerPacked::GetSourceUsageMask(ExpressionQuad*, uint32_t)
{
    throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultFail);
}

void CDAGContainerPacked::PruneComponents(uint32_t)
{
    throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultFail);
}

} // namespace WGFShaderCompiler
