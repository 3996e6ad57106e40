/*
 * Computes sizes in memory from the block size of a format. A lookup in a sorted table finds the
 * block, extents are rounded up to whole blocks, and the packed layouts and mip sizes both build
 * on that. Buffers have the unknown format with blocks of one byte, so their width is their size
 * in bytes.
 */
#include "host/runtime/descriptions.h"

#include <algorithm>

namespace Host {
namespace {

// The smallest piece of a format that can be addressed. A row holds for all formats from the row before it up to Last.
struct SBlock {
    DXGI_FORMAT Last;
    uint32_t Bytes;
    uint32_t Width = 1;
    uint32_t Height = 1;
};

// Must stay sorted by Last, as BlockOf searches it by halves.
constexpr SBlock kBlocks[] = {
    {DXGI_FORMAT_UNKNOWN, 1},
    {DXGI_FORMAT_R32G32B32A32_SINT, 16},
    {DXGI_FORMAT_R32G32B32_SINT, 12},
    {DXGI_FORMAT_X32_TYPELESS_G8X24_UINT, 8},
    {DXGI_FORMAT_X24_TYPELESS_G8_UINT, 4},
    {DXGI_FORMAT_R16_SINT, 2},
    {DXGI_FORMAT_A8_UNORM, 1},
    {DXGI_FORMAT_R1_UNORM, 1, 8},
    {DXGI_FORMAT_R9G9B9E5_SHAREDEXP, 4},
    {DXGI_FORMAT_G8R8_G8B8_UNORM, 4, 2},
    {DXGI_FORMAT_BC1_UNORM_SRGB, 8, 4, 4},
    {DXGI_FORMAT_BC3_UNORM_SRGB, 16, 4, 4},
    {DXGI_FORMAT_BC4_SNORM, 8, 4, 4},
    {DXGI_FORMAT_BC5_SNORM, 16, 4, 4},
    {DXGI_FORMAT_B5G5R5A1_UNORM, 2},
    {DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, 4},
    {DXGI_FORMAT_BC7_UNORM_SRGB, 16, 4, 4},
};

const SBlock& BlockOf(DXGI_FORMAT format)
{
    // Finds the first row whose Last is not below the format. The minimum keeps larger values on
    // the last row, so the search never returns the end.
    return *std::ranges::lower_bound(kBlocks, std::min(format, DXGI_FORMAT_BC7_UNORM_SRGB), {}, &SBlock::Last);
}

uint32_t BlockCount(uint32_t extent, uint32_t blockExtent)
{
    // Rounds up: 5 texels in blocks of 4 give (5 + 3) / 4 = 2.
    return (extent + blockExtent - 1) / blockExtent;
}

} // namespace

SPackedLayout PackedLayout(DXGI_FORMAT format, uint32_t width, uint32_t height, uint32_t depth)
{
    const SBlock& block = BlockOf(format);
    return {BlockCount(width, block.Width) * block.Bytes, BlockCount(height, block.Height), depth};
}

D3D10DDI_MIPINFO SResourceDescription::MipInfo(uint32_t level) const
{
    const SBlock& block = BlockOf(Format);
    // A level never shrinks below one texel: a width of 8 at level 4 would shift to 0.
    const uint32_t width = std::max(Width >> level, 1u);
    const uint32_t height = std::max(Height >> level, 1u);
    const uint32_t depth = std::max(Depth >> level, 1u);
    return {width,
            height,
            depth,
            BlockCount(width, block.Width) * block.Width,
            BlockCount(height, block.Height) * block.Height,
            depth};
}

SPackedLayout SResourceDescription::Layout(uint32_t subresource) const
{
    // Subresources count through the levels of one array slice before the next. With 3 levels,
    // subresource 4 is level 1.
    const D3D10DDI_MIPINFO level = MipInfo(subresource % MipLevels);
    return PackedLayout(Format, level.TexelWidth, level.TexelHeight, level.TexelDepth);
}

SResourceDescription BufferDescription(size_t size, uint32_t bind, D3D10_DDI_RESOURCE_USAGE usage)
{
    return {.Dimension = D3D10DDIRESOURCE_BUFFER,
            .Format = DXGI_FORMAT_UNKNOWN,
            .Width = static_cast<uint32_t>(size),
            .Bind = bind,
            .Usage = usage};
}

} // namespace Host
