// The resource accesses of the builder base (sampling, loads, gathers, buffer information, view and shared-memory
// accesses, atomics) are not written yet: an instruction that needs one fails its translation instead of building
// something wrong. Each leaves this file when it is written.
#include "brisk/dag/dag_builder.h"
#include "encoder/encoder_error.h"

namespace WGFShaderCompiler {

namespace {

[[noreturn]] void NotBuiltYet()
{
    throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultFail);
}

} // namespace

void CDAGBuilder::BuildSample(ValueArray&, const SResourceAccess&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildSampleD(ValueArray&, const SResourceAccess&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildSampleL(ValueArray&, const SResourceAccess&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildSampleCLz(ValueArray&, const SResourceAccess&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildSampleC(ValueArray&, const SResourceAccess&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildLoadMS(ValueArray&, const DecodedInstruction&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildLoad(ValueArray&, const SResourceAccess&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildBufInfo(ValueArray&, const DecodedInstruction&, uint32_t)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildGather4(ValueArray&, const SResourceAccess&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildGather4Po(ValueArray&, const SResourceAccess&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildGather4C(ValueArray&, const SResourceAccess&)
{
    NotBuiltYet();
}
void CDAGBuilder::BuildGather4PoC(ValueArray&, const SResourceAccess&)
{
    NotBuiltYet();
}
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
