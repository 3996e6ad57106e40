// Updates, copies and clears of a part of a resource: a box of a level or a slice, a view of some levels, slices, depth
// slices or buffer elements. Each row writes once or twice into a resource that holds a word of its own everywhere, and
// the whole resource is read back: what the write reaches holds what Direct3D defines, and every other word keeps what
// it held. Each row runs on every generation that has the feature, on both device kinds, in step and lagging.
//
// The rules, one a row below:
// - An update or a copy writes its box alone, in texels of the subresource that it names: a level past the first, a
//   slice past the first, depth slices of a volume's level.
// - A box of a block-compressed format is in texels, aligned to blocks of four but at the edge of a level, and so a
//   level smaller than a block takes a box of its own size.
// - A copy between two formats of one typeless family moves the bytes.
// - A clear of a view writes the view's range alone: its level, its slices, its depth slices, its buffer elements.
// - A clear of a render target converts the colour to the view's format, to sRGB for an sRGB view.
// - ClearUnorderedAccessViewUint writes the low bits of each value to each channel of the format, also of a float
//   format; ClearUnorderedAccessViewFloat converts each value to the format. A structured or raw view takes the first
//   value in every word of its elements.
// - A second clear after a first writes over the first where their ranges meet, and leaves the first elsewhere.
// - A typed store of a compute program through a view of a later level and slice reaches that level and slice alone.
// - After each of these a vertex shader loads, and samples where the format allows it, what the write left: on a
//   switching device, on the CPU, from its copy of the resource, also of a block-compressed one.
// - A map of a staging or a dynamic resource of any dimension is written and read through the pitches that it gives;
//   a copy made before the next map keeps what the first wrote.
// - A resolve gives the mean of each pixel's samples, of a fast-cleared and partly drawn source as of a copy of it,
//   into a level and slice of an array; generated levels are the mean of each two by two texels above them, in the
//   levels and slices of the view alone.
// - A clear of a shared texture after another device wrote it writes every texel, also in the colour of the clear
//   before.
// - What CheckFormatSupport reports of a format works: loads and samples, clears of render targets, resolves of four
//   samples.
#include "host/kernel/kernel.h"
#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kBlockWords = 2; // A block of BC1 is eight bytes.

bool IsBlockCompressed(DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_BC1_UNORM || format == DXGI_FORMAT_BC1_TYPELESS;
}

// What the test expects a resource to hold, a word at a time: every subresource packed, as a read gives it. The
// formats here have one word a texel, or two words a block of four by four.
class CContents {
public:
    CContents(const SResourceDescription& description, uint32_t seed) : m_Description(description)
    {
        const bool isBuffer = description.Dimension == D3D10DDIRESOURCE_BUFFER;
        const uint32_t count = isBuffer ? 1 : description.SubresourceCount();
        for (uint32_t subresource = 0; subresource < count; ++subresource) {
            std::vector<uint32_t> words(isBuffer ? description.Width / 4
                                                 : Rows(subresource) * Slices(subresource) * RowWords(subresource));
            for (uint32_t index = 0; index < words.size(); ++index) {
                words[index] = seed << 24 | subresource << 16 | index;
            }
            m_Words.push_back(std::move(words));
        }
    }

    uint32_t Level(uint32_t subresource) const { return subresource % m_Description.MipLevels; }
    uint32_t Width(uint32_t subresource) const { return std::max(1u, m_Description.Width >> Level(subresource)); }
    uint32_t Height(uint32_t subresource) const { return std::max(1u, m_Description.Height >> Level(subresource)); }
    uint32_t Slices(uint32_t subresource) const
    {
        return m_Description.Dimension == D3D10DDIRESOURCE_TEXTURE3D
                   ? std::max(1u, m_Description.Depth >> Level(subresource))
                   : 1;
    }
    uint32_t RowWords(uint32_t subresource) const
    {
        return IsBlockCompressed(m_Description.Format) ? (Width(subresource) + 3) / 4 * kBlockWords
                                                       : Width(subresource);
    }
    uint32_t Rows(uint32_t subresource) const
    {
        return IsBlockCompressed(m_Description.Format) ? (Height(subresource) + 3) / 4 : Height(subresource);
    }

    // The word at `x` words into row `y` of depth slice `z`.
    uint32_t& At(uint32_t subresource, uint32_t x, uint32_t y = 0, uint32_t z = 0)
    {
        return m_Words.at(subresource).at((z * Rows(subresource) + y) * RowWords(subresource) + x);
    }

    void Replace(uint32_t subresource, std::vector<uint32_t> words) { m_Words.at(subresource) = std::move(words); }

    // Every word of a subresource.
    void Fill(uint32_t subresource, uint32_t value) { std::ranges::fill(m_Words.at(subresource), value); }

    const std::vector<uint32_t>& Of(uint32_t subresource) const { return m_Words.at(subresource); }
    uint32_t Count() const { return static_cast<uint32_t>(m_Words.size()); }

    std::vector<uint32_t> Packed() const
    {
        std::vector<uint32_t> all;
        for (const std::vector<uint32_t>& words : m_Words) {
            all.insert(all.end(), words.begin(), words.end());
        }
        return all;
    }

private:
    SResourceDescription m_Description;
    std::vector<std::vector<uint32_t>> m_Words;
};

uint32_t SubresourceOf(const SResourceDescription& description, uint32_t level, uint32_t slice)
{
    return level + slice * description.MipLevels;
}

D3D10_DDI_BOX Box(int32_t left, int32_t top, int32_t front, int32_t right, int32_t bottom, int32_t back)
{
    return {left, top, front, right, bottom, back};
}

// Words 0xA0000000 and up, as many as the box holds.
std::vector<uint32_t> Stamps(size_t count)
{
    std::vector<uint32_t> words(count);
    for (uint32_t index = 0; index < count; ++index) {
        words[index] = 0xA0000000 | index;
    }
    return words;
}

// The bytes of four channels of eight bits, the first lowest.
constexpr uint32_t Bytes(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r | g << 8 | b << 16 | a << 24;
}

// A texture of R32 words with two levels of 8x8 and 4x4, in three slices.
const SResourceDescription kArray = {
    .Format = DXGI_FORMAT_R32_UINT, .Width = 8, .Height = 8, .MipLevels = 2, .ArraySize = 3};
// A volume of R32 words, 8x8x8 and 4x4x4.
const SResourceDescription kVolume = {.Dimension = D3D10DDIRESOURCE_TEXTURE3D,
                                      .Format = DXGI_FORMAT_R32_UINT,
                                      .Width = 8,
                                      .Height = 8,
                                      .Depth = 8,
                                      .MipLevels = 2};
// BC1 of 16x16 down to 2x2: the last two levels are a block each.
const SResourceDescription kCompressed = {.Format = DXGI_FORMAT_BC1_UNORM, .Width = 16, .Height = 16, .MipLevels = 4};

SResourceDescription Bound(SResourceDescription description, DXGI_FORMAT format, uint32_t bind)
{
    description.Format = format;
    description.Bind = bind;
    return description;
}

constexpr uint32_t kTargetBind = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE;
constexpr uint32_t kAccessBind = D3D11_DDI_BIND_UNORDERED_ACCESS | D3D10_DDI_BIND_SHADER_RESOURCE;

// A buffer of `words` words for unordered access, typed unless a stride makes it structured.
SResourceDescription AccessBuffer(uint32_t words, uint32_t stride = 0, uint32_t misc = 0)
{
    SResourceDescription description = BufferDescription(words * 4, D3D11_DDI_BIND_UNORDERED_ACCESS);
    description.Stride = stride;
    description.Misc = stride != 0 ? uint32_t{D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED} : misc;
    return description;
}

struct SCase {
    const char* Name;
    SResourceDescription Description;
    // Writes into the resource, and the same into what it is expected to hold.
    std::function<void(CDevice&, const CResource&, CContents&)> Write;
    // Typed views for unordered access, which feature level 11 brings.
    bool NeedsTypedAccess = false;
};

