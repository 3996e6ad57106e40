// The routines generated for a view, judged by addressing: every element of every subresource holds a word naming
// its subresource and place, so that a load tells which element the routine reached, against the subresource rule
// of the resource itself.
#include "dudi/formats/fetch_fragments.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/stage_code.h"
#include "dudi/sampler/load_kernels.h"
#include "dudi/sampler/tex_code_generator.h"
#include "dudi/sampler/zero_kernels.h"
#include "tests/dudi/support/guarded_buffer.h"
#include "tests/dudi/support/lent_pools.h"
#include "tests/dudi/support/view_twins.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace DUDI {
namespace {

using Testing::CViewPtr;
using Testing::MakeUav;
using Testing::MakeView;
using Testing::STwin;
using Testing::TextureView;

using Texel = std::array<uint32_t, 4>;
using Coordinates = std::array<int32_t, 4>;
using Offsets = std::array<int8_t, 4>;

constexpr uint32_t kNothing = 0xEEEEEEEE;

// Word i of subresource s holds s << 20 | i.
void Label(const STwin& twin)
{
    for (uint32_t s = 0; s < twin.Resource->GetSubresourceCount(); ++s) {
        const uint64_t bytes = twin.Resource->GetSubresourceSize(s % twin.Resource->GetMipLevels());
        auto* words = reinterpret_cast<uint32_t*>(twin.Bytes(s));
        for (uint64_t i = 0; i < bytes / 4; ++i) {
            words[i] = s << 20 | static_cast<uint32_t>(i);
        }
    }
}

uint32_t LabelAt(const STwin&, uint32_t subresource, uint64_t byteOffset)
{
    return subresource << 20 | static_cast<uint32_t>(byteOffset / 4);
}

// A private copy is packed: rows of the level's width, slices of its height.
uint32_t RowPitch(const STwin& twin, uint32_t subresource, uint32_t elementBytes = 4)
{
    return twin.Levels[subresource % twin.Levels.size()].TexelWidth * elementBytes;
}

uint32_t DepthPitch(const STwin& twin, uint32_t subresource)
{
    return RowPitch(twin, subresource) * twin.Levels[subresource % twin.Levels.size()].TexelHeight;
}

class ViewRoutines : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(InitTexCodeGenerator(&m_Generator), nullptr); }

    CViewPtr Generate(CViewPtr view)
    {
        EXPECT_TRUE(view);
        if (view) {
            view->UpdateAddresses();
            EXPECT_EQ(m_Generator.CompileViewRoutines(*view), 0u);
            EXPECT_EQ(view->m_NeedsCode, 0);
        }
        return view;
    }

    CTexCodeGenerator m_Generator;
};

using LoadEntry = void ZOQ_MS_ABI(const SampledTexture*, const void*, void*, const void*);
using SampleEntry = void ZOQ_MS_ABI(const SampledTexture*, const void*, void*, const void*, const void*);

Texel Load(const SampledTexture& record, uint32_t level, Coordinates c, Offsets offsets = {})
{
    alignas(16) Texel out = {kNothing, kNothing, kNothing, kNothing};
    reinterpret_cast<LoadEntry*>(record.LoadRoutines[level])(&record, c.data(), out.data(), offsets.data());
    return out;
}

Texel Fetch(const SampledTexture& record, uint32_t level, Coordinates c)
{
    alignas(16) Texel out = {kNothing, kNothing, kNothing, kNothing};
    reinterpret_cast<LoadEntry*>(record.LevelRoutine[level])(&record, c.data(), out.data(), nullptr);
    return out;
}

