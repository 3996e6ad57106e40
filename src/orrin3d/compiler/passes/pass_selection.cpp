/*
 * Finds which passes could have an effect on a program and switches others off in a copy of the
 * options. One scan over the instructions of its functions gathers the facts, and SelectPasses
 * then weighs them pass by pass. It only disables, so a pass that the caller left out stays out.
 */
#include "orrin3d/compiler/passes/pass_selection.h"

namespace Orrin3D {
namespace {

using enum ILOpcode;

// A discard at index 4 counts when the list has more than 15 instructions, that is, at least 11
// behind it.
constexpr uint32_t kFewestInstructionsWorthSkipping = 11;

// True for a plain temporary set from literals alone, and for a relative operand, which a known
// value could make immediate.
bool MakesOrNeedsConstants(const SDecodedILInstruction& instruction)
{
    return (std::ranges::any_of(instruction.Destinations, &SILRegister::IsPlainTemporary) &&
            std::ranges::all_of(instruction.Sources, &SILSource::IsLiteral)) ||
           std::ranges::any_of(instruction.Destinations, &SILRegister::IsRelative) ||
           std::ranges::any_of(instruction.Sources, &SILRegister::IsRelative);
}

struct SProgramFacts {
    bool HasConditionalFlow = false;
    bool HasLoops = false;
    bool HasSwitches = false;
    bool HasCalls = false;
    bool HasStores = false;
    bool HasIfOnTemporary = false;
    bool HasConstants = false;
    uint32_t EarlyDiscardCount = 0;

    // Called once for each function: flags stay set and the count grows.
    void Add(const CShaderInstructionList& list)
    {
        for (uint32_t index = 0; index < list.GetInstructionCount(); ++index) {
            const ILOpcode opcode = list.GetOpcode(index);
            HasConditionalFlow |= IsILIf(opcode) || IsILLoopOrSwitchBegin(opcode) || opcode == Switch;
            HasLoops |= IsAnyOf(opcode, Loop, For);
            HasSwitches |= opcode == Switch;
            HasCalls |= IsILCall(opcode);
            HasStores |= IsAnyOf(opcode, StoreUavTyped, StoreRaw, StoreStructured);
            if (IsILDiscard(opcode) && list.GetInstructionCount() > index + kFewestInstructionsWorthSkipping) {
                ++EarlyDiscardCount;
            }
            // The known fact is tested first, so that no further instruction is fetched for it
            // once it holds.
            HasIfOnTemporary = HasIfOnTemporary ||
                               (opcode == If && list.GetInstruction(index).Sources[0].Is(ILRegisterType::Temporary));
            HasConstants = HasConstants || MakesOrNeedsConstants(list.GetInstruction(index));
        }
    }
};

} // namespace

SPassSelection SelectPasses(const CShader& shader, const SShaderCompilerOptions& options)
{
    SProgramFacts facts;
    for (const CShaderFunction* function : shader.GetFunctions()) {
        facts.Add(function->Instructions);
    }
    const std::pair<ShaderPass, bool> needs[] = {
        {ShaderPass::EarlyDiscard, facts.EarlyDiscardCount != 0 && !facts.HasStores},
        {ShaderPass::UnrollLoops, facts.HasLoops},
        {ShaderPass::LowerSingleLabelSwitches, facts.HasSwitches},
        {ShaderPass::LowerSwitches, facts.HasSwitches},
        {ShaderPass::InlineSubroutines, facts.HasCalls},
        {ShaderPass::SimplifyConditionalExpressions, facts.HasConditionalFlow},
        {ShaderPass::PropagateConstants, facts.HasConstants},
        {ShaderPass::PushConstants, !shader.Bindings().ConstantBuffers.IsEmpty()},
    };
    SPassSelection selection{.Options = options, .HasCalls = facts.HasCalls};
    for (const auto& [pass, isNeeded] : needs) {
        if (!isNeeded) {
            selection.Options.Disable(pass);
        }
    }
    // Predication takes only an If on a temporary, so without one the limit has nothing to apply
    // to.
    if (!facts.HasIfOnTemporary) {
        selection.Options.PredicationLimit = 0;
    }
    // Has to follow the loop above: a store found in any function has by then disabled the pass,
    // which makes the count 0.
    selection.EarlyDiscardCount = selection.Options.Has(ShaderPass::EarlyDiscard) ? facts.EarlyDiscardCount : 0;
    return selection;
}

} // namespace Orrin3D
