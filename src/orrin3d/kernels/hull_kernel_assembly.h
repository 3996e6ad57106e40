#pragma once

#include "orrin3d/compiler/eu/encoder.h"
#include "orrin3d/compiler/eu/message_descriptors.h"

#include <span>
#include <vector>

namespace Orrin3D {

// Native instructions, one to a record, as the phases of a hull shader leave them before the kernel is compacted.
using HullCode = std::vector<SEUInstruction>;

// What the hand-coded parts of a hull kernel need to know of the shader and of its threads.
struct SHullAssemblyFacts {
    uint32_t ThreadCount = 1;      // of a patch
    uint32_t PayloadRegisters = 1; // the first register after the thread's payload, and the three after it, are free
    uint32_t InputControlPointCount = 0;
    uint32_t OutputControlPointCount = 0;
    bool PullsInputs = false; // the payload brings the handles of the input control points
    bool HasControlPointPhase = false;
    bool ForkReadsOutputControlPoints = false;
    bool JoinReadsOutputControlPoints = false;
    bool JoinReadsPatchConstants = false;
    uint32_t PatchConstantInstanceCount = 1;
    // The channels that the code of a patch-constant phase computes in: four, or eight where both halves of each
    // register compute the same and messages take what they need of either.
    uint32_t PatchConstantWidth = 4;
    // Some phase calls functions, after which the thread may end only behind a call of its own.
    bool CallsFunctions = false;

    // The threads of a patch that brought the input handles count their arrival in the patch's URB semaphore, so
    // that the last lets the inputs go.
    bool CountsArrivals() const { return PullsInputs && ThreadCount > 1; }
};

// The code of a hull kernel's phases, each compiled on its own, and what the assembly puts around it.
struct SHullKernelParts {
    HullCode ControlPoints; // empty without a control-point phase
    HullCode Forks;         // as LinkPhases left them
    uint32_t ForkCount = 0;
    HullCode Joins;
    uint32_t JoinCount = 0;
    HullCode TraceBegin; // of a traced kernel, the record's start and end in the thread's top registers
    HullCode TraceEnd;
};

// Makes one kernel out of the phases. Each thread of a patch runs the control-point block if it has control points to
// compute, waits for the others where a phase reads what they wrote, and runs one fork phase and one join phase,
// chosen by its instance index from a table of jumps; the patch-constant blocks run on the channels of their code. The
// thread then lets the input control points go, if it brought their handles and is the last to arrive, and ends.
class CHullKernelAssembler {
public:
    CHullKernelAssembler(const Platform::SAdapterInfo& adapter, const SHullAssemblyFacts& facts);

    // One block of the fork phases, or of the join phases, in their order. With several phases and threads, the block
    // begins with the table that sends thread i to phase i, and every phase but the last jumps past the others once
    // it is done; with one of either the phases follow one another. So do more phases than threads, on the first.
    HullCode LinkPhases(std::span<const HullCode> phases) const;

    // The whole kernel, not yet compacted; none where its fork and join blocks are longer than an if reaches.
    HullCode AssembleKernel(const SHullKernelParts& parts) const;

    // The hand-coded sequences. Each appends to `code`.

    // The thread's instance index into the x of the first free register.
    void EmitInstanceIndexSetup(HullCode& code) const;
    // Jumps `distance` bytes on from the jump.
    void EmitJumpForward(uint32_t distance, HullCode& code) const;
    // Of phase i of n: a thread whose index is below `cumulative` goes to the phase's code, which starts `offset`
    // bytes after the code of phase 0.
    void EmitInstanceDispatch(uint32_t phaseCount, uint32_t phase, uint32_t cumulative, uint32_t offset,
                              HullCode& code) const;
    void EmitPatchConstantCondition(HullCode& code) const;
    // A thread whose index is at least `count` skips the `size` bytes that follow.
    void EmitThreadGuard(uint32_t count, uint32_t size, HullCode& code) const;
    // Waits until all `threads` threads of the patch have arrived.
    void EmitBarrier(uint32_t threads, HullCode& code) const;
    void EmitInputHandleEpilogue(HullCode& code) const;
    void EmitArrivalCounter(uint32_t result, uint32_t header, uint32_t work, HullCode& code) const;
    void EmitLastArrivalTest(uint32_t result, uint32_t jump, HullCode& code) const;
    void EmitInputHandleMessages(uint32_t header, uint32_t result, HullCode& code) const;
    void EmitArrivalCounterReset(uint32_t header, uint32_t work, HullCode& code) const;
    void EmitEndIf(HullCode& code) const;
    void EmitEndOfThread(HullCode& code) const;

private:
    CEUInstructionEncoder Align16(EUOpcode opcode, uint32_t channels) const;
    CEUInstructionEncoder Align1(EUOpcode opcode, uint32_t channels) const;
    // A comparison into f0.0, which some processors must follow with a thread switch.
    CEUInstructionEncoder Compare(EUCondition condition, uint32_t channels) const;
    // Moves the instruction pointer `distance` bytes on from the add.
    CEUInstructionEncoder JumpBy(uint32_t distance) const;
    Platform::Generation GetGeneration() const { return m_Adapter.Platform.Generation; }
    uint32_t PatchConstantChannels() const;

    const Platform::SAdapterInfo& m_Adapter;
    SHullAssemblyFacts m_Facts;
    CMessageDescriptorKernelLibrary m_Descriptors;
};

} // namespace Orrin3D
