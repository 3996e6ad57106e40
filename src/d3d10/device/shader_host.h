/*
 * Gives shaders one interface to the device's state processor, constant buffers and bound pixel
 * state, without making them depend on the device class. The single member is the device, so
 * nothing is cached between calls.
 */
#pragma once

#include "d3d10/shaders/shader_host.h"

namespace D3D10 {

class CDevice;

// Leads the shaders of a device to its state processor and its resources.
class CDeviceShaderHost final : public IShaderHost {
public:
    // The device is held by reference and must outlive this host.
    explicit CDeviceShaderHost(CDevice& device) : m_Device(device) {}

    Orrin3D::ShaderLevel GetShaderLevel() const override;
    // On success the handle owns a reference, which the caller returns with ReleaseShader.
    Orrin3D::Status AcquireShader(Orrin3D::CShader& shader, const Orrin3D::SComparisonSamplingKey* key,
                                  ShaderStateHandle& handle) override;
    void ReleaseShader(ShaderStateHandle handle) override;

    Plinth::CRef<CShaderBuffer> CreateDynamicConstantBuffer(uint32_t byteSize) override;
    Plinth::CRef<CShaderBuffer> CreateContextCopy(CShaderBuffer& source) override;
    // Returns null when the mapping fails; only a successful mapping is to be followed by Unmap.
    void* MapDiscard(CShaderBuffer& buffer) override;
    void Unmap(CShaderBuffer& buffer) override;

    bool NeedsComparisonVariants() const override;
    SPixelKernelTraits GetPixelKernelTraits(ShaderStateHandle handle) const override;
    bool RekeyPixelShader(ShaderStateHandle handle, const Orrin3D::SComparisonSamplingKey& from,
                          const Orrin3D::SComparisonSamplingKey& to) override;
    void BindPixelShader(ShaderStateHandle handle) override;
    const Orrin3D::CPixelShader* GetBoundPixelShader() const override;
    const Orrin3D::SSamplerDescription* GetBoundPixelSampler(uint32_t slot) const override;
    std::optional<SBoundView> GetBoundPixelView(uint32_t slot) const override;

private:
    CDevice& m_Device;
};

} // namespace D3D10
