/*
 * Copies parts of instruction lists into a builder for inlining, and orders the functions for
 * passes that need a callee finished before its callers.
 */
#include "orrin3d/compiler/passes/rewriting.h"

namespace Orrin3D {

void AppendRange(CILBuilder& il, const CShaderInstructionList& list, uint32_t first, uint32_t end)
{
    for (uint32_t index = first; index < end; ++index) {
        il.Append(list.GetInstruction(index));
    }
}

void InlineBody(CILBuilder& il, const CShaderFunction& function)
{
    // Instruction 0 is the label, so copying starts at 1, and a closing return is left out: a list
    // of 6 that ends in one gives instructions 1 to 4. The list must hold at least its label.
    const CShaderInstructionList& list = function.Instructions;
    const uint32_t count = list.GetInstructionCount();
    AppendRange(il, list, 1, IsILReturn(list.GetOpcode(count - 1)) ? count - 1 : count);
}

std::vector<CShaderFunction*> GetReachableFunctionsCalleesFirst(const CShader& shader)
{
    std::vector<CShaderFunction*> functions = shader.GetFunctions();
    std::erase_if(functions, [](const CShaderFunction* function) { return !function->Reachable; });
    std::ranges::sort(functions, {}, [](const CShaderFunction* function) {
        return std::tuple(function->MaxCallDepth, function->Kind, function->Position);
    });
    return functions;
}

} // namespace Orrin3D
