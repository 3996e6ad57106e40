// Inlines the subroutines that are called once, and then the smallest others while the program stays small.
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/compiler/passes/rewriting.h"

namespace Orrin3D {
namespace {

// How many calls of each main function are to be inlined, by its position.
using InlineCount = std::vector<uint32_t>;

uint32_t GetFunctionInstructionCount(const CShaderFunction* function)
{
    return function->Instructions.GetInstructionCount();
}

InlineCount ChooseSingleCalls(const CShaderFunctionsMap& functions)
{
    InlineCount counts;
    for (const auto& function : functions) {
        counts.push_back(function->IsInlinable() && function->CallCount == 1 ? 1 : 0);
    }
    return counts;
}

InlineCount ChooseSmallFunctions(const CShaderFunctionsMap& functions, int64_t sizeLimit, int64_t callCost)
{
    int64_t total = 0;
    std::vector<const CShaderFunction*> candidates;
    for (const auto& function : functions) {
        total += function->Reachable ? GetFunctionInstructionCount(function.get()) : 0;
        if (function->CallCount != 0 && function->IsInlinable()) {
            candidates.push_back(function.get());
        }
    }
    // Of equal sizes, the later function goes first.
    std::ranges::sort(candidates, {}, [](const CShaderFunction* function) {
        return std::pair(GetFunctionInstructionCount(function), ~function->Position);
    });

    InlineCount counts(functions.GetFunctionCount());
    for (const CShaderFunction* function : candidates) {
        const int64_t size = GetFunctionInstructionCount(function);
        if (total + size > sizeLimit) {
            break;
        }
        uint32_t& count = counts[function->Position];
        for (; count + 1 < function->CallCount && total + size <= sizeLimit; ++count) {
            total += size - callCost;
        }
        // The last call takes the place of the function itself.
        if (count + 1 == function->CallCount) {
            total -= callCost;
            ++count;
        }
    }
    return counts;
}

// Puts the chosen callees' bodies in place of the calls, while their counts last.
Status InlineCallsInFunction(const CShader& shader, CShaderFunction& caller, InlineCount& counts)
{
    return RewriteFunction(caller, [&](CILBuilder& il) {
        bool isChanged = false;
        for (const SDecodedILInstruction& instruction : caller.Instructions) {
            const CShaderFunction* callee = instruction.Opcode == ILOpcode::Call
                                                ? shader.Declarations().MainFunctions.Find(instruction.Label)
                                                : nullptr;
            if (callee && counts[callee->Position] != 0) {
                --counts[callee->Position];
                // The body comes without its label and its return; the caller keeps its own return.
                InlineBody(il, *callee);
                isChanged = true;
            } else {
                il.Append(instruction);
            }
        }
        return isChanged;
    });
}

// Function bodies and the functions of a cycle keep their calls.
Status InlineCalls(CShader& shader, InlineCount counts)
{
    const auto isChosen = [&](const CShaderFunction* callee) {
        return callee->Kind != ShaderFunctionKind::Body && counts[callee->Position] != 0;
    };
    for (CShaderFunction* caller : GetReachableFunctionsCalleesFirst(shader)) {
        if (caller->Kind != ShaderFunctionKind::Body && !caller->InCallCycle &&
            std::ranges::any_of(caller->Callees, isChosen)) {
            RETURN_IF_FAILED(InlineCallsInFunction(shader, *caller, counts));
        }
    }
    return Status::Success;
}

} // namespace

Status InlineSubroutines(CShader& shader, uint32_t sizeLimit, uint32_t callCost)
{
    const CShaderFunctionsMap& functions = shader.Declarations().MainFunctions;
    RETURN_IF_FAILED(InlineCalls(shader, ChooseSingleCalls(functions)));
    RETURN_IF_FAILED(BuildCallGraph(shader));
    return InlineCalls(shader, ChooseSmallFunctions(functions, sizeLimit, callCost));
}

} // namespace Orrin3D
