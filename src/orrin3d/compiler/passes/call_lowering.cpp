// Brings calls and returns into the forms that the decomposers translate.
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/compiler/passes/rewriting.h"
#include "orrin3d/shaders/il/early_returns.h"

namespace Orrin3D {
namespace {

using enum ILOpcode;
using namespace IL;

constexpr uint32_t kMaxCallDepth = 32;

// Removing a branch or a loop can bring a return to the top level, with code behind it.
bool DropCodeAfterReturn(const CShaderInstructionList& list, CILBuilder& il)
{
    for (uint32_t end = 1; end < list.GetInstructionCount(); ++end) {
        if (IsILReturn(list.GetOpcode(end - 1))) {
            AppendRange(il, list, 0, end);
            return true;
        }
    }
    return false;
}

} // namespace

Status ExpandConditionalCalls(CShader& shader)
{
    return ExpandInstructions(shader, OpcodeIs(CallC), [](const SDecodedILInstruction& call, CILBuilder& il) {
        il.When(If, call.Test, call.Sources[0]);
        il.Append(SDecodedILInstruction(Call).WithLabel(call.Label));
        il.Op(EndIf);
    });
}

Status LowerNestedReturns(CShader& shader)
{
    return RewriteFunctions(shader, [&](const CShaderFunction& function, CILBuilder& il) {
        const CShaderInstructionList& list = function.Instructions;
        const SEarlyReturns returns = FindEarlyReturns(list);
        if (!returns.Exist) {
            return DropCodeAfterReturn(list, il);
        }
        const bool isEntry = function.Kind == ShaderFunctionKind::Entry;
        const uint32_t first = isEntry ? 0 : 1;
        AppendRange(il, list, 0, first);
        AppendWithReturnsAsBreaks(
            il, list, first, returns.NeedFlag ? std::optional(shader.DeclareNewTemporary()) : std::nullopt, isEntry);
        il.Op(function.Kind == ShaderFunctionKind::Body ? FunctionRet : Ret);
        return true;
    });
}

Status LimitCallDepth(CShader& shader)
{
    CShaderFunction& entry = *shader.GetMainFunction();
    if (!entry.ReachesRecursion && entry.MaxCallDepth < kMaxCallDepth) {
        return Status::Success;
    }
    shader.Declarations().PassResults.CallDepthLimited = true;
    const SILDestination counter = Temp(shader.DeclareNewTemporary()).Masked(kMaskX);
    const SILSource depth = counter.Swizzled("x");
    RETURN_IF_FAILED(RewriteFunction(entry, [&](CILBuilder& il) {
        il.Mov(counter, Literal(0));
        AppendRange(il, entry.Instructions, 0, entry.Instructions.GetInstructionCount());
        return true;
    }));
    return ExpandInstructions(shader, IsILCall, [&](const SDecodedILInstruction& call, CILBuilder& il) {
        il.Op(IAdd, counter, {depth, Literal(1)});
        il.When(IfICmp, depth, ILComparison::LessEqual, Literal(kMaxCallDepth));
        il.Append(call);
        il.Op(EndIf);
        il.Op(IAdd, counter, {depth, Literal(1).Negated(ILDataType::Int)});
    });
}

} // namespace Orrin3D
