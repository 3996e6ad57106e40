// The view and shared-memory accesses and the atomics of the builder base are not written yet: an instruction that
// needs one fails its translation instead of building something wrong. Each leaves this file when it is written.
#include "brisk/dag/dag_builder.h"
#include "encoder/encoder_error.h"

namespace WGFShaderCompiler {

namespace {

[[noreturn]] void NotBuiltYet()
{
    throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultFail);
}

} // namespace

void CDAGBuilder::BuildLoadRaw(ValueArray&, const DecodedInstruction&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildStoreRaw(const DecodedInstruction&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildLoadStructured(ValueArray&, const DecodedInstruction&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildStoreStructured(const DecodedInstruction&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildLoadTyped(ValueArray&, const DecodedInstruction&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildStoreTyped(const DecodedInstruction&)
{
    NotBuiltYet();
}
bool CDAGBuilder::SetUavCoordinates(ExpressionQuad&, const DecodedInstruction&, const ValueArray&, uint32_t)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildAtomic(const DecodedInstruction&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildAtomicCmpStore(const DecodedInstruction&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildImmAtomic(ValueArray&, const DecodedInstruction&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildImmAtomicCmpExch(ValueArray&, const DecodedInstruction&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildAtomicCounter(ValueArray&, const DecodedInstruction&)
{
    NotBuiltYet();
}
// The transposed loads are refused: they have no translation.
void CDAGBuilder::BuildRawTransposedLoad(ValueArray&, const OperandRecord&, const SDecodedOperand&, uint32_t)
{
    NotBuiltYet();
}

} // namespace WGFShaderCompiler
