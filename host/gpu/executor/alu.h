#pragma once

#include <cstdio>

#include "host/gpu/executor/arithmetic.h"
#include "host/gpu/executor/registers.h"

namespace Host::Gpu {

// Runs ALU instructions on a thread's registers. All lanes read before any lane writes.
class CAlu {
public:
    // `channelParallel`: the thread runs SIMD4x2 code. `trace`, if not null, is told every result.
    CAlu(Generation generation, CRegisters& registers, bool channelParallel, std::FILE* trace)
        : m_Generation(generation), m_Registers(registers), m_ChannelParallel(channelParallel), m_Trace(trace)
    {
    }

    // Bit 0 of `enabledLanes` is the instruction's first channel.
    void Execute(const SInstruction& instruction, uint32_t enabledLanes);

private:
    // One element of an instruction's work: a lane, or one of the four doubles of a register.
    struct SElement {
        uint32_t Index;
        uint32_t Lane;     // whose enable counts
        uint32_t FlagLane; // whose flag bit counts
    };

    bool PairsChannels(const SInstruction& instruction) const;
    SElement ElementAt(const SInstruction& instruction, uint32_t index) const;
    uint32_t EnabledDwords(const SInstruction& instruction, uint32_t index) const;

    SLaneResult Compute(const SInstruction& instruction, const CArithmetic& arithmetic, uint32_t index,
                        SValue selector) const;
    SLaneResult DotProduct(const SInstruction& instruction, const CArithmetic& arithmetic, uint32_t lane,
                           uint32_t terms) const;
    SLaneResult Plane(const SInstruction& instruction, const CArithmetic& arithmetic, uint32_t lane) const;
    SValue ReadForDouble(const SInstruction& instruction, const SOperand& source, uint32_t index) const;

    void Commit(const SInstruction& instruction, const SElement& element, const SLaneResult& result);
    // `offset` bytes after the place of channel `index`; only the sine and cosine function writes further on.
    void WriteDestination(const SInstruction& instruction, uint32_t index, SValue value, uint32_t offset = 0);

    Generation m_Generation;
    CRegisters& m_Registers;
    bool m_ChannelParallel;
    std::FILE* m_Trace;
    std::array<SLaneResult, kMaxChannels> m_Results;
};

} // namespace Host::Gpu
