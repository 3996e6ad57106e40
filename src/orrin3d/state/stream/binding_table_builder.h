#pragma once

#include "orrin3d/kernels/kernel_description.h"
#include "orrin3d/shaders/declarations.h"
#include "orrin3d/state/images/surface.h"
#include "orrin3d/state/stream/emptied_views.h"
#include "orrin3d/state/stream/listed_surfaces.h"
#include "orrin3d/state/stream/state_area.h"

namespace Orrin3D {

class CPrivateResourceManager;

// Writes one stage's binding table with its surface states, and puts their resources on the allocation list. An entry
// without a view names the null surface. While a command list records, the states of the application's constant buffers
// are listed, so that each submission of the batch points them at the buffers' present slots.
class CBindingTableBuilder {
public:
    struct SListing {
        CPublicCommandTransport& Transport;
        CListedSurfaces& Surfaces;
    };

    CBindingTableBuilder(SWelkStateProcessorContext& record, CPrivateResourceManager& resources, CStateArea& area,
                         CZeroTexels& zeros, ShaderStage stage, const SBindingLayout& layout,
                         std::optional<SListing> listing = {});

    // The offset is 0 for a table without entries.
    Status Write(uint32_t& offset);

private:
    Status WriteShaderSurfaces(const CShader& shader);
    Status WriteResourceView(const CShader& shader, uint32_t slot);
    Status WriteSampledOnlyView(const CShader& shader, uint32_t slot, CSurfaceState& view, SSurfaceImage& image);
    Status WriteConstantBuffer(uint32_t slot);
    Status WriteUnorderedAccessView(const CSurfaceState* view, uint32_t first, uint32_t number,
                                    const SShaderResourceDeclType* declaration = nullptr);
    SSurfaceImage SizeQueryImage(const CImageState& view, const SShaderResourceDeclType* declaration);
    Status WriteRenderTargets(const CPixelShader& shader);
    Status WriteRenderTarget(uint32_t output, uint32_t target, CSurfaceState& view);
    Status WriteNullRenderTarget(uint32_t output);
    Status WriteRasterizer();
    Status WriteStreamOutputSurfaces(const CStreamOutput& declaration);
    Status WriteStreamOutputCounters(const CStreamOutput& declaration);
    void NoteMultisampledTextures(const CShader& shader);

    Status SetEntry(uint32_t first, uint32_t number, CResource* resource, SSurfaceImage& image);
    // Notes the state of `Surface`, made of the arguments and its record, to be brought up to date at submission.
    template <typename Surface, typename... Arguments>
    Status SetListedEntry(uint32_t first, uint32_t number, CResource& resource, SSurfaceImage& image,
                          Arguments&&... arguments);
    Status ReferenceSurfaceResource(CResource& resource, SurfaceTag& tag);
    bool IsRyss() const { return m_Environment.IsRyss(); }

    SWelkStateProcessorContext& m_Record;
    const SStateEnvironment& m_Environment;
    CPrivateResourceManager& m_Resources;
    CStateArea& m_Area;
    CZeroTexels& m_Zeros;
    ShaderStage m_Stage;
    const SBindingLayout& m_Layout;
    std::optional<SListing> m_Listing;
    uint32_t m_EntryCount = 0;
    std::array<uint32_t, CStateArea::kMaxBindingTableEntries> m_Entries;
};

} // namespace Orrin3D