// Updates `box` of a subresource with stamps, row by row.
void UpdateBox(CDevice& device, const CResource& resource, CContents& expected, uint32_t subresource,
               const D3D10_DDI_BOX& box, uint32_t wordsPerTexel = 1, uint32_t texelsPerWord = 1)
{
    const uint32_t rowWords = (box.right - box.left) * wordsPerTexel / texelsPerWord;
    const uint32_t rows = (box.bottom - box.top) / texelsPerWord;
    const std::vector<uint32_t> data = Stamps(size_t{rowWords} * rows * (box.back - box.front));
    device.Update(resource, std::as_bytes(std::span(data)), subresource, box);
    uint32_t index = 0;
    for (uint32_t z = box.front; z < static_cast<uint32_t>(box.back); ++z) {
        for (uint32_t y = 0; y < rows; ++y) {
            for (uint32_t x = 0; x < rowWords; ++x) {
                expected.At(subresource, box.left * wordsPerTexel / texelsPerWord + x, box.top / texelsPerWord + y, z) =
                    data[index++];
            }
        }
    }
}

// Copies `box` of a subresource of a second resource, made with other words, to `corner` of a subresource.
void CopyBox(CDevice& device, const CResource& resource, CContents& expected, uint32_t destination,
             std::array<uint32_t, 3> corner, const SResourceDescription& sourceDescription, uint32_t source,
             const D3D10_DDI_BOX& box, uint32_t texelsPerBlock = 1)
{
    CContents from(sourceDescription, 7);
    const std::vector<uint32_t> packed = from.Packed();
    const CResource copied = device.CreateResource(sourceDescription, std::as_bytes(std::span(packed)));
    device.CopyRegion(resource, destination, corner, copied, source, box);
    const uint32_t wordsPerBlock = texelsPerBlock == 1 ? 1 : kBlockWords;
    for (uint32_t z = box.front; z < static_cast<uint32_t>(box.back); ++z) {
        for (uint32_t y = box.top / texelsPerBlock; y < (box.bottom + texelsPerBlock - 1) / texelsPerBlock; ++y) {
            for (uint32_t x = box.left / texelsPerBlock * wordsPerBlock;
                 x < (box.right + texelsPerBlock - 1) / texelsPerBlock * wordsPerBlock; ++x) {
                expected.At(destination,
                            corner[0] / texelsPerBlock * wordsPerBlock + x - box.left / texelsPerBlock * wordsPerBlock,
                            corner[1] / texelsPerBlock + y - box.top / texelsPerBlock, corner[2] + z - box.front) =
                    from.At(source, x, y, z);
            }
        }
    }
}

// Sets every word of depth slices [firstSlice, firstSlice + slices) of a subresource.
void Set(CContents& expected, uint32_t subresource, uint32_t firstSlice, uint32_t slices, uint32_t value)
{
    for (uint32_t z = firstSlice; z < firstSlice + slices; ++z) {
        for (uint32_t y = 0; y < expected.Rows(subresource); ++y) {
            for (uint32_t x = 0; x < expected.RowWords(subresource); ++x) {
                expected.At(subresource, x, y, z) = value;
            }
        }
    }
}

// Sets words [first, first + count) of a buffer.
void SetWords(CContents& expected, uint32_t first, uint32_t count, uint32_t value)
{
    for (uint32_t word = first; word < first + count; ++word) {
        expected.At(0, word) = value;
    }
}