// Every dimension: random in-range coordinates at every level reach the element the resource's own layout places
// there, through the load and the fetch routines; out-of-range coordinates read zeros, and in the alpha that the
// integer format lacks its default, 1.
TEST_F(ViewRoutines, LoadsReachTheElementOfTheSubresourceRule)
{
    struct SCase {
        const char* Name;
        D3D10DDIRESOURCE_TYPE Dimension;
        uint32_t Width, Height, Depth, Mips, Slices;
        D3D11DDIARG_CREATESHADERRESOURCEVIEW View;
    };
    D3D11DDIARG_CREATESHADERRESOURCEVIEW cubes = {};
    cubes.Format = DXGI_FORMAT_R32_UINT;
    cubes.ResourceDimension = D3D10DDIRESOURCE_TEXTURECUBE;
    cubes.TexCube = {1, 2, 6, 2};
    D3D11DDIARG_CREATESHADERRESOURCEVIEW cube = cubes;
    cube.TexCube = {0, 3, 0, 1};
    D3D11DDIARG_CREATESHADERRESOURCEVIEW volume = {};
    volume.Format = DXGI_FORMAT_R32_UINT;
    volume.ResourceDimension = D3D10DDIRESOURCE_TEXTURE3D;
    volume.Tex3D = {1, 2};
    const SCase cases[] = {
        {"1D", D3D10DDIRESOURCE_TEXTURE1D, 37, 1, 1, 4, 1,
         TextureView(D3D10DDIRESOURCE_TEXTURE1D, DXGI_FORMAT_R32_UINT, 1, 3)},
        {"1D array", D3D10DDIRESOURCE_TEXTURE1D, 16, 1, 1, 3, 5,
         TextureView(D3D10DDIRESOURCE_TEXTURE1D, DXGI_FORMAT_R32_UINT, 0, 3, 1, 3)},
        {"2D", D3D10DDIRESOURCE_TEXTURE2D, 19, 13, 1, 4, 1,
         TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 1, 3)},
        {"2D array", D3D10DDIRESOURCE_TEXTURE2D, 8, 8, 1, 3, 6,
         TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 1, 2, 2, 3)},
        {"cube", D3D10DDIRESOURCE_TEXTURECUBE, 8, 8, 1, 3, 6, cube},
        {"cube array", D3D10DDIRESOURCE_TEXTURECUBE, 8, 8, 1, 3, 18, cubes},
        {"3D", D3D10DDIRESOURCE_TEXTURE3D, 9, 7, 5, 3, 1, volume},
    };
    std::mt19937 random(28);
    for (const SCase& c : cases) {
        STwin twin(c.Dimension, DXGI_FORMAT_R32_UINT, c.Width, c.Height, c.Mips, c.Slices, 0, 0, c.Depth);
        Label(twin);
        const CViewPtr view = Generate(MakeView(c.View, twin.Resource));
        ASSERT_TRUE(view) << c.Name;
        const SampledTexture& record = *view->GetViewRecord();
        const bool is3D = c.Dimension == D3D10DDIRESOURCE_TEXTURE3D;
        const bool is1D = c.Dimension == D3D10DDIRESOURCE_TEXTURE1D;
        const bool isCube = c.Dimension == D3D10DDIRESOURCE_TEXTURECUBE;
        for (uint32_t level = 0; level < record.MipLevels; ++level) {
            const SViewLevel& extents = record.Levels[level];
            for (uint32_t trial = 0; trial < 40; ++trial) {
                const int32_t x = static_cast<int32_t>(random() % extents.Width);
                const int32_t y = is1D ? 0 : static_cast<int32_t>(random() % extents.Height);
                const int32_t z = is3D ? static_cast<int32_t>(random() % extents.Depth) : 0;
                const uint32_t slice = is3D ? 0 : random() % record.ArraySize;
                Coordinates at = {x, y, z, 0};
                if (is1D) {
                    at = {x, static_cast<int32_t>(slice), 0, 0};
                } else if (isCube) {
                    at = {x, y, static_cast<int32_t>(slice % 6), static_cast<int32_t>(slice / 6)};
                } else if (!is3D) {
                    at = {x, y, static_cast<int32_t>(slice), 0};
                }
                const uint32_t subresource = (view->GetFirstArraySlice() + slice) * twin.Resource->GetMipLevels() +
                                             view->GetMostDetailedMip() + level;
                const uint64_t offset = uint64_t(z) * DepthPitch(twin, subresource) +
                                        uint64_t(y) * RowPitch(twin, subresource) + 4 * uint64_t(x);
                const uint32_t expected = LabelAt(twin, subresource, offset);
                EXPECT_EQ(Load(record, level, at)[0], expected)
                    << c.Name << " level " << level << " " << x << " " << y << " " << z << " slice " << slice;
                EXPECT_EQ(Fetch(record, level, at)[0], expected) << c.Name << " level " << level;
            }
            const Texel zero = {0, 0, 0, 1};
            const int32_t w = static_cast<int32_t>(extents.Width), h = static_cast<int32_t>(extents.Height);
            for (const Coordinates outside : {Coordinates{w, 0, 0, 0}, Coordinates{-1, 0, 0, 0},
                                              Coordinates{0, is1D ? static_cast<int32_t>(record.ArraySize) : h, 0, 0},
                                              Coordinates{0, 0,
                                                          is3D ? static_cast<int32_t>(extents.Depth)
                                                               : static_cast<int32_t>(isCube ? 6 : record.ArraySize),
                                                          0}}) {
                // A slice is checked only in arrays, and of a cube array only the face, against the view's faces.
                const bool array = record.ArraySize > 1 && !(isCube && record.ArraySize > 6);
                const bool sliceCase = is1D ? outside[1] != 0 : outside[2] != 0;
                if ((!is1D || outside[2] == 0) && (!sliceCase || array || is3D)) {
                    EXPECT_EQ(Load(record, level, outside), zero)
                        << c.Name << " level " << level << " " << outside[0] << " " << outside[1] << " " << outside[2];
                }
            }
        }
        // Levels past the view's read zeros and the default alpha.
        EXPECT_EQ(Load(record, record.MipLevels, {0, 0, 0, 0}), (Texel{0, 0, 0, 1})) << c.Name;
        EXPECT_EQ(Fetch(record, kViewLevelLimit, {0, 0, 0, 0}), (Texel{0, 0, 0, 1})) << c.Name;
    }
}

