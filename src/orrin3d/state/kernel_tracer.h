#pragma once

namespace Orrin3D {

class CComputeShader;
class CShader;

// A running kernel trace. The state processor calls it before it selects kernels.
class IKernelTraceHandle {
public:
    virtual void CollectTraceHandles() = 0;

protected:
    ~IKernelTraceHandle() = default;
};

// What a kernel-trace query asks of the instrumented state processor.
class IKernelTracer {
public:
    // Null ends the trace.
    virtual void SetKernelTraceHandle(IKernelTraceHandle* handle) = 0;

    // The small traced kernel that opens a trace; null when it cannot be built.
    virtual CComputeShader* GetInstrumentationKernel() = 0;

    // Makes the shader run its traced or its plain kernel; false when it has no such kernel.
    virtual bool SelectKernelVariant(CShader& shader, bool traced) = 0;

protected:
    ~IKernelTracer() = default;
};

} // namespace Orrin3D