const std::vector<SCase>& Cases()
{
    static const std::vector<SCase> cases = {
        {"an update of a box of the second level of the second slice", kArray,
         [](CDevice& device, const CResource& resource, CContents& expected) {
             UpdateBox(device, resource, expected, SubresourceOf(kArray, 1, 1), Box(1, 2, 0, 4, 4, 1));
         }},
        {"an update of depth slices 1 and 2 of a volume's second level", kVolume,
         [](CDevice& device, const CResource& resource, CContents& expected) {
             UpdateBox(device, resource, expected, 1, Box(1, 1, 1, 3, 4, 3));
         }},
        {"an update of the last block of a compressed first level", kCompressed,
         [](CDevice& device, const CResource& resource, CContents& expected) {
             UpdateBox(device, resource, expected, 0, Box(12, 12, 0, 16, 16, 1), kBlockWords, 4);
         }},
        {"an update of a compressed level of 2x2 texels by a box of its size", kCompressed,
         [](CDevice& device, const CResource& resource, CContents& expected) {
             const std::vector<uint32_t> block = Stamps(kBlockWords);
             device.Update(resource, std::as_bytes(std::span(block)), 3, Box(0, 0, 0, 2, 2, 1));
             expected.At(3, 0) = block[0];
             expected.At(3, 1) = block[1];
         }},
        {"a copy from the second level of the last slice to the first level of the second", kArray,
         [](CDevice& device, const CResource& resource, CContents& expected) {
             CopyBox(device, resource, expected, SubresourceOf(kArray, 0, 1), {5, 5, 0}, kArray,
                     SubresourceOf(kArray, 1, 2), Box(1, 1, 0, 4, 4, 1));
         }},
        {"a copy of two depth slices of a volume's second level to its far slices", kVolume,
         [](CDevice& device, const CResource& resource, CContents& expected) {
             CopyBox(device, resource, expected, 1, {1, 0, 2}, kVolume, 1, Box(0, 1, 0, 3, 4, 2));
         }},
        {"a copy of a compressed block at a block edge to the next level", kCompressed,
         [](CDevice& device, const CResource& resource, CContents& expected) {
             CopyBox(device, resource, expected, 1, {4, 4, 0}, kCompressed, 0, Box(4, 8, 0, 8, 12, 1), 4);
         }},
        {"a copy of a compressed level of 2x2 texels", kCompressed,
         [](CDevice& device, const CResource& resource, CContents& expected) {
             CopyBox(device, resource, expected, 3, {0, 0, 0}, kCompressed, 3, Box(0, 0, 0, 2, 2, 1), 4);
         }},
        {"a copy between two formats of one typeless family moves the bytes",
         Bound(kArray, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_DDI_BIND_SHADER_RESOURCE),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             CopyBox(device, resource, expected, SubresourceOf(kArray, 1, 0), {0, 0, 0},
                     Bound(kArray, DXGI_FORMAT_R8G8B8A8_UINT, D3D10_DDI_BIND_SHADER_RESOURCE),
                     SubresourceOf(kArray, 1, 1), Box(0, 1, 0, 4, 3, 1));
         }},
        {"a clear of a render target view of the second level", Bound(kArray, DXGI_FORMAT_R8G8B8A8_UNORM, kTargetBind),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.Clear(device.CreateRenderTargetView(resource, {.FirstMip = 1, .Count = 1}), {1, 0.2f, 0, 0.6f});
             Set(expected, SubresourceOf(kArray, 1, 0), 0, 1, Bytes(255, 51, 0, 153));
         }},
        {"a clear of a render target view of slices 1 and 2, then of slice 2",
         Bound(kArray, DXGI_FORMAT_R8G8B8A8_UNORM, kTargetBind),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.Clear(device.CreateRenderTargetView(resource, {.First = 1, .Count = 2}), {0, 1, 0, 1});
             device.Clear(device.CreateRenderTargetView(resource, {.First = 2, .Count = 1}), {0, 0, 1, 0.2f});
             expected.Fill(SubresourceOf(kArray, 0, 1), Bytes(0, 255, 0, 255));
             expected.Fill(SubresourceOf(kArray, 0, 2), Bytes(0, 0, 255, 51));
         }},
        {"a clear of a render target view of depth slices 2 to 4 of a volume",
         Bound(kVolume, DXGI_FORMAT_R8G8B8A8_UNORM, kTargetBind),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.Clear(device.CreateRenderTargetView(resource, {.First = 2, .Count = 3}), {0.2f, 0, 0, 1});
             Set(expected, 0, 2, 3, Bytes(51, 0, 0, 255));
         }},
        {"a clear of a render target view of depth slices 1 to 3 of a volume's second level",
         Bound(kVolume, DXGI_FORMAT_R8G8B8A8_UNORM, kTargetBind),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.Clear(device.CreateRenderTargetView(resource, {.FirstMip = 1, .First = 1, .Count = 3}),
                          {0, 0, 0.2f, 1});
             Set(expected, 1, 1, 3, Bytes(0, 0, 51, 255));
         }},
        {"a clear of an sRGB render target view of a typeless texture encodes the colour",
         Bound(kArray, DXGI_FORMAT_R8G8B8A8_TYPELESS, kTargetBind),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.Clear(device.CreateRenderTargetView(
                              resource, {.Format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, .First = 1, .Count = 1}),
                          {0.25f, 0, 1, 0.2f});
             // 0.25 is 0.5371 in sRGB, 136.96 of 255; alpha stays linear.
             expected.Fill(SubresourceOf(kArray, 0, 1), Bytes(137, 0, 255, 51));
         }},
        {"a clear of a depth view of the second slice",
         Bound(kArray, DXGI_FORMAT_D32_FLOAT, D3D10_DDI_BIND_DEPTH_STENCIL),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.Clear(device.CreateDepthStencilView(resource, {.First = 1, .Count = 1}), 0.25f);
             expected.Fill(SubresourceOf(kArray, 0, 1), std::bit_cast<uint32_t>(0.25f));
         }},
        {"a uint clear of a typed buffer view of elements 3 to 10, then of 9 to 12", AccessBuffer(16),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.ClearUint(
                 device.CreateUnorderedAccessView(resource, {.Format = DXGI_FORMAT_R32_UINT, .First = 3, .Count = 8}),
                 {0x12345678, 1, 2, 3});
             device.ClearUint(
                 device.CreateUnorderedAccessView(resource, {.Format = DXGI_FORMAT_R32_UINT, .First = 9, .Count = 4}),
                 {0x9ABC, 1, 2, 3});
             SetWords(expected, 3, 8, 0x12345678);
             SetWords(expected, 9, 4, 0x9ABC);
         },
         true},
        {"a float clear of a typed buffer view converts to sixteen-bit floats", AccessBuffer(8),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.ClearFloat(device.CreateUnorderedAccessView(
                                   resource, {.Format = DXGI_FORMAT_R16G16_FLOAT, .First = 2, .Count = 4}),
                               {1.5f, -2, 7, 7});
             // 1.5 is 0x3E00 as a half, -2 is 0xC000.
             SetWords(expected, 2, 4, 0xC0003E00);
         },
         true},
        {"a uint clear of a structured view of elements 1 and 2 of twelve bytes", AccessBuffer(15, 12),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.ClearUint(device.CreateUnorderedAccessView(resource, {.First = 1, .Count = 2}), {0x55, 6, 7, 8});
             SetWords(expected, 3, 6, 0x55);
         }},
        {"a uint clear of a raw view of words 5 to 8",
         AccessBuffer(12, 0, D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.ClearUint(device.CreateUnorderedAccessView(resource, {.Format = DXGI_FORMAT_R32_TYPELESS,
                                                                          .First = 5,
                                                                          .Count = 4,
                                                                          .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW}),
                              {0xFEED, 6, 7, 8});
             SetWords(expected, 5, 4, 0xFEED);
         }},
        {"a uint clear of the second level of eight-bit channels keeps each value's low byte",
         Bound(kArray, DXGI_FORMAT_R8G8B8A8_UINT, kAccessBind),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.ClearUint(device.CreateUnorderedAccessView(resource, {.FirstMip = 1, .First = 0, .Count = 3}),
                              {0x123, 0x4567, 0xFF, 0x100});
             for (uint32_t slice = 0; slice < 3; ++slice) {
                 expected.Fill(SubresourceOf(kArray, 1, slice), Bytes(0x23, 0x67, 0xFF, 0x00));
             }
         },
         true},
        {"a float clear of the second level of one slice of normalized bytes converts to them",
         Bound(kArray, DXGI_FORMAT_R8G8B8A8_UNORM, kAccessBind),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.ClearFloat(device.CreateUnorderedAccessView(resource, {.FirstMip = 1, .First = 2, .Count = 1}),
                               {1, 0.2f, 0, 0.6f});
             expected.Fill(SubresourceOf(kArray, 1, 2), Bytes(255, 51, 0, 153));
         },
         true},
        {"a uint clear of slices 1 and 2 of sixteen-bit pairs keeps each value's low half",
         Bound(kArray, DXGI_FORMAT_R16G16_UINT, kAccessBind),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.ClearUint(device.CreateUnorderedAccessView(resource, {.First = 1, .Count = 2}),
                              {0x12345, 0xABCDE, 9, 9});
             expected.Fill(SubresourceOf(kArray, 0, 1), 0xBCDE2345);
             expected.Fill(SubresourceOf(kArray, 0, 2), 0xBCDE2345);
         },
         true},
        {"a float clear of depth slices 1 to 3 of a volume of floats, then a uint clear of slice 3",
         Bound(kVolume, DXGI_FORMAT_R32_FLOAT, kAccessBind),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.ClearFloat(device.CreateUnorderedAccessView(resource, {.First = 1, .Count = 3}), {2.5f, 0, 0, 0});
             device.ClearUint(device.CreateUnorderedAccessView(resource, {.First = 3, .Count = 1}),
                              {0x7F800001, 0, 0, 0});
             Set(expected, 0, 1, 2, std::bit_cast<uint32_t>(2.5f));
             Set(expected, 0, 3, 1, 0x7F800001);
         },
         true},
        {"a uint clear of small floats keeps eleven, eleven and ten low bits",
         Bound(kArray, DXGI_FORMAT_R11G11B10_FLOAT, kAccessBind),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.ClearUint(device.CreateUnorderedAccessView(resource, {.First = 0, .Count = 1}),
                              {0xFFF, 0x923, 0x7FF, 5});
             expected.Fill(0, 0x7FF | 0x123 << 11 | 0x3FF << 22);
         },
         true},
        {"a float clear of small floats converts to them", Bound(kArray, DXGI_FORMAT_R11G11B10_FLOAT, kAccessBind),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.ClearFloat(device.CreateUnorderedAccessView(resource, {.FirstMip = 1, .First = 1, .Count = 1}),
                               {1, 2, 0.5f, 0});
             // Exponents of five bits biased by 15 over mantissas of six, six and five bits.
             expected.Fill(SubresourceOf(kArray, 1, 1), 15u << 6 | (16u << 6) << 11 | (14u << 5) << 22);
         },
         true},
        {"a compute program's stores to the second level of the last slice",
         Bound(kArray, DXGI_FORMAT_R32_UINT, kAccessBind),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.SetShader(device.CreateShader(
                 "cs_5_0; dcl_uav_typed_texture2darray (uint,uint,uint,uint) u0; dcl_input vThreadID.xy; "
                 "dcl_temps 2; dcl_thread_group 4, 4, 1; mov r0.xy, vThreadID.xyxx; mov r0.zw, l(0, 0, 0, 0); "
                 "ishl r1.x, vThreadID.y, l(8); iadd r1.x, r1.x, vThreadID.x; iadd r1.x, r1.x, l(0x0C0DE000); "
                 "store_uav_typed u0.xyzw, r0.xyzw, r1.xxxx; ret"));
             device.SetUnorderedAccessView(
                 Stage::Compute, 0,
                 device.CreateUnorderedAccessView(resource, {.FirstMip = 1, .First = 2, .Count = 1}));
             device.Dispatch(1);
             device.SetUnorderedAccessView(Stage::Compute, 0, {});
             for (uint32_t y = 0; y < 4; ++y) {
                 for (uint32_t x = 0; x < 4; ++x) {
                     expected.At(SubresourceOf(kArray, 1, 2), x, y) = 0x0C0DE000 + (y << 8) + x;
                 }
             }
         },
         true},
        {"a uint clear of a volume's second level", Bound(kVolume, DXGI_FORMAT_R32_UINT, kAccessBind),
         [](CDevice& device, const CResource& resource, CContents& expected) {
             device.ClearUint(device.CreateUnorderedAccessView(resource, {.FirstMip = 1, .First = 0, .Count = 4}),
                              {0xC1EA4, 0, 0, 0});
             expected.Fill(1, 0xC1EA4);
         },
         true},
    };
    return cases;
}

class SubresourceWrites : public testing::TestWithParam<SRun> {
protected:
    SubresourceWrites()
        : m_Machine(MachineOfKind(GetParam().Profile, GetParam().IsSwitching ? CDeviceKindSetting::kSwitchingMode
                                                                             : CDeviceKindSetting::kPassThroughMode))
    {
        m_Machine->Kernel.HoldBatches(GetParam().Lags);
    }

