#include "orrin3d/state/emission/depth_buffer_builder.h"

#include "orrin3d/state/images/surface.h"
#include "orrin3d/transport/allocation_table.h"
#include "orrin3d/transport/resource_manager.h"
#include "orrin3d/transport/surface_resource.h"

#include <algorithm>

namespace Orrin3D {
namespace {

struct SDepthFormat {
    DriverFormat Format;
    DepthBufferFormat Code;
};

constexpr SDepthFormat kDepthFormats[] = {
    {DriverFormat::R32_FLOAT, DepthBufferFormat::D32Float},
    {DriverFormat::R32_FLOAT_X8X24, DepthBufferFormat::D32FloatS8X24},
    {DriverFormat::D32_FLOAT_S8X24_UINT, DepthBufferFormat::D32FloatS8X24},
    {DriverFormat::X32_G8X24_UINT, DepthBufferFormat::D32FloatS8X24},
    {DriverFormat::R24_UNORM_X8, DepthBufferFormat::D24UnormS8},
    {DriverFormat::D24_UNORM_S8_UINT, DepthBufferFormat::D24UnormS8},
    {DriverFormat::X24_G8_UINT, DepthBufferFormat::D24UnormS8},
    {DriverFormat::R16_UNORM, DepthBufferFormat::D16Unorm},
};

} // namespace

Status BuildWelkDepthBuffer(SWelkStateProcessorContext& record, CPrivateResourceManager& resources)
{
    auto& image = record.Images.Welk.DepthBuffer;
    const CImageState* view = AsImageState(record.DepthStencil);
    CSurfaceResource* surface = view ? AsSurface(view->GetResource()) : nullptr;
    if (!surface) {
        record.Store(image, kDefaultImages.Welk.DepthBuffer, image.kDirtyBit);
        return Status::Success;
    }
    const auto* format = std::ranges::find(kDepthFormats, view->GetFormat(), &SDepthFormat::Format);
    if (format == std::end(kDepthFormats) || !IsSurfaceKind(view->GetKind()) || surface->GetTiling() != Tiling::TileY) {
        return Status::Failed;
    }
    const uint32_t index = resources.AddToAllocationList(*surface, Access::Write);
    if (index == CAllocationTable::kNoAllocation) {
        return Status::NoCommandSpace;
    }

    auto built = image;
    built.Tag.Set(AddressTag::AllocationIndex, index);
    built.Tag.Set(AddressTag::Offset, view->GetOffset());
    const SurfaceType type = GetSurfaceType(view->GetKind());
    built.Set(built.Type, type);
    built.Set(built.Format, format->Code);
    built.Set(built.Tiled, true);
    built.Set(built.TileWalkY, true);
    built.Set(built.PitchMinusOne, surface->GetPitch() - 1);
    built.Set(built.WidthMinusOne, surface->GetWidth() - 1);
    built.Set(built.HeightMinusOne, type == SurfaceType::OneD ? 0 : surface->GetHeight() - 1);
    built.Set(built.MipLevel, view->GetRange().FirstMip);
    built.Set(built.MipLayout, surface->HasMipsToTheRight());
    const SImageRange& range = view->GetRange();
    const uint32_t slices = range.LastSlice - range.FirstSlice + 1;
    built.Set(built.DepthMinusOne, slices - 1);
    built.Set(built.FirstSlice, range.FirstSlice);
    built.Set(built.ViewExtent, slices - 1);
    record.Store(image, built, image.kDirtyBit);
    return Status::Success;
}

} // namespace Orrin3D