// Pitches are multiplied in the code by shifts, LEAs and adds where the planner has a way, else by an immediate:
// every row pitch of widths 1 to 300 and a few larger ones reaches its row.
TEST_F(ViewRoutines, EveryRowPitchReachesItsRow)
{
    std::vector<uint32_t> widths;
    for (uint32_t w = 1; w <= 300; ++w) {
        widths.push_back(w);
    }
    widths.insert(widths.end(), {1023, 4097, 6553, 12345});
    for (const uint32_t w : widths) {
        STwin twin(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, w, 3, 1, 1);
        Label(twin);
        const CViewPtr view =
            Generate(MakeView(TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 0, 1), twin.Resource));
        const int32_t x = static_cast<int32_t>(w - 1);
        ASSERT_EQ(Load(*view->GetViewRecord(), 0, {x, 2, 0, 0})[0], LabelAt(twin, 0, 2 * 4 * uint64_t(w) + 4 * x)) << w;
    }
}

// A view that reads the device layer's mapping of a subresource addresses its rows and slices by the mapping's
// pitches, which may be wider than packed; once the subresource has a private copy, by the copy's packed pitches,
// with routines made anew each time.
TEST_F(ViewRoutines, MappedDataIsReadWithTheMappingsPitches)
{
    struct SCase {
        const char* Name;
        D3D10DDIRESOURCE_TYPE Dimension;
        uint32_t Width, Height, Depth, Mips;
        D3D11DDIARG_CREATESHADERRESOURCEVIEW View;
    };
    D3D11DDIARG_CREATESHADERRESOURCEVIEW volume = {};
    volume.Format = DXGI_FORMAT_R32_UINT;
    volume.ResourceDimension = D3D10DDIRESOURCE_TEXTURE3D;
    volume.Tex3D = {0, 2};
    const SCase cases[] = {
        {"2D", D3D10DDIRESOURCE_TEXTURE2D, 37, 5, 1, 2,
         TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 0, 2)},
        {"3D", D3D10DDIRESOURCE_TEXTURE3D, 9, 4, 3, 2, volume},
    };
    for (const SCase& c : cases) {
        STwin twin(c.Dimension, DXGI_FORMAT_R32_UINT, c.Width, c.Height, c.Mips, 1, 0, 0, c.Depth, 0, false);
        // Each level's mapping: rows 52 bytes wider than packed, slices 64 bytes beyond their rows.
        std::vector<std::vector<uint32_t>> mappings;
        for (uint32_t level = 0; level < c.Mips; ++level) {
            const D3D10DDI_MIPINFO& extent = twin.Levels[level];
            const uint32_t rowPitch = 4 * extent.TexelWidth + 52, depthPitch = rowPitch * extent.TexelHeight + 64;
            std::vector<uint32_t>& words = mappings.emplace_back(depthPitch / 4 * extent.TexelDepth);
            for (size_t i = 0; i < words.size(); ++i) {
                words[i] = level << 20 | static_cast<uint32_t>(i);
            }
            twin.Resource->MapSubresource(level, 1, 0, {words.data(), rowPitch, depthPitch});
        }
        const CViewPtr view = Generate(MakeView(c.View, twin.Resource));
        const SampledTexture& record = *view->GetViewRecord();
        for (uint32_t level = 0; level < c.Mips; ++level) {
            const D3D10DDI_MIPINFO& extent = twin.Levels[level];
            const uint32_t x = extent.TexelWidth - 1, y = extent.TexelHeight - 1, z = extent.TexelDepth - 1;
            const uint32_t rowPitch = 4 * x + 56, depthPitch = rowPitch * (y + 1) + 64;
            const Coordinates at = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z), 0};
            EXPECT_EQ(Load(record, level, at)[0], level << 20 | (z * depthPitch + y * rowPitch + 4 * x) / 4)
                << c.Name << " level " << level;
        }

        // With a private copy the level reads packed again.
        ASSERT_TRUE(twin.Resource->AllocateSubresourceOverride(0));
        Label(twin);
        view->UpdateAddresses();
        ASSERT_EQ(m_Generator.CompileViewRoutines(*view), 0u);
        const D3D10DDI_MIPINFO& extent = twin.Levels[0];
        const uint32_t x = extent.TexelWidth - 1, y = extent.TexelHeight - 1, z = extent.TexelDepth - 1;
        EXPECT_EQ(Load(record, 0, {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z), 0})[0],
                  LabelAt(twin, 0, 4 * (z * extent.TexelWidth * extent.TexelHeight + y * extent.TexelWidth + x)))
            << c.Name << " private copy";
    }
}