    bool HasTypedAccess() const { return std::string_view(GetParam().Profile) != "welk"; }

    // Checks that a vertex shader loads, and samples where the format allows it, what `expected` holds at every texel.
    void ExpectShaderReads(const CResource& resource, const SResourceDescription& description, CContents& expected);

    std::unique_ptr<SKindsMachine> m_Machine;
    CDevice m_Device{*m_Machine->Adapter, Interface::Direct3D11};
};

TEST_P(SubresourceWrites, WriteTheirRangeAlone)
{
    for (const SCase& row : Cases()) {
        if (row.NeedsTypedAccess && !HasTypedAccess()) {
            continue;
        }
        SCOPED_TRACE(row.Name);
        CContents expected(row.Description, 1);
        const std::vector<uint32_t> packed = expected.Packed();
        const CResource resource = m_Device.CreateResource(row.Description, std::as_bytes(std::span(packed)));
        row.Write(m_Device, resource, expected);
        for (uint32_t subresource = 0; subresource < expected.Count(); ++subresource) {
            SCOPED_TRACE("subresource " + std::to_string(subresource));
            EXPECT_EQ(m_Device.Read<uint32_t>(resource, subresource), expected.Of(subresource));
        }
    }
}

// How a shader of the vertex stage reads a resource: the view's format, whether it returns integers, and the tolerance
// of a float channel. A format that a shader cannot read has none.
struct SReadForm {
    DXGI_FORMAT Format;
    bool ReturnsIntegers;
    double Tolerance = 0;
    bool Samples = true; // Whether the format is one that the adapter samples.
};

std::optional<SReadForm> ReadFormOf(const SResourceDescription& description)
{
    if (description.Dimension == D3D10DDIRESOURCE_BUFFER) {
        if (description.Stride != 0) {
            return std::nullopt;
        }
        return SReadForm{DXGI_FORMAT_R32_UINT, true};
    }
    switch (description.Format) {
    case DXGI_FORMAT_R32_UINT:
    case DXGI_FORMAT_R8G8B8A8_UINT:
    case DXGI_FORMAT_R16G16_UINT:
        return SReadForm{description.Format, true};
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R11G11B10_FLOAT:
        return SReadForm{description.Format, false};
    // Direct3D converts c of 255 to the nearest float, to half a unit of the last place of it.
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
        return SReadForm{DXGI_FORMAT_R8G8B8A8_UNORM, false, 1e-7};
    // The end points widen to eight bits or more a channel before they blend, and the blends round.
    case DXGI_FORMAT_BC1_UNORM:
        return SReadForm{DXGI_FORMAT_BC1_UNORM, false, 2.0 / 255};
    default:
        return std::nullopt;
    }
}

// A float of `mantissaBits` over five bits of exponent biased by 15, with no sign.
double SmallFloat(uint32_t bits, uint32_t mantissaBits)
{
    const uint32_t exponent = bits >> mantissaBits, mantissa = bits & ((1u << mantissaBits) - 1);
    const double fraction = std::ldexp(mantissa, -static_cast<int>(mantissaBits));
    if (exponent == 31) {
        return mantissa != 0 ? std::nan("") : INFINITY;
    }
    return exponent == 0 ? std::ldexp(fraction, -14) : std::ldexp(1 + fraction, static_cast<int>(exponent) - 15);
}

// The colour of texel `index` (row times four and column) of a BC1 block: four colours where the first end point is
// above the second, else three and a transparent black.
std::array<double, 4> Bc1Texel(uint32_t endPoints, uint32_t indices, uint32_t index)
{
    const auto colour = [](uint32_t c) {
        return std::array<double, 3>{(c >> 11) / 31.0, ((c >> 5) & 63) / 63.0, (c & 31) / 31.0};
    };
    const uint32_t first = endPoints & 0xFFFF, second = endPoints >> 16;
    const std::array<double, 3> a = colour(first), b = colour(second);
    const uint32_t which = indices >> (2 * index) & 3;
    std::array<double, 4> texel = {0, 0, 0, 1};
    for (uint32_t c = 0; c < 3; ++c) {
        const double blends[4] = {a[c], b[c], first > second ? (2 * a[c] + b[c]) / 3 : (a[c] + b[c]) / 2,
                                  first > second ? (a[c] + 2 * b[c]) / 3 : 0};
        texel[c] = blends[which];
    }
    if (first <= second && which == 3) {
        texel[3] = 0;
    }
    return texel;
}

// What `ld` gives of texel (x, y) of depth slice z, by the format's rule: integers as they are, the channels that the
// format lacks as 0, 0 and 1.
std::array<double, 4> ExpectedTexel(const SResourceDescription& description, CContents& contents, uint32_t subresource,
                                    uint32_t x, uint32_t y, uint32_t z)
{
    if (IsBlockCompressed(description.Format)) {
        return Bc1Texel(contents.At(subresource, x / 4 * kBlockWords, y / 4),
                        contents.At(subresource, x / 4 * kBlockWords + 1, y / 4), (y % 4) * 4 + x % 4);
    }
    const uint32_t word = contents.At(subresource, x, y, z);
    switch (ReadFormOf(description)->Format) {
    case DXGI_FORMAT_R8G8B8A8_UINT:
        return {double(word & 0xFF), double(word >> 8 & 0xFF), double(word >> 16 & 0xFF), double(word >> 24)};
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        return {(word & 0xFF) / 255.0, (word >> 8 & 0xFF) / 255.0, (word >> 16 & 0xFF) / 255.0, (word >> 24) / 255.0};
    case DXGI_FORMAT_R16G16_UINT:
        return {double(word & 0xFFFF), double(word >> 16), 0, 1};
    case DXGI_FORMAT_R32_FLOAT:
        return {std::bit_cast<float>(word), 0, 0, 1};
    case DXGI_FORMAT_R11G11B10_FLOAT:
        return {SmallFloat(word & 0x7FF, 6), SmallFloat(word >> 11 & 0x7FF, 6), SmallFloat(word >> 22, 5), 1};
    default:
        return {double(word), 0, 0, 1};
    }
}

// A texel that a shader reads: its address as `ld` takes it (x, y, the layer, the level), its centre as `sample_l`
// takes it, and what it must hold.
struct STexelRead {
    std::array<uint32_t, 4> Address;
    std::array<float, 4> Centre;
    std::array<double, 4> Expected;
};

std::vector<STexelRead> EveryTexelOf(const SResourceDescription& description, CContents& contents)
{
    std::vector<STexelRead> texels;
    if (description.Dimension == D3D10DDIRESOURCE_BUFFER) {
        for (uint32_t index = 0; index < description.Width / 4; ++index) {
            texels.push_back({{index, 0, 0, 0}, {}, {double(contents.At(0, index)), 0, 0, 1}});
        }
        return texels;
    }
    const bool volume = description.Dimension == D3D10DDIRESOURCE_TEXTURE3D;
    for (uint32_t subresource = 0; subresource < contents.Count(); ++subresource) {
        const uint32_t level = contents.Level(subresource), slice = subresource / description.MipLevels;
        const uint32_t width = contents.Width(subresource), height = contents.Height(subresource);
        for (uint32_t z = 0; z < contents.Slices(subresource); ++z) {
            for (uint32_t y = 0; y < height; ++y) {
                for (uint32_t x = 0; x < width; ++x) {
                    const uint32_t layer = volume ? z : slice;
                    const float w = volume ? (z + 0.5f) / static_cast<float>(contents.Slices(subresource))
                                           : static_cast<float>(slice);
                    texels.push_back({{x, y, layer, level},
                                      {(x + 0.5f) / static_cast<float>(width), (y + 0.5f) / static_cast<float>(height),
                                       w, static_cast<float>(level)},
                                      ExpectedTexel(description, contents, subresource, x, y, z)});
                }
            }
        }
    }
    return texels;
}

