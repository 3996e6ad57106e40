// Clears of render-target and unordered-access views through the driver's exports: every level of textures of several
// sizes, slice ranges of arrays and volumes, and the formats of one typeless family cleared one after the other. Each
// expected byte is the clear's value encoded by Direct3D's conversion rules, computed below; each row runs on every
// generation that has the feature, on both device kinds, in step and lagging.
//
// The rules, one a row below:
// - A clear of a render-target view writes its colour, converted to the view's own format, into the view's whole
//   extent, its level and slices alone (Direct3D 11.3, 5.2.3.1).
// - A clear of a view of a typeless resource encodes the colour in the view's format: a second clear through a view of
//   another format writes that format's bytes, whatever the first clear wrote (Direct3D 11.3, 5.2.3.1, 3.2.3.8).
// - Float to UNORM is c * (2^n - 1) rounded to nearest, to SNORM c * (2^(n-1) - 1), to an integer format the closest
//   value, and to sRGB 1.055 * c^(1 / 2.4) - 0.055 above 0.0031308 (Direct3D 11.3, 3.2.3).
// - ClearUnorderedAccessViewUint writes the low bits of each value into its channel; the Float form converts as above;
//   both reach the view's level and its slices or depth slices alone (Direct3D 11.3, 5.2.3.2, 5.3.9.2).
#include "host/runtime/device.h"
#include "tests/end_to_end/packed_subresources.h"
#include "tests/end_to_end/run_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Host {
namespace {

// The bytes of one texel of `format` that a float clear to `color` writes.
std::vector<std::byte> Encode(DXGI_FORMAT format, const Color& color)
{
    const auto unorm = [](float c) {
        return static_cast<uint32_t>(std::floor(std::clamp(c, 0.0f, 1.0f) * 255 + 0.5f));
    };
    const auto snorm = [](float c) {
        return static_cast<uint32_t>(static_cast<int32_t>(std::round(std::clamp(c, -1.0f, 1.0f) * 127)) & 0xFF);
    };
    const auto srgb = [](float c) {
        c = std::clamp(c, 0.0f, 1.0f);
        c = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
        return static_cast<uint32_t>(std::floor(c * 255 + 0.5f));
    };
    const auto integer = [](float c) { return static_cast<uint32_t>(std::round(std::max(c, 0.0f))) & 0xFF; };
    std::array<uint32_t, 4> channels = {};
    for (uint32_t c = 0; c < 4; ++c) {
        switch (format) {
        case DXGI_FORMAT_R8G8B8A8_UNORM:
        case DXGI_FORMAT_B8G8R8A8_UNORM:
            channels[c] = unorm(color[c]);
            break;
        case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
        case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
            channels[c] = c == 3 ? unorm(color[c]) : srgb(color[c]);
            break;
        case DXGI_FORMAT_R8G8B8A8_SNORM:
            channels[c] = snorm(color[c]);
            break;
        default:
            channels[c] = integer(color[c]);
            break;
        }
    }
    const bool bgra = format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
    if (bgra) {
        std::swap(channels[0], channels[2]);
    }
    std::vector<std::byte> bytes;
    for (const uint32_t channel : channels) {
        bytes.push_back(static_cast<std::byte>(channel));
    }
    return bytes;
}

// A texture's bytes, packed subresource after subresource, each byte telling where it lies.
struct SContents {
    SResourceDescription Description;
    std::vector<std::byte> Bytes;

    std::vector<std::byte> Part(uint32_t subresource) const { return PackedPart(Description, Bytes, subresource); }