TEST_F(ViewRoutines, OffsetsMoveXYAndZButNotTheSlice)
{
    STwin twin(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 300, 4, 1, 3);
    Label(twin);
    const CViewPtr view =
        Generate(MakeView(TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 0, 1, 0, 3), twin.Resource));
    const SampledTexture& record = *view->GetViewRecord();
    const uint32_t pitch = RowPitch(twin, 0);
    EXPECT_EQ(Load(record, 0, {256, 1, 2, 0}, {-1, 2, 5, 0})[0], LabelAt(twin, 2, 3 * pitch + 255 * 4));
    EXPECT_EQ(Load(record, 0, {299, 0, 0, 0}, {1, 0, 0, 0}), (Texel{0, 0, 0, 1})); // x + 1 is outside
    EXPECT_EQ(Load(record, 0, {0, 0, 0, 0}, {-1, 0, 0, 0}), (Texel{0, 0, 0, 1}));
}

// Typed buffers start at their first element and answer every level with their only one.
TEST_F(ViewRoutines, BufferViewsReadFromTheirFirstElement)
{
    STwin twin(D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, 256, 1, 1, 1);
    Label(twin);
    D3D11DDIARG_CREATESHADERRESOURCEVIEW description = {};
    description.Format = DXGI_FORMAT_R32G32_UINT;
    description.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
    description.Buffer = {5, 7};
    const CViewPtr view = Generate(MakeView(description, twin.Resource));
    const SampledTexture& record = *view->GetViewRecord();
    for (uint32_t level : {0u, 3u, kViewLevelLimit}) {
        const Texel texel = Load(record, level, {6, 0, 0, 0});
        EXPECT_EQ(texel[0], LabelAt(twin, 0, (5 + 6) * 8)) << level;
        EXPECT_EQ(texel[1], LabelAt(twin, 0, (5 + 6) * 8 + 4)) << level;
    }
    EXPECT_EQ(Load(record, 0, {7, 0, 0, 0}), (Texel{0, 0, 0, 1})); // past the view's seven elements
}

