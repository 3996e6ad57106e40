// The contents of a texture as the runtime takes them: every subresource packed, one after the other.
#pragma once

#include "host/runtime/descriptions.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Host {

// A texture of a table of cases.
struct STextureShape {
    const char* Name;
    D3D10DDIRESOURCE_TYPE Dimension;
    DXGI_FORMAT Format;
    uint32_t Width, Height, Depth, Mips, ArraySize;
    D3D10_DDI_RESOURCE_USAGE Usage = D3D10_DDI_USAGE_DEFAULT;
};

// The shape's own usage unless another is given.
inline SResourceDescription DescribeShape(const STextureShape& shape, uint32_t bind = D3D10_DDI_BIND_SHADER_RESOURCE,
                                          std::optional<D3D10_DDI_RESOURCE_USAGE> given = std::nullopt)
{
    const D3D10_DDI_RESOURCE_USAGE usage = given.value_or(shape.Usage);
    return {.Dimension = shape.Dimension,
            .Format = shape.Format,
            .Width = shape.Width,
            .Height = shape.Height,
            .Depth = shape.Depth,
            .MipLevels = shape.Mips,
            .ArraySize = shape.ArraySize,
            .Bind = bind,
            .Usage = usage};
}

// Where a subresource begins among the packed ones.
inline size_t PackedOffset(const SResourceDescription& description, uint32_t subresource)
{
    size_t offset = 0;
    for (uint32_t earlier = 0; earlier < subresource; ++earlier) {
        offset += description.Layout(earlier).Size();
    }
    return offset;
}

// Every subresource, each byte telling where it lies.
inline std::vector<std::byte> PackedPattern(const SResourceDescription& description, uint32_t seed)
{
    std::vector<std::byte> bytes(PackedOffset(description, description.SubresourceCount()));
    for (size_t index = 0; index < bytes.size(); ++index) {
        bytes[index] = static_cast<std::byte>((index * 7 + seed * 13 + index / 251) & 0xFF);
    }
    return bytes;
}

inline std::vector<std::byte> PackedPart(const SResourceDescription& description, const std::vector<std::byte>& bytes,
                                         uint32_t subresource)
{
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(PackedOffset(description, subresource));
    return {begin, begin + static_cast<std::ptrdiff_t>(description.Layout(subresource).Size())};
}

// The first depth slice, row and byte where two packed subresources differ, or "" when they are alike.
inline std::string FirstDifference(const SPackedLayout& layout, const std::vector<std::byte>& actual,
                                   const std::vector<std::byte>& expected)
{
    if (actual.size() != expected.size()) {
        return "a size of " + std::to_string(actual.size()) + " bytes";
    }
    const auto [a, e] = std::ranges::mismatch(actual, expected);
    if (a == actual.end()) {
        return "";
    }
    const auto index = static_cast<uint32_t>(a - actual.begin());
    return "slice " + std::to_string(index / layout.SliceSize()) + ", row " +
           std::to_string(index % layout.SliceSize() / layout.RowSize) + ", byte " +
           std::to_string(index % layout.RowSize) + ": " + std::to_string(static_cast<uint32_t>(*a)) + " where " +
           std::to_string(static_cast<uint32_t>(*e)) + " was written";
}

} // namespace Host