    // Every texel of depth slices [first, last] of the subresource takes `texel`.
    void Fill(uint32_t subresource, uint32_t first, uint32_t last, const std::vector<std::byte>& texel)
    {
        const SPackedLayout layout = Description.Layout(subresource);
        const size_t base = PackedOffset(Description, subresource);
        for (size_t at = base + size_t{first} * layout.SliceSize(); at < base + size_t{last + 1} * layout.SliceSize();
             at += texel.size()) {
            std::copy(texel.begin(), texel.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
};

SContents Patterned(const SResourceDescription& description, uint32_t seed)
{
    return {description, PackedPattern(description, seed)};
}

class ViewClears : public CRunDevice {
protected:
    bool HasTextureUnorderedAccess() const { return std::string_view(GetParam().Profile) != "welk"; }
};

// One texel's colour, of which each channel encodes differently in each format of the family.
constexpr Color kFamilyColor = {0.25f, 1.0f, 0.0f, 1.0f};

constexpr DXGI_FORMAT kFamily[] = {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB,
                                   DXGI_FORMAT_R8G8B8A8_SNORM, DXGI_FORMAT_R8G8B8A8_UINT};

// Each pair of formats of the family, the same colour through a view of each in turn, on a texture, a slice range of an
// array and a later level.
TEST_P(ViewClears, ASecondClearThroughAnotherFormatWritesThatFormatsBytes)
{
    struct SShape {
        const char* Name;
        uint32_t Width, Height, Mips, ArraySize;
        uint32_t Mip, First, Count;
    };
    constexpr SShape kShapes[] = {
        {"2D 8x8", 8, 8, 1, 1, 0, 0, 1},
        {"slices 1 and 2 of a 2D array", 5, 3, 1, 4, 0, 1, 2},
        {"level 1 of a 2D 16x16", 16, 16, 3, 1, 1, 0, 1},
    };
    for (const SShape& shape : kShapes) {
        for (const DXGI_FORMAT first : kFamily) {
            for (const DXGI_FORMAT second : kFamily) {
                SCOPED_TRACE(testing::Message() << shape.Name << ": formats " << first << " then " << second);
                const SResourceDescription description = {.Format = DXGI_FORMAT_R8G8B8A8_TYPELESS,
                                                          .Width = shape.Width,
                                                          .Height = shape.Height,
                                                          .MipLevels = shape.Mips,
                                                          .ArraySize = shape.ArraySize,
                                                          .Bind = D3D10_DDI_BIND_RENDER_TARGET};
                SContents expected = Patterned(description, 1);
                const CResource texture = m_Device.CreateResource(description, expected.Bytes);
                for (const DXGI_FORMAT format : {first, second}) {
                    m_Device.Clear(
                        m_Device.CreateRenderTargetView(
                            texture,
                            {.Format = format, .FirstMip = shape.Mip, .First = shape.First, .Count = shape.Count}),
                        kFamilyColor);
                }
                for (uint32_t slice = shape.First; slice < shape.First + shape.Count; ++slice) {
                    expected.Fill(slice * shape.Mips + shape.Mip, 0, 0, Encode(second, kFamilyColor));
                }
                ExpectContents(texture, expected.Description, expected.Bytes);
            }
        }
    }
}

// Multisampled, the second clear is what a resolve into a texture of the second format gives.
TEST_P(ViewClears, ASecondClearOfAMultisampledTargetThroughAnotherFormatIsResolved)
{
    constexpr DXGI_FORMAT kResolvable[] = {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB,
                                           DXGI_FORMAT_R8G8B8A8_SNORM};
    for (const uint32_t samples : {4u, 8u}) {
        if (samples == 8 && std::string_view(GetParam().Profile) == "welk") {
            continue;
        }
        for (const DXGI_FORMAT first : kFamily) {
            for (const DXGI_FORMAT second : kResolvable) {
                SCOPED_TRACE(testing::Message() << samples << " samples: formats " << first << " then " << second);
                const CResource texture = m_Device.CreateResource({.Format = DXGI_FORMAT_R8G8B8A8_TYPELESS,
                                                                   .Width = 8,
                                                                   .Height = 4,
                                                                   .SampleCount = samples,
                                                                   .Bind = D3D10_DDI_BIND_RENDER_TARGET});
                for (const DXGI_FORMAT format : {first, second}) {
                    m_Device.Clear(m_Device.CreateRenderTargetView(texture, {.Format = format}), kFamilyColor);
                }
                const SResourceDescription resolved = {.Format = second, .Width = 8, .Height = 4};
                const CResource single = m_Device.CreateResource(resolved);
                m_Device.Resolve(single, texture);
                SContents expected = Patterned(resolved, 0);
                expected.Fill(0, 0, 0, Encode(second, kFamilyColor));
                ExpectContents(single, expected.Description, expected.Bytes);
            }
        }
    }
}

// Every level of textures of several sizes and formats, down to one texel, each clear leaving the other levels as
// they were.
TEST_P(ViewClears, AClearOfEveryLevelWritesThatLevelAlone)
{
    struct SShape {
        DXGI_FORMAT Format;
        uint32_t Width, Height, ArraySize;
    };
    constexpr SShape kShapes[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 1},      {DXGI_FORMAT_R8G8B8A8_UNORM, 16, 4, 1},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1},        {DXGI_FORMAT_B8G8R8A8_UNORM, 16, 16, 1},
        {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 16, 16, 1}, {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, 8, 8, 1},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 32, 8, 1},       {DXGI_FORMAT_R8G8B8A8_UNORM, 64, 16, 1},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 12, 20, 1},      {DXGI_FORMAT_R8G8B8A8_UNORM, 24, 8, 3},
        {DXGI_FORMAT_R8G8B8A8_UINT, 16, 16, 2},       {DXGI_FORMAT_R8G8B8A8_UNORM, 48, 9, 1},
    };
    constexpr Color kColor = {0.25f, 1.0f, 0.0f, 1.0f};
    for (const SShape& shape : kShapes) {
        const uint32_t mips = std::bit_width(std::max(shape.Width, shape.Height));
        for (uint32_t mip = 0; mip < mips; ++mip) {
            SCOPED_TRACE(testing::Message() << "format " << shape.Format << ", " << shape.Width << "x" << shape.Height
                                            << "x" << shape.ArraySize << ", level " << mip);
            const SResourceDescription description = {.Format = shape.Format,
                                                      .Width = shape.Width,
                                                      .Height = shape.Height,
                                                      .MipLevels = mips,
                                                      .ArraySize = shape.ArraySize,
                                                      .Bind = D3D10_DDI_BIND_RENDER_TARGET |
                                                              D3D10_DDI_BIND_SHADER_RESOURCE};
            SContents expected = Patterned(description, mip);
            const CResource texture = m_Device.CreateResource(description, expected.Bytes);
            m_Device.Clear(m_Device.CreateRenderTargetView(texture, {.FirstMip = mip}), kColor);
            for (uint32_t slice = 0; slice < shape.ArraySize; ++slice) {
                expected.Fill(slice * mips + mip, 0, 0, Encode(shape.Format, kColor));
            }
            ExpectContents(texture, expected.Description, expected.Bytes);
        }
    }
}