// A buffer view that ends where the buffer ends, at a page that faults when touched: every element in range reads as
// stored through the load and fetch routines of every level, up to the last one, whose last byte abuts the page, and
// the bounds-checked loads of elements past the view's end or before its start read zeros without touching the page.
// (The fetches are unchecked: the sampler addresses within the view before it calls them.)
TEST_F(ViewRoutines, BufferViewsEndingAtAGuardPageReadTheirElementsAndZerosPastThem)
{
    struct SCase {
        DXGI_FORMAT Format;
        uint32_t Components;
    };
    const SCase cases[] = {
        {DXGI_FORMAT_R32_UINT, 1},
        {DXGI_FORMAT_R32G32_UINT, 2},
        {DXGI_FORMAT_R32G32B32_UINT, 3},
        {DXGI_FORMAT_R32G32B32A32_UINT, 4},
    };
    constexpr uint32_t kBytes = 240, kFirst = 2;
    std::vector<uint32_t> words(kBytes / 4);
    for (uint32_t i = 0; i < words.size(); ++i) {
        words[i] = 0x5000 + i;
    }
    const DUDI::Test::CTestBuffer buffer(words.data(), kBytes);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Components);
        const uint32_t count = kBytes / (4 * c.Components) - kFirst;
        D3D11DDIARG_CREATESHADERRESOURCEVIEW description = {};
        description.Format = c.Format;
        description.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
        description.Buffer = {kFirst, count};
        const CViewPtr view = Generate(MakeView(description, buffer.Twin()));
        ASSERT_TRUE(view);
        const SampledTexture& record = *view->GetViewRecord();
        for (const uint32_t level : {0u, 5u}) {
            for (uint32_t element = 0; element < count; ++element) {
                const Coordinates at = {static_cast<int32_t>(element), 0, 0, 0};
                for (const Texel& texel : {Load(record, level, at), Fetch(record, level, at)}) {
                    for (uint32_t component = 0; component < c.Components; ++component) {
                        EXPECT_EQ(texel[component], words[(kFirst + element) * c.Components + component])
                            << "element " << element << " level " << level;
                    }
                }
            }
            for (const int32_t outside : {static_cast<int32_t>(count), static_cast<int32_t>(count + 1), 4096, -1,
                                          -static_cast<int32_t>(kFirst), INT32_MAX, INT32_MIN}) {
                // The default of a missing alpha, 1, where the format has none.
                const uint32_t alpha = c.Components == 4 ? 0 : 1;
                EXPECT_EQ(Load(record, level, {outside, 0, 0, 0}), (Texel{0, 0, 0, alpha})) << outside;
            }
        }
    }
}

