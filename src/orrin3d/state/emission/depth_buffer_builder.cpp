#include "orrin3d/state/emission/depth_buffer_builder.h"

#include "orrin3d/state/depth_auxiliary.h"
#include "orrin3d/state/images/surface.h"
#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/state/setters/pipeline_setters.h"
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
    // Only two-dimensional and cube surfaces name where their mip chain lies.
    const ResourceKind kind = view.GetKind();
    const bool planar = kind == ResourceKind::Surface2D || kind == ResourceKind::SurfaceCube;
    command.Set(command.MipLayout, planar && surface.HasMipsToTheRight());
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
    // A view's read-only flags hold back what draws write of its planes, not its clears, which fill the planes that
    // they name whatever the view (Direct3D 11.3, 5.2.3 and 17.13), as on Welk.
    const bool clearing = IsDepthOperation(record);
    command.Set(command.DepthWriteEnable, clearing || (view.GetFlags() & ViewFlag::ReadOnlyDepth) == 0);
    command.Set(command.StencilWriteEnable, clearing || (view.GetFlags() & ViewFlag::ReadOnlyStencil) == 0);
    record.Update(images.Setup, images.Setup.DepthFormat, format.Ryss);
    return Status::Success;
}

// With several samples some processors address the depth buffer only up to the last pixel that the first scissor and
// the drawing rectangle both reach, when that ends even.
void LimitToMultisampleRectangles(SWelkStateProcessorContext& record, auto& command, const CImageState& view)
{
    const std::optional<SRectangleEnd> end = GetMultisampleRectangleEnd(record);
    if (!end || (end->Right % 2 != 0 && end->Bottom % 2 != 0)) {
        return;
    }
    command.Set(command.WidthMinusOne, end->Right);
    if (view.GetKind() != ResourceKind::Surface1D) {
        command.Set(command.HeightMinusOne, end->Bottom);
    }
}

// Names an auxiliary surface in its command and puts it on the allocation list for writing; without one the command
// names none.
Status NameAuxiliarySurface(SWelkStateProcessorContext& record, auto& image, const auto& empty,
                            CSurfaceResource* surface, CPrivateResourceManager& resources)
{
    if (!surface) {
        record.Store(image, empty, image.kDirtyBit);
        return Status::Success;
    }
    const uint32_t index = resources.AddToAllocationList(*surface, Access::Write);
    if (index == CAllocationTable::kNoAllocation) {
        return Status::NoCommandSpace;
    }
    auto built = empty;
    built.Set(built.PitchMinusOne, surface->GetPitch() - 1);
    built.Tag.Set(AddressTag::AllocationIndex, index);
    record.Store(image, built, image.kDirtyBit);
    return Status::Success;
}

bool IsResolvingDepth(const SWelkStateProcessorContext& record)
{
    return record.VisitImages(
        [](const auto& images) { return images.PixelDispatch.Get(images.PixelDispatch.DepthResolve) != 0; });
}

// Welk tests with the hierarchical depth and the separate stencil together, or with neither.
void EnableAuxiliarySurfaces(SWelkStateProcessorContext& record, SWelkImages& images, bool enable)
{
    auto& depth = images.DepthBuffer;
    record.Update(depth, depth.HierarchicalDepthEnable, enable);
    record.Update(depth, depth.SeparateStencilEnable, enable);
}

// Ryss reads the address of the hierarchical depth, but finds it switched off by the depth-buffer command, so that its
// draws never leave the depth to be resolved.
void EnableAuxiliarySurfaces(SWelkStateProcessorContext& record, SRyssImages& images, bool)
{
    record.Update(images.DepthBuffer, images.DepthBuffer.HierarchicalDepthEnable, false);
}

bool SeparatesStencil(const SWelkImages& images)
{
    return images.DepthBuffer.Get(images.DepthBuffer.SeparateStencilEnable) != 0;
}

bool SeparatesStencil(const SRyssImages&)
{
    return false;
}

