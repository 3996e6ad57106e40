#include "orrin3d/compiler/analysis/optimisation/value_numbering.h"

#include "orrin3d/compiler/analysis/dataflow/dead_code.h"
#include "orrin3d/compiler/analysis/ssa/construction.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"

namespace Orrin3D {

namespace {

constexpr SBlockEffects kAnyEffect = {
    .WritesScratch = true,
    .WritesUnorderedAccess = true,
    .WritesSharedMemory = true,
    .WritesThroughPointer = true,
    .ChangesRoundingMode = true,
    .Synchronises = true,
};

// What the table holds for the instruction: the first value of its first destination that is not a message block,
// or, when it writes only flags, the first value of its flags.
std::optional<ValueNumber> FindFirstResult(const COrvLIRInstruction& instruction)
{
    for (uint32_t i = 0; i < instruction.GetDestinationCount(); ++i) {
        if (!instruction.IsFixedDestination(i) && !instruction.Destination(i).IsEmpty()) {
            return instruction.Destination(i).Value();
        }
    }
    const auto destinations = instruction.Destinations();
    if (std::ranges::all_of(destinations, [](const SLIRDestination& destination) { return destination.IsEmpty(); }) &&
        instruction.GetFlagDestinationCount() != 0 && !instruction.FlagDestination().IsEmpty()) {
        return instruction.FlagDestination().Value();
    }
    return std::nullopt;
}

// An instruction that writes flags, or a part of a register, stands in for others of its own block only: its entry
// is forgotten when the block ends.
bool IsNumberedInItsBlockOnly(const COrvLIRInstruction& instruction)
{
    return instruction.GetFlagDestinationCount() != 0 || instruction.HasPartialDestinationWrite();
}

// A move whose result the predicated move right behind it keeps in the channels it leaves alone: the pair is one
// conditional assignment, which must stay together.
bool FeedsPredicatedMove(const COrvLIRInstruction& instruction)
{
    const COrvLIRInstruction* next = instruction.GetNext();
    if (!instruction.IsMove() || !next || !next->IsMove() || !next->IsPredicated() ||
        instruction.GetDestinationCount() == 0 || instruction.Destination(0).IsEmpty()) {
        return false;
    }
    const auto sources = next->Sources();
    const auto implicit = std::ranges::find_if(sources, [](const SLIRSource& source) { return source.Implicit; });
    return implicit != sources.end() && !implicit->IsEmpty() && implicit->Value() == instruction.Destination(0).Value();
}

// A message block that a destination holds is the instruction's own: it can be dropped, but not shared, so nothing
// may read it.
bool HasReadFixedDestination(const COrvLIRInstruction& instruction, const COrvSSAMappingTable& table)
{
    for (uint32_t i = 0; i < instruction.GetDestinationCount(); ++i) {
        if (instruction.IsFixedDestination(i) &&
            std::ranges::any_of(instruction.Destination(i).Values,
                                [&](ValueNumber value) { return !table.GetUsers(value).empty(); })) {
            return true;
        }
    }
    return false;
}

// A copy of a whole operand into a whole result in the enabled channels, which is what a later reader of the result
// sees there. A value below the fixed-value count is a register of the thread that later code may write again, so
// its copy keeps its own result; so does one that runs on disabled channels too, and a predicated one.
bool IsRecordingCopy(const COrvLIRInstruction& copy, const COrvShaderSymbolTable& symbols)
{
    if (!copy.IsCopyRegOrFlag() || copy.Flags().NoMask || copy.IsPredicated() ||
        copy.GetSourceCount() + copy.GetFlagSourceCount() != 1 ||
        copy.GetDestinationCount() + copy.GetFlagDestinationCount() != 1) {
        return false;
    }
    const SLIRSource& source = copy.GetSourceCount() != 0 ? copy.Source() : copy.FlagSource();
    const SLIRDestination& result = copy.GetDestinationCount() != 0 ? copy.Destination() : copy.FlagDestination();
    return !source.IsEmpty() && source.IsPlain() && !source.Implicit && !source.Negate && !source.Absolute &&
           !source.FromAccumulator && source.Swizzle.IsIdentity() && source.Size() == result.Size() &&
           !result.IsPartial() && !result.Fixed &&
           std::ranges::none_of(source.Values, [&](ValueNumber value) { return value < symbols.FixedValueCount; });
}

// Messages lay their operands out as they read them, and a previous value shares its register with the result; such
// operands keep the values that they name.
bool TakesForwardedOperands(const COrvLIRInstruction& instruction)
{
    return !instruction.IsPhi() && !instruction.IsSplit() && !instruction.IsJoin() && !instruction.HasPayload() &&
           instruction.Message().Length == 0;
}

ValueNumber FollowCopies(const CCopyMap& copies, ValueNumber value)
{
    for (auto entry = copies.find(value); entry != copies.end(); entry = copies.find(value)) {
        value = entry->second;
    }
    return value;
}

} // namespace

void ForwardCopySources(COrvLIRInstruction& instruction, CCopyMap& copies, const COrvShaderSymbolTable& symbols,
                        COrvSSAMappingTable& table)
{
    bool changed = false;
    const auto forward = [&](SLIRSource& source) {
        if (source.IsEmpty() || source.Implicit || source.FromAccumulator ||
            std::ranges::any_of(source.Values, [&](ValueNumber value) { return !copies.contains(value); })) {
            return;
        }
        if (!changed) {
            instruction.UnregisterFromValueTables(table);
            changed = true;
        }
        for (ValueNumber& value : source.Values) {
            value = FollowCopies(copies, value);
        }
    };
    if (TakesForwardedOperands(instruction) && !copies.empty()) {
        std::ranges::for_each(instruction.FlagSources(), forward);
        std::ranges::for_each(instruction.Sources(), forward);
    }
    if (changed) {
        instruction.RegisterInValueTables(table);
    }
    if (IsRecordingCopy(instruction, symbols)) {
        const bool isFlag = instruction.GetSourceCount() == 0;
        const CValueList& from = isFlag ? instruction.FlagSource().Values : instruction.Source().Values;
        const CValueList& to = isFlag ? instruction.FlagDestination().Values : instruction.Destination().Values;
        for (uint32_t k = 0; k < to.size(); ++k) {
            if (table.GetDefiningInstruction(to[k]) == &instruction) {
                copies[to[k]] = FollowCopies(copies, from[k]);
            }
        }
    }
}

bool IsValueNumberable(const COrvLIRInstruction& instruction)
{
    // The candidate query keeps literal moves out of code motion, not out of numbering: two moves of one literal are
    // one value, and the walk itself keeps the move that a predicated move behind it completes.
    const bool isCandidate =
        instruction.IsFlagWritingValueNumberingCandidate() || (instruction.IsMove() && !instruction.IsPredicated());
    return !instruction.PassState().Removed && isCandidate && instruction.IsRemovableWhenUnused() &&
           instruction.IsReusableAcrossEffects(kAnyEffect) && FindFirstResult(instruction).has_value();
}

void NumberBlockValues(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, SValueNumberingScopes& scopes,
                       const COrvShaderSymbolTable& symbols)
{
    // What a phi merges joins the phi's register there, so nothing below the phi reads it: an equal instruction keeps
    // its own result rather than keep that value alive past the join.
    for (const COrvLIRInstruction* phi : block.GetPhis()) {
        phi->ForEachSourceValue([&](ValueNumber value) {
            scopes.Keys.RemoveValue(value);
            scopes.Definers.erase(value);
        });
    }
    for (COrvLIRInstruction& instruction : block.Instructions) {
        if (!instruction.PassState().Removed) {
            ForwardCopySources(instruction, scopes.Copies, symbols, table);
        }
        if (!IsValueNumberable(instruction) || FeedsPredicatedMove(instruction) ||
            HasReadFixedDestination(instruction, table)) {
            continue;
        }
        const std::optional<CValueNumberingKey> key = instruction.BuildValueNumberingKey();
        if (!key) {
            continue;
        }
        const ValueNumber first = *FindFirstResult(instruction);
        const std::optional<ValueNumber> found = scopes.Keys.Find(*key);
        const auto earlier = found ? scopes.Definers.find(*found) : scopes.Definers.end();
        if (earlier == scopes.Definers.end()) {
            scopes.Keys.Insert(*key, first);
            scopes.Definers[first] = &instruction;
            continue;
        }
        // Equal keys hold equal destination shapes, so the values pair up one by one.
        const COrvLIRInstruction& reused = *earlier->second;
        for (uint32_t i = 0; i < instruction.GetDestinationCount(); ++i) {
            const auto& values = instruction.Destination(i).Values;
            for (uint32_t k = 0; k < values.size() && !instruction.IsFixedDestination(i); ++k) {
                ReplaceValueUses(table, values[k], reused.Destination(i).Values[k]);
            }
        }
        for (uint32_t i = 0; i < instruction.GetFlagDestinationCount(); ++i) {
            const auto& values = instruction.FlagDestination(i).Values;
            for (uint32_t k = 0; k < values.size(); ++k) {
                ReplaceValueUses(table, values[k], reused.FlagDestination(i).Values[k]);
            }
        }
        instruction.PassState().Removed = true;
    }
    for (const COrvLIRInstruction& instruction : block.Instructions) {
        if (!instruction.PassState().Removed && IsNumberedInItsBlockOnly(instruction) &&
            IsValueNumberable(instruction)) {
            const ValueNumber first = *FindFirstResult(instruction);
            scopes.Keys.RemoveValue(first);
            scopes.Definers.erase(first);
        }
    }
}

void NumberValues(COrvKernelFunctionList& kernel)
{
    for (COrvKernelFunction& function : kernel.Functions()) {
        SValueNumberingScopes scopes;
        function.Graph.WalkTree(
            &COrvLIRBasicBlock::Dominator,
            [&](COrvLIRBasicBlock& block) {
                scopes.Keys.PushScope();
                NumberBlockValues(block, kernel.ValueTable(), scopes, kernel.Symbols());
            },
            [&](COrvLIRBasicBlock&) { scopes.Keys.PopScope(); });
    }
    PurgeDeletedInstructions(kernel);
}

} // namespace Orrin3D
