#pragma once

#include "host/gpu/executor/kernel.h"
#include "host/gpu/executor/registers.h"

namespace Host::Gpu {

// Which channels of a thread are on the current path. A channel that leaves the path gets a resume address and waits
// until execution arrives there.
class CFlowControl {
public:
    CFlowControl(CKernel& kernel, CRegisters& registers, uint32_t dispatchMask)
        : m_Kernel(kernel), m_Registers(registers), m_Active(dispatchMask)
    {
    }

    uint32_t ActiveChannels() const { return m_Active; }

    // Wakes the channels that wait at `address`.
    void Arrive(uint32_t address);

    // Runs the flow instruction at `address`; returns the address of the next instruction to run.
    uint32_t Execute(const SInstruction& instruction, uint32_t address);

private:
    uint32_t ChannelsThatPass(const SInstruction& instruction) const;
    void Park(uint32_t channels, uint32_t address);
    uint32_t Proceed(const SInstruction& instruction, uint32_t next) const;
    uint32_t BreakTarget(const SInstruction& instruction, uint32_t address);
    uint32_t JumpBack(const SInstruction& instruction, uint32_t address, int32_t distance);
    uint32_t Call(const SInstruction& instruction, uint32_t address);
    uint32_t Return(const SInstruction& instruction, uint32_t next);
    uint32_t Fork(const SInstruction& instruction, uint32_t address);
    int32_t BranchDistance(const SInstruction& instruction) const;

    CKernel& m_Kernel;
    CRegisters& m_Registers;
    uint32_t m_Active;
    uint32_t m_Waiting = 0;
    std::array<uint32_t, kMaxChannels> m_ResumeAddresses{};
};

} // namespace Host::Gpu