// The depth cache holds the stencil where the last draws kept it, which must not be mixed up with the other place.
void FlushOnStencilPlaceChange(SWelkStateProcessorContext& record, const auto& images, const auto& written)
{
    if (SeparatesStencil(images) != SeparatesStencil(written)) {
        record.RequestFlush(Flush::DepthCache);
    }
}

// A fast clear is written into the hierarchical depth alone, which takes the value from the clear parameters, so they
// have to hold the mip level's last fast-clear value whenever that may still be pending.
Status SetHierarchicalDepthBuffer(SWelkStateProcessorContext& record, auto& images, const auto& defaults,
                                  const auto& written, SDepthAuxiliaryRecord* auxiliary,
                                  CPrivateResourceManager& resources)
{
    CSurfaceResource* surface = auxiliary ? auxiliary->HierarchicalDepth.Get() : nullptr;
    EnableAuxiliarySurfaces(record, images, surface != nullptr);
    RETURN_IF_FAILED(NameAuxiliarySurface(record, images.HierarchicalDepthBuffer, defaults.HierarchicalDepthBuffer,
                                          surface, resources));
    if (surface) {
        const bool clearValid = images.ClearParameters.Get(images.ClearParameters.Valid) != 0;
        if (auxiliary->ResolveNeeded || !clearValid) {
            CPipelineSetters(record).SetDepthClearValue(auxiliary->FastClearDepth, record.DepthStencil->GetFormat());
        }
        if (images.DepthBuffer.Get(images.DepthBuffer.HierarchicalDepthEnable) &&
            IsDepthWriteEffective(record, IsResolvingDepth(record))) {
            auxiliary->ResolveNeeded = true;
        }
    }
    FlushOnStencilPlaceChange(record, images, written);
    return Status::Success;
}

// The stencil of the combined formats moves into its own surface while the hierarchical depth is in use.
constexpr DepthBufferFormat WithSeparateStencil(DepthBufferFormat format)
{
    switch (format) {
    case DepthBufferFormat::D32FloatS8X24:
        return DepthBufferFormat::D32Float;
    case DepthBufferFormat::D24UnormS8:
        return DepthBufferFormat::D24UnormX8;
    default:
        return format;
    }
}

void ChangeFormatForSeparateStencil(SWelkStateProcessorContext& record, SWelkImages& images)
{
    auto& depth = images.DepthBuffer;
    record.Update(depth, depth.Format, WithSeparateStencil(depth.template Get<DepthBufferFormat>(depth.Format)));
}

// Some processors are told whether the depth unit reads an interleaved stencil, and have to be idle before that
// changes.
void SetInterleavedStencilRegister(SWelkStateProcessorContext& record, SWelkImages& images, const SWelkImages& written)
{
    if (!record.Environment->Has(Platform::Workaround::StallOnInterleavedStencilSwitch)) {
        return;
    }
    auto& mode = images.DepthStencilModeRegister;
    const auto format = images.DepthBuffer.Get<DepthBufferFormat>(images.DepthBuffer.Format);
    record.Update(mode, mode.Value, DepthStencilModeValue(format));
    if (!(mode == written.DepthStencilModeRegister)) {
        record.Dirty.Mark(ImageDirty::WelkDepthFormat);
        record.RequestFlush(Flush::StreamerStall);
    }
}

