// Mip generation: every level of a shader-resource view below its most detailed one is drawn from the level above.
#pragma once

#include "d3d10/blit/blit_context.h"
#include "d3d10/blit/mip_passes.h"

namespace D3D10 {

class CResourceView;

class CGenMips final : public CBltContext {
public:
    [[nodiscard]] static bool Create(CDevice& device, CRef<CGenMips>& generator);
    explicit CGenMips(CDevice& device) : CBltContext(device) {}

    // Nothing is reported: a generation that fails part of the way leaves the levels it has drawn.
    void GenerateMips(CResourceView& view);

private:
    Orrin3D::CPixelShader* GetPixelShader(MipProgram program);
    [[nodiscard]] Orrin3D::Status DrawPass(CResource& resource, Orrin3D::DriverFormat format, const SMipPass& pass,
                                           Orrin3D::CPixelShader& program, bool cube);
};

} // namespace D3D10
