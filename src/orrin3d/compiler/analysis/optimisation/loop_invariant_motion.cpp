#include "orrin3d/compiler/analysis/optimisation/loop_invariant_motion.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/serial/opcode.h"

namespace Orrin3D {

namespace {

// Operations that read other channels, or the channels that are enabled, or that belong to a message around them.
constexpr SerialOp kSerialOperationsInPlace[] = {
    SerialOp::GRADIENT_X,
    SerialOp::GRADIENT_Y,
    SerialOp::DERIV_RTX_FINE,
    SerialOp::DERIV_RTY_FINE,
    SerialOp::AND_COMPOSED,
    SerialOp::FBARYCENTRICINTERPOLATE,
    SerialOp::FBARYCENTRICINTERPOLATE2,
    SerialOp::SCALAR_ATOMIC_IADD,
    SerialOp::SCALAR_ATOMIC_IADD_PSMASK,
    SerialOp::SCALAR_ATOMIC_ALLOC,
    SerialOp::SCALAR_ATOMIC_ALLOC_PSMASK,
    SerialOp::SCALAR_ATOMIC_IADD_POST,
    SerialOp::SCALAR_ATOMIC_IADD_POST_PSMASK,
    SerialOp::SCALAR_ATOMIC_ALLOC_POST_PSMASK,
};

// Replicating moves and the loads of constants, which no program writes. Register copies tie values together.
constexpr DataMovementOp kMovableDataMovements[] = {
    DataMovementOp::REPLICATECOMPONENT,    DataMovementOp::REPLICATEVECTOR,    DataMovementOp::LOADSCATTEREDCONSTANT_I,
    DataMovementOp::LOADSCATTEREDCONSTANT, DataMovementOp::LOADDUALCONSTANT_I, DataMovementOp::LOADDUALCONSTANT,
    DataMovementOp::LOADBLOCKCONSTANT_I,   DataMovementOp::LOADBLOCKCONSTANT,  DataMovementOp::LOADDUALCONSTANT_SAMPLER,
};

bool IsMovableKind(const COrvLIRInstruction& instruction)
{
    switch (instruction.GetKind()) {
    case LIRKind::ParallelALU:
    case LIRKind::Join:
    case LIRKind::Split:
        return true;
    case LIRKind::SerialALU:
        return std::ranges::none_of(kSerialOperationsInPlace, [&](SerialOp op) { return instruction.Is(op); });
    case LIRKind::DataMovement:
        return std::ranges::any_of(kMovableDataMovements, [&](DataMovementOp op) { return instruction.Is(op); });
    default:
        return false;
    }
}

// A result that a later instruction keeps in part, or writes again, ties the instruction to its place.
bool HasPlainResults(const COrvLIRInstruction& instruction, const SLoopMotionContext& context)
{
    bool isPlain = true;
    for (uint32_t i = 0; i < instruction.GetDestinationCount(); ++i) {
        if (instruction.IsFixedDestination(i)) {
            continue;
        }
        for (const ValueNumber value : instruction.Destination(i).Values) {
            const auto count = context.DefinitionCounts.find(value);
            isPlain &= count != context.DefinitionCounts.end() && count->second == 1;
            for (const COrvLIRInstruction* user : context.Table.GetUsers(value)) {
                isPlain &= std::ranges::none_of(user->Sources(), [&](const SLIRSource& source) {
                    return source.Implicit && std::ranges::find(source.Values, value) != source.Values.end();
                });
            }
        }
    }
    return isPlain;
}

// A partial write that carries over channels of a previous value; one whose previous value nobody needs does not.
bool KeepsPreviousValue(const COrvLIRInstruction& instruction)
{
    return std::ranges::any_of(instruction.Sources().subspan(instruction.GetExplicitSourceCount()),
                               [](const SLIRSource& source) { return !source.IsEmpty(); });
}

void CountDefinitions(COrvLIRControlFlowGraph& graph, std::unordered_map<ValueNumber, uint32_t>& counts)
{
    for (const COrvLIRBasicBlock& block : graph.Blocks()) {
        for (const COrvLIRInstruction& instruction : block.Instructions) {
            instruction.ForEachDestinationValue([&](ValueNumber value) { ++counts[value]; });
        }
    }
}

// The predecessor of the header that is not a back edge, when there is exactly one.
COrvLIRBasicBlock* FindLanding(const COrvLIRBasicBlock& header)
{
    COrvLIRBasicBlock* landing = nullptr;
    for (COrvLIRBasicBlock* predecessor : header.Predecessors) {
        if (predecessor->Index < header.Index) {
            if (landing) {
                return nullptr;
            }
            landing = predecessor;
        }
    }
    return landing && landing->Dominates(header) ? landing : nullptr;
}

void Include(SBlockEffects& into, const SBlockEffects& effects)
{
    into.WritesScratch |= effects.WritesScratch;
    into.WritesUnorderedAccess |= effects.WritesUnorderedAccess;
    into.WritesSharedMemory |= effects.WritesSharedMemory;
    into.WritesThroughPointer |= effects.WritesThroughPointer;
    into.ChangesRoundingMode |= effects.ChangesRoundingMode;
    into.Synchronises |= effects.Synchronises;
}

void CloseLoop(SLoopElement& loop, COrvLIRBasicBlock& end, COrvLIRControlFlowGraph& graph)
{
    loop.End = &end;
    for (uint32_t i = loop.Header->Index; i <= end.Index; ++i) {
        COrvLIRBasicBlock& block = graph.Blocks()[i];
        loop.Blocks.push_back(&block);
        Include(loop.Effects, block.CollectEffects());
    }
}

} // namespace

std::vector<std::unique_ptr<SLoopElement>> FindLoops(COrvLIRControlFlowGraph& graph)
{
    std::vector<std::unique_ptr<SLoopElement>> loops;
    std::vector<SLoopElement*> open;
    for (COrvLIRBasicBlock& block : graph.Blocks()) {
        if (block.IsLoopHeader) {
            auto& loop = *loops.emplace_back(std::make_unique<SLoopElement>());
            loop.Level = static_cast<uint32_t>(open.size()) + 1;
            loop.Header = &block;
            loop.Landing = FindLanding(block);
            loop.Parent = open.empty() ? nullptr : open.back();
            open.push_back(&loop);
        }
        if (block.IsLoopEnd && !open.empty()) {
            CloseLoop(*open.back(), block, graph);
            open.pop_back();
        }
    }
    // A loop that never closed is left alone.
    std::erase_if(loops, [](const auto& loop) { return !loop->End; });
    return loops;
}

// A source is judged by its own definition, not by the start of a chain of copies: copy propagation has already sent
// each reader to the start of every copy that it could, and a copy that is left changes lanes or a region, so that
// its reader cannot leave the loop without it.
bool IsLoopInvariant(const COrvLIRInstruction& instruction, const std::unordered_set<ValueNumber>& loopValues,
                     const SLoopElement& loop, const SLoopMotionContext& context)
{
    if (!IsMovableKind(instruction) || instruction.IsMove() || instruction.PassState().Removed ||
        instruction.IsPredicated() ||
        instruction.Has(LIRTrait::Pinned | LIRTrait::SideEffects | LIRTrait::UseMarker | LIRTrait::DebugOrTrace) ||
        instruction.IsSchedulingBarrier() || instruction.GetFlagDestinationCount() != 0 ||
        KeepsPreviousValue(instruction) || instruction.WritesAccumulator() ||
        instruction.Message().DestinationCount != 0 || instruction.CountNonFixedDestinations() == 0 ||
        instruction.Has(LIRTrait::ScratchRead | LIRTrait::PointerAccess | LIRTrait::InputLookupTable) ||
        !instruction.IsReusableAcrossEffects(loop.Effects) ||
        std::ranges::any_of(instruction.Sources(), &SLIRSource::FromAccumulator)) {
        return false;
    }
    bool readsLoopValue = false;
    instruction.ForEachSourceValue([&](ValueNumber value) { readsLoopValue |= loopValues.contains(value); });
    return !readsLoopValue && HasPlainResults(instruction, context);
}

uint32_t TransformLoop(SLoopElement& loop, SLoopMotionContext& context)
{
    if (!loop.Landing) {
        return 0;
    }
    std::unordered_set<ValueNumber> loopValues;
    for (const COrvLIRBasicBlock* block : loop.Blocks) {
        for (const COrvLIRInstruction& instruction : block->Instructions) {
            instruction.ForEachDestinationValue([&](ValueNumber value) { loopValues.insert(value); });
        }
    }
    uint32_t moved = 0;
    for (COrvLIRBasicBlock* block : loop.Blocks) {
        for (COrvLIRInstruction& instruction : block->Instructions) {
            if (!IsLoopInvariant(instruction, loopValues, loop, context)) {
                continue;
            }
            // Its results now come from outside, so what reads them may follow.
            instruction.ForEachDestinationValue([&](ValueNumber value) { loopValues.erase(value); });
            instruction.UnregisterFromValueTables(context.Table);
            loop.Landing->Insert(loop.Landing->GetTail(), block->Instructions.Remove(instruction), context.Table);
            ++moved;
        }
    }
    for (SLoopElement* enclosing = &loop; enclosing; enclosing = enclosing->Parent) {
        enclosing->MovedInstructions += moved;
    }
    return moved;
}

bool AnalyzeLoops(COrvLIRControlFlowGraph& graph, COrvSSAMappingTable& table)
{
    std::vector<std::unique_ptr<SLoopElement>> loops = FindLoops(graph);
    if (loops.empty()) {
        return false;
    }
    SLoopMotionContext context = {table, {}};
    CountDefinitions(graph, context.DefinitionCounts);
    bool moved = false;
    for (auto loop = loops.rbegin(); loop != loops.rend(); ++loop) {
        moved |= TransformLoop(**loop, context) != 0;
    }
    return moved;
}

bool AnalyzeLoops(COrvKernelFunctionList& kernel)
{
    bool moved = false;
    for (COrvKernelFunction& function : kernel.Functions()) {
        moved |= AnalyzeLoops(function.Graph, kernel.ValueTable());
    }
    return moved;
}

} // namespace Orrin3D
