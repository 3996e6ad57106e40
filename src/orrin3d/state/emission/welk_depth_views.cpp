// The Welk state processor's part in the life of depth views: the hierarchical depth and separate stencil surfaces that
// a depth resource's mip levels get with their first view, and what a draw has to bring up to date in them first.

#include "orrin3d/state/depth_auxiliary.h"
#include "orrin3d/state/emission/welk_state_processor.h"
#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/transport/auxiliary_records.h"

namespace Orrin3D {

// A view of a depth resource in a depth format gets its mip level's surfaces, unless shaders read a stencil that the
// processor cannot show them from a separate surface, or the hierarchical depth would be too large a surface.
Status CWelkStateProcessor::PrepareView(CSurfaceState& view)
{
    RETURN_IF_FAILED(CPublicStateProcessor::PrepareView(view));
    const CImageState* image = AsImageState(&view);
    const CResource* resource = view.GetResource();
    if (!image || !resource || !(resource->GetUsage() & Binding::DepthStencil) || !IsDepthFormat(view.GetFormat()) ||
        !IsHierarchicalDepthAllowed(Environment(), *image) || !HierarchicalDepthFits(Environment(), *image)) {
        return Status::Success;
    }
    Status status = PrepareDepthAuxiliary(*image);
    if (Succeeded(status)) {
        status = RegisterDepthAuxView(*image);
    }
    if (Failed(status)) {
        RetireView(view);
    }
    return status;
}

// Every view of the mip level is in the record's list; the companion, made with the surfaces, goes last of all, and
// with it the surfaces that hold nothing of their own.
void CWelkStateProcessor::RetireView(CSurfaceState& view)
{
    if (Plinth::CRef<CSurfaceState> companion = ReleaseDepthAuxView(view)) {
        ReleaseResourceView(std::move(companion));
    }
    ReleaseIdleDepthAuxSurfaces(Environment(), GetContext().GetResourceManager(), view);
}

Status CWelkStateProcessor::PrepareDepthAuxiliary(const CImageState& view)
{
    SDepthAuxiliaryRecord* record = GetDepthAuxRecord(&view);
    if (!record || !record->HierarchicalDepth) {
        const SDepthAuxRequest request = {.HierarchicalDepth = true,
                                          .Stencil = IsCombinedDepthStencilFormat(view.GetFormat())};
        RETURN_IF_FAILED(CreateDepthAuxSurfaces(Environment(), GetContext().GetResourceManager(), view, request));
        record = GetDepthAuxRecord(&view);
    }
    if (!record) {
        return Status::Failed;
    }
    if (record->CompanionView) {
        return Status::Success;
    }
    // The resolves draw through a view of all slices of the mip level. It is made here, not acquired, since it would
    // come back for its own surfaces otherwise.
    CSurfaceResource* surface = AsSurface(view.GetResource());
    const SImageRange& range = view.GetRange();
    const SImageViewDescription description = {.Format = view.GetFormat(),
                                               .Range = {.Width = surface->GetWidth(),
                                                         .Height = surface->GetHeight(),
                                                         .FirstMip = range.FirstMip,
                                                         .LastMip = range.FirstMip,
                                                         .LastSlice = surface->GetArraySize() - 1}};
    Plinth::CRef<CSurfaceState> companion;
    RETURN_IF_FAILED(CreateObject<CImageState>(companion, view.GetKind(), description, surface));
    RETURN_IF_FAILED(RegisterDepthAuxView(static_cast<const CImageState&>(*companion)));
    record->CompanionView = std::move(companion);
    return Status::Success;
}

// What has to be brought up to date before a draw that tests or writes the bound depth buffer.
DepthAuxOperation CWelkStateProcessor::GetDepthAuxOperation()
{
    const SWelkStateProcessorContext& record = Record();
    // Most draws have no surfaces to keep, so the depth state is looked at only for a view that has them.
    const SDepthAuxiliaryRecord* auxiliary = GetDepthAuxRecord(record.DepthStencil);
    if (!auxiliary) {
        return DepthAuxOperation::None;
    }
    const DepthStencilImage image = GetEffectiveDepthStencil(record);
    const bool resolving = record.VisitImages(
        [](const auto& images) { return images.PixelDispatch.Get(images.PixelDispatch.DepthResolve) != 0; });
    if (!IsDepthWriteEffective(record, resolving) && !image.Get(image.StencilTestEnable) &&
        !IsStencilWriteEffective(record)) {
        return DepthAuxOperation::None;
    }
    const bool usable = IsHierarchicalDepthUsable(record);
    // Ryss always tests the stencil in its own surface, so its draws never need it merged into the depth.
    if (auxiliary->Stencil && !usable && !Environment().IsRyss()) {
        return DepthAuxOperation::MergeStencil;
    }
    if (auxiliary->ResolveNeeded && !usable) {
        return DepthAuxOperation::ResolveDepth;
    }
    if (!auxiliary->AuxiliaryStale) {
        return DepthAuxOperation::None;
    }
    return usable ? DepthAuxOperation::ResolveHierarchicalDepth : DepthAuxOperation::None;
}

} // namespace Orrin3D