// A block-compressed view addresses the block and hands the texel's place in it to the format's fragment.
TEST_F(ViewRoutines, BlockFormatsAddressTheBlockAndTheTexelInIt)
{
    // A staging copy keeps its blocks as they are.
    STwin twin(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC1_UNORM, 16, 12, 1, 1, 0, 0, 1, D3D10_DDI_USAGE_STAGING);
    ASSERT_EQ(twin.Resource->GetFormat(), static_cast<uint32_t>(DXGI_FORMAT_BC1_UNORM));
    std::mt19937 random(1);
    const uint64_t bytes = twin.Resource->GetSubresourceSize(0);
    for (uint64_t i = 0; i < bytes; ++i) {
        twin.Bytes()[i] = static_cast<uint8_t>(random());
    }
    const CViewPtr view =
        Generate(MakeView(TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC1_UNORM, 0, 1), twin.Resource));
    const SampledTexture& record = *view->GetViewRecord();
    const TexelFetchFragment fragment = SelectTexelFetchFragment(DXGI_FORMAT_BC1_UNORM);
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            const uint8_t* block = twin.Bytes() + (y / 4) * 4 * 8 + (x / 4) * 8;
            Texel expected;
            const __m128 value = fragment(block, static_cast<uint32_t>((y % 4) * 4 + x % 4));
            std::memcpy(expected.data(), &value, 16);
            EXPECT_EQ(Load(record, 0, {x, y, 0, 0}), expected) << x << " " << y;
        }
    }
}

// Sample-indexed routines take the sample index last; a view of one sample accepts only sample 0.
TEST_F(ViewRoutines, MultisampleRoutinesCheckTheSampleIndex)
{
    STwin twin(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 8, 8, 1, 1);
    Label(twin);
    const CViewPtr view =
        Generate(MakeView(TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 0, 1), twin.Resource));
    const SampledTexture& record = *view->GetViewRecord();
    const uint32_t pitch = RowPitch(twin, 0);
    const Coordinates at = {3, 2, 0, 0};
    const Offsets offsets = {1, 1, 0, 0};
    for (const uint32_t sample : {0u, 1u}) {
        alignas(16) Texel with = {}, without = {};
        reinterpret_cast<SampleEntry*>(record.MultisampleWithOffsetsRoutines[0])(&record, at.data(), with.data(),
                                                                                 offsets.data(), &sample);
        reinterpret_cast<LoadEntry*>(record.MultisampleRoutines[0])(&record, at.data(), without.data(), &sample);
        EXPECT_EQ(with[0], sample == 0 ? LabelAt(twin, 0, 3 * pitch + 4 * 4) : 0u) << sample;
        EXPECT_EQ(without[0], sample == 0 ? LabelAt(twin, 0, 2 * pitch + 3 * 4) : 0u) << sample;
    }
}

// A texel of a multisampled texture holds its samples side by side, so that a row holds width x samples elements:
// each sample of each texel, with and without offsets, of a plain and of an array view, is the element the closed form
// places there, and a sample index at the count reads zeros.
TEST_F(ViewRoutines, MultisampleRoutinesReachEachSampleOfTheirTexel)
{
    constexpr uint32_t kSamples = 4, kWidth = 5, kHeight = 3, kSlices = 3;
    STwin twin(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, kWidth, kHeight, 1, kSlices, 0, 0, 1, 0, true,
               kSamples);
    Label(twin);
    constexpr uint32_t kRowPitch = kSamples * kWidth * 4;
    for (const uint32_t slices : {1u, 2u}) {
        const CViewPtr view = Generate(
            MakeView(TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 0, 1, slices == 1 ? 0 : 1, slices),
                     twin.Resource));
        ASSERT_TRUE(view);
        const SampledTexture& record = *view->GetViewRecord();
        for (uint32_t slice = 0; slice < slices; ++slice) {
            const uint32_t subresource = slices == 1 ? 0 : 1 + slice;
            for (int32_t y = 0; y < static_cast<int32_t>(kHeight); ++y) {
                for (int32_t x = 0; x < static_cast<int32_t>(kWidth); ++x) {
                    for (uint32_t sample = 0; sample <= kSamples; ++sample) {
                        const Coordinates at = {x, y, static_cast<int32_t>(slice), 0};
                        const Coordinates before = {x + 1, y - 1, static_cast<int32_t>(slice), 0};
                        const Offsets offsets = {-1, 1, 0, 0};
                        alignas(16) Texel with = {}, without = {};
                        reinterpret_cast<SampleEntry*>(record.MultisampleWithOffsetsRoutines[0])(
                            &record, before.data(), with.data(), offsets.data(), &sample);
                        reinterpret_cast<LoadEntry*>(record.MultisampleRoutines[0])(&record, at.data(), without.data(),
                                                                                    &sample);
                        const uint32_t expected =
                            sample < kSamples
                                ? LabelAt(twin, subresource, uint64_t(y) * kRowPitch + (x * kSamples + sample) * 4)
                                : 0;
                        ASSERT_EQ(without[0], expected) << slices << " " << x << " " << y << " sample " << sample;
                        ASSERT_EQ(with[0], expected) << slices << " " << x << " " << y << " sample " << sample;
                    }
                }
            }
        }
    }
}

