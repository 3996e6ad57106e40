#include "orrin3d/compiler/analysis/messages/atomic_send_runs.h"

#include <vector>

namespace Orrin3D {

namespace {

bool IsRunnableSend(const COrvLIRInstruction& instruction)
{
    return (instruction.IsSerialSample() || instruction.GetKind() == LIRKind::RenderTargetWrite) &&
           instruction.PassState().SequenceIndex != 0;
}

bool Continues(const COrvLIRInstruction& previous, const COrvLIRInstruction& next)
{
    return IsRunnableSend(next) && next.GetKind() == previous.GetKind() &&
           next.PassState().SequenceIndex == previous.PassState().SequenceIndex;
}

// Whether the responses of two sends of the run arrive in one register. A payload block is read when its message is
// sent, so a later message may fill the same one.
bool HasConflict(std::span<COrvLIRInstruction* const> run)
{
    CValueSet written;
    bool conflicts = false;
    for (const COrvLIRInstruction* send : run) {
        for (uint32_t i = 0; i < send->GetDestinationCount(); ++i) {
            for (const ValueNumber value : send->IsFixedDestination(i) ? CValueList{} : send->Destination(i).Values) {
                conflicts |= !written.Insert(value);
            }
        }
    }
    return conflicts;
}

} // namespace

void MarkAtomicSendRuns(COrvLIRBasicBlock& block)
{
    COrvLIRInstruction* start = block.Instructions.GetFirst();
    while (start) {
        if (!IsRunnableSend(*start)) {
            start = start->GetNext();
            continue;
        }
        std::vector<COrvLIRInstruction*> run = {start};
        COrvLIRInstruction* next = start->GetNext();
        while (next && Continues(*run.back(), *next)) {
            run.push_back(next);
            next = next->GetNext();
        }
        if (!HasConflict(run)) {
            for (COrvLIRInstruction* send : std::span(run).first(run.size() - 1)) {
                send->PassState().SequenceFlag = true;
            }
        }
        // What ended the run starts none.
        start = next ? next->GetNext() : nullptr;
    }
}

void MarkAtomicSendRuns(COrvKernelFunctionList& kernel)
{
    kernel.ForEachBlock([](COrvLIRBasicBlock& block) { MarkAtomicSendRuns(block); });
}

} // namespace Orrin3D
