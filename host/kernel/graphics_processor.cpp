/*
 * Runs the kernel's batches on the model: it registers itself as the command processor for its
 * lifetime and hands each batch to its context's CGpu.
 */
#include "host/kernel/graphics_processor.h"

namespace Host {

CGraphicsProcessor::CGraphicsProcessor(CKernel& kernel) : Options(Gpu::OptionsFor(kernel.Adapter())), m_Kernel(kernel)
{
    m_Kernel.SetCommandProcessor(this);
}

CGraphicsProcessor::~CGraphicsProcessor()
{
    // Held batches must run while m_Contexts lives; once the processor is cleared they would be
    // dropped.
    m_Kernel.DrainBatches();
    m_Kernel.SetCommandProcessor(nullptr);
}

void CGraphicsProcessor::Execute(SSubmittedBatch& submitted)
{
    Gpu::SBatch batch{submitted.Commands(), {}};
    for (const SBatchAllocation& allocation : submitted.Allocations) {
        batch.Allocations.push_back(allocation.Memory ? Gpu::SMemory{allocation.Memory, allocation.Memory->Bytes()}
                                                      : Gpu::SMemory{});
    }
    if (BatchObserver) {
        BatchObserver(batch);
    }
    m_Contexts.try_emplace(submitted.Context, Options, Counts).first->second.Execute(batch, Observer);
}

} // namespace Host
