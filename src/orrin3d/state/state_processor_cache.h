#pragma once

#include "orrin3d/hardware/status.h"
#include "orrin3d/kernels/kernel_description.h"
#include "plinth/object.h"

#include <span>

namespace Orrin3D {

class CPixelShader;
class CPublicStateProcessor;
class CShader;
class CStreamOutput;
struct SComparisonSamplingKey;

struct SKernelCode {
    std::span<const std::byte> Code;
    uint32_t HeapOffset = 0;
};

// Turns shaders into kernels and keeps those in the general heap.
class CStateProcessorCache : public Plinth::CObject<CAllocator> {
public:
    // Compiles ahead of the first draw. A failure shows only then. The variant is null but for some pixel shaders.
    virtual void LookupKernel(CShader& shader, const SComparisonSamplingKey* variant) = 0;
    virtual void ReleaseKernel(CShader& shader) = 0;

    // The same for stream output without a geometry shader.
    virtual void LookupStreamOutputKernel(CStreamOutput& streamOutput) = 0;
    virtual void ReleaseStreamOutputKernel(CStreamOutput& streamOutput) = 0;

    // The kernel that the emission has selected for the stage, or null.
    virtual const SKernelDescription* GetCurrentKernel(ShaderStage stage) const = 0;

    // Its code, or nothing. The pixel and compute stages have up to three variants, for SIMD8, SIMD16 and SIMD32.
    virtual SKernelCode GetKernelCode(ShaderStage stage, uint32_t variant) const = 0;
};

} // namespace Orrin3D
