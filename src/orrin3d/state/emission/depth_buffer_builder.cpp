#include "orrin3d/state/emission/depth_buffer_builder.h"

#include "orrin3d/state/depth_auxiliary.h"
#include "orrin3d/state/images/surface.h"
#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/transport/allocation_table.h"
#include "orrin3d/transport/auxiliary_records.h"
#include "orrin3d/transport/resource_manager.h"
#include "orrin3d/transport/surface_resource.h"

#include <algorithm>

namespace Orrin3D {
namespace {

// Ryss reads the interleaved stencil from a buffer of its own, so it codes those formats as their depth alone.
struct SDepthFormat {
    DriverFormat Format;
    DepthBufferFormat Welk;
    DepthBufferFormat Ryss;
};

constexpr SDepthFormat kDepthFormats[] = {
    {DriverFormat::R32_FLOAT, DepthBufferFormat::D32Float, DepthBufferFormat::D32Float},
    {DriverFormat::R32_FLOAT_X8X24, DepthBufferFormat::D32FloatS8X24, DepthBufferFormat::D32Float},
    {DriverFormat::D32_FLOAT_S8X24_UINT, DepthBufferFormat::D32FloatS8X24, DepthBufferFormat::D32Float},
    {DriverFormat::X32_G8X24_UINT, DepthBufferFormat::D32FloatS8X24, DepthBufferFormat::D32Float},
    {DriverFormat::R24_UNORM_X8, DepthBufferFormat::D24UnormS8, DepthBufferFormat::D24UnormX8},
    {DriverFormat::D24_UNORM_S8_UINT, DepthBufferFormat::D24UnormS8, DepthBufferFormat::D24UnormX8},
    {DriverFormat::X24_G8_UINT, DepthBufferFormat::D24UnormS8, DepthBufferFormat::D24UnormX8},
    {DriverFormat::R16_UNORM, DepthBufferFormat::D16Unorm, DepthBufferFormat::D16Unorm},
};

// The fields that both generations have, under the same names.
void SetSurfaceFields(auto& command, const CImageState& view, const CSurfaceResource& surface)
{
    const SurfaceType type = GetSurfaceType(view.GetKind());
    const SImageRange& range = view.GetRange();
    const uint32_t slices = range.LastSlice - range.FirstSlice + 1;
    command.Set(command.Type, type);
    command.Set(command.PitchMinusOne, surface.GetPitch() - 1);
    command.Set(command.WidthMinusOne, surface.GetWidth() - 1);
    command.Set(command.HeightMinusOne, type == SurfaceType::OneD ? 0 : surface.GetHeight() - 1);
    command.Set(command.MipLevel, range.FirstMip);
    command.Set(command.ViewExtent, slices - 1);
    command.Set(command.DepthMinusOne, slices - 1);
    command.Set(command.FirstSlice, range.FirstSlice);
}

Status SetViewFields([[maybe_unused]] SWelkStateProcessorContext& record, SWelkImages& images, const CImageState& view,
                     const CSurfaceResource& surface, const SDepthFormat& format)
{
    if (surface.GetTiling() != Tiling::TileY) {
        return Status::Failed;
    }
    auto& command = images.DepthBuffer;
    SetSurfaceFields(command, view, surface);
    command.Set(command.Format, format.Welk);
    command.Set(command.Tiled, true);
    command.Set(command.TileWalkY, true);
    command.Set(command.MipLayout, surface.HasMipsToTheRight());
    return Status::Success;
}

Status SetViewFields(SWelkStateProcessorContext& record, SRyssImages& images, const CImageState& view,
                     const CSurfaceResource& surface, const SDepthFormat& format)
{
    auto& command = images.DepthBuffer;
    SetSurfaceFields(command, view, surface);
    // A three-dimensional buffer is addressed by its depth, not by slices.
    if (view.GetKind() == ResourceKind::Surface3D) {
        command.Set(command.DepthMinusOne, 0);
        command.Set(command.FirstSlice, 0);
        command.Set(command.ViewExtent, 0);
    }
    command.Set(command.Format, format.Ryss);
    command.Set(command.DepthWriteEnable, (view.GetFlags() & ViewFlag::ReadOnlyDepth) == 0);
    command.Set(command.StencilWriteEnable, (view.GetFlags() & ViewFlag::ReadOnlyStencil) == 0);
    record.Update(images.Setup, images.Setup.DepthFormat, format.Ryss);
    return Status::Success;
}

// Welk takes the stencil from the depth surface itself.
Status BuildStencilBuffer(SWelkStateProcessorContext&, SWelkImages&, const SWelkImages&, CPrivateResourceManager&)
{
    return Status::Success;
}

// Ryss tests the stencil of a combined format in the separate surface that the view's resource keeps; without one,
// or for a format without stencil, the command names no surface.
Status BuildStencilBuffer(SWelkStateProcessorContext& record, SRyssImages& images, const SRyssImages& defaults,
                          CPrivateResourceManager& resources)
{
    auto& image = images.StencilBuffer;
    const CSurfaceState* view = record.DepthStencil;
    const SDepthAuxiliaryRecord* auxiliary =
        view && IsCombinedDepthStencilFormat(view->GetFormat()) ? GetDepthAuxRecord(view) : nullptr;
    CSurfaceResource* stencil = auxiliary ? auxiliary->Stencil.Get() : nullptr;
    if (!stencil) {
        record.Store(image, defaults.StencilBuffer, image.kDirtyBit);
        return Status::Success;
    }
    const uint32_t index = resources.AddToAllocationList(*stencil, Access::Write);
    if (index == CAllocationTable::kNoAllocation) {
        return Status::NoCommandSpace;
    }
    auto built = defaults.StencilBuffer;
    built.Set(built.PitchMinusOne, stencil->GetPitch() - 1);
    built.Tag.Set(AddressTag::AllocationIndex, index);
    record.Store(image, built, image.kDirtyBit);
    return Status::Success;
}

Status BuildImages(SWelkStateProcessorContext& record, auto& images, const auto& defaults,
                   CPrivateResourceManager& resources)
{
    auto& image = images.DepthBuffer;
    const CImageState* view = AsImageState(record.DepthStencil);
    CSurfaceResource* surface = view ? AsSurface(view->GetResource()) : nullptr;
    if (!surface) {
        record.Store(image, defaults.DepthBuffer, image.kDirtyBit);
        return BuildStencilBuffer(record, images, defaults, resources);
    }
    const auto* format = std::ranges::find(kDepthFormats, view->GetFormat(), &SDepthFormat::Format);
    if (format == std::end(kDepthFormats) || !IsSurfaceKind(view->GetKind())) {
        return Status::Failed;
    }
    const uint32_t index = resources.AddToAllocationList(*surface, Access::Write);
    if (index == CAllocationTable::kNoAllocation) {
        return Status::NoCommandSpace;
    }
    const auto before = image;
    RETURN_IF_FAILED(SetViewFields(record, images, *view, *surface, *format));
    image.Tag.Set(AddressTag::AllocationIndex, index);
    image.Tag.Set(AddressTag::Offset, view->GetOffset());
    if (!(image == before)) {
        record.Dirty.Mark(image.kDirtyBit);
    }
    return BuildStencilBuffer(record, images, defaults, resources);
}

} // namespace

Status BuildDepthBuffer(SWelkStateProcessorContext& record, CPrivateResourceManager& resources)
{
    if (record.Environment->IsRyss()) {
        return BuildImages(record, record.Images.Ryss, kDefaultImages.Ryss, resources);
    }
    return BuildImages(record, record.Images.Welk, kDefaultImages.Welk, resources);
}

} // namespace Orrin3D
