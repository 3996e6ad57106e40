#include "orrin3d/compiler/analysis/optimisation/placement.h"

#include "orrin3d/compiler/analysis/optimisation/value_chains.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/parallel/opcode.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace Orrin3D {

namespace {

constexpr uint32_t kPinned = SLIRPassState::kPinned;
// Walks after which the placements must have settled; one more is made before giving up.
constexpr uint32_t kMaxWalks = 11;

// The data movements whose result depends on the thread and not only on their sources.
constexpr DataMovementOp kThreadStateMoves[] = {
    DataMovementOp::MASKTOFLAG,
    DataMovementOp::ACTIVE_CHANNEL_MASK,
    DataMovementOp::GET_ACTIVE_CHANNEL,
    DataMovementOp::GET_VALUE_FROM_ACTIVE_CHANNEL,
    DataMovementOp::READDUALINSTANCEINPUTSCRATCHREG,
};

// What stays where it is: reads of memory and of the thread's own state, interpolation, the parallel literal whose
// channels differ, and whatever has an effect besides its result.
bool IsPinnedKind(const COrvLIRInstruction& instruction)
{
    if (instruction.Has(LIRTrait::Pinned | LIRTrait::SideEffects | LIRTrait::Call | LIRTrait::ScratchRead) ||
        std::ranges::any_of(instruction.Sources(), &SLIRSource::FromAccumulator)) {
        return true;
    }
    switch (instruction.GetKind()) {
    case LIRKind::SharedValue:
    case LIRKind::WelkSerialLoad:
    case LIRKind::RyssSerialLoad:
    case LIRKind::PixelALU:
    case LIRKind::PixelEvaluate:
    case LIRKind::ComputeALU:
        return true;
    case LIRKind::ParallelALU:
        return instruction.Is(ParallelOp::VFMOV_I);
    case LIRKind::DataMovement:
        return std::ranges::any_of(kThreadStateMoves, [&](DataMovementOp opcode) { return instruction.Is(opcode); });
    default:
        return false;
    }
}

std::vector<uint32_t> BuildDominatorChain(const COrvLIRBasicBlock& block)
{
    std::vector<uint32_t> chain;
    for (const COrvLIRBasicBlock* dominator = &block; dominator; dominator = dominator->Dominator.Parent) {
        chain.push_back(dominator->Index);
    }
    return chain;
}

void Pin(COrvLIRInstruction& instruction)
{
    instruction.PassState().PlacementBlock = kPinned;
    instruction.PassState().Placement = PlacementMode::PerChannel;
}

// Whether the channels that leave the block by its different ways all come to `meeting` on one turn of each loop
// around the block: no way from the block goes back to the head of such a loop before it gets there. A way that does
// brings its channels there on a later turn, if at all, so those that get there first go on alone: a break that ends
// an if is where the if's ways meet again, as the loop has no other way out, yet each channel runs it on its own turn.
bool MeetsOnOneTurn(const COrvLIRBasicBlock& block, const COrvLIRBasicBlock& meeting)
{
    std::vector<const COrvLIRBasicBlock*> pending = {&block};
    std::vector<uint32_t> seen;
    while (!pending.empty()) {
        const COrvLIRBasicBlock* const at = pending.back();
        pending.pop_back();
        for (const COrvLIRBasicBlock* next : at->Successors) {
            if (next == &meeting) {
                continue;
            }
            if (next->Index <= block.Index) {
                return false;
            }
            if (std::ranges::find(seen, next->Index) == seen.end()) {
                seen.push_back(next->Index);
                pending.push_back(next);
            }
        }
    }
    return true;
}

// Hands each dominator-tree child its anchor. The children that the block's branch decides take their own index;
// the block where its paths meet again does not depend on that decision, when they meet there on one turn.
void PassOnAnchor(COrvLIRBasicBlock& block, uint32_t decision)
{
    for (COrvLIRBasicBlock* child : block.Dominator.Children) {
        if (decision == block.PlacementAnchor) {
            child->PlacementAnchor = std::max(child->PlacementAnchor, block.PlacementAnchor);
        } else if (block.PostDominator.Parent != child || !MeetsOnOneTurn(block, *child)) {
            child->PlacementAnchor = child->Index;
        }
    }
}

// Pins what reads an input register of the kernel channel by channel: a register below the fixed-value count that
// no instruction writes. The pushed constants are the same in every channel, and so is any input read as one
// repeated dword or vector; every other input may differ between channels.
void PinChannelInputReaders(COrvKernelFunctionList& kernel)
{
    const COrvShaderSymbolTable& symbols = kernel.Symbols();
    const COrvSSAMappingTable& table = kernel.ValueTable();
    if (symbols.FixedValueCount < 2) {
        return;
    }
    std::vector<bool> isPushedConstant(symbols.FixedValueCount);
    for (uint32_t slot = 0; slot < symbols.ConstantRegisterValues.GetCount(); ++slot) {
        if (const ValueNumber value = symbols.ConstantRegisterValues[slot]; value < symbols.FixedValueCount) {
            isPushedConstant[value] = true;
        }
    }
    const auto readsPerChannel = [&](const SLIRSource& source) {
        if (source.IsEmpty() || source.Scalar || source.Replicated) {
            return false;
        }
        const ValueNumber value = source.Value();
        return value != 0 && value < symbols.FixedValueCount && !isPushedConstant[value] &&
               !table.GetDefiningInstruction(value);
    };
    kernel.ForEachInstruction([&](COrvLIRInstruction& instruction) {
        if (std::ranges::any_of(instruction.Sources(), readsPerChannel)) {
            Pin(instruction);
        }
    });
}

// The loops of one function, and which of them channels may leave at different turns. A loop is left alike by all
// its channels while every branch out of it is decided alike for all the channels that entered it: placed at or above
// its header's anchor. What was found left apart stays so, as a pinned branch no longer reports its placement.
class CFunctionLoops {
public:
    // A continue jumps back to the header too; the loop ends at the last jump back.
    explicit CFunctionLoops(const COrvLIRControlFlowGraph& graph)
    {
        for (const COrvLIRBasicBlock& block : graph.Blocks()) {
            for (const COrvLIRBasicBlock* successor : block.Successors) {
                const auto loop = std::ranges::find(m_Loops, successor->Index, &SLoopSpan::Header);
                if (successor->Index > block.Index) {
                    continue;
                }
                if (loop != m_Loops.end()) {
                    loop->End = std::max(loop->End, block.Index);
                } else {
                    m_Loops.push_back({successor->Index, block.Index});
                }
            }
        }
    }