// A vertex shader that loads each texel at its address into o1 and, of a format that samples, point-samples it at its
// centre into o2.
std::string ReadingShader(const SResourceDescription& description, const SReadForm& form)
{
    const char* type = form.ReturnsIntegers ? "(uint,uint,uint,uint)" : "(float,float,float,float)";
    struct SForm {
        const char* Kind;
        const char* Address;
        const char* Centre;
    };
    const SForm shape = description.Dimension == D3D10DDIRESOURCE_BUFFER      ? SForm{"buffer", "v0.xxxx", nullptr}
                        : description.Dimension == D3D10DDIRESOURCE_TEXTURE3D ? SForm{"texture3d", "v0.xyzw", "v1.xyzx"}
                        : description.ArraySize > 1 ? SForm{"texture2darray", "v0.xyzw", "v1.xyzx"}
                                                    : SForm{"texture2d", "v0.xyww", "v1.xyxx"};
    const bool samples = shape.Centre && !form.ReturnsIntegers && form.Samples;
    std::string text = std::string("vs_4_0; dcl_sampler s0, mode_default; dcl_resource_") + shape.Kind + " " + type +
                       " t0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; "
                       "dcl_output o2.xyzw; ld o1.xyzw, " +
                       shape.Address + ", t0.xyzw; ";
    text += samples ? std::string("sample_l o2.xyzw, ") + shape.Centre + ", t0.xyzw, s0, v1.w; "
                    : "mov o2, l(0, 0, 0, 0); ";
    return text + "mov o0, l(0, 0, 0, 1.0); ret";
}

// Whether channel `c` that a shader gave, as its bits, is `expected` by the read's rule: a NaN as any NaN.
bool Matches(const SReadForm& form, uint32_t bits, double expected)
{
    if (form.ReturnsIntegers) {
        return bits == expected;
    }
    const float value = std::bit_cast<float>(bits);
    if (std::isnan(expected)) {
        return std::isnan(value);
    }
    return value == expected || std::abs(value - expected) <= form.Tolerance ||
           std::abs(value - expected) <= std::abs(expected) * 0x1p-24;
}

// Draws a point a texel, whose vertex shader reads the resource, and streams out what it read. On a switching device
// the draw must run on the CPU.
std::vector<uint32_t> ReadByShader(CDevice& device, SKindsMachine& machine, bool switching, const CResource& resource,
                                   const SResourceDescription& description, const SReadForm& form,
                                   const std::vector<STexelRead>& texels)
{
    const Shader::SShader shader = Shader::Assemble(ReadingShader(description, form));
    SStreamOutputDescription output;
    output.Entries = {{0, 0, 1, 0xF}, {0, 0, 2, 0xF}};
    output.Strides = {32};
    device.SetShader(device.CreateStreamOutputShader(shader, output));
    device.SetShader(device.CreateShader(shader));
    device.SetShader(Stage::Pixel, {});
    device.SetRenderTargets({});
    device.SetShaderResource(Stage::Vertex, 0,
                             device.CreateShaderResourceView(resource, {.Format = form.Format, .Count = {}}));
    device.SetSampler(Stage::Vertex, 0, device.CreateSampler(SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT)));
    std::vector<uint32_t> words;
    for (const STexelRead& texel : texels) {
        words.insert(words.end(), texel.Address.begin(), texel.Address.end());
        for (const float centre : texel.Centre) {
            words.push_back(std::bit_cast<uint32_t>(centre));
        }
    }
    device.SetInputLayout(device.CreateElementLayout(
        {PerVertex(0, DXGI_FORMAT_R32G32B32A32_UINT), PerVertex(1, DXGI_FORMAT_R32G32B32A32_FLOAT, 16)}));
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(words)), 32);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    const CResource streamed =
        device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<uint32_t>(8 * texels.size(), 0xDEADBEEF));
    device.SetStreamOutputTargets({streamed});
    const uint64_t samples = machine.Tool.CpuVertexSamples();
    device.Draw(static_cast<uint32_t>(texels.size()));
    if (switching) {
        EXPECT_EQ(machine.Tool.CpuVertexSamples(), samples + 1);
        EXPECT_EQ(machine.Tool.CpuVertexValue(), 1u) << "the draw ran on the hardware path";
    }
    device.SetStreamOutputTargets({});
    return device.Read<uint32_t>(streamed);
}

void SubresourceWrites::ExpectShaderReads(const CResource& resource, const SResourceDescription& description,
                                          CContents& expected)
{
    const SReadForm form = ReadFormOf(description).value();
    const std::vector<STexelRead> texels = EveryTexelOf(description, expected);
    const std::vector<uint32_t> read =
        ReadByShader(m_Device, *m_Machine, GetParam().IsSwitching, resource, description, form, texels);
    ASSERT_EQ(read.size(), 8 * texels.size());
    const bool samples = ReadingShader(description, form).find("sample_l") != std::string::npos;
    size_t wrong = 0;
    for (size_t index = 0; index < texels.size() && wrong < 8; ++index) {
        const STexelRead& texel = texels[index];
        for (uint32_t c = 0; c < 4; ++c) {
            const bool loaded = Matches(form, read[8 * index + c], texel.Expected[c]);
            const bool sampled = !samples || Matches(form, read[8 * index + 4 + c], texel.Expected[c]);
            if (!loaded || !sampled) {
                ADD_FAILURE() << (loaded ? "sample_l" : "ld") << " of texel " << texel.Address[0] << ", "
                              << texel.Address[1] << " of layer " << texel.Address[2] << " at level "
                              << texel.Address[3] << ", channel " << c << ": 0x" << std::hex
                              << read[8 * index + (loaded ? 4 : 0) + c] << " where " << texel.Expected[c] << " is due";
                ++wrong;
                break;
            }
        }
    }
}

// What a vertex shader loads and samples after each write is what the write left: on a switching device, the CPU's
// copy of the resource has followed every update, copy and clear that the graphics processor made. A first draw makes
// that copy before the write.
TEST_P(SubresourceWrites, AVertexShaderReadsWhatTheyWrote)
{
    for (const SCase& row : Cases()) {
        SResourceDescription description = row.Description;
        if ((row.NeedsTypedAccess && !HasTypedAccess()) || !ReadFormOf(description)) {
            continue;
        }
        SCOPED_TRACE(row.Name);
        description.Bind |= D3D10_DDI_BIND_SHADER_RESOURCE;
        CContents expected(description, 1);
        const std::vector<uint32_t> packed = expected.Packed();
        const CResource resource = m_Device.CreateResource(description, std::as_bytes(std::span(packed)));
        {
            SCOPED_TRACE("before the write");
            ExpectShaderReads(resource, description, expected);
        }
        row.Write(m_Device, resource, expected);
        ExpectShaderReads(resource, description, expected);
    }
}

// Resources that the CPU maps, of every dimension: rows of a size that no pitch rounds to, volumes of several depth
// slices, levels and slices, and texels of three channels.
struct SMapped {
    const char* Name;
    SResourceDescription Description;
};

SResourceDescription Mappable(D3D10DDIRESOURCE_TYPE dimension, DXGI_FORMAT format, uint32_t width, uint32_t height,
                              uint32_t depth, uint32_t levels, uint32_t slices)
{
    return {.Dimension = dimension,
            .Format = format,
            .Width = width,
            .Height = height,
            .Depth = depth,
            .MipLevels = levels,
            .ArraySize = slices,
            .Bind = 0,
            .Usage = D3D10_DDI_USAGE_STAGING};
}

// The rows of one level and one slice are also made dynamic.
const SMapped kMapped[] = {
    {"a 1D texture of seven texels", Mappable(D3D10DDIRESOURCE_TEXTURE1D, DXGI_FORMAT_R8G8B8A8_UINT, 7, 1, 1, 1, 1)},
    {"a 1D array of three slices and two levels",
     Mappable(D3D10DDIRESOURCE_TEXTURE1D, DXGI_FORMAT_R16_UINT, 5, 1, 1, 2, 3)},
    {"a 2D texture of rows of five bytes", Mappable(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8_UINT, 5, 3, 1, 1, 1)},
    {"a 2D texture of three-channel floats",
     Mappable(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32G32B32_FLOAT, 3, 2, 1, 1, 1)},
    {"a 2D array of two slices of three-channel texels and two levels",
     Mappable(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32G32B32_UINT, 3, 3, 1, 2, 2)},
    {"a volume of four depth slices of rows of five bytes and two levels",
     Mappable(D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8_UINT, 5, 3, 4, 2, 1)},
    {"a volume of three depth slices of seven texels a row",
     Mappable(D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UNORM, 7, 5, 3, 1, 1)},
    {"a volume of six depth slices of one row of three texels",
     Mappable(D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R16_UINT, 3, 1, 6, 1, 1)},
};

