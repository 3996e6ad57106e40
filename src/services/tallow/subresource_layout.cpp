// The alignment of mip levels and the places of subresources in a layout that the kernel-mode driver has completed.

#include "plinth/arithmetic.h"
#include "services/tallow/platform_record.h"
#include "services/tallow/resource_info.h"

#include <algorithm>
#include <bit>

namespace Tallow {
namespace {

using Platform::Workaround;

struct SAlignment {
    uint32_t Horizontal;
    uint32_t Vertical;
};

bool IsSeparateStencil(const ResourceInfo& info)
{
    return info.Flags.Usage & Usage::SeparateStencil;
}

// Interleaved samples come in groups of two by two pixels.
uint32_t AlignInterleaved(uint32_t size, uint32_t unit, uint32_t samplesAlong)
{
    if (samplesAlong > 1) {
        size = Plinth::AlignUp(std::max(size, 1u), 2u) * samplesAlong;
    }
    return unit ? Plinth::AlignUp(std::max(size, unit), unit) : size;
}

bool NeedsVerticalAlign2(const ResourceInfo& info, const PlatformRecord& platform)
{
    if (info.SampleCount > 1) {
        return false;
    }
    if (platform.IsRyssOrLater()) {
        return info.BitsPerElement == 96 && platform.Workarounds.Has(Workaround::VerticalAlign2For96Bit);
    }
    const bool irregular =
        info.Type == ResourceType::Texture1D || !std::has_single_bit(info.Width) || !std::has_single_bit(info.Height);
    return info.BitsPerElement == 96 ||
           (irregular && platform.Workarounds.Has(Workaround::VerticalAlign2ForNonPowerOfTwo));
}

SAlignment AlignmentOf(const ResourceInfo& info, const PlatformRecord& platform)
{
    if (IsCompressed(info.Format)) {
        return {info.Format == Format::Compressed8x4 ? 8u : 4u, 4};
    }
    if (IsPackedVideo(info.Format)) {
        return {4, 2};
    }
    if (info.Flags.Usage & (Usage::Depth | Usage::HierarchicalDepth)) {
        return {platform.IsRyssOrLater() && info.BitsPerElement == 16 ? 8u : 4u, 4};
    }
    if (IsSeparateStencil(info)) {
        return {8, platform.IsRyssOrLater() ? 8u : 4u};
    }
    return {4, NeedsVerticalAlign2(info, platform) ? 2u : 4u};
}

uint32_t VolumeOffset(const ResourceInfo& info, uint32_t level, uint32_t slice, uint32_t pitch)
{
    uint32_t width = AlignWidth(info.Width >> level, info.HAlign, 1);
    uint32_t height = AlignHeight(info.Height >> level, info.VAlign, 1);
    if (IsCompressed(info.Format)) {
        width /= info.HAlign;
        height /= info.VAlign;
    } else if (IsSeparateStencil(info)) {
        width *= 2;
        height /= 2;
    }
    const uint32_t row = info.Volume.MipRow[level] + (slice >> level) * height;
    const uint32_t column = info.Volume.MipColumn[level] + slice % (1u << level) * width * info.BitsPerElement / 8;
    return row * pitch + column;
}

// The offset as if the surface were linear.
uint32_t LinearOffset(const ResourceInfo& info, const OffsetRequest& request, uint32_t pitch, uint32_t arrayPitch)
{
    const uint32_t level = request.MipLevel;
    const auto inSlice = [&](uint32_t slice) {
        return slice * arrayPitch + info.Array.MipRow[level] * pitch + info.Array.MipColumn[level];
    };
    switch (info.Type) {
    case ResourceType::Texture1D:
    case ResourceType::Texture2D:
        return inSlice(request.ArrayIndex);
    case ResourceType::Cube:
        return inSlice(6 * request.ArrayIndex + request.CubeFace);
    case ResourceType::Texture3D:
        return VolumeOffset(info, level, request.Slice, pitch);
    default:
        return 0;
    }
}

} // namespace

uint32_t AlignWidth(uint32_t width, uint32_t unit, uint32_t samples)
{
    return AlignInterleaved(width, unit, samples == 4 || samples == 8 ? samples / 2 : 1);
}

uint32_t AlignHeight(uint32_t height, uint32_t unit, uint32_t samples)
{
    return AlignInterleaved(height, unit, samples == 4 || samples == 8 ? 2 : 1);
}

void ChooseAlignment(ResourceInfo& info)
{
    if (info.HAlign == 0 && info.VAlign == 0) {
        const SAlignment alignment = AlignmentOf(info, GetPlatformRecord());
        info.HAlign = alignment.Horizontal;
        info.VAlign = alignment.Vertical;
    }
}

uint32_t ResourceInfoGetMipWidth(const ResourceInfo& info, uint32_t level)
{
    const uint32_t samples = info.SampleCount;
    const uint32_t width = AlignWidth(info.Width >> level, info.HAlign, samples) * (IsSeparateStencil(info) ? 2 : 1);
    return samples == 4 || samples == 8 ? width / (samples / 2) : width;
}

uint32_t ResourceInfoGetMipHeight(const ResourceInfo& info, uint32_t level)
{
    const uint32_t samples = info.SampleCount;
    const uint32_t height = AlignHeight(info.Height >> level, info.VAlign, samples) / (IsSeparateStencil(info) ? 2 : 1);
    return samples == 4 || samples == 8 ? height / 2 : height;
}

SSubresourceOffset ResourceInfoGetOffset(const ResourceInfo& info, const OffsetRequest& request)
{
    const uint32_t pitch = info.RenderPitch;
    // A layout that the kernel-mode driver has not completed, or a level past the placement tables, has no place: it
    // would divide by zero or read beyond the tables.
    if (pitch == 0 || request.MipLevel >= kMaxMipCount) {
        return {};
    }
    const bool volume = info.Type == ResourceType::Texture3D;
    SSubresourceOffset result{
        .LockOffset = LinearOffset(info, request, info.LockPitch, volume ? 0 : info.Array.LockArrayPitch),
        .LockPitch = info.LockPitch,
        .SliceSize = volume ? info.Volume.SliceSize : 0,
    };

    const uint32_t offset = LinearOffset(info, request, pitch, volume ? 0 : info.Array.RenderArrayPitch);
    if (const STileShape& tile = info.Tile; tile.Size != 0) {
        const uint32_t row = offset / pitch;
        const uint32_t column = offset % pitch;
        result.X = column % tile.WidthInBytes;
        result.Y = row % tile.HeightInRows;
        result.RenderOffset = (row - result.Y) * pitch + column / tile.WidthInBytes * tile.Size;
    } else {
        const uint32_t misalignment = offset % 4;
        result.X = misalignment % pitch;
        result.Y = misalignment / pitch;
        result.RenderOffset = offset - misalignment;
    }
    return result;
}

} // namespace Tallow
