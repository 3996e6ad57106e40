#pragma once

#include "orrin3d/hardware/status.h"
#include "orrin3d/kernels/kernel_description.h"
#include "plinth/object.h"

#include <span>

namespace Orrin3D {

class CPixelShader;
class CPublicStateProcessor;
class CResourceStateCacheData;
class CWelkSystemInstructionKernelProgramCacheData;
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
    // Compiles ahead of the first draw, and tells how that went. The variant is null but for some pixel shaders.
    virtual Status LookupKernel(CShader& shader, const SComparisonSamplingKey* variant) = 0;
    virtual void ReleaseKernel(CShader& shader) = 0;

    // The same for stream output without a geometry shader.
    virtual void LookupStreamOutputKernel(CStreamOutput& streamOutput) = 0;
    virtual void ReleaseStreamOutputKernel(CStreamOutput& streamOutput) = 0;

    // The kernel that the emission has selected for the stage, or null.
    virtual const SKernelDescription* GetCurrentKernel(ShaderStage stage) const = 0;

    // Its code, or nothing. The pixel and compute stages have up to three variants, for SIMD8, SIMD16 and SIMD32.
    virtual SKernelCode GetKernelCode(ShaderStage stage, uint32_t variant) const = 0;

    // Where that kernel begins in the general heap; 0 for none.
    virtual uint32_t GetKernelAddress(ShaderStage stage) const = 0;

    // Makes the kernel of the record's shader the current one, compiling and uploading it if need be. A stage that is
    // not in Derived.Presence.Bound gets none.
    virtual Status SelectKernel(ShaderStage stage) = 0;

    // Copies the current kernel's properties into the stage's commands, or neutral values when there is none. The
    // emission sets the thread and sampler counts, the pixel kernels' widths and starts, the geometry kernel's start
    // and, on Welk, its URB window.
    virtual Status ProgramStage(ShaderStage stage) = 0;

    // For the numbers of threads in Derived.MaxThreads. The compute one chooses that number itself.
    virtual Status AssignScratchSpace() = 0;
    virtual Status AssignComputeScratchSpace() = 0;

    // A constant buffer of zeros of at least the size in bytes, with its view: the same for every caller of a size.
    // A cache that keeps no such buffers fails.
    virtual Status LookupResourceState(uint32_t /*size*/, Plinth::CRef<CResourceStateCacheData>& /*data*/)
    {
        return Status::Failed;
    }

    // The system routine that saves threads to the surface at the binding-table index, in the general heap. A cache
    // that keeps no routines fails.
    virtual Status LookupSystemInstructionKernel(uint32_t /*saveSurface*/,
                                                 Plinth::CRef<CWelkSystemInstructionKernelProgramCacheData>& /*data*/)
    {
        return Status::Failed;
    }

    // Gives back the heap memory of the system routines and resource states that were not used of late; they take
    // memory again at their next lookup. Whether any was that old. Scratch space is kept.
    virtual bool TrimStateCaches() { return false; }

    // Rewrites the shadow comparisons of the shader's kernel. Only the Ryss cache can.
    virtual Status ApplyPixelShaderOverride(CPixelShader&, const SComparisonSamplingKey& /*current*/,
                                            const SComparisonSamplingKey& /*wanted*/)
    {
        return Status::Failed;
    }
    virtual bool PixelKernelHasCountWord(const CPixelShader&) const { return false; }
    virtual bool PixelKernelFlagByte(const CPixelShader&) const { return false; }

    // Of the instrumented cache: has the shader run its traced or its plain kernel. False when it has no such kernel.
    virtual bool SelectKernelVariant(CShader&, bool /*traced*/) { return false; }
};

// The cache of the owner's generation. The owner is not initialized yet.
Status CreateStateProcessorCache(CPublicStateProcessor& owner, Plinth::CRef<CStateProcessorCache>& cache);

} // namespace Orrin3D
