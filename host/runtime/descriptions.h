// What objects are created from. All have defaults, so that a caller names only what it cares about.
#pragma once

#include "platform/ddi/resources.h"
#include "platform/ddi/shaders.h"
#include "platform/ddi/states.h"

#include <cfloat>
#include <optional>
#include <ranges>
#include <span>
#include <vector>

namespace Host {

// The bytes of an array, of a contiguous container or of a plain record.
struct SBytes : std::span<const std::byte> {
    SBytes() = default;
    template <typename T>
    SBytes(const T& data) requires(!std::is_pointer_v<T>)
    {
        if constexpr (std::ranges::contiguous_range<T>) {
            span::operator=(std::as_bytes(std::span(data)));
        } else {
            span::operator=(std::as_bytes(std::span(&data, 1)));
        }
    }
};

// A subresource as a block of memory without gaps. A row of a compressed format is a row of blocks.
struct SPackedLayout {
    uint32_t RowSize, RowCount, SliceCount;

    uint32_t SliceSize() const { return RowSize * RowCount; }
    size_t Size() const { return size_t{SliceSize()} * SliceCount; }

    // Calls `visit` with each row of a mapping, and with that row's offset in the packed block.
    void ForEachRow(const D3D10DDI_MAPPED_SUBRESOURCE& mapped, auto visit) const
    {
        for (size_t slice = 0; slice < SliceCount; ++slice) {
            for (size_t row = 0; row < RowCount; ++row) {
                visit(static_cast<std::byte*>(mapped.pData) + slice * mapped.DepthPitch + row * mapped.RowPitch,
                      (slice * RowCount + row) * RowSize);
            }
        }
    }
};

SPackedLayout PackedLayout(DXGI_FORMAT format, uint32_t width, uint32_t height, uint32_t depth);

struct SResourceDescription {
    D3D10DDIRESOURCE_TYPE Dimension = D3D10DDIRESOURCE_TEXTURE2D;
    DXGI_FORMAT Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    uint32_t Width = 1; // Of a buffer, in bytes.
    uint32_t Height = 1;
    uint32_t Depth = 1;
    uint32_t MipLevels = 1;
    uint32_t ArraySize = 1; // Six for each cube.
    uint32_t SampleCount = 1;
    uint32_t SampleQuality = 0; // A level below the count's quality levels, or the standard or centre pattern.
    uint32_t Bind = D3D10_DDI_BIND_SHADER_RESOURCE;
    D3D10_DDI_RESOURCE_USAGE Usage = D3D10_DDI_USAGE_DEFAULT; // The CPU gets all the access that it allows.
    uint32_t Misc = 0;
    uint32_t Stride = 0; // Of a structured buffer.
    std::optional<DXGI_DDI_PRIMARY_DESC> Primary = {};

    uint32_t SubresourceCount() const { return MipLevels * ArraySize; }
    D3D10DDI_MIPINFO MipInfo(uint32_t level) const;
    SPackedLayout Layout(uint32_t subresource) const;
};

SResourceDescription BufferDescription(size_t size, uint32_t bind,
                                       D3D10_DDI_RESOURCE_USAGE usage = D3D10_DDI_USAGE_DEFAULT);

// What is left out is the resource's own, or all that remains of it. An output view shows only the first mip level.
struct SViewDescription {
    std::optional<DXGI_FORMAT> Format = {};
    std::optional<D3D10DDIRESOURCE_TYPE> Dimension = {};
    uint32_t FirstMip = 0;
    std::optional<uint32_t> MipCount = {};
    uint32_t First = 0; // Elements of a buffer, slices of an array or a volume, faces of cubes.
    std::optional<uint32_t> Count = {};
    uint32_t Flags = 0; // Those of the view's creation record; "raw" has the same value in both kinds that know it.
};

struct SStreamOutputDescription {
    std::vector<D3D11DDIARG_STREAM_OUTPUT_DECLARATION_ENTRY> Entries;
    std::vector<uint32_t> Strides; // By buffer.
    uint32_t RasterizedStream = 0;
};

// The states of a new device.

inline constexpr D3D10_DDI_RENDER_TARGET_BLEND_DESC1 kDefaultTargetBlend = {
    false,
    D3D10_DDI_BLEND_ONE,
    D3D10_DDI_BLEND_ZERO,
    D3D10_DDI_BLEND_OP_ADD,
    D3D10_DDI_BLEND_ONE,
    D3D10_DDI_BLEND_ZERO,
    D3D10_DDI_BLEND_OP_ADD,
    D3D10_DDI_COLOR_WRITE_ENABLE_ALL,
};
inline constexpr D3D10_1_DDI_BLEND_DESC kDefaultBlend = {false, false, {kDefaultTargetBlend}};

inline constexpr D3D10_DDI_DEPTH_STENCILOP_DESC kDefaultStencilFace = {
    D3D10_DDI_STENCIL_OP_KEEP, D3D10_DDI_STENCIL_OP_KEEP, D3D10_DDI_STENCIL_OP_KEEP, D3D10_DDI_COMPARISON_ALWAYS};
inline constexpr D3D10_DDI_DEPTH_STENCIL_DESC kDefaultDepthStencil = {true,
                                                                      D3D10_DDI_DEPTH_WRITE_MASK_ALL,
                                                                      D3D10_DDI_COMPARISON_LESS,
                                                                      false,
                                                                      true,
                                                                      true,
                                                                      0xFF,
                                                                      0xFF,
                                                                      kDefaultStencilFace,
                                                                      kDefaultStencilFace};

inline constexpr D3D10_DDI_RASTERIZER_DESC kDefaultRasterizer = {
    D3D10_DDI_FILL_SOLID, D3D10_DDI_CULL_BACK, false, 0, 0.0f, 0.0f, true, false, false, false};

constexpr D3D10_DDI_SAMPLER_DESC
SamplerDescription(D3D10_DDI_FILTER filter = D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR,
                   D3D10_DDI_TEXTURE_ADDRESS_MODE mode = D3D10_DDI_TEXTURE_ADDRESS_CLAMP)
{
    return {filter, mode, mode, mode, 0.0f, 1, D3D10_DDI_COMPARISON_NEVER, {}, -FLT_MAX, FLT_MAX};
}

constexpr D3D10DDIARG_INPUT_ELEMENT_DESC PerVertex(uint32_t inputRegister, DXGI_FORMAT format, uint32_t offset = 0,
                                                   uint32_t slot = 0)
{
    return {slot, offset, format, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, inputRegister};
}

constexpr D3D10DDIARG_INPUT_ELEMENT_DESC PerInstance(uint32_t inputRegister, DXGI_FORMAT format, uint32_t offset,
                                                     uint32_t slot, uint32_t stepRate = 1)
{
    return {slot, offset, format, D3D10_DDI_INPUT_PER_INSTANCE_DATA, stepRate, inputRegister};
}

} // namespace Host