// Views of some slices of one level of arrays of either dimension, of cubes and of volumes, each clear leaving the
// other slices and levels as they were.
TEST_P(ViewClears, AClearOfSomeSlicesWritesThoseSlicesAlone)
{
    struct SShape {
        STextureShape Texture;
        uint32_t Mip, First, Count; // Slices, faces or depth slices of the level.
    };
    constexpr SShape kShapes[] = {
        {{"1D array", D3D10DDIRESOURCE_TEXTURE1D, DXGI_FORMAT_R8G8B8A8_UNORM, 20, 1, 1, 3, 4}, 1, 1, 2},
        {{"2D array", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_B8G8R8A8_UNORM, 16, 16, 1, 4, 5}, 2, 2, 3},
        {{"2D array", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 32, 8, 1, 3, 3}, 0, 1, 1},
        {{"faces of a cube", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 3, 6}, 1, 2, 3},
        {{"volume", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 8, 8, 3, 1}, 1, 1, 2},
        {{"volume", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UINT, 8, 8, 16, 4, 1}, 0, 3, 9},
    };
    constexpr Color kColor = {0.25f, 1.0f, 0.0f, 1.0f};
    for (const SShape& shape : kShapes) {
        const STextureShape& texture = shape.Texture;
        SCOPED_TRACE(testing::Message() << texture.Name << " " << texture.Width << "x" << texture.Height << ", level "
                                        << shape.Mip << ", slices " << shape.First << " to "
                                        << shape.First + shape.Count - 1);
        const SResourceDescription description = DescribeShape(texture, D3D10_DDI_BIND_RENDER_TARGET);
        SContents expected = Patterned(description, 5);
        const CResource resource = m_Device.CreateResource(description, expected.Bytes);
        // A cube's faces are cleared through a view of a 2D array.
        const bool cube = texture.Dimension == D3D10DDIRESOURCE_TEXTURECUBE;
        m_Device.Clear(m_Device.CreateRenderTargetView(
                           resource, {.Dimension = cube ? std::optional(D3D10DDIRESOURCE_TEXTURE2D) : std::nullopt,
                                      .FirstMip = shape.Mip,
                                      .First = shape.First,
                                      .Count = shape.Count}),
                       kColor);
        const std::vector<std::byte> texel = Encode(texture.Format, kColor);
        if (texture.Dimension == D3D10DDIRESOURCE_TEXTURE3D) {
            expected.Fill(shape.Mip, shape.First, shape.First + shape.Count - 1, texel);
        }
        for (uint32_t slice = shape.First; texture.ArraySize > 1 && slice < shape.First + shape.Count; ++slice) {
            expected.Fill(slice * texture.Mips + shape.Mip, 0, 0, texel);
        }
        ExpectContents(resource, description, expected.Bytes);
    }
}

