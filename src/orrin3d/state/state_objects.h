#pragma once

// The fixed-function state objects. Their creator fills the description and hands the object to the state processor's
// matching Acquire operation, which prepares the hardware image.

#include "orrin3d/hardware/pipeline_state.h"
#include "orrin3d/hardware/state/output_merger_images.h"
#include "orrin3d/hardware/state/sampler_image.h"
#include "orrin3d/transport/create_object.h"

#include <optional>

namespace Orrin3D {

struct CRasterState : Plinth::CObject<CAllocator> {
    static Status Create(Plinth::CRef<CRasterState>& state) { return CreateObject<CRasterState>(state); }

    SRasterDescription Description;
};

struct CBlendState : Plinth::CObject<CAllocator> {
    static Status Create(Plinth::CRef<CBlendState>& state) { return CreateObject<CBlendState>(state); }

    SBlendDescription Description;
    std::optional<BlendImage> Image;
};

struct CDepthStencilState : Plinth::CObject<CAllocator> {
    static Status Create(Plinth::CRef<CDepthStencilState>& state) { return CreateObject<CDepthStencilState>(state); }

    SDepthStencilDescription Description;
    std::optional<DepthStencilImage> Image;
};

// A fixed sampler is encoded once. The description of a mutable one may be edited between draws, and is encoded each
// time that a sampler table names it.
enum class SamplerUsage { Fixed, Mutable };

class CSamplerState : public Plinth::CObject<CAllocator> {
public:
    static Status Create(SamplerUsage usage, Plinth::CRef<CSamplerState>& state)
    {
        return CreateObject<CSamplerState>(state, usage);
    }

    explicit CSamplerState(SamplerUsage usage) : m_Usage(usage) {}

    SamplerUsage GetUsage() const { return m_Usage; }
    const SSamplerDescription& GetDescription() const { return m_Description; }

    // An edited sampler counts as a change when it is bound, even where it is bound already.
    SSamplerDescription& EditDescription()
    {
        m_Touched = true;
        m_Image.reset();
        return m_Description;
    }
    bool IsTouched() const { return m_Touched; }
    void MarkBound() { m_Touched = false; }

    const std::optional<SamplerImage>& GetImage() const { return m_Image; }
    void SetImage(const SamplerImage& image) { m_Image = image; }

private:
    SamplerUsage m_Usage;
    bool m_Touched = true;
    SSamplerDescription m_Description;
    std::optional<SamplerImage> m_Image;
};

} // namespace Orrin3D
