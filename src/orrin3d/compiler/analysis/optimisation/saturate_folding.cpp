/*
 * Lets the instruction that computes a float clamp its own result, so that users no longer need
 * the separate saturating move. A backward search maps values to the moves that clamp them and
 * drops a value when another kind of register read turns up. A forward walk then sets Saturate on
 * the producers and redirects the users of each move. The search must cover the whole graph before
 * the first fold, since an unclamped read may stand in any block. The map holds plain pointers, so
 * the moves must stay alive between the two steps.
 */
#include "orrin3d/compiler/analysis/optimisation/saturate_folding.h"

#include "orrin3d/compiler/analysis/graph/control_flow_graph.h"
#include "orrin3d/compiler/analysis/ssa/construction.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "orrin3d/compiler/lir/serial/alu_table.h"

#include <unordered_set>

namespace Orrin3D {

namespace {

// The register source values, without those of the flags.
template <typename Visit>
void ForEachRegisterSourceValue(const COrvLIRInstruction& instruction, Visit&& visit)
{
    for (const SLIRSource& source : instruction.Sources()) {
        std::ranges::for_each(source.Values, visit);
    }
}

// The values that something outside the graph reads: another function of the kernel, which the walks do not see.
CReadValues FindValuesReadElsewhere(const COrvLIRControlFlowGraph& graph, const COrvSSAMappingTable& table)
{
    // The table serves the whole kernel, so a user missing from this set belongs to another
    // function. Values with such users start out as read, which keeps them from becoming
    // candidates.
    std::unordered_set<const COrvLIRInstruction*> inGraph;
    for (const COrvLIRBasicBlock& block : graph.Blocks()) {
        for (const COrvLIRInstruction& instruction : block.Instructions) {
            inGraph.insert(&instruction);
        }
    }
    CReadValues read;
    for (const COrvLIRInstruction* instruction : inGraph) {
        instruction->ForEachDestinationValue([&](ValueNumber value) {
            const auto users = table.GetUsers(value);
            if (std::ranges::any_of(users, [&](const COrvLIRInstruction* user) { return !inGraph.contains(user); })) {
                read.insert(value);
            }
        });
    }
    return read;
}

// A saturating move need not fold into another.
bool SaturatesFloatResult(const COrvLIRInstruction& instruction)
{
    return !instruction.Is(SerialOp::FMOV) && CanSaturateFloatResult(instruction);
}

// The one move that takes every component of the only destination, as it is.
COrvLIRInstruction* FindFoldedMove(const COrvLIRInstruction& producer, const CSaturatingMoves& candidates)
{
    if (producer.GetDestinationCount() != 1 || producer.GetFlagDestinationCount() != 0 ||
        producer.Destination().IsEmpty() || producer.IsFixedDestination(0)) {
        return nullptr;
    }
    const auto& values = producer.Destination().Values;
    const auto found = candidates.find(values[0]);
    COrvLIRInstruction* move = found == candidates.end() ? nullptr : found->second;
    // The order of the values counts as well: a producer of {a, b} matches a move of {a, b}, but
    // not one of {b, a} or of a alone.
    if (!move || move->Source().Values != values || move->Destination().Size() != values.size()) {
        return nullptr;
    }
    return move;
}

} // namespace

// A predicated instruction does not qualify, because it cannot clamp the channels that it leaves
// unwritten.
bool CanSaturateFloatResult(const COrvLIRInstruction& instruction)
{
    const auto* alu = instruction.As<COrvCSALUInstruction>();
    return alu && !alu->IsPredicated() && alu->SupportsSaturate() &&
           GetSerialALURow(alu->GetOpcode()).ResultType == EUType::F;
}

// A source modifier rules the move out, because folding would lose it: for x = -0.5 the saturated
// -x is 0.5, but the saturated x is 0.
bool IsSaturatingMove(const COrvLIRInstruction& instruction)
{
    if (!instruction.Is(SerialOp::FMOV) || instruction.IsPredicated()) {
        return false;
    }
    const SLIRSource& source = instruction.Source();
    return !source.Negate && !source.Absolute && source.IsPlain() && !source.IsEmpty() &&
           instruction.Destination().Saturate;
}

// An unclamped read counts wherever it stands. If an add follows the clamp, it is met first and
// puts the value in `read`, so the clamp is not entered; if it precedes the clamp, it erases the
// entry.
void FindSaturatingMoveCandidates(const COrvLIRBasicBlock& block, CSaturatingMoves& candidates, CReadValues& read,
                                  bool killsDefinitions)
{
    for (COrvLIRInstruction& instruction : block.Instructions.Reversed()) {
        const bool isMove = IsSaturatingMove(instruction);
        // A value clamped again later keeps the later clamp as its candidate: clamping a clamped value changes
        // nothing, so the earlier clamp may read the producer's clamped result.
        ForEachRegisterSourceValue(instruction, [&](ValueNumber value) {
            if (!isMove) {
                candidates.erase(value);
            } else if (!read.contains(value)) {
                candidates[value] = &instruction;
            }
        });
        if (killsDefinitions) {
            // This comes before the sources are added, so a value that an instruction both reads
            // and writes stays marked as read.
            instruction.ForEachDestinationValue([&](ValueNumber value) { read.erase(value); });
        }
        instruction.ForEachSourceValue([&](ValueNumber value) { read.insert(value); });
    }
}

void FoldSaturatingMoves(COrvLIRBasicBlock& block, CSaturatingMoves& candidates, COrvSSAMappingTable& table)
{
    for (COrvLIRInstruction& producer : block.Instructions) {
        COrvLIRInstruction* move = SaturatesFloatResult(producer) ? FindFoldedMove(producer, candidates) : nullptr;
        if (!move) {
            continue;
        }
        // A result of 1.7 now leaves the producer as 1.0, and an earlier clamp that still reads it
        // gives 1.0 again.
        producer.Destination().Saturate = true;
        for (uint32_t k = 0; k < move->Destination().Size(); ++k) {
            // The value now gains the move's users as readers, which the search never checked, so
            // its entry no longer holds.
            candidates.erase(producer.Destination().Values[k]);
            ReplaceValueUses(table, move->Destination().Values[k], producer.Destination().Values[k]);
        }
    }
}

void RunDefinitionTablePass(COrvLIRControlFlowGraph& graph, COrvSSAMappingTable& table)
{
    CSaturatingMoves candidates;
    CReadValues read = FindValuesReadElsewhere(graph, table);
    if (graph.GetBlockCount() == 1) {
        FindSaturatingMoveCandidates(graph.GetExit(), candidates, read, true);
        FoldSaturatingMoves(graph.GetExit(), candidates, table);
        return;
    }
    const auto none = [](COrvLIRBasicBlock&) {};
    // Across blocks, a reader may be visited after the definition, as around a loop, so
    // definitions do not clear `read` here.
    graph.WalkTree(
        &COrvLIRBasicBlock::PostDominator,
        [&](COrvLIRBasicBlock& block) { FindSaturatingMoveCandidates(block, candidates, read, false); }, none);
    if (candidates.empty()) {
        return;
    }
    graph.WalkTree(
        &COrvLIRBasicBlock::Dominator, [&](COrvLIRBasicBlock& block) { FoldSaturatingMoves(block, candidates, table); },
        none);
}

void FoldSaturatingMoves(COrvKernelFunctionList& kernel)
{
    for (COrvKernelFunction& function : kernel.Functions()) {
        RunDefinitionTablePass(function.Graph, kernel.ValueTable());
    }
}

} // namespace Orrin3D