// Both clears of unordered-access views at every level of a 2D texture, of slices of a 2D array and of depth slices of
// a volume, each view leaving the rest of the resource as it was.
TEST_P(ViewClears, AnUnorderedAccessClearWritesItsLevelAndSlicesAlone)
{
    if (!HasTextureUnorderedAccess()) {
        GTEST_SKIP() << "feature level 10.1 has no unordered-access views of textures";
    }
    struct SShape {
        const char* Name;
        D3D10DDIRESOURCE_TYPE Dimension;
        DXGI_FORMAT Format;
        uint32_t Width, Height, Depth, Mips, ArraySize;
        uint32_t First, Count; // Of the view: slices, or depth slices of each level, clamped to its depth.
    };
    constexpr SShape kShapes[] = {
        {"2D R32", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 16, 16, 1, 5, 1, 0, 1},
        {"2D RGBA8", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 32, 8, 1, 6, 1, 0, 1},
        {"2D RG16", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R16G16_UINT, 12, 10, 1, 4, 1, 0, 1},
        {"2D RGBA32", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32G32B32A32_UINT, 8, 8, 1, 4, 1, 0, 1},
        {"2D array R32", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 16, 8, 1, 4, 4, 1, 2},
        {"2D array R8", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8_UNORM, 32, 16, 1, 5, 3, 0, 3},
        {"volume R32", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R32_UINT, 8, 8, 8, 4, 1, 0, 8},
        {"depth slices 1 to 2 of a volume R32", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R32_UINT, 16, 4, 6, 3, 1, 1, 2},
        {"volume RGBA8", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, 4, 3, 1, 0, 4},
        {"depth slices 2 to 5 of a volume R32", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R32_UINT, 16, 8, 16, 5, 1, 2,
         4},
        {"volume RG16", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R16G16_UINT, 12, 12, 8, 4, 1, 0, 8},
        {"depth slices 1 to 6 of a volume R8", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8_UNORM, 32, 4, 8, 4, 1, 1, 6},
    };
    constexpr std::array<uint32_t, 4> kValues = {0x12345678, 0x9ABCDEF0, 0x0F1E2D3C, 0x4B5A6978};
    constexpr Color kColor = {0.25f, 1.0f, 0.0f, 1.0f};
    for (const SShape& shape : kShapes) {
        const bool volume = shape.Dimension == D3D10DDIRESOURCE_TEXTURE3D;
        const bool floats = shape.Format == DXGI_FORMAT_R8G8B8A8_UNORM || shape.Format == DXGI_FORMAT_R8_UNORM;
        for (uint32_t mip = 0; mip < shape.Mips; ++mip) {
            SCOPED_TRACE(testing::Message() << shape.Name << " " << shape.Width << "x" << shape.Height << "x"
                                            << std::max(shape.Depth, shape.ArraySize) << ", level " << mip);
            const SResourceDescription description =
                DescribeShape({shape.Name, shape.Dimension, shape.Format, shape.Width, shape.Height, shape.Depth,
                               shape.Mips, shape.ArraySize},
                              D3D11_DDI_BIND_UNORDERED_ACCESS | D3D10_DDI_BIND_SHADER_RESOURCE);
            SContents expected = Patterned(description, mip + 3);
            const CResource texture = m_Device.CreateResource(description, expected.Bytes);
            const uint32_t layers = volume ? description.MipInfo(mip).TexelDepth : shape.ArraySize;
            const uint32_t first = std::min(shape.First, layers - 1);
            const uint32_t count = std::min(shape.Count, layers - first);
            const CUnorderedAccessView view =
                m_Device.CreateUnorderedAccessView(texture, {.FirstMip = mip, .First = first, .Count = count});
            std::vector<std::byte> texel;
            if (floats) {
                m_Device.ClearFloat(view, kColor);
                texel = Encode(DXGI_FORMAT_R8G8B8A8_UNORM, kColor);
                texel.resize(shape.Format == DXGI_FORMAT_R8_UNORM ? 1 : 4);
            } else {
                m_Device.ClearUint(view, kValues);
                const uint32_t bytes = description.Layout(0).RowSize / shape.Width;
                const uint32_t channelBytes = shape.Format == DXGI_FORMAT_R16G16_UINT ? 2 : 4;
                for (uint32_t channel = 0; channel < bytes / channelBytes; ++channel) {
                    for (uint32_t b = 0; b < channelBytes; ++b) {
                        texel.push_back(static_cast<std::byte>(kValues[channel] >> (8 * b) & 0xFF));
                    }
                }
            }
            if (volume) {
                expected.Fill(mip, first, first + count - 1, texel);
            } else {
                for (uint32_t slice = first; slice < first + count; ++slice) {
                    expected.Fill(slice * shape.Mips + mip, 0, 0, texel);
                }
            }
            ExpectContents(texture, expected.Description, expected.Bytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGeneration, ViewClears, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
