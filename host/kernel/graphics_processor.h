#pragma once

#include "host/gpu/gpu.h"
#include "host/kernel/kernel.h"

#include <functional>
#include <map>

namespace Host {

// For as long as it lives, a kernel's batches run on the model, each context with its own state and registers.
// A fault of the model is reported as misuse.
class CGraphicsProcessor final : ICommandProcessor {
public:
    explicit CGraphicsProcessor(CKernel& kernel);
    ~CGraphicsProcessor();
    CGraphicsProcessor(const CGraphicsProcessor&) = delete;
    CGraphicsProcessor& operator=(const CGraphicsProcessor&) = delete;

    // All three are shared by the contexts, and may be changed between batches.
    Gpu::SOptions Options;
    Gpu::Observer Observer;
    Gpu::SCounts Counts;
    // Shown each batch before it runs.
    std::function<void(const Gpu::SBatch& batch)> BatchObserver;

private:
    void Execute(SSubmittedBatch& batch) override;
    void EndContext(HANDLE context) override { m_Contexts.erase(context); }

    CKernel& m_Kernel;
    std::map<HANDLE, Gpu::CGpu> m_Contexts;
};

} // namespace Host
