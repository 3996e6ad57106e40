#include "orrin3d/state/depth_auxiliary.h"

#include "orrin3d/transport/auxiliary_records.h"
#include "orrin3d/transport/private_resource.h"
#include "orrin3d/transport/resource_manager.h"

#include <algorithm>

namespace Orrin3D {
namespace {

SDepthAuxiliaryTable* ProvideTable(CSurfaceResource& resource)
{
    if (SDepthAuxiliaryTable* table = resource.GetDepthAuxiliaryTable()) {
        return table;
    }
    std::unique_ptr<SDepthAuxiliaryTable> table(new SDepthAuxiliaryTable());
    if (!table) {
        return nullptr;
    }
    const uint32_t mips = std::min<uint32_t>(resource.GetMipCount(), SDepthAuxiliaryTable::kMaxMipCount);
    for (uint32_t mip = 0; mip < mips; ++mip) {
        table->Mips[mip].Width = std::max(resource.GetWidth() >> mip, 1u);
        table->Mips[mip].Height = std::max(resource.GetHeight() >> mip, 1u);
    }
    SDepthAuxiliaryTable* kept = table.get();
    resource.SetDepthAuxiliaryTable(std::move(table));
    return kept;
}

} // namespace

Status CreateSeparateStencil(CPrivateResourceManager& resources, const CImageState& view)
{
    CSurfaceResource* resource = AsSurface(view.GetResource());
    if (!resource) {
        return Status::Failed;
    }
    SDepthAuxiliaryTable* table = ProvideTable(*resource);
    if (!table) {
        return Status::OutOfMemory;
    }
    if (table->Mips[0].Stencil) {
        return Status::Success;
    }
    // Clears and stencil copies draw into the surface as a plane of bytes and read it back as a texture.
    const SPrivateSurfaceDescription description = {
        .Dimension = resource->GetKind(),
        .Use = PrivateSurfaceUse::Stencil,
        .Width = resource->GetWidth(),
        .Height = resource->GetHeight(),
        .SampleCount = resource->GetSampleCount(),
        .ArraySize = resource->GetArraySize(),
        .MipCount = resource->GetMipCount(),
        .BitsPerElement = 8,
        .Usage = Binding::DepthStencil | Binding::RenderTarget | Binding::PixelShaderResource,
        .Tiling = Tiling::TileY,
    };
    Plinth::CRef<CSurfaceResource> stencil;
    RETURN_IF_FAILED(CPrivate2DResource::Create(resources, description, stencil));
    for (SDepthAuxiliaryRecord& record : table->Mips) {
        record.Stencil = stencil;
    }
    return Status::Success;
}

} // namespace Orrin3D
