// The stages of a compile that are not written yet. Each refuses with BriskException -1, so a compile that reaches
// one fails instead of producing code; a stage leaves this file when its own floor defines it.
#include "brisk/front/compile_stages.h"

#include "brisk/interface/brisk_exception.h"

namespace WGFShaderCompiler {

namespace {

[[noreturn]] void RefuseUnwrittenStage()
{
    throw BriskException(BriskCode::Invalid);
}

} // namespace

#define ZOQ_PENDING_PASS(name)                                                                                         \
    DecodedInstruction* name(DecodedInstruction*, uint32_t&)                                                           \
    {                                                                                                                  \
        RefuseUnwrittenStage();                                                                                        \
    }

ZOQ_PENDING_PASS(RemoveEmptyConstructs)
ZOQ_PENDING_PASS(ExpandConditionalCalls)
ZOQ_PENDING_PASS(InlineSubroutines)
ZOQ_PENDING_PASS(FormConditionalMoves)
ZOQ_PENDING_PASS(ContractConditionalJumps)
ZOQ_PENDING_PASS(UnrollCounterLoops)
ZOQ_PENDING_PASS(UnrollCompareLoops)
ZOQ_PENDING_PASS(RotateLoops)
ZOQ_PENDING_PASS(ExpandConditionalBreaks)

#undef ZOQ_PENDING_PASS

DecodedInstruction* PrepareGeometryShader(CDeclarations&, DecodedInstruction*, uint32_t&)
{
    RefuseUnwrittenStage();
}

DecodedInstruction* ResolveLabelsAndInterfaceCalls(const CDeclarations&, DecodedInstruction*, uint32_t&)
{
    RefuseUnwrittenStage();
}

DecodedInstruction* GuardCallDepth(CDeclarations&, DecodedInstruction*, uint32_t&)
{
    RefuseUnwrittenStage();
}

DecodedInstruction* MoveCodeIntoBranches(ITempsManager&, DecodedInstruction*, uint32_t&)
{
    RefuseUnwrittenStage();
}

DecodedInstruction* RestructureHullShader(CShaderCompiler&, const DecodedInstruction*, uint32_t&)
{
    RefuseUnwrittenStage();
}

bool AnalyseCallDepth(const CDeclarations&, const DecodedInstruction*, uint32_t, uint32_t)
{
    RefuseUnwrittenStage();
}

ICodeGenerationBackEnd* CreateCodeGenerationBackEnd(ICompilerCallbacks*, void*)
{
    RefuseUnwrittenStage();
}

} // namespace WGFShaderCompiler