using StoreEntry = void ZOQ_MS_ABI(const SampledTexture*, const void*, const void*);
using AddressEntry = void* ZOQ_MS_ABI(const SampledTexture*, const void*);

// An unordered-access view stores through the format's packing and hands out element addresses; out of range it
// stores nothing and answers a block of 0xBAD0BAD0 words.
TEST_F(ViewRoutines, UnorderedAccessRoutinesStoreAndAddress)
{
    STwin twin(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 4, 1, 1);
    std::memset(twin.Bytes(), 0, twin.Resource->GetSubresourceSize(0));
    D3D11DDIARG_CREATEUNORDEREDACCESSVIEW description = {};
    description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    description.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
    description.Tex2D = {0, 0, 1};
    const CViewPtr view = Generate(MakeUav(description, twin.Resource));
    const SampledTexture& record = *view->GetViewRecord();
    const uint32_t pitch = RowPitch(twin, 0);
    const Coordinates at = {5, 3, 0, 0};
    const float value[4] = {1.0f, 0.5f, 0.0f, 2.0f};
    reinterpret_cast<StoreEntry*>(record.StoreRoutine)(&record, at.data(), value);
    const uint8_t* element = twin.Bytes() + 3 * pitch + 5 * 4;
    EXPECT_EQ(element[0], 255);
    EXPECT_EQ(element[1], 128);
    EXPECT_EQ(element[2], 0);
    EXPECT_EQ(element[3], 255);
    EXPECT_EQ(reinterpret_cast<AddressEntry*>(record.AddressRoutine)(&record, at.data()), element);
    const Coordinates outside = {8, 0, 0, 0};
    reinterpret_cast<StoreEntry*>(record.StoreRoutine)(&record, outside.data(), value);
    for (uint64_t i = 0; i < twin.Resource->GetSubresourceSize(0); ++i) {
        if (twin.Bytes() + i < element || twin.Bytes() + i >= element + 4) {
            ASSERT_EQ(twin.Bytes()[i], 0) << i;
        }
    }
    // An address past the end lies outside the resource and holds zeros, whatever an earlier atomic left there.
    auto* bad = static_cast<uint32_t*>(reinterpret_cast<AddressEntry*>(record.AddressRoutine)(&record, outside.data()));
    EXPECT_TRUE(reinterpret_cast<uint8_t*>(bad) + 4 <= twin.Bytes() ||
                reinterpret_cast<uint8_t*>(bad) >= twin.Bytes() + twin.Resource->GetSubresourceSize(0));
    bad[0] = 7;
    bad = static_cast<uint32_t*>(reinterpret_cast<AddressEntry*>(record.AddressRoutine)(&record, outside.data()));
    EXPECT_EQ((Texel{bad[0], bad[1], bad[2], bad[3]}), (Texel{0, 0, 0, 0}));
    EXPECT_EQ(Load(record, 0, at), (Texel{0x3F800000, 0x3F008081, 0, 0x3F800000}));
}