// The packed bytes of every subresource, each telling its subresource, row and column, with `seed` in them.
std::vector<std::vector<std::byte>> MapPattern(const SResourceDescription& description, uint32_t seed)
{
    std::vector<std::vector<std::byte>> subresources;
    for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
        std::vector<std::byte> bytes(description.Layout(subresource).Size());
        for (size_t index = 0; index < bytes.size(); ++index) {
            bytes[index] = static_cast<std::byte>(seed * 61 + subresource * 29 + index * 7 + index / 5);
        }
        subresources.push_back(std::move(bytes));
    }
    return subresources;
}

// Checks that the pitches of a map hold a row and a depth slice of the subresource.
void ExpectRoom(const SPackedLayout& layout, const D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    ASSERT_NE(mapped.pData, nullptr);
    EXPECT_GE(mapped.RowPitch, layout.RowSize);
    if (layout.SliceCount > 1) {
        EXPECT_GE(mapped.DepthPitch, mapped.RowPitch * (layout.RowCount - 1) + layout.RowSize);
    }
}

// Maps every subresource for `type` and writes it through the pitches that the map gives; the bytes between rows get
// a filler, which no texel may take.
void WriteThroughMaps(CDevice& device, const CResource& resource, D3D10_DDI_MAP type,
                      const std::vector<std::vector<std::byte>>& subresources)
{
    const SResourceDescription& description = resource.Description();
    for (uint32_t subresource = 0; subresource < subresources.size(); ++subresource) {
        const SPackedLayout layout = description.Layout(subresource);
        const D3D10DDI_MAPPED_SUBRESOURCE mapped = device.Map(resource, type, subresource);
        ExpectRoom(layout, mapped);
        layout.ForEachRow(mapped, [&](std::byte* row, size_t offset) {
            const bool last = offset + layout.RowSize == layout.Size();
            std::memset(row, 0xEE, last ? layout.RowSize : mapped.RowPitch);
            std::memcpy(row, &subresources[subresource][offset], layout.RowSize);
        });
        device.Unmap(resource, subresource);
    }
}

std::vector<std::vector<std::byte>> ReadThroughMaps(CDevice& device, const CResource& resource)
{
    const SResourceDescription& description = resource.Description();
    std::vector<std::vector<std::byte>> subresources;
    for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
        const SPackedLayout layout = description.Layout(subresource);
        std::vector<std::byte> bytes(layout.Size());
        const D3D10DDI_MAPPED_SUBRESOURCE mapped = device.Map(resource, D3D10_DDI_MAP_READ, subresource);
        ExpectRoom(layout, mapped);
        layout.ForEachRow(
            mapped, [&](const std::byte* row, size_t offset) { std::memcpy(&bytes[offset], row, layout.RowSize); });
        device.Unmap(resource, subresource);
        subresources.push_back(std::move(bytes));
    }
    return subresources;
}

std::vector<std::vector<std::byte>> ReadEverySubresource(CDevice& device, const CResource& resource)
{
    std::vector<std::vector<std::byte>> subresources;
    for (uint32_t subresource = 0; subresource < resource.Description().SubresourceCount(); ++subresource) {
        subresources.push_back(device.Read<std::byte>(resource, subresource));
    }
    return subresources;
}

SResourceDescription WithUsage(SResourceDescription description, D3D10_DDI_RESOURCE_USAGE usage, uint32_t bind)
{
    description.Usage = usage;
    description.Bind = bind;
    return description;
}

// What the CPU writes through a staging map's pitches a copy takes to a default resource; a map for writing after the
// copy waits for it, so that the copy keeps what the first map wrote. A copy from the default resource into a second
// staging resource is what a map for reading then finds there.
TEST_P(SubresourceWrites, StagingMapsWriteAndReadThroughTheirPitches)
{
    for (const SMapped& row : kMapped) {
        SCOPED_TRACE(row.Name);
        const std::vector<std::vector<std::byte>> first = MapPattern(row.Description, 1);
        const std::vector<std::vector<std::byte>> second = MapPattern(row.Description, 2);
        const CResource staging = m_Device.CreateResource(row.Description);
        const CResource target = m_Device.CreateResource(WithUsage(row.Description, D3D10_DDI_USAGE_DEFAULT, 0));
        WriteThroughMaps(m_Device, staging, D3D10_DDI_MAP_WRITE, first);
        m_Device.Copy(target, staging);
        WriteThroughMaps(m_Device, staging, D3D10_DDI_MAP_WRITE, second);
        const CResource readBack = m_Device.CreateResource(row.Description);
        m_Device.Copy(readBack, target);
        EXPECT_EQ(ReadThroughMaps(m_Device, readBack), first) << "the copy from the first staging resource";
        EXPECT_EQ(ReadThroughMaps(m_Device, staging), second) << "the second map of the staging resource";
    }
}

// A map of a dynamic texture that discards it writes through its pitches; a copy made before a second discard keeps
// what the first wrote, whatever the processor has run since.
TEST_P(SubresourceWrites, DynamicMapsWriteThroughTheirPitches)
{
    for (const SMapped& row : kMapped) {
        if (row.Description.MipLevels != 1 || row.Description.ArraySize != 1) {
            continue;
        }
        SCOPED_TRACE(row.Name);
        const SResourceDescription description =
            WithUsage(row.Description, D3D10_DDI_USAGE_DYNAMIC, D3D10_DDI_BIND_SHADER_RESOURCE);
        const std::vector<std::vector<std::byte>> first = MapPattern(description, 3);
        const std::vector<std::vector<std::byte>> second = MapPattern(description, 4);
        const CResource dynamic = m_Device.CreateResource(description);
        const SResourceDescription plain = WithUsage(row.Description, D3D10_DDI_USAGE_DEFAULT, 0);
        const CResource copies[] = {m_Device.CreateResource(plain), m_Device.CreateResource(plain)};
        WriteThroughMaps(m_Device, dynamic, D3D10_DDI_MAP_WRITE_DISCARD, first);
        m_Device.Copy(copies[0], dynamic);
        WriteThroughMaps(m_Device, dynamic, D3D10_DDI_MAP_WRITE_DISCARD, second);
        m_Device.Copy(copies[1], dynamic);
        EXPECT_EQ(ReadEverySubresource(m_Device, copies[0]), first) << "the copy after the first discard";
        EXPECT_EQ(ReadEverySubresource(m_Device, copies[1]), second) << "the copy after the second discard";
    }
}

// Each channel that a resolve gives is the mean of the pixel's samples, to within a step of the format's rounding.
void ExpectMeans(const std::vector<uint32_t>& read, const std::function<std::array<double, 4>(uint32_t)>& mean)
{
    for (uint32_t texel = 0; texel < read.size(); ++texel) {
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_NEAR(read[texel] >> (8 * c) & 0xFF, mean(texel)[c], 1.0) << "texel " << texel << " channel " << c;
        }
    }
}

constexpr std::array<double, 4> kClearedBytes = {64, 128, 192, 255}, kDrawnBytes = {255, 0, 32, 255};

// Draws the colour of kDrawnBytes into the left half of the pixels of `view`, `size` pixels square, in the samples of
// `sampleMask`; leaves the device's state as it began.
void DrawLeftHalf(CDevice& device, const CRenderTargetView& view, uint32_t size, uint32_t sampleMask = ~0u)
{
    device.SetRenderTargets({view});
    device.SetViewports({{0, 0, static_cast<float>(size / 2), static_cast<float>(size), 0, 1}});
    device.SetInputLayout(device.CreateElementLayout({PerVertex(0, DXGI_FORMAT_R32G32B32A32_FLOAT)}));
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    device.SetVertexBuffer(
        0,
        device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<float>{-1, -1, 0, 1, -1, 3, 0, 1, 3, -1, 0, 1}),
        16);
    device.SetShader(
        device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret"));
    // Not through the streaming shader that an earlier read left bound, whose outputs hold no position.
    device.SetShader(Stage::Geometry, {});
    device.SetShader(device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 0.0, 0.1254902, 1.0); ret"));
    device.SetBlendState(device.CreateBlendState(kDefaultBlend), {1, 1, 1, 1}, sampleMask);
    device.Draw(3);
    device.ClearState();
}