    std::span<const SLoopSpan> GetLeftApart() const { return m_LeftApart; }

    // Returns how many loops the decision of the block found left apart, which are changes of the walk too.
    uint32_t NoteDecision(const COrvKernelFunction& function, const COrvLIRBasicBlock& block, uint32_t decision)
    {
        uint32_t found = 0;
        for (const SLoopSpan& loop : m_Loops) {
            const COrvLIRBasicBlock& header = function.Graph.Blocks()[loop.Header];
            const bool leaves =
                std::ranges::any_of(block.Successors, [&](auto* next) { return !loop.Contains(*next); });
            if (!loop.Contains(block) || !leaves || std::ranges::find(m_LeftApart, loop) != m_LeftApart.end()) {
                continue;
            }
            const std::vector<uint32_t> chain = BuildDominatorChain(header);
            if (SelectEarlierPlacement(decision, header.PlacementAnchor, chain) != header.PlacementAnchor) {
                m_LeftApart.push_back(loop);
                ++found;
            }
        }
        return found;
    }

private:
    std::vector<SLoopSpan> m_Loops;
    std::vector<SLoopSpan> m_LeftApart;
};

// One walk over the blocks of every function; returns how many placements changed.
uint32_t PropagateControlLevelsSweep(COrvKernelFunctionList& kernel, std::vector<CFunctionLoops>& loops)
{
    uint32_t changes = 0;
    for (size_t i = 0; i < kernel.Functions().size(); ++i) {
        COrvKernelFunction& function = kernel.Functions()[i];
        for (COrvLIRBasicBlock& block : function.Graph.Blocks()) {
            const uint32_t decision = ComputePlacement(block, kernel.ValueTable(), changes, loops[i].GetLeftApart());
            changes += loops[i].NoteDecision(function, block, decision);
            PassOnAnchor(block, decision);
        }
    }
    return changes;
}

// What a loop left apart computes and is read outside it holds in each channel the value of the turn on which that
// channel left, so it is computed channel by channel, and so is what reads it.
void PinWhatLeavesLoopsLeftApart(const COrvLIRInstruction& instruction, const COrvLIRBasicBlock& block,
                                 const COrvSSAMappingTable& table, std::span<const SLoopSpan> leftApart,
                                 uint32_t& changes)
{
    instruction.ForEachSourceValue([&](ValueNumber value) {
        COrvLIRInstruction* const definer = table.GetDefiningInstruction(value);
        const COrvLIRBasicBlock* const home = definer ? definer->PassState().Block : nullptr;
        const bool leaves = home && std::ranges::any_of(leftApart, [&](const SLoopSpan& loop) {
                                return loop.Contains(*home) && !loop.Contains(block);
                            });
        if (leaves && definer->PassState().PlacementBlock != kPinned) {
            Pin(*definer);
            ++changes;
        }
    });
}

// Whether the channels that reach the block may leave it by different ways: it ends in a branch that is not decided
// alike for all of them.
bool PartsTheChannels(const COrvLIRBasicBlock& block)
{
    if (block.Successors.size() < 2) {
        return false;
    }
    for (const COrvLIRInstruction& instruction : block.Instructions.Reversed()) {
        if (instruction.IsFlowControl()) {
            return instruction.PassState().PlacementBlock != block.PlacementAnchor;
        }
    }
    return false;
}

// A phi holds in each channel the value of the way by which that channel came. Channels arrive together by the ways
// into the block from above, and again by the ways back from the ends of a loop. Where a decision of the channels
// chose among the ways of one kind, the phi differs between channels however alike the values that it merges are, so
// it is placed in its own block. A way was chosen when it comes from code that such a decision controls, and also
// when it is the jump of the decision itself: a conditional break straight to the block from code that all the
// channels ran parts them as much as an if does.
bool MergesWaysThatChannelsChose(const COrvLIRBasicBlock& block)
{
    const auto arePartedApart = [&](bool areBackWays) {
        uint32_t ways = 0;
        bool isParted = false;
        for (const COrvLIRBasicBlock* predecessor : block.Predecessors) {
            if ((predecessor->Index >= block.Index) == areBackWays) {
                ++ways;
                isParted |= predecessor->PlacementAnchor != block.PlacementAnchor || PartsTheChannels(*predecessor);
            }
        }
        return ways > 1 && isParted;
    };
    return arePartedApart(false) || arePartedApart(true);
}

} // namespace

