// The fixed-function state objects behind the runtime's blend, depth-stencil, rasterizer and sampler handles. Each
// translates its description once, when it is made, so that binding it only hands prepared values on.
#pragma once

#include "d3d10/cloaking/cpu_twin.h"
#include "d3d10/device/device_interface.h"
#include "d3d10/entry/interface_version.h"
#include "orrin3d/state/state_objects.h"
#include "platform/ddi/states.h"

#include <memory>

namespace DUDI {
class CSampler;
} // namespace DUDI

namespace D3D10 {

// What the states take from the device that makes them.
struct SStateEnvironment {
    InterfaceFamily Family = InterfaceFamily::Direct3D11;
    uint32_t AnisotropyLimit = 16;   // the most that the samplers filter with
    uint32_t AnisotropyOverride = 0; // the user's forced level; 0 leaves it to the application
    // The highest level of detail that a sampler may ask for: the last level of the hardware's longest mip chain
    // (13 of 8192 texels on Welk, 14 of 16384 on Ryss).
    float MaxLod = 13.0f;
};

// Translations of the Direct3D codes. A code beyond the Direct3D range yields the hardware's invalid value, or the
// nearest harmless one where the hardware has none.
Orrin3D::CompareFunction TranslateComparison(D3D10_DDI_COMPARISON_FUNC function);
Orrin3D::StencilOp TranslateStencilOp(D3D10_DDI_STENCIL_OP operation);
Orrin3D::BlendFactor TranslateColorBlend(D3D10_DDI_BLEND factor);
Orrin3D::BlendFactor TranslateAlphaBlend(D3D10_DDI_BLEND factor);
Orrin3D::BlendOp TranslateBlendOp(D3D10_DDI_BLEND_OP operation);
Orrin3D::FillMode TranslateFillMode(D3D10_DDI_FILL_MODE mode);
Orrin3D::CullMode TranslateCullMode(D3D10_DDI_CULL_MODE mode);
Orrin3D::TextureAddressMode TranslateAddressMode(D3D10_DDI_TEXTURE_ADDRESS_MODE mode);

class CBlendState : public Plinth::CObject<CAllocator> {
public:
    // The per-target description of Direct3D 10.1 and 11; null when memory ran out.
    static CRef<CBlendState> Create(const D3D10_1_DDI_BLEND_DESC& description);
    // The Direct3D 10.0 description, whose targets share their factors and operations.
    static CRef<CBlendState> Create(const D3D10_DDI_BLEND_DESC& description);

    Orrin3D::CBlendState& GetHardwareState() const { return *m_Hardware; }
    // Whether the hardware image is made, so that the state binds whole; the Direct3D 10.0 form binds value by value.
    bool IsPrebuilt() const { return m_Hardware->Image.has_value(); }
    // Whether some factor reads the blend factor, so that a new blend factor has to reach the hardware.
    bool UsesBlendFactor() const { return m_UsesBlendFactor; }
    // The Direct3D 10.0 form asks for alpha to coverage beside the description, where the hardware reads it per target.
    bool AlphaToCoverageFromLegacy() const { return m_LegacyAlphaToCoverage; }

private:
    struct STarget {
        BOOL BlendEnable;
        D3D10_DDI_BLEND SrcBlend, DestBlend;
        D3D10_DDI_BLEND_OP BlendOp;
        D3D10_DDI_BLEND SrcBlendAlpha, DestBlendAlpha;
        D3D10_DDI_BLEND_OP BlendOpAlpha;
        uint8_t WriteMask;
    };

    static CRef<CBlendState> Make();
    void ConvertTarget(uint32_t index, const STarget& target);

    CRef<Orrin3D::CBlendState> m_Hardware;
    bool m_UsesBlendFactor = false;
    bool m_LegacyAlphaToCoverage = false;
};

class CDepthStencilState : public Plinth::CObject<CAllocator> {
public:
    explicit CDepthStencilState(const D3D10_DDI_DEPTH_STENCIL_DESC& description);
    static CRef<CDepthStencilState> Create(const D3D10_DDI_DEPTH_STENCIL_DESC& description);

    const Orrin3D::SDepthStencilDescription& Description() const { return m_Description; }

    // The description as the runtime gave it, which a switching device keeps for the software pipeline; null
    // elsewhere, or when it could not be kept.
    std::unique_ptr<D3D10_DDI_DEPTH_STENCIL_DESC> CpuDescription;

private:
    Orrin3D::SDepthStencilDescription m_Description;
};

class CRasterState : public Plinth::CObject<CAllocator> {
public:
    static CRef<CRasterState> Create(const D3D10_DDI_RASTERIZER_DESC& description,
                                     const SStateEnvironment& environment);

    Orrin3D::CRasterState& GetHardwareState() const { return *m_Hardware; }

    // As for the depth-stencil state: the runtime's description, kept by a switching device only.
    std::unique_ptr<D3D10_DDI_RASTERIZER_DESC> CpuDescription;

private:
    CRef<Orrin3D::CRasterState> m_Hardware;
};

class CSamplerState : public Plinth::CObject<CAllocator> {
public:
    static CRef<CSamplerState> Create(const D3D10_DDI_SAMPLER_DESC& description, const SStateEnvironment& environment);

    Orrin3D::CSamplerState& GetHardwareState() const { return *m_Hardware; }

    // The software pipeline's sampler of the same description.
    CCpuTwin<DUDI::CSampler> CpuSampler;

private:
    CRef<Orrin3D::CSamplerState> m_Hardware;
};

} // namespace D3D10