const Color kCleared = {0.25098039f, 0.50196078f, 0.75294118f, 1};

// Slice 0 of a multisampled array is cleared alone; slice 1 is cleared, then drawn in the left half of its pixels in
// every other sample, so that a fast clear's colour and drawn samples meet in one slice.
CResource ClearedAndPartlyDrawn(CDevice& device, uint32_t samples, uint32_t size)
{
    const CResource texture = device.CreateResource(
        {.Width = size, .Height = size, .ArraySize = 2, .SampleCount = samples, .Bind = kTargetBind});
    device.Clear(device.CreateRenderTargetView(texture, {.First = 0, .Count = 1}), kCleared);
    const CRenderTargetView drawn = device.CreateRenderTargetView(texture, {.First = 1, .Count = 1});
    device.Clear(drawn, kCleared);
    DrawLeftHalf(device, drawn, size, 0x55555555u & ((1u << samples) - 1));
    return texture;
}

// The mean of a pixel of slice `slice` of ClearedAndPartlyDrawn: half its samples drawn in the left half of slice 1.
std::array<double, 4> PartlyDrawnMean(uint32_t slice, uint32_t x, uint32_t size)
{
    std::array<double, 4> mean = kClearedBytes;
    if (slice == 1 && x < size / 2) {
        for (uint32_t c = 0; c < 4; ++c) {
            mean[c] = (kClearedBytes[c] + kDrawnBytes[c]) / 2;
        }
    }
    return mean;
}

// A multisampled source, cleared and drawn in part, resolves to the mean of each pixel's samples, into a level and a
// slice of an array, whose other subresources keep what they held; a copy of it resolves the same; and a vertex
// shader then loads from the resolved texture what the resolve wrote.
TEST_P(SubresourceWrites, MultisampledSourcesResolveToTheMeanOfTheirSamples)
{
    constexpr uint32_t kSize = 8;
    for (const uint32_t samples : {2u, 4u, 8u}) {
        if (m_Device.QualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, samples) == 0) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << samples << " samples");
        const CResource source = ClearedAndPartlyDrawn(m_Device, samples, kSize);
        const CResource copy = m_Device.CreateResource(source.Description());
        m_Device.Copy(copy, source);
        // Two levels of 16 and 8 texels in three slices: each slice resolves into level 1 of slice 2 - slice.
        const SResourceDescription arrayDescription = {
            .Width = 2 * kSize, .Height = 2 * kSize, .MipLevels = 2, .ArraySize = 3, .Bind = kTargetBind};
        for (const bool copied : {false, true}) {
            SCOPED_TRACE(copied ? "the copy" : "the source");
            CContents expected(arrayDescription, 1);
            const std::vector<uint32_t> packed = expected.Packed();
            const CResource resolved = m_Device.CreateResource(arrayDescription, std::as_bytes(std::span(packed)));
            ExpectShaderReads(resolved, arrayDescription, expected);
            for (uint32_t slice = 0; slice < 2; ++slice) {
                m_Device.Resolve(resolved, copied ? copy : source, SubresourceOf(arrayDescription, 1, 2 - slice),
                                 slice);
            }
            for (uint32_t subresource = 0; subresource < expected.Count(); ++subresource) {
                const std::vector<uint32_t> read = m_Device.Read<uint32_t>(resolved, subresource);
                const uint32_t slice = subresource / 2;
                if (subresource % 2 == 0 || slice == 0) {
                    EXPECT_EQ(read, expected.Of(subresource)) << "subresource " << subresource;
                    continue;
                }
                SCOPED_TRACE(testing::Message() << "slice " << 2 - slice);
                ExpectMeans(read, [&](uint32_t texel) { return PartlyDrawnMean(2 - slice, texel % kSize, kSize); });
                expected.Replace(subresource, read);
            }
            ExpectShaderReads(resolved, arrayDescription, expected);
        }
    }
}

// Mip generation through a view of some levels and slices: each level of the view past its first, in each slice of
// the view, takes the mean of each two by two texels of the level above it, to within a step of rounding; the view's
// first level, the levels outside the view and the slices outside it keep what they held. A vertex shader then loads
// what the generation wrote.
TEST_P(SubresourceWrites, GeneratedMipsFillTheLevelsBelowTheViewsFirstAlone)
{
    struct SMipsCase {
        const char* Name;
        SViewDescription View;
    };
    const SMipsCase cases[] = {
        {"levels 1 and 2 of slice 1", {.FirstMip = 1, .MipCount = 2, .First = 1, .Count = 1}},
        {"levels 0 to 2 of slice 2", {.FirstMip = 0, .MipCount = 3, .First = 2, .Count = 1}},
        {"every level of slices 0 and 1", {.FirstMip = 0, .First = 0, .Count = 2}},
    };
    const SResourceDescription description = {.Width = 8,
                                              .Height = 8,
                                              .MipLevels = 4,
                                              .ArraySize = 3,
                                              .Bind = kTargetBind,
                                              .Misc = D3D10_DDI_RESOURCE_AUTO_GEN_MIP_MAP};
    for (const SMipsCase& row : cases) {
        SCOPED_TRACE(row.Name);
        CContents expected(description, 1);
        const std::vector<uint32_t> packed = expected.Packed();
        const CResource texture = m_Device.CreateResource(description, std::as_bytes(std::span(packed)));
        ExpectShaderReads(texture, description, expected);
        m_Device.GenerateMips(m_Device.CreateShaderResourceView(texture, row.View));
        const uint32_t lastMip = row.View.MipCount ? row.View.FirstMip + *row.View.MipCount : description.MipLevels;
        for (uint32_t subresource = 0; subresource < expected.Count(); ++subresource) {
            SCOPED_TRACE("subresource " + std::to_string(subresource));
            const uint32_t level = expected.Level(subresource), slice = subresource / description.MipLevels;
            const std::vector<uint32_t> read = m_Device.Read<uint32_t>(texture, subresource);
            const bool inView = slice >= row.View.First && slice < row.View.First + *row.View.Count &&
                                level > row.View.FirstMip && level < lastMip;
            if (!inView) {
                EXPECT_EQ(read, expected.Of(subresource));
                continue;
            }
            const uint32_t width = expected.Width(subresource);
            ExpectMeans(read, [&](uint32_t texel) {
                const uint32_t x = texel % width, y = texel / width;
                std::array<double, 4> mean = {};
                for (uint32_t c = 0; c < 4; ++c) {
                    for (const auto& [dx, dy] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}}) {
                        mean[c] += (expected.At(subresource - 1, 2 * x + dx, 2 * y + dy) >> (8 * c) & 0xFF) / 4.0;
                    }
                }
                return mean;
            });
            expected.Replace(subresource, read);
        }
        ExpectShaderReads(texture, description, expected);
    }
}

// A clear of a shared texture after another device has written it writes every texel again, also in the colour of a
// clear before the other device's write, which a device may not take as a clear that it has already made.
TEST_P(SubresourceWrites, ASecondClearCoversWhatAnotherDeviceWroteToASharedTexture)
{
    constexpr uint32_t kSize = 8;
    constexpr uint32_t kClearedWord = Bytes(64, 128, 192, 255), kOtherWord = Bytes(0, 255, 0, 255);
    struct SOtherWrite {
        const char* Name;
        std::function<void(CDevice&, const CResource&)> Write;
    };
    const SOtherWrite writes[] = {
        {"a draw over half of it",
         [](CDevice& device, const CResource& texture) {
             DrawLeftHalf(device, device.CreateRenderTargetView(texture), kSize);
         }},
        {"a clear in another colour",
         [](CDevice& device, const CResource& texture) {
             device.Clear(device.CreateRenderTargetView(texture), {0, 1, 0, 1});
         }},
        {"an update of a box",
         [](CDevice& device, const CResource& texture) {
             const std::vector<uint32_t> words = Stamps(6);
             device.Update(texture, std::as_bytes(std::span(words)), 0, Box(2, 3, 0, 5, 5, 1));
         }},
    };
    for (const SOtherWrite& write : writes) {
        for (const bool sameColour : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << write.Name << (sameColour ? ", the same colour again" : ", another colour"));
            const CResource texture = m_Device.CreateResource(
                {.Width = kSize, .Height = kSize, .Bind = kTargetBind, .Misc = D3D10_DDI_RESOURCE_MISC_SHARED});
            const CRenderTargetView view = m_Device.CreateRenderTargetView(texture);
            m_Device.Clear(view, kCleared);
            m_Device.Finish();
            {
                CDevice other(*m_Machine->Adapter, Interface::Direct3D11);
                write.Write(other, other.OpenResource(texture));
                other.Finish();
            }
            m_Device.Clear(view, sameColour ? kCleared : Color{0, 1, 0, 1});
            EXPECT_EQ(m_Device.Read<uint32_t>(texture),
                      std::vector<uint32_t>(kSize * kSize, sameColour ? kClearedWord : kOtherWord));
        }
    }
}

