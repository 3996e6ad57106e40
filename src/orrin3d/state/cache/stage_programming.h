// Copies what a kernel says about itself into the commands of its stage.
#pragma once

#include "orrin3d/kernels/kernel_description.h"
#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

// Without a kernel the fields get neutral values. `address` is the kernel's in the general heap.
void ProgramStageCommands(SWelkStateProcessorContext& record, ShaderStage stage, const SKernelDescription* kernel,
                          uint32_t address);

void SetScratchBase(SWelkStateProcessorContext& record, ShaderStage stage, uint32_t address);
// The scratch size is in bytes for each thread.
void SetComputeThreads(SWelkStateProcessorContext& record, uint32_t scratchSize, uint32_t threadCount);

} // namespace Orrin3D