bool EverySlotIsFilled(const SampledTexture& record)
{
    for (uint32_t level = 0; level < kLevelRoutineSlots; ++level) {
        for (ViewRoutine routine : {record.LoadRoutines[level], record.LevelRoutine[level],
                                    record.MultisampleRoutines[level], record.MultisampleWithOffsetsRoutines[level]}) {
            if (!routine) {
                return false;
            }
        }
    }
    return record.StoreRoutine && record.AddressRoutine && record.LoadSlots.Load4 && record.SamplePosition.FourLanes;
}

// A view whose code cannot be generated (an allocation refused at any point of the generation) reads zeros from
// every slot, as the default view does, and is generated whole at a later binding; no refusal escapes.
TEST_F(ViewRoutines, AViewWithoutCodeAnswersZerosAndTriesAgain)
{
    STwin twin(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 8, 8, 2, 1);
    Label(twin);
    const CViewPtr unbound =
        MakeView(TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 0, 2), twin.Resource);
    EXPECT_TRUE(EverySlotIsFilled(*unbound->GetViewRecord())); // before any binding
    EXPECT_EQ(Load(*unbound->GetViewRecord(), 0, {1, 1, 0, 0}), (Texel{0, 0, 0, 0}));

    uint32_t failures = 0;
    for (size_t refused = 0;; ++refused) {
        const CViewPtr view =
            MakeView(TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 0, 2), twin.Resource);
        view->UpdateAddresses();
        uint32_t result = 0;
        bool struck = false;
        {
            ::Test::CFailingAllocation refusal(refused);
            result = m_Generator.CompileViewRoutines(*view);
            struck = refusal.Struck();
        }
        const SampledTexture& record = *view->GetViewRecord();
        ASSERT_TRUE(EverySlotIsFilled(record)) << refused;
        if (!struck) {
            ASSERT_EQ(result, 0u);
            break;
        }
        if (result != 0) {
            ++failures;
            EXPECT_EQ(view->m_NeedsCode, 1) << refused;
            EXPECT_EQ(Load(record, 1, {1, 1, 0, 0}), (Texel{0, 0, 0, 0})) << refused;
            EXPECT_EQ(m_Generator.CompileViewRoutines(*view), 0u) << refused;
        }
        EXPECT_EQ(view->m_NeedsCode, 0) << refused;
        EXPECT_EQ(Load(record, 1, {1, 1, 0, 0})[0], LabelAt(twin, 1, RowPitch(twin, 1) + 4)) << refused;
    }
    EXPECT_GT(failures, 0u);
}

// A binding generates the routines of every view it binds, with the pooled generator, skipping empty slots.
TEST(StageCode, BindingGeneratesTheRoutinesOfItsViews)
{
    Testing::CLentPools pools(nullptr);
    ASSERT_TRUE(pools.Ready());
    STwin twin(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 4, 4, 1, 1);
    Label(twin);
    const CViewPtr first = MakeView(TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 0, 1), twin.Resource);
    const CViewPtr second =
        MakeView(TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32_UINT, 0, 1), twin.Resource);
    first->UpdateAddresses();
    second->UpdateAddresses();
    SViewEntry entries[3] = {{first.get(), 0, 0}, {nullptr, 0, 0}, {second.get(), 0, 0}};
    SStageBinding binding = {};
    binding.Views = entries;
    binding.ViewCount = 3;
    ASSERT_EQ(PrepareStageCode(binding, 4), 0u);
    for (const CViewPtr* view : {&first, &second}) {
        EXPECT_EQ((*view)->m_NeedsCode, 0);
        EXPECT_EQ(Load(*(*view)->GetViewRecord(), 0, {1, 2, 0, 0})[0], LabelAt(twin, 0, 2 * 16 + 4));
    }
    EXPECT_EQ(GetStateManager().m_TexCodeGenerators.Count(), 1u); // given back
}

} // namespace
} // namespace DUDI