uint32_t ComputePlacement(COrvLIRBasicBlock& block, const COrvSSAMappingTable& table, uint32_t& changes,
                          std::span<const SLoopSpan> leftApart)
{
    const std::vector<uint32_t> chain = BuildDominatorChain(block);
    uint32_t decision = block.PlacementAnchor;
    for (COrvLIRInstruction& instruction : block.Instructions) {
        SLIRPassState& state = instruction.PassState();
        PinWhatLeavesLoopsLeftApart(instruction, block, table, leftApart, changes);
        if (IsPinnedKind(instruction)) {
            changes += state.PlacementBlock != kPinned ? 1 : 0;
            Pin(instruction);
            continue;
        }
        if (state.PlacementBlock == kPinned) {
            continue;
        }
        uint32_t placement = ComputeSourcePlacement(instruction, table, chain);
        if (placement != block.PlacementAnchor) {
            placement = SelectEarlierPlacement(placement, block.PlacementAnchor, chain);
        }
        if (instruction.IsPhi() && placement != kPinned && MergesWaysThatChannelsChose(block)) {
            placement = block.Index;
        }
        changes += placement != state.PlacementBlock ? 1 : 0;
        state.PlacementBlock = placement;
        state.Placement =
            placement == 0 && instruction.IsPureDefinition() ? PlacementMode::Uniform : PlacementMode::PerChannel;
        if (instruction.IsFlowControl()) {
            decision = placement;
        }
    }
    return decision;
}

void PinPhiWebs(COrvLIRBasicBlock& block, const COrvSSAMappingTable& table)
{
    const auto isUnpinned = [](const COrvLIRInstruction* instruction) {
        return instruction && instruction->PassState().PlacementBlock != kPinned;
    };
    for (const COrvLIRInstruction& phi : block.Instructions) {
        if (!phi.IsPhi() || phi.PassState().PlacementBlock != kPinned) {
            continue;
        }
        // Every value of a source, not its first alone: the registers of a wide value can each have a definer.
        std::deque<COrvLIRInstruction*> pending;
        phi.ForEachSourceValue([&](ValueNumber value) { pending.push_back(table.GetDefiningInstruction(value)); });
        while (!pending.empty()) {
            COrvLIRInstruction* definer = pending.front();
            pending.pop_front();
            if (!isUnpinned(definer)) {
                continue;
            }
            Pin(*definer);
            // A fixed-register move reads a register that is not part of the web.
            if (definer->Is(DataMovementOp::REPLICATECOMPONENT) || definer->Is(DataMovementOp::REPLICATEVECTOR)) {
                continue;
            }
            definer->ForEachSourceValue([&](ValueNumber value) {
                COrvLIRInstruction* source = table.GetDefiningInstruction(value);
                if (isUnpinned(source)) {
                    pending.push_back(source);
                }
            });
        }
    }
}

Status PropagateControlLevels(COrvKernelFunctionList& kernel)
{
    kernel.ForEachBlock([](COrvLIRBasicBlock& block) { block.PlacementAnchor = 0; });
    PinChannelInputReaders(kernel);
    std::vector<CFunctionLoops> loops;
    for (const COrvKernelFunction& function : kernel.Functions()) {
        loops.emplace_back(function.Graph);
    }
    for (uint32_t walk = 0; walk < kMaxWalks; ++walk) {
        if (PropagateControlLevelsSweep(kernel, loops) == 0) {
            kernel.ForEachBlock([&](COrvLIRBasicBlock& block) { PinPhiWebs(block, kernel.ValueTable()); });
            return Status::Success;
        }
    }
    static_cast<void>(PropagateControlLevelsSweep(kernel, loops));
    return Status::Failed;
}

} // namespace Orrin3D
