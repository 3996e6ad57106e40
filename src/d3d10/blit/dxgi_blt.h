// The presentation blit: a rectangle of one subresource drawn into a rectangle of another, stretched with bilinear
// filtering, converted by the formats, rotated by quarter turns, resolved first or copied sample by sample.
#pragma once

#include "d3d10/blit/blit_context.h"
#include "d3d10/blit/dxgi_blt_rules.h"

namespace D3D10 {

class CDXGIBlt final : public CBltContext {
public:
    [[nodiscard]] static bool Create(CDevice& device, CRef<CDXGIBlt>& blit);
    explicit CDXGIBlt(CDevice& device) : CBltContext(device) {}

    // S_OK, or E_OUTOFMEMORY where the surfaces, the program or the draw found no memory; after a failure the
    // destination keeps what it held.
    HRESULT Blt(CResource& destination, uint32_t destinationSubresource, CResource& source, uint32_t sourceSubresource,
                const D3D10_DDI_RECT& destinationRectangle, const D3D10_DDI_RECT& sourceRectangle,
                BlitRotation rotation, uint32_t flags);

private:
    enum Program : uint32_t { Sampled, SampleBySample };

    Orrin3D::CPixelShader* GetPixelShader(Program program);
    CResource& ResolvedSource(CResource& source, uint32_t subresource, uint32_t flags);
};

} // namespace D3D10
