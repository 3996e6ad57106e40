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
#include "host/kernel/kernel.h"
#include "host/runtime/device.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <memory>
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

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, SubresourceWrites, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
