#pragma once

#include "orrin3d/hardware/driver_format.h"
#include "orrin3d/shaders/comparison_sampling.h"

namespace D3D10 {

// A shader as the state processor has accepted it: what the device binds.
using ShaderStateHandle = Orrin3D::CShader*;

// A resource of the host's making, which a shader only keeps alive.
using CShaderBuffer = Plinth::CObject<CAllocator>;

// What shaders ask of their device and its state processor. It outlives them.
class IShaderHost {
public:
    // The two facts that decide whether a variant of a pixel kernel is as good as the plain one.
    struct SPixelKernelTraits {
        bool UsesScratchSpace = false;
        bool HasWideDispatch = false;
    };

    using SBoundView = Orrin3D::SShadowMapView;

    virtual Orrin3D::ShaderLevel GetShaderLevel() const = 0;

    // Compiles the shader with the state processor's operation for its stage. Only a pixel shader may come with a key.
    // On success the handle goes back through ReleaseShader; on failure it stays null, and the status says whether
    // memory ran out or the program was refused.
    [[nodiscard]] virtual Orrin3D::Status
    AcquireShader(Orrin3D::CShader& shader, const Orrin3D::SComparisonSamplingKey* key, ShaderStateHandle& handle) = 0;
    virtual void ReleaseShader(ShaderStateHandle handle) = 0;

    // Both yield null on failure.
    virtual Plinth::CRef<CShaderBuffer> CreateDynamicConstantBuffer(uint32_t byteSize) = 0;
    // A buffer of this host's context that stands for one of another context's: on a deferred context every discard
    // of it takes memory of its own, which the recorded list keeps, and nothing of it goes back into `source`.
    virtual Plinth::CRef<CShaderBuffer> CreateContextCopy(CShaderBuffer& source) = 0;
    virtual void* MapDiscard(CShaderBuffer& buffer) = 0;
    virtual void Unmap(CShaderBuffer& buffer) = 0;

    // Workaround::ComparisonSampleVariants. Without it, nothing below is called.
    virtual bool NeedsComparisonVariants() const = 0;
    virtual SPixelKernelTraits GetPixelKernelTraits(ShaderStateHandle handle) const = 0;
    virtual bool RekeyPixelShader(ShaderStateHandle handle, const Orrin3D::SComparisonSamplingKey& from,
                                  const Orrin3D::SComparisonSamplingKey& to) = 0;
    virtual void BindPixelShader(ShaderStateHandle handle) = 0;
    // What the pixel stage has bound; null or empty where it has nothing.
    virtual const Orrin3D::CPixelShader* GetBoundPixelShader() const = 0;
    virtual const Orrin3D::SSamplerDescription* GetBoundPixelSampler(uint32_t slot) const = 0;
    virtual std::optional<SBoundView> GetBoundPixelView(uint32_t slot) const = 0;

protected:
    ~IShaderHost() = default;
};

} // namespace D3D10
