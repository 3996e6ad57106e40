// What the passes have in common.
#pragma once

#include "orrin3d/shaders/il/builder.h"
#include "orrin3d/shaders/shader.h"

namespace Orrin3D {

// `rewrite(CILBuilder&)` writes the function anew and says whether the result is to replace it.
template <typename TRewrite>
Status RewriteFunction(CShaderFunction& function, TRewrite&& rewrite)
{
    CShaderInstructionList list;
    CILBuilder il(list);
    const bool isChanged = rewrite(il);
    RETURN_IF_FAILED(il.Result());
    if (isChanged) {
        function.Instructions = std::move(list);
    }
    return Status::Success;
}

// The same for every function, through `rewrite(const CShaderFunction&, CILBuilder&)`.
template <typename TRewrite>
Status RewriteFunctions(CShader& shader, TRewrite&& rewrite)
{
    for (CShaderFunction* function : shader.GetFunctions()) {
        RETURN_IF_FAILED(RewriteFunction(*function, [&](CILBuilder& il) { return rewrite(*function, il); }));
    }
    return Status::Success;
}

// Changes instructions where they stand: `edit(SDecodedILInstruction&)` says whether it did.
template <typename TEdit>
bool EditInstructions(const CShaderInstructionList& list, CILBuilder& il, TEdit&& edit)
{
    bool isChanged = false;
    for (SDecodedILInstruction instruction : list) {
        isChanged |= edit(instruction);
        il.Append(instruction);
    }
    return isChanged;
}

template <typename TMatches>
bool HasOpcode(const CShaderInstructionList& list, TMatches matches)
{
    for (uint32_t index = 0; index < list.GetInstructionCount(); ++index) {
        if (matches(list.GetOpcode(index))) {
            return true;
        }
    }
    return false;
}

inline auto OpcodeIs(ILOpcode wanted)
{
    return [wanted](ILOpcode opcode) { return opcode == wanted; };
}

// End for a place past the last instruction.
inline ILOpcode OpcodeAt(const CShaderInstructionList& list, uint32_t index)
{
    return index < list.GetInstructionCount() ? list.GetOpcode(index) : ILOpcode::End;
}

// Appends the instructions from `first` up to, but without, `end`.
void AppendRange(CILBuilder& il, const CShaderInstructionList& list, uint32_t first, uint32_t end);
// Appends a function whose returns are lowered, without its label and its return.
void InlineBody(CILBuilder& il, const CShaderFunction& function);

// The functions that the entry function can reach; outside cycles, each comes after all that it calls.
std::vector<CShaderFunction*> GetReachableFunctionsCalleesFirst(const CShader& shader);

// `expand(const SDecodedILInstruction&, CILBuilder&)` writes what stands for each instruction that `selects(ILOpcode)`;
// says whether there was one.
template <typename TSelects, typename TExpand>
bool ExpandInstructionsInList(const CShaderInstructionList& oldList, CILBuilder& newList, TSelects selects,
                              TExpand expand)
{
    if (!HasOpcode(oldList, selects)) {
        return false;
    }
    for (const SDecodedILInstruction& instruction : oldList) {
        selects(instruction.Opcode) ? expand(instruction, newList) : newList.Append(instruction);
    }
    return true;
}

// The same for every function of the shader.
template <typename TSelects, typename TExpand>
Status ExpandInstructions(CShader& shader, TSelects selects, TExpand expand)
{
    return RewriteFunctions(shader, [&](const CShaderFunction& function, CILBuilder& il) {
        return ExpandInstructionsInList(function.Instructions, il, selects, expand);
    });
}

} // namespace Orrin3D
