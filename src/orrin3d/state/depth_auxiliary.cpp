#include "orrin3d/state/depth_auxiliary.h"

#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/transport/auxiliary_records.h"
#include "orrin3d/transport/private_resource.h"
#include "orrin3d/transport/resource_manager.h"

#include <algorithm>

namespace Orrin3D {
namespace {

using Platform::Workaround;

// A stencil wider than 32 bits per pixel with the depth is the float depth's, which shaders cannot read from a
// separate surface.
constexpr uint32_t kWidestReadableStencilPixel = 32;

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

// Any depth or stencil work that the hierarchical depth could get wrong.
bool TestsOrWritesDepthOrStencil(const SWelkStateProcessorContext& record)
{
    const DepthStencilImage image = GetEffectiveDepthStencil(record);
    const bool resolving = record.VisitImages(
        [](const auto& images) { return images.PixelDispatch.Get(images.PixelDispatch.DepthResolve); });
    return image.Get(image.StencilTestEnable) || IsStencilWriteEffective(record) || image.Get(image.DepthTestEnable) ||
           IsDepthWriteEffective(record, resolving);
}

bool AntialiasesLines(const SWelkStateProcessorContext& record)
{
    return record.VisitImages([](const auto& images) { return images.Setup.Get(images.Setup.AntialiasedLines); });
}

// Alpha test on a bound target, or a kernel that kills pixels or writes depth or coverage.
bool DiscardsAfterTheTest(const SWelkStateProcessorContext& record)
{
    const CPixelShader* shader = record.PixelShader;
    if (!shader) {
        return false;
    }
    for (uint32_t target = 0; target < kRenderTargetCount; ++target) {
        if (record.RenderTargets[target] && record.Images.Blend[target].Get(BlendEntry::AlphaTestEnable)) {
            return true;
        }
    }
    const SPixelShaderDescription& description = shader->Description();
    return description.UsesDiscard || description.WritesDepth || description.WritesCoverageMask;
}

// Of the whole resource. The stencil copies draw into a stencil surface as a plane of bytes and read it back as a
// texture.
SPrivateSurfaceDescription DescribeSurface(const CSurfaceResource& resource, PrivateSurfaceUse use,
                                           uint32_t bitsPerElement)
{
    const bool stencil = use == PrivateSurfaceUse::Stencil;
    return {
        .Dimension = resource.GetKind(),
        .Use = use,
        .Width = resource.GetWidth(),
        .Height = resource.GetHeight(),
        .SampleCount = resource.GetSampleCount(),
        .ArraySize = resource.GetArraySize(),
        .BitsPerElement = stencil ? 8 : bitsPerElement,
        .Usage = stencil ? Binding::DepthStencil | Binding::RenderTarget | Binding::PixelShaderResource
                         : Binding::DepthStencil,
        .Tiling = Tiling::TileY,
    };
}

// Of the whole resource: one for each mip level on Welk, at the view's element size, and one for all levels on Ryss.
SPrivateSurfaceDescription DescribeHierarchicalDepth(bool ryss, const CSurfaceResource& resource,
                                                     const CImageState& view)
{
    SPrivateSurfaceDescription depth =
        DescribeSurface(resource, PrivateSurfaceUse::HierarchicalDepth, ryss ? 8 : view.GetBitsPerElement());
    if (ryss) {
        depth.MipCount = resource.GetMipCount();
    }
    return depth;
}

// The surfaces asked for that the record lacks, or else null.
struct SNewSurfaces {
    Plinth::CRef<CSurfaceResource> HierarchicalDepth;
    Plinth::CRef<CSurfaceResource> Stencil;
};

Status CreateSurfaces(CPrivateResourceManager& resources, const SDepthAuxiliaryRecord& record, SDepthAuxRequest request,
                      const SPrivateSurfaceDescription& depth, const SPrivateSurfaceDescription& stencil,
                      SNewSurfaces& created)
{
    if (request.HierarchicalDepth && !record.HierarchicalDepth) {
        RETURN_IF_FAILED(CPrivate2DResource::Create(resources, depth, created.HierarchicalDepth));
    }
    if (request.Stencil && !record.Stencil) {
        RETURN_IF_FAILED(CPrivate2DResource::Create(resources, stencil, created.Stencil));
    }
    return Status::Success;
}

void Adopt(SDepthAuxiliaryRecord& record, const SNewSurfaces& created)
{
    if (created.HierarchicalDepth) {
        record.HierarchicalDepth = created.HierarchicalDepth;
        record.DepthValid = true;
        record.FastClearDepth = SDepthAuxiliaryRecord::kNeverCleared;
    }
    if (created.Stencil) {
        record.Stencil = created.Stencil;
        record.StencilValid = true;
    }
}

// The surfaces of one mip level on Welk: a hierarchical depth of the whole resource's size, and a stencil of the
// level's own, or of the whole height for an array, whose slices lie at the spacing of the largest level.
Status CreateWelkSurfaces(CPrivateResourceManager& resources, const CSurfaceResource& resource, const CImageState& view,
                          SDepthAuxRequest request, SDepthAuxiliaryRecord& record)
{
    const SPrivateSurfaceDescription depth = DescribeHierarchicalDepth(false, resource, view);
    SPrivateSurfaceDescription stencil = DescribeSurface(resource, PrivateSurfaceUse::Stencil, 8);
    stencil.Width = record.Width;
    stencil.Height = resource.GetArraySize() > 1 ? resource.GetHeight() : record.Height;
    SNewSurfaces created;
    RETURN_IF_FAILED(CreateSurfaces(resources, record, request, depth, stencil, created));
    Adopt(record, created);
    return Status::Success;
}

// One surface of each kind serves every mip level and slice on Ryss.
Status CreateRyssSurfaces(CPrivateResourceManager& resources, const CSurfaceResource& resource, const CImageState& view,
                          SDepthAuxRequest request, SDepthAuxiliaryTable& table)
{
    const SPrivateSurfaceDescription depth = DescribeHierarchicalDepth(true, resource, view);
    SPrivateSurfaceDescription stencil = DescribeSurface(resource, PrivateSurfaceUse::Stencil, 8);
    stencil.MipCount = resource.GetMipCount();
    SNewSurfaces created;
    RETURN_IF_FAILED(CreateSurfaces(resources, table.Mips[0], request, depth, stencil, created));
    for (SDepthAuxiliaryRecord& record : table.Mips) {
        Adopt(record, created);
    }
    return Status::Success;
}

// Nothing uses the record's surfaces, and the resource holds all that they do.
bool IsIdle(const SDepthAuxiliaryRecord& record)
{
    return record.Views.GetCount() == 0 && !record.CompanionView && !record.Stencil && !record.ResolveNeeded;
}

bool HoldsNothing(const SDepthAuxiliaryRecord& record)
{
    return record.Views.GetCount() == 0 && !record.CompanionView && !record.HierarchicalDepth && !record.Stencil &&
           !record.TemporaryStencil && !record.StencilTexture;
}

// The batches that may still use a surface keep it through the manager. The level's size stays.
void ReleaseSurfaces(CPrivateResourceManager& resources, SDepthAuxiliaryRecord& record)
{
    for (Plinth::CRef<CSurfaceResource>* surface :
         {&record.HierarchicalDepth, &record.TemporaryStencil, &record.StencilTexture}) {
        if (*surface) {
            resources.ReleaseResource(std::move(*surface));
        }
    }
    record.DepthValid = record.AuxiliaryStale = false;
    record.FastClearDepth = SDepthAuxiliaryRecord::kNeverCleared;
    record.FastClearRectangle = {};
}

} // namespace

bool IsHierarchicalDepthAllowed(const SStateEnvironment& environment, const CImageState& view)
{
    if (environment.Has(Workaround::NoHierarchicalDepth)) {
        return false;
    }
    const CResource* resource = view.GetResource();
    if (!resource || !IsCombinedDepthStencilFormat(view.GetFormat()) ||
        !(resource->GetUsage() & Binding::AnyShaderResource)) {
        return true;
    }
    return environment.Has(Workaround::HierarchicalDepthOfReadStencil) &&
           view.GetBitsPerElement() <= kWidestReadableStencilPixel;
}

bool IsHierarchicalDepthUsable(const SWelkStateProcessorContext& record)
{
    const CSurfaceState* view = record.DepthStencil;
    const SDepthAuxiliaryRecord* auxiliary = GetDepthAuxRecord(view);
    if (!auxiliary || !auxiliary->HierarchicalDepth) {
        return false;
    }
    // Ryss never tests with it, so nothing in the state can make it wrong there.
    const SStateEnvironment& environment = *record.Environment;
    if (environment.IsRyss()) {
        return true;
    }
    if (!environment.Has(Workaround::HierarchicalDepthOfReadStencil) &&
        IsCombinedDepthStencilFormat(view->GetFormat()) && !auxiliary->Stencil) {
        return false;
    }
    if (environment.Has(Workaround::NoHierarchicalDepthWithAntialiasedLines) && AntialiasesLines(record) &&
        TestsOrWritesDepthOrStencil(record)) {
        return false;
    }
    return !(environment.Has(Workaround::NoHierarchicalDepthWithDiscards) && DiscardsAfterTheTest(record) &&
             TestsOrWritesDepthOrStencil(record));
}

bool HierarchicalDepthFits(const SStateEnvironment& environment, const CImageState& view)
{
    const CSurfaceResource* resource = AsSurface(view.GetResource());
    return !resource || !IsSurfaceKind(resource->GetKind()) ||
           CPrivate2DResource::FitsWithin(DescribeHierarchicalDepth(environment.IsRyss(), *resource, view),
                                          environment.Hardware.MaxSurfaceExtent);
}

Status CreateDepthAuxSurfaces(const SStateEnvironment& environment, CPrivateResourceManager& resources,
                              const CImageState& view, SDepthAuxRequest request)
{
    CSurfaceResource* resource = AsSurface(view.GetResource());
    if (!resource || !IsSurfaceKind(resource->GetKind())) {
        return Status::Failed;
    }
    SDepthAuxiliaryTable* table = ProvideTable(*resource);
    if (!table) {
        return Status::OutOfMemory;
    }
    const uint32_t mip = view.GetRange().FirstMip;
    if (mip >= SDepthAuxiliaryTable::kMaxMipCount) {
        return Status::Failed;
    }
    return environment.IsRyss() ? CreateRyssSurfaces(resources, *resource, view, request, *table)
                                : CreateWelkSurfaces(resources, *resource, view, request, table->Mips[mip]);
}

Status CreateRyssStencilSurface(CPrivateResourceManager& resources, CSurfaceResource& resource)
{
    SDepthAuxiliaryTable* table = ProvideTable(resource);
    if (!table) {
        return Status::OutOfMemory;
    }
    SPrivateSurfaceDescription stencil = DescribeSurface(resource, PrivateSurfaceUse::Stencil, 8);
    stencil.MipCount = resource.GetMipCount();
    SNewSurfaces created;
    RETURN_IF_FAILED(CreateSurfaces(resources, table->Mips[0], {.Stencil = true}, {}, stencil, created));
    for (SDepthAuxiliaryRecord& record : table->Mips) {
        Adopt(record, created);
    }
    return Status::Success;
}

Status RegisterDepthAuxView(const CImageState& view)
{
    SDepthAuxiliaryRecord* record = GetDepthAuxRecord(&view);
    if (!record) {
        return Status::Failed;
    }
    if (std::ranges::find(record->Views, &view) != record->Views.end()) {
        return Status::Success;
    }
    return record->Views.PushBack(&view) ? Status::Success : Status::OutOfMemory;
}

Plinth::CRef<CSurfaceState> ReleaseDepthAuxView(const CSurfaceState& view)
{
    SDepthAuxiliaryRecord* record = GetDepthAuxRecord(&view);
    if (!record) {
        return nullptr;
    }
    // A view whose registration was refused is not in the list, but the companion made for it may be: left there
    // alone, it would hold the resource, and so itself, for good.
    record->Views.Remove(&view);
    const bool onlyCompanionLeft =
        record->Views.GetCount() == 1 && record->CompanionView && *record->Views.begin() == record->CompanionView.Get();
    if (!onlyCompanionLeft) {
        return nullptr;
    }
    return std::move(record->CompanionView);
}

bool IsLastDepthAuxView(const CSurfaceState& view)
{
    const SDepthAuxiliaryRecord* record = GetDepthAuxRecord(&view);
    if (!record || std::ranges::find(record->Views, &view) == record->Views.end()) {
        return false;
    }
    const uint32_t others = record->CompanionView && &view != record->CompanionView.Get() ? 1 : 0;
    return record->Views.GetCount() == 1 + others;
}

void ReleaseIdleDepthAuxSurfaces(const SStateEnvironment& environment, CPrivateResourceManager& resources,
                                 const CSurfaceState& view)
{
    CResource* resource = view.GetResource();
    SDepthAuxiliaryTable* table = resource ? resource->GetDepthAuxiliaryTable() : nullptr;
    SDepthAuxiliaryRecord* record = GetDepthAuxRecord(&view);
    if (!table || !record) {
        return;
    }
    if (!environment.IsRyss() && IsIdle(*record)) {
        ReleaseSurfaces(resources, *record);
    } else if (environment.IsRyss() && std::ranges::all_of(table->Mips, IsIdle)) {
        std::ranges::for_each(table->Mips, [&](SDepthAuxiliaryRecord& each) { ReleaseSurfaces(resources, each); });
    }
    if (std::ranges::all_of(table->Mips, HoldsNothing)) {
        resource->SetDepthAuxiliaryTable(nullptr);
    }
}

} // namespace Orrin3D
