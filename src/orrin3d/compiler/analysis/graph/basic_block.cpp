/*
 * Links blocks into a graph and answers what the passes ask of one block: where code may go, which
 * blocks it dominates and what its instructions may do. The insertion points and GetPhis rest on
 * two local tests, one for instructions that lead a block and one for those that close it.
 * Dominates reads numbers and parents that the graph fills, so it holds only once
 * ComputeDominators has run.
 */
#include "orrin3d/compiler/analysis/graph/basic_block.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/flow/flow_control.h"
#include "orrin3d/compiler/lir/flow/function.h"
#include "orrin3d/compiler/lir/serial/opcode.h"

namespace Orrin3D {

namespace {

bool LeadsBlock(const COrvLIRInstruction& instruction)
{
    return instruction.IsLabel() || instruction.IsPhi() || instruction.Is(FunctionOp::FUNC) ||
           instruction.Is(FunctionOp::VFUNC_BODY);
}

bool ClosesBlock(const COrvLIRInstruction& instruction)
{
    using enum FunctionOp;
    return instruction.IsFlowControl() || instruction.Is(RET) || instruction.Is(VFUNC_CALL) ||
           instruction.Is(VFUNC_RET);
}

bool WritesSharedMemory(const COrvLIRInstruction& access)
{
    using enum SerialOp;
    return access.Is(IMM_ATOMIC_RAW_TGSM) || access.Is(STORE_RAW_TGSM) || access.Is(ATOMIC_RAW_TGSM);
}

} // namespace

// The search needs the list in ascending order of value; the channels play no part in it.
bool IsLive(const CLiveValues& values, ValueNumber value)
{
    return std::ranges::binary_search(values, value, {}, &SLiveValue::Value);
}

// Both lists change together and an edge is entered once, so a branch whose target is also the
// next block gives that block one predecessor, and a phi there one source for it. The order of the
// calls fixes the order of phi sources.
void COrvLIRBasicBlock::AddSuccessor(COrvLIRBasicBlock& successor)
{
    if (std::ranges::count(Successors, &successor) == 0) {
        Successors.push_back(&successor);
        successor.Predecessors.push_back(this);
    }
}

// A block that is no predecessor gives Predecessors.size(), which is no valid index.
uint32_t COrvLIRBasicBlock::GetPredecessorIndex(const COrvLIRBasicBlock& predecessor) const
{
    return static_cast<uint32_t>(std::ranges::find(Predecessors, &predecessor) - Predecessors.begin());
}

bool COrvLIRBasicBlock::Dominates(const COrvLIRBasicBlock& other) const
{
    const COrvLIRBasicBlock* block = &other;
    // Numbers fall on the way to the root, so the climb stops at the first one not above this
    // block's. The root has 0, which ends the loop before its null parent is followed. A block
    // dominates itself.
    while (block->Dominator.OrderNumber > Dominator.OrderNumber) {
        block = block->Dominator.Parent;
    }
    return block == this;
}

COrvLIRInstruction* COrvLIRBasicBlock::GetHead() const
{
    // An empty block, or one with leading instructions only, gives null, and inserting there still
    // lands behind them.
    COrvLIRInstruction* position = Instructions.GetFirst();
    while (position && LeadsBlock(*position)) {
        position = position->GetNext();
    }
    return position;
}

COrvLIRInstruction* COrvLIRBasicBlock::GetTail() const
{
    COrvLIRInstruction* const last = Instructions.GetLast();
    return last && ClosesBlock(*last) ? last : nullptr;
}

std::vector<COrvLIRInstruction*> COrvLIRBasicBlock::GetPhis() const
{
    std::vector<COrvLIRInstruction*> phis;
    for (auto* lead = Instructions.GetFirst(); lead && LeadsBlock(*lead); lead = lead->GetNext()) {
        if (lead->IsPhi()) {
            phis.push_back(lead);
        }
    }
    return phis;
}

bool COrvLIRBasicBlock::Reconverges() const
{
    if (IsLoopHeader || Instructions.IsEmpty() || !Instructions.GetFirst()->IsLabel()) {
        return false;
    }
    const auto* branch = Instructions.GetLast()->As<COrvLIRFlowControlInstruction>();
    return branch && (branch->IsElse() || branch->IsEndIf() || branch->IsLoopEnd());
}

COrvLIRInstruction& COrvLIRBasicBlock::Insert(COrvLIRInstruction* position, LIRPtr<> instruction,
                                              COrvSSAMappingTable& table)
{
    COrvLIRInstruction& inserted = Instructions.InsertBefore(position, std::move(instruction));
    inserted.PassState().Block = this;
    inserted.RegisterInValueTables(table);
    return inserted;
}

void COrvLIRBasicBlock::RemoveInstruction(COrvLIRInstruction& instruction, COrvSSAMappingTable& table)
{
    // The tables must let go of the instruction while it is still in the list; callers should not
    // use the reference afterwards.
    instruction.UnregisterFromValueTables(table);
    Instructions.Remove(instruction);
}

SBlockEffects COrvLIRBasicBlock::CollectEffects() const
{
    SBlockEffects effects;
    for (const COrvLIRInstruction& instruction : Instructions) {
        const LIRKind kind = instruction.GetKind();
        if (const auto* move = instruction.As<COrvCommonDataMovementInstruction>()) {
            effects.WritesScratch |= move->WritesScratch();
            effects.ChangesRoundingMode |= move->SetsRoundingMode();
        } else if (kind == LIRKind::RyssSerialLoad || kind == LIRKind::RyssSerialStore) {
            // Welk's typed store is left out: it writes a texture view, and nothing on Welk reads one back, as its
            // loads read shader resources and its pointer reads buffers and shared memory.
            (WritesSharedMemory(instruction) ? effects.WritesSharedMemory : effects.WritesUnorderedAccess) |=
                instruction.HasSideEffects();
        } else if (instruction.IsCall()) {
            return {true, true, true, true, true, true}; // the callee may do any of it
        }
        effects.WritesThroughPointer |= kind == LIRKind::ComputePointer && instruction.HasSideEffects();
        effects.Synchronises |= kind == LIRKind::Sync;
    }
    return effects;
}

} // namespace Orrin3D
