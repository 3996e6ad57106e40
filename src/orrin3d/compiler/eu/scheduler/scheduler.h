#pragma once

#include "orrin3d/compiler/eu/code_generator_context.h"
#include "orrin3d/compiler/eu/scheduler/dependence_dag.h"

namespace Orrin3D {

namespace ISAScheduler {

struct SBasicBlock {
    uint32_t Number; // of the block end that closes it
    CDependenceDAG Graph;
};

// Reorders the instructions within each basic block of a kernel, and keeps the graphs for whoever wants to see them.
class CScheduler {
public:
    CScheduler(Platform::Generation generation, KernelKind kind);

    // Blocks of one or two instructions, blocks with indirect operands and what follows the last block end keep their
    // order. Fails, with the code unchanged, for an instruction without a valid execution size.
    Status ScheduleKernel(std::span<SEUInstruction> code, std::span<const uint32_t> blockEnds);

    // Scheduled cycles per group of four channels: the higher, the more the kernel waits.
    uint32_t GetCycleRatio() const;
    // The estimate for one pass over every block, as scheduled.
    uint32_t GetScheduledCycles() const;

    uint32_t GetSerialNumber() const { return m_SerialNumber; }
    KernelKind GetKernelKind() const { return m_Kind; }
    std::span<SBasicBlock> GetBlocks() { return m_Blocks; }
    std::span<const SBasicBlock> GetBlocks() const { return m_Blocks; }

private:
    Platform::Generation m_Generation;
    KernelKind m_Kind;
    uint32_t m_SerialNumber;
    std::vector<SBasicBlock> m_Blocks;
};

} // namespace ISAScheduler

// Schedules the context's kernel if `enabled`, and consumes its block ends either way. The cycle ratio and the
// scheduled cycles are only stored when the scheduler ran.
Status RunInstructionScheduler(COrvCodeGeneratorContext& context, bool enabled, uint32_t* cycleRatio = nullptr,
                               uint32_t* scheduledCycles = nullptr);

} // namespace Orrin3D
