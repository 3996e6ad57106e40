#pragma once

#include "d3d10/shaders/shader.h"

#include <mutex>

namespace D3D10 {

// Some processors compare shadow samples faster in the shader than in the sampler. For them a pixel shader has one
// variant for point and one for linear filtering. Both are compiled at creation as placeholders, and each gets the
// comparison function of the first draw that suits it; every other state runs the default variant.
class CPixelShader final : public CShader, public Orrin3D::IComparisonVariantSelector {
public:
    using CShader::CShader;
    ~CPixelShader() override;

    static Status Create(const uint32_t* code, const CShader* source, IShaderHost& host,
                         Plinth::CRef<CPixelShader>& shader);

    // For when the shader or the pixel stage's samplers or resources have changed.
    bool SelectComparisonVariant() override;

private:
    Status CreateInitialVariants() override;
    void CreateComparisonVariants();
    bool AddPlaceholder(Orrin3D::TextureFilter filter, const IShaderHost::SPixelKernelTraits& plain);
    bool ResolveComparisonVariant(const Orrin3D::SComparisonSamplingKey& key);
    Orrin3D::CPixelShader& Hardware() const { return static_cast<Orrin3D::CPixelShader&>(*m_HardwareShader); }

    std::mutex m_VariantLock;
    ShaderStateHandle m_DefaultHandle = nullptr;
    bool m_HasComparisonVariants = false;
};

} // namespace D3D10