// A format of a table of those that the adapters may report, and the texel that a clear to (1, 1, 0, 0) makes of it,
// in little-endian words: each channel that the format has holds the one or the zero of its encoding.
struct SReportedFormat {
    DXGI_FORMAT Format;
    uint32_t TexelBytes;
    std::array<uint32_t, 4> Texel;
    uint32_t Channels; // A bit each of red, green, blue and alpha that the format has.
};

constexpr SReportedFormat kReportedFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 16, {0x3F800000, 0x3F800000, 0, 0}, 0xF},
    {DXGI_FORMAT_R32G32B32_FLOAT, 12, {0x3F800000, 0x3F800000, 0}, 0x7},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, 8, {0x3C003C00, 0}, 0xF},
    {DXGI_FORMAT_R16G16B16A16_UNORM, 8, {0xFFFFFFFF, 0}, 0xF},
    {DXGI_FORMAT_R16G16B16A16_SNORM, 8, {0x7FFF7FFF, 0}, 0xF},
    {DXGI_FORMAT_R32G32_FLOAT, 8, {0x3F800000, 0x3F800000}, 0x3},
    {DXGI_FORMAT_R10G10B10A2_UNORM, 4, {0x000FFFFF}, 0xF},
    // A one of eleven bits is an exponent of 15 over no mantissa: 15 << 6.
    {DXGI_FORMAT_R11G11B10_FLOAT, 4, {0x3C0 | 0x3C0 << 11}, 0x7},
    {DXGI_FORMAT_R8G8B8A8_UNORM, 4, {0x0000FFFF}, 0xF},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 4, {0x0000FFFF}, 0xF},
    {DXGI_FORMAT_R8G8B8A8_SNORM, 4, {0x00007F7F}, 0xF},
    {DXGI_FORMAT_R16G16_FLOAT, 4, {0x3C003C00}, 0x3},
    {DXGI_FORMAT_R16G16_UNORM, 4, {0xFFFFFFFF}, 0x3},
    {DXGI_FORMAT_R32_FLOAT, 4, {0x3F800000}, 0x1},
    {DXGI_FORMAT_R8G8_UNORM, 2, {0xFFFF}, 0x3},
    {DXGI_FORMAT_R16_FLOAT, 2, {0x3C00}, 0x1},
    {DXGI_FORMAT_R16_UNORM, 2, {0xFFFF}, 0x1},
    {DXGI_FORMAT_R8_UNORM, 1, {0xFF}, 0x1},
    {DXGI_FORMAT_A8_UNORM, 1, {0x00}, 0x8},
    // Blue, green, red and alpha from the lowest byte.
    {DXGI_FORMAT_B8G8R8A8_UNORM, 4, {0x00FFFF00}, 0xF},
    // Blue in the low five bits, then six of green and five of red.
    {DXGI_FORMAT_B5G6R5_UNORM, 2, {0xFFE0}, 0x7},
    {DXGI_FORMAT_B5G5R5A1_UNORM, 2, {0x7FE0}, 0xF},
};

// The bytes of `count` texels of a reported format's table texel.
std::vector<std::byte> TexelsOf(const SReportedFormat& format, uint32_t count)
{
    std::vector<std::byte> bytes;
    for (uint32_t texel = 0; texel < count; ++texel) {
        const auto* first = reinterpret_cast<const std::byte*>(format.Texel.data());
        bytes.insert(bytes.end(), first, first + format.TexelBytes);
    }
    return bytes;
}

// What each capability that CheckFormatSupport reports of a format does: a shader loads and samples the texel of the
// table as (1, 1, 0, 0) in the channels that the format has, and 0, 0, 0 and 1 in those it lacks; a clear of a render
// target writes that texel; a multisampled target of four samples, where the adapter offers it, clears and resolves
// to it.
TEST_P(SubresourceWrites, EachReportedCapabilityOfAFormatWorks)
{
    constexpr uint32_t kSize = 4;
    for (const SReportedFormat& format : kReportedFormats) {
        SCOPED_TRACE(testing::Message() << "format " << format.Format);
        const uint32_t support = m_Device.FormatSupport(format.Format);
        const SResourceDescription description = {.Format = format.Format, .Width = kSize, .Height = kSize};
        // A texture of a format that the adapter reports nothing of may be refused; every other it makes, to load.
        CResource texture;
        try {
            texture = m_Device.CreateResource(description, TexelsOf(format, kSize * kSize));
        } catch (const CDriverError&) {
            EXPECT_EQ(support, 0u) << "a texture of a format with capabilities was refused";
            continue;
        }
        std::vector<STexelRead> texels;
        for (uint32_t texel = 0; texel < kSize * kSize; ++texel) {
            const uint32_t x = texel % kSize, y = texel / kSize;
            std::array<double, 4> expected = {0, 0, 0, 1};
            for (uint32_t c = 0; c < 4; ++c) {
                if (format.Channels >> c & 1) {
                    expected[c] = c < 2 ? 1 : 0;
                }
            }
            texels.push_back({{x, y, 0, 0}, {(x + 0.5f) / kSize, (y + 0.5f) / kSize, 0, 0}, expected});
        }
        const SReadForm form = {format.Format, false, 0, (support & D3D10_DDI_FORMAT_SUPPORT_SHADER_SAMPLE) != 0};
        const std::vector<uint32_t> read =
            ReadByShader(m_Device, *m_Machine, GetParam().IsSwitching, texture, description, form, texels);
        for (size_t index = 0; index < texels.size(); ++index) {
            for (uint32_t c = 0; c < 8; ++c) {
                if (c < 4 || form.Samples) {
                    EXPECT_TRUE(Matches(form, read[8 * index + c], texels[index].Expected[c % 4]))
                        << (c < 4 ? "ld" : "sample_l") << " of texel " << index << ", channel " << c % 4 << ": "
                        << std::bit_cast<float>(read[8 * index + c]);
                }
            }
        }
        const std::vector<std::byte> cleared = TexelsOf(format, kSize * kSize);
        const SResourceDescription target = {
            .Format = format.Format, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET};
        // The runtime refuses a render target of a format that the adapter does not report as one before the driver
        // sees it.
        if (!(support & D3D10_DDI_FORMAT_SUPPORT_RENDERTARGET)) {
            continue;
        }
        const CResource rendered = m_Device.CreateResource(target);
        m_Device.Clear(m_Device.CreateRenderTargetView(rendered), {1, 1, 0, 0});
        EXPECT_EQ(m_Device.Read<std::byte>(rendered), cleared) << "the clear of a render target";
        if ((support & D3D10_DDI_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET) &&
            m_Device.QualityLevels(format.Format, 4) > 0) {
            SResourceDescription multisampled = target;
            multisampled.SampleCount = 4;
            const CResource samples = m_Device.CreateResource(multisampled);
            m_Device.Clear(m_Device.CreateRenderTargetView(samples), {1, 1, 0, 0});
            const CResource resolved = m_Device.CreateResource(target);
            m_Device.Resolve(resolved, samples);
            EXPECT_EQ(m_Device.Read<std::byte>(resolved), cleared) << "the resolve of four samples";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, SubresourceWrites, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
