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
    // Relies on the caller having found no early returns, so the first return met is at the top
    // level. With five instructions and a return at index 2, `end` is 3 and the last two go. A
    // return in last place changes nothing.
    for (uint32_t end = 1; end < list.GetInstructionCount(); ++end) {
        if (IsILReturn(list.GetOpcode(end - 1))) {
            AppendRange(il, list, 0, end);
            return true;
        }
    }
    return false;
}

bool ExpandConditionalCallsInList(const CShaderInstructionList& oldList, CILBuilder& newList)
{
    return ExpandInstructionsInList(oldList, newList, OpcodeIs(CallC),
                                    [](const SDecodedILInstruction& call, CILBuilder& il) {
                                        // A conditional call on r0.x to label 3 becomes an if with
                                        // the same test on r0.x, a plain call to 3 and an endif.
                                        // Of the old instruction only the test, its source and the
                                        // label carry over.
                                        il.When(If, call.Test, call.Sources[0]);
                                        il.Append(SDecodedILInstruction(Call).WithLabel(call.Label));
                                        il.Op(EndIf);
                                    });
}

Status ExpandConditionalCallsInFunction(CShaderFunction& function)
{
    return RewriteFunction(function,
                           [&](CILBuilder& il) { return ExpandConditionalCallsInList(function.Instructions, il); });
}

bool LowerNestedReturnsInList(CShader& shader, const CShaderFunction& function, CILBuilder& newList)
{
    const CShaderInstructionList& list = function.Instructions;
    const SEarlyReturns returns = FindEarlyReturns(list);
    if (!returns.Exist) {
        return DropCodeAfterReturn(list, newList);
    }
    const bool isEntry = function.Kind == ShaderFunctionKind::Entry;
    const bool isFunctionBody = function.Kind == ShaderFunctionKind::Body;
    // Every function but the entry begins with its label or body instruction, which must stay in
    // front of the code whose returns turn into breaks.
    const uint32_t first = isEntry ? 0 : 1;
    AppendRange(newList, list, 0, first);
    // A temporary is declared only where the breaks need a flag to carry the return outwards.
    AppendWithReturnsAsBreaks(newList, list, first,
                              returns.NeedFlag ? std::optional(shader.DeclareNewTemporary()) : std::nullopt, isEntry);
    // The single return that all the former ones now lead to. A function body ends with an opcode
    // of its own.
    newList.Op(isFunctionBody ? FunctionRet : Ret);
    return true;
}

Status LowerNestedReturnsInFunction(CShader& shader, CShaderFunction& function)
{
    return RewriteFunction(function, [&](CILBuilder& il) { return LowerNestedReturnsInList(shader, function, il); });
}

// Each call raises the depth counter around itself and is skipped beyond the limit.
bool LimitCallDepthInList(const CShaderInstructionList& oldList, CILBuilder& newList, const SILDestination& counter)
{
    const SILSource depth = counter.Swizzled("x");
    return ExpandInstructionsInList(oldList, newList, IsILCall, [&](const SDecodedILInstruction& call, CILBuilder& il) {
        il.Op(IAdd, counter, {depth, Literal(1)});
        // The counter already includes this call: at 32 it still runs, at 33 it is skipped.
        il.When(IfICmp, depth, ILComparison::LessEqual, Literal(kMaxCallDepth));
        il.Append(call);
        il.Op(EndIf);
        // Placed behind the endif, so a skipped call lowers the counter as well and later calls at
        // the same level see the right depth.
        il.Op(IAdd, counter, {depth, Literal(1).ApplyNegate(ILDataType::Int)});
    });
}

Status LimitCallDepthInFunction(CShaderFunction& function, const SILDestination& counter)
{
    return RewriteFunction(function,
                           [&](CILBuilder& il) { return LimitCallDepthInList(function.Instructions, il, counter); });
}

} // namespace

Status ExpandConditionalCalls(CShader& shader)
{
    for (CShaderFunction* function : shader.GetFunctions()) {
        RETURN_IF_FAILED(ExpandConditionalCallsInFunction(*function));
    }
    return Status::Success;
}

Status LowerNestedReturns(CShader& shader)
{
    for (CShaderFunction* function : shader.GetFunctions()) {
        RETURN_IF_FAILED(LowerNestedReturnsInFunction(shader, *function));
    }
    return Status::Success;
}

// Uses the call facts on the entry function, so the call graph must be up to date. Without
// recursion and with a depth of at most 31 the program stays as it is.
Status LimitCallDepth(CShader& shader)
{
    CShaderFunction& entry = *shader.GetMainFunction();
    if (!entry.ReachesRecursion && entry.MaxCallDepth < kMaxCallDepth) {
        return Status::Success;
    }
    shader.Declarations().PassResults.CallDepthLimited = true;
    // One temporary serves all functions, which is how the depth adds up across nested calls.
    const SILDestination counter = Temp(shader.DeclareNewTemporary()).Masked(kMaskX);
    RETURN_IF_FAILED(RewriteFunction(entry, [&](CILBuilder& il) {
        // Only the entry clears the counter. A reset in any other function would lose the depth of
        // its callers.
        il.Mov(counter, Literal(0));
        AppendRange(il, entry.Instructions, 0, entry.Instructions.GetInstructionCount());
        return true;
    }));
    for (CShaderFunction* function : shader.GetFunctions()) {
        RETURN_IF_FAILED(LimitCallDepthInFunction(*function, counter));
    }
    return Status::Success;
}

} // namespace Orrin3D
