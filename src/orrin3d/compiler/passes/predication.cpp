#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/compiler/passes/rewriting.h"

#include <algorithm>

namespace Orrin3D {
namespace {

using enum ILOpcode;

// A predicated instruction writes its destination in every channel, the old value where the predicate fails. With a
// relative index that write goes where the index of each channel points, and a channel that would not have taken the
// branch may hold any index there, even one that was never computed: such a write has to stay behind the branch.
bool CanBePredicated(const SDecodedILInstruction& instruction)
{
    return IsILPredicable(instruction.Opcode) &&
           std::ranges::none_of(instruction.Destinations,
                                [](const SILDestination& destination) { return destination.IsRelative(); });
}

// The EndIf of an If on a temporary, without a comparison code, whose block can be predicated: at most limit - 1
// instructions, Elses counted, lie between the two.
std::optional<uint32_t> FindEndOfShortBlock(const CShaderInstructionList& list, uint32_t begin, uint32_t limit)
{
    if (list.GetOpcode(begin) != If) {
        return std::nullopt;
    }
    const SDecodedILInstruction& branch = list.GetInstruction(begin);
    if (branch.Comparison != ILComparison::None || !branch.Sources[0].Is(ILRegisterType::Temporary)) {
        return std::nullopt;
    }
    for (uint32_t index = begin + 1; index - begin <= limit; ++index) {
        const ILOpcode opcode = OpcodeAt(list, index);
        if (opcode == EndIf) {
            return index;
        }
        if (opcode != Else && !CanBePredicated(list.GetInstruction(index))) {
            break;
        }
    }
    return std::nullopt;
}

void AppendPredicated(CILBuilder& il, const CShaderInstructionList& list, uint32_t begin, uint32_t end)
{
    if (end == begin + 1) {
        return;
    }
    const SDecodedILInstruction branch = list.GetInstruction(begin);
    il.Op(ICmp, ILComparison::Equal, SILRegister{ILRegisterType::Condition}.Masked(kMaskX),
          {branch.Sources[0], IL::Literal(0)});
    SILPredicate predicate{.Negate = branch.Test == ILTest::NonZero};
    for (uint32_t index = begin + 1; index < end; ++index) {
        SDecodedILInstruction instruction = list.GetInstruction(index);
        if (instruction.Opcode == Else) {
            predicate.Negate = !predicate.Negate;
        } else {
            instruction.Predicate = predicate;
            il.Append(instruction);
        }
    }
}

bool PredicateShortIfBlocksInList(const CShaderInstructionList& oldList, CILBuilder& newList, uint32_t limit)
{
    for (uint32_t index = 0; index < oldList.GetInstructionCount(); ++index) {
        if (const std::optional<uint32_t> end = FindEndOfShortBlock(oldList, index, limit)) {
            AppendPredicated(newList, oldList, index, *end);
            index = *end;
        } else {
            newList.Append(oldList.GetInstruction(index));
        }
    }
    return true;
}

Status PredicateShortIfBlocksInFunction(CShaderFunction& function, uint32_t limit)
{
    return RewriteFunction(
        function, [&](CILBuilder& il) { return PredicateShortIfBlocksInList(function.Instructions, il, limit); });
}

} // namespace

Status PredicateShortIfBlocks(CShader& shader, uint32_t limit)
{
    // The condition register is taken.
    if (shader.Declarations().Analysis.HasPredicates) {
        return Status::Success;
    }
    for (CShaderFunction* function : shader.GetFunctions()) {
        RETURN_IF_FAILED(PredicateShortIfBlocksInFunction(*function, limit));
    }
    return Status::Success;
}

} // namespace Orrin3D