// Welk draws with the hierarchical depth and the separate stencil where the state allows; where it does not, the
// hierarchical depth no longer follows the depth.
Status BuildWelkAuxBuffers(SWelkStateProcessorContext& record, SWelkImages& images, const SWelkImages& defaults,
                           const SWelkImages& written, CPrivateResourceManager& resources)
{
    SDepthAuxiliaryRecord* auxiliary = GetDepthAuxRecord(record.DepthStencil);
    const bool usable = record.DepthStencil && IsHierarchicalDepthUsable(record);
    bool namedStencil = false;
    if (usable) {
        RETURN_IF_FAILED(SetHierarchicalDepthBuffer(record, images, defaults, written, auxiliary, resources));
        if (IsCombinedDepthStencilFormat(record.DepthStencil->GetFormat()) && auxiliary->Stencil) {
            RETURN_IF_FAILED(NameAuxiliarySurface(record, images.StencilBuffer, defaults.StencilBuffer,
                                                  auxiliary->Stencil.Get(), resources));
            namedStencil = true;
        }
        ChangeFormatForSeparateStencil(record, images);
    }
    SetInterleavedStencilRegister(record, images, written);
    if (!usable) {
        RETURN_IF_FAILED(SetHierarchicalDepthBuffer(record, images, defaults, written, nullptr, resources));
        if (auxiliary) {
            auxiliary->DepthValid = false;
            auxiliary->AuxiliaryStale = false;
        }
    }
    if (!namedStencil) {
        record.Store(images.StencilBuffer, defaults.StencilBuffer, images.StencilBuffer.kDirtyBit);
    }
    return Status::Success;
}

// Ryss tests the stencil of a combined format in the separate surface that the view's resource keeps; without one,
// or for a format without stencil, the command names no surface. Its hierarchical depth stays switched off.
Status BuildRyssAuxBuffers(SWelkStateProcessorContext& record, SRyssImages& images, const SRyssImages& defaults,
                           const SRyssImages& written, CPrivateResourceManager& resources)
{
    const CSurfaceState* view = record.DepthStencil;
    SDepthAuxiliaryRecord* auxiliary = GetDepthAuxRecord(view);
    CSurfaceResource* stencil =
        auxiliary && IsCombinedDepthStencilFormat(view->GetFormat()) ? auxiliary->Stencil.Get() : nullptr;
    RETURN_IF_FAILED(NameAuxiliarySurface(record, images.StencilBuffer, defaults.StencilBuffer, stencil, resources));
    const bool hierarchical = auxiliary && auxiliary->HierarchicalDepth;
    return SetHierarchicalDepthBuffer(record, images, defaults, written, hierarchical ? auxiliary : nullptr, resources);
}

Status BuildAuxBuffers(SWelkStateProcessorContext& record, SWelkImages& images, const SWelkImages& defaults,
                       const SWelkImages& written, CPrivateResourceManager& resources)
{
    return BuildWelkAuxBuffers(record, images, defaults, written, resources);
}

Status BuildAuxBuffers(SWelkStateProcessorContext& record, SRyssImages& images, const SRyssImages& defaults,
                       const SRyssImages& written, CPrivateResourceManager& resources)
{
    return BuildRyssAuxBuffers(record, images, defaults, written, resources);
}

Status BuildImages(SWelkStateProcessorContext& record, auto& images, const auto& defaults, const auto& written,
                   CPrivateResourceManager& resources)
{
    auto& image = images.DepthBuffer;
    const CImageState* view = AsImageState(record.DepthStencil);
    CSurfaceResource* surface = view ? AsSurface(view->GetResource()) : nullptr;
    if (!surface) {
        record.Store(image, defaults.DepthBuffer, image.kDirtyBit);
        return BuildAuxBuffers(record, images, defaults, written, resources);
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
    LimitToMultisampleRectangles(record, image, *view);
    image.Tag.Set(AddressTag::AllocationIndex, index);
    image.Tag.Set(AddressTag::Offset, view->GetOffset());
    if (!(image == before)) {
        record.Dirty.Mark(image.kDirtyBit);
    }
    return BuildAuxBuffers(record, images, defaults, written, resources);
}

} // namespace

Status BuildDepthBuffer(SWelkStateProcessorContext& record, const SCommandImages& written,
                        CPrivateResourceManager& resources)
{
    if (record.Environment->IsRyss()) {
        return BuildImages(record, record.Images.Ryss, kDefaultImages.Ryss, written.Ryss, resources);
    }
    return BuildImages(record, record.Images.Welk, kDefaultImages.Welk, written.Welk, resources);
}

} // namespace Orrin3D
