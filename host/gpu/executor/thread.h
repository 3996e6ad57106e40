#pragma once

#include <cstdio>
#include <optional>
#include <span>

#include "host/gpu/executor/alu.h"
#include "host/gpu/executor/flow_control.h"
#include "host/gpu/executor/message.h"

namespace Host::Gpu {

// Standard error if the environment variable ZOQ_GPU_TRACE is set, else null.
std::FILE* DefaultTrace();

struct SThreadSetup {
    uint32_t DispatchMask = 0xFF;
    bool ChannelParallel = false; // SIMD4x2 code, as in every stage but pixel and compute
    uint32_t ScratchSize = 0;     // bytes, private to the thread
    // Where the thread's scratch lies in memory, if a stage placed it there. Writes land there as well, so that a
    // scratch space placed over other state damages it as the hardware would; reads keep to the thread's own copy.
    std::span<uint8_t> ScratchSpace = {};
    uint64_t InstructionLimit = 4'000'000;
    // Where a barrier is split, the gateway fills this register of each thread when it releases the group. No kernel
    // reads it; it must only keep it for the gateway.
    std::optional<uint32_t> BarrierRegister;
    std::FILE* Trace = DefaultTrace(); // gets a line for each instruction, with its results
};

// One hardware thread. Put the payload into its registers, run it, and look at what it sent or left in its registers:
//
//     CKernel kernel(generation, code);
//     CThread thread(kernel, sharedFunctions, {.DispatchMask = 0xFFFF});
//     thread.Registers().Set(1, 0, {42});
//     thread.Run();
//
// Faults are thrown as CFault and name the instruction.
class CThread {
public:
    CThread(CKernel& kernel, ISharedFunctions& sharedFunctions, const SThreadSetup& setup = {});
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    CRegisters& Registers() { return m_Registers; }
    uint64_t InstructionCount() const { return m_InstructionCount; }

    // Runs until a message ends the thread.
    void Run();

    // Runs code that has no such message, until execution arrives at the byte offset `end`.
    void RunUntil(uint32_t end);

    // Runs threads that share a barrier, each in turn until it waits or ends.
    static void RunGroup(std::span<CThread* const> threads);

private:
    static constexpr uint32_t kNowhere = UINT32_MAX;

    void Resume(uint32_t end);
    bool Step(const SInstruction& instruction);
    uint32_t EnabledLanes(const SInstruction& instruction) const;
    uint32_t Compute(const SInstruction& instruction);
    void Send(const SInstruction& instruction);
    void Deliver();
    void WriteResponse(const SInstruction& instruction);

    CKernel& m_Kernel;
    ISharedFunctions& m_SharedFunctions;
    SThreadSetup m_Setup;
    CRegisters m_Registers;
    CTrackedMemory m_Scratch;
    CAlu m_Alu;
    CFlowControl m_Flow;
    SMessage m_Message;
    uint32_t m_Address = 0;
    uint64_t m_InstructionCount = 0;
    bool m_Ended = false;
    bool m_AtBarrier = false;
    bool m_Notified = false;
};

} // namespace Host::Gpu
