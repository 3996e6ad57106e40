#include "orrin3d/compiler/analysis/messages/atomic_send_runs.h"

#include <unordered_set>
#include <vector>

namespace Orrin3D {

namespace {

// Both kinds end their code with the send itself, the sampler's resource-size query too, so no instruction of theirs
// stands between two sends of a run and none needs to be asked whether it emits code after its message.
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

// Whether two sends of the run write one register. A payload block that the send fills itself is read when its message
// is sent, so a later message may fill the same one; but where the payload was computed straight into the message
// registers ahead of the send, a later send of the run must not share them.
bool HasConflict(std::span<COrvLIRInstruction* const> run)
{
    CValueSet written;
    std::unordered_set<uint32_t> messageRegisters;
    bool conflicts = false;
    for (const COrvLIRInstruction* send : run) {
        const SLIRMessage& message = send->Message();
        if (message.IsInPlace(0)) {
            for (uint32_t r = message.Registers[0] + message.Length; r-- > message.Registers[0];) {
                conflicts |= !messageRegisters.insert(r).second;
            }
            continue;
        }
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
            // Atomic issue keeps the thread on for the instruction after the send, so only a send that another of its
            // run follows takes it: the last of a run, and a run of one, leave the thread free to switch.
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
