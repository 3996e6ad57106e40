#pragma once

#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/state/emission/ryss_state_processor.h"
#include "orrin3d/state/kernel_tracer.h"

namespace Orrin3D {

// The Ryss processor while kernels are instrumented. Every shader it acquires asks the kernel-mode driver whether
// tracing is on; a traced shader gets the buffer that its kernel writes records to. A running trace is told at every
// emission which shaders are bound, and can have the small kernel built that opens a trace.
class CRyssInstrumentedStateProcessor : public CRyssStateProcessor, public IKernelTracer {
public:
    using CRyssStateProcessor::CRyssStateProcessor;
    ~CRyssInstrumentedStateProcessor() override;

    Status EmitDirtyState() override;
    IKernelTracer* GetKernelTracer() override { return this; }

    IKernelTraceHandle* GetKernelTraceHandle() const { return Record().TraceHandle; }
    void SetKernelTraceHandle(IKernelTraceHandle* handle) override { Record().TraceHandle = handle; }
    // Built on the first request; a failed build is tried again at the next.
    CComputeShader* GetInstrumentationKernel() override;
    bool SelectKernelVariant(CShader& shader, bool traced) override;

    // Gives back the trace kernel; the next request builds it again.
    void ReleaseStateReferences();

protected:
    Status PrepareShader(CShader& shader, const SComparisonSamplingKey* variant) override;

private:
    Status BuildInstrumentationKernel();

    Plinth::CRef<CComputeShader> m_TraceKernel;
};

} // namespace Orrin3D
