/*
 * Creates resources from driver descriptions and checks what they report and store. Create turns a
 * description into an owned resource, whose subresources are then sized, mapped, marked dirty,
 * acquired or given private copies. Subresources are numbered level by level within each array
 * slice. Further tests cover block-compressed textures that are kept in a decompressed format,
 * constant buffers that are filled and cloned, and creation that runs out of memory. The last test
 * works on index range records alone, without a resource.
 */
#include "dudi/formats/fetch_fragments.h"
#include "dudi/objects/resource.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace DUDI {
namespace {

// The caller owns what CreateResource and Clone return, and a delete through the interface frees
// it.
struct SDeleteResource {
    void operator()(IResource* resource) const { delete resource; }
};
using CResourcePtr = std::unique_ptr<IResource, SDeleteResource>;

// Args points into the storage of Levels. A move keeps that storage, so a description can be
// returned by value, but a copy would still point at the levels of its source.
struct SDescription {
    D3D11DDIARG_CREATERESOURCE Args = {};
    std::vector<D3D10DDI_MIPINFO> Levels;

    SDescription(D3D10DDIRESOURCE_TYPE dimension, DXGI_FORMAT format, uint32_t width, uint32_t height,
                 uint32_t mipLevels, uint32_t arraySize)
    {
        for (uint32_t level = 0; level < mipLevels; ++level) {
            // Each level halves the one before and stops at 1: a 16 by 8 texture of three levels
            // has 16 by 8, 8 by 4 and 4 by 2.
            const uint32_t w = std::max(1u, width >> level), h = std::max(1u, height >> level);
            Levels.push_back({w, h, 1, w, h, 1});
        }
        // Taken only after the loop, because adding levels can move the vector's storage.
        Args.pMipInfoList = Levels.data();
        Args.ResourceDimension = dimension;
        Args.Format = format;
        Args.SampleDesc = {1, 0};
        Args.MipLevels = mipLevels;
        Args.ArraySize = arraySize;
    }
};

// Callers often pass a temporary description whose level list is gone after the statement, so a
// resource must not rely on that list later.
CResourcePtr Create(const SDescription& description)
{
    IResource* resource = reinterpret_cast<IResource*>(1);
    EXPECT_EQ(CreateResource(description.Args, &resource), 0u);
    return CResourcePtr(resource);
}

// A buffer is described as one level, its bytes as the width and a height of 1.
SDescription Buffer(uint32_t bytes, uint32_t bindFlags)
{
    SDescription description(D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, bytes, 1, 1, 1);
    description.Args.BindFlags = bindFlags;
    return description;
}

TEST(Resource, BuffersBecomeConstantBuffersOnlyWhenBoundAsNothingElse)
{
    EXPECT_NE(dynamic_cast<CConstantBuffer*>(Create(Buffer(64, kBindConstantBuffer)).get()), nullptr);
    // One further bind flag beside the constant buffer's is enough to get a CBuffer instead.
    EXPECT_NE(dynamic_cast<CBuffer*>(Create(Buffer(64, kBindConstantBuffer | 8)).get()), nullptr);
    SDescription bufferEx(D3D11DDIRESOURCE_BUFFEREX, DXGI_FORMAT_UNKNOWN, 64, 1, 1, 1);
    const CResourcePtr raw = Create(bufferEx);
    EXPECT_NE(dynamic_cast<CBufferBase*>(raw.get()), nullptr);
    // The extended buffer shares the base class but is no CBuffer, so code that casts to CBuffer
    // passes it by.
    EXPECT_EQ(dynamic_cast<CBuffer*>(raw.get()), nullptr);
}

TEST(Resource, SubresourcesAreSlicesTimesLevelsAndPrivateCopiesTakeTheirLevelsSize)
{
    const CResourcePtr texture =
        Create(SDescription(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 8, 3, 2));
    // Two slices of three levels make 6, numbered 0 to 5.
    ASSERT_EQ(texture->GetSubresourceCount(), 6u);
    // Subresource 1 is level 1 of the first slice: 8 by 4 texels of 4 bytes, 128 bytes.
    EXPECT_EQ(texture->GetSubresourceSize(1), 8u * 4 * 4);
    // Subresource 4 is slice 1, level 1, since 1 * 3 + 1 = 4, so its copy is also 128 bytes long.
    ASSERT_TRUE(texture->AllocateSubresourceOverride(4));
    const uint64_t copy = texture->GetSubresourceOverride(4);
    EXPECT_EQ(copy % 64, 0u);
    // Writes the copy's full length, so an allocation that is too short can show up under a memory
    // checker.
    std::memset(reinterpret_cast<void*>(copy), 0xFF, 8 * 4 * 4);
    // Nothing is mapped, so both getters give the private copy.
    EXPECT_EQ(texture->GetSubresourceData(4), copy);
    EXPECT_EQ(texture->GetSubresourceDataOrOverride(4), copy);
    // Index 6 is one past the last subresource: the allocation is refused and the address reads as
    // 0, as level 3 has no dimensions below.
    EXPECT_FALSE(texture->AllocateSubresourceOverride(6));
    EXPECT_EQ(texture->GetSubresourceData(6), 0u);
    EXPECT_EQ(texture->GetMipDimensions(3), nullptr);
    EXPECT_EQ(texture->SetData(0, nullptr), 0x80004005u);
}

TEST(Resource, SizesOfHalfAGigabyteOrMoreAreKeptWhole)
{
    const CResourcePtr large =
        Create(SDescription(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32G32B32A32_FLOAT, 8192, 8192, 1, 1));
    // 8192 * 8192 texels of 16 bytes are 2^30 bytes, or 2^33 bits, which a size counted in 32-bit
    // bits would lose.
    EXPECT_EQ(large->GetSubresourceSize(0), uint64_t{1} << 30);
    const CResourcePtr huge =
        Create(SDescription(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32G32B32A32_FLOAT, 16384, 16384, 1, 1));
    // The size would be 2^32 bytes. It is reported as 0, and no private copy can be made.
    EXPECT_EQ(huge->GetSubresourceSize(0), 0u); // more than the allocator gives
    EXPECT_FALSE(huge->AllocateSubresourceOverride(0));
}

TEST(Resource, DefaultAndImmutableTexturesKeepBlockCompressedDataDecompressed)
{
    struct SCase {
        DXGI_FORMAT Created;
        D3D10_DDI_RESOURCE_USAGE Usage;
        // The format that GetFormat must report, as its DXGI_FORMAT number: 28 is R8G8B8A8_UNORM
        // and 29 its sRGB form, 41 is R32_FLOAT, 16 is R32G32_FLOAT and 10 is R16G16B16A16_FLOAT.
        uint32_t Read;
    };
    // Two rows keep the created format: the dynamic BC1 texture stays 71, and the typeless one
    // stays 70 in spite of its default usage.
    const SCase cases[] = {
        {DXGI_FORMAT_BC1_UNORM, D3D10_DDI_USAGE_DEFAULT, 28},
        {DXGI_FORMAT_BC1_UNORM, D3D10_DDI_USAGE_DYNAMIC, 71},
        {DXGI_FORMAT_BC7_UNORM_SRGB, D3D10_DDI_USAGE_IMMUTABLE, 29},
        {DXGI_FORMAT_BC4_SNORM, D3D10_DDI_USAGE_DEFAULT, 41},
        {DXGI_FORMAT_BC5_UNORM, D3D10_DDI_USAGE_DEFAULT, 16},
        {DXGI_FORMAT_BC6H_UF16, D3D10_DDI_USAGE_DEFAULT, 10},
        {DXGI_FORMAT_BC6H_SF16, D3D10_DDI_USAGE_DEFAULT, 10},
        {DXGI_FORMAT_BC1_TYPELESS, D3D10_DDI_USAGE_DEFAULT, 70},
    };
    for (const SCase& c : cases) {
        SDescription description(D3D10DDIRESOURCE_TEXTURE2D, c.Created, 8, 8, 1, 1);
        description.Args.Usage = c.Usage;
        const CResourcePtr texture = Create(description);
        EXPECT_EQ(texture->GetFormat(), c.Read) << c.Created;
        // The created format is still reported after the kept one has replaced it for reading.
        EXPECT_EQ(texture->GetCreatedFormat(), static_cast<uint32_t>(c.Created));
    }
}

// A subresource of block-compressed data, as the created format maps it at its pitches, becomes the kept format's
// packed texels: each texel is the format's own decoding, rounded to the nearest of the kept eight bits. A level
// smaller than a block takes the texels it has of its one block.
TEST(Resource, ConvertRegionDecodesAMappingIntoTheKeptFormat)
{
    SDescription description(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC1_UNORM, 8, 8, 1, 1);
    const CResourcePtr texture = Create(description);
    // The description's zeroed usage is the default one, so the texture keeps its data
    // decompressed.
    ASSERT_EQ(texture->GetFormat(), 28u);
    // Two rows of two blocks, each row 8 bytes longer than its blocks, and a second slice after them.
    constexpr uint32_t kRowPitch = 24, kSlicePitch = 2 * kRowPitch;
    uint8_t blocks[2 * kSlicePitch];
    for (uint32_t i = 0; i < sizeof(blocks); ++i) {
        // The 96 bytes all differ, because 37 is odd, so a wrong pitch or block offset reads other
        // data.
        blocks[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    const TexelFetchFragment fragment = SelectTexelFetchFragment(DXGI_FORMAT_BC1_UNORM);
    const D3D10DDI_MAPPED_SUBRESOURCE region = {blocks, kRowPitch, kSlicePitch};
    for (const auto [width, height, slices] : {std::array<uint32_t, 3>{8, 8, 2}, {2, 1, 1}}) {
        // Prefilled so that texels left unwritten are likely to differ from the expected ones.
        std::vector<uint8_t> out(width * height * slices * 4, 0xAA);
        ASSERT_EQ(texture->ConvertRegion(&region, width, height, slices, out.data()), 0u);
        for (uint32_t z = 0; z < slices; ++z) {
            for (uint32_t v = 0; v < height; ++v) {
                for (uint32_t u = 0; u < width; ++u) {
                    // A BC1 block is 8 bytes for 4 by 4 texels. Texel u 5, v 6 of slice 1 lies in
                    // the block at 48 + 24 + 8 = 80 and is number 2 * 4 + 1 = 9 within it.
                    const __m128 texel =
                        fragment(blocks + z * kSlicePitch + (v / 4) * kRowPitch + (u / 4) * 8, (v % 4) * 4 + u % 4);
                    float values[4];
                    std::memcpy(values, &texel, sizeof(values));
                    for (uint32_t c = 0; c < 4; ++c) {
                        // The output has no padding between rows or slices: with 8 by 8 texels, u
                        // 5, v 6, slice 1 starts at byte 4 * ((8 + 6) * 8 + 5) = 468.
                        EXPECT_EQ(out[4 * ((z * height + v) * width + u) + c],
                                  static_cast<uint8_t>(std::nearbyint(double(values[c]) * 255.0)))
                            << u << " " << v << " " << z << " " << c;
                    }
                }
            }
        }
    }
    std::vector<uint8_t> out(64 * 4);
    const D3D10DDI_MAPPED_SUBRESOURCE nothing = {nullptr, kRowPitch, kSlicePitch};
    // A region without data, no region at all and no output each give E_INVALIDARG.
    EXPECT_EQ(texture->ConvertRegion(&nothing, 8, 8, 1, out.data()), 0x80070057u);
    EXPECT_EQ(texture->ConvertRegion(nullptr, 8, 8, 1, out.data()), 0x80070057u);
    EXPECT_EQ(texture->ConvertRegion(&region, 8, 8, 1, nullptr), 0x80070057u);
}

TEST(Resource, OnlyWritingMapsMarkASubresourceDirty)
{
    // A new buffer is stale, and its count says so: a refresh after it and a mark after that are both seen.
    const CResourcePtr fresh = Create(Buffer(256, 1));
    EXPECT_TRUE(fresh->HasDirtySubresources());
    EXPECT_TRUE(fresh->IsSubresourceDirty(0));
    fresh->SetSubresourceDirty(0, false);
    EXPECT_FALSE(fresh->HasDirtySubresources());
    fresh->SetSubresourceDirty(0, true);
    EXPECT_TRUE(fresh->HasDirtySubresources());
    const CResourcePtr buffer = Create(Buffer(256, 1));
    // New buffers start dirty, so the mark is cleared first; otherwise the maps below could not be
    // told to have left it alone.
    buffer->SetAllSubresourcesDirty(false);
    uint32_t data[64] = {};
    const D3D10DDI_MAPPED_SUBRESOURCE mapped = {data, 256, 256};
    auto* indices = dynamic_cast<CBuffer*>(buffer.get());
    ASSERT_NE(indices, nullptr);
    // Reading must come first: nothing in the loop clears the stale mark that the write sets, so
    // the other order would fail the check for reading.
    for (MapType type : {MapType::Read, MapType::WriteNoOverwrite}) {
        buffer->MapSubresource(0, static_cast<uint32_t>(type), 0, mapped);
        EXPECT_FALSE(buffer->IsSubresourceDirty(0)) << static_cast<uint32_t>(type);
        // Data written without a discard still changes the indices that cached ranges describe.
        EXPECT_EQ(indices->AreIndexRangesStale(), type == MapType::WriteNoOverwrite);
        EXPECT_EQ(buffer->GetSubresourceData(0), reinterpret_cast<uint64_t>(data));
        buffer->UnmapSubresource(0);
        // The mapped address goes with the mapping, and this buffer has no private copy to fall
        // back on.
        EXPECT_EQ(buffer->GetSubresourceData(0), 0u);
    }
    buffer->MapSubresource(0, static_cast<uint32_t>(MapType::WriteDiscard), 0, mapped);
    EXPECT_TRUE(buffer->IsSubresourceDirty(0));
    EXPECT_TRUE(buffer->HasDirtySubresources());
    // The pitch is the one given with the mapping.
    EXPECT_EQ(buffer->GetRowPitch(0), 256u);
    buffer->SetSubresourceDirty(0, false);
    EXPECT_FALSE(buffer->HasDirtySubresources());
}

TEST(Resource, SubresourcesInUseAreCountedAtomically)
{
    const CResourcePtr texture = Create(SDescription(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8_UNORM, 4, 4, 2, 1));
    EXPECT_FALSE(texture->IsAnySubresourceInUse());
    // An acquired subresource counts 3 and a released one 2, and 2 still means not in use. Code
    // that compares the count with zero would be wrong.
    EXPECT_EQ(texture->AcquireSubresource(1), 3u);
    EXPECT_TRUE(texture->IsSubresourceInUse(1));
    EXPECT_TRUE(texture->IsAnySubresourceInUse());
    EXPECT_EQ(texture->ReleaseSubresource(1), 2u);
    EXPECT_FALSE(texture->IsAnySubresourceInUse());
}

TEST(Resource, ConstantBuffersCopyTheirDataAndCloneWithTheirFlags)
{
    SDescription description = Buffer(16, kBindConstantBuffer);
    // The flag and the stride are set only so that the clone can be checked for them.
    description.Args.MiscFlags = kResourceMiscStructured;
    description.Args.ByteStride = 16;
    const CResourcePtr buffer = Create(description);
    const uint32_t values[4] = {1, 2, 3, 4};
    ASSERT_EQ(buffer->SetData(0, values), 0u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(buffer->GetSubresourceOverride(0)), values, 16), 0);
    // Null data is allowed here and fills the buffer with zeros: the last value goes from 4 to 0.
    ASSERT_EQ(buffer->SetData(0, nullptr), 0u);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(buffer->GetSubresourceOverride(0))[3], 0u);

    buffer->SetOwner(0x1234);
    // The original holds zeros by now, so the 3 read from the clone at the end can only come from
    // the values passed here.
    const CResourcePtr clone(buffer->Clone(values));
    ASSERT_NE(dynamic_cast<CConstantBuffer*>(clone.get()), nullptr);
    EXPECT_EQ(clone->GetOwner(), 0x1234u);
    EXPECT_EQ(clone->GetMiscFlags(), kResourceMiscStructured);
    EXPECT_EQ(static_cast<CBufferBase*>(clone.get())->GetStructureStride(), 16u);
    // A clone starts dirty although its data is already in place.
    EXPECT_TRUE(clone->IsSubresourceDirty(0));
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(clone->GetSubresourceOverride(0))[2], 3u);
}

TEST(Resource, CreationReportsAFailedAllocation)
{
    // One level in 0x40000000 slices makes 2^30 subresources, and creation must answer with
    // E_OUTOFMEMORY.
    SDescription description(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8_UNORM, 4, 4, 1, 0x40000000);
    // Starts as a pointer that is not null, so the check for null shows that a failure overwrites
    // it.
    IResource* resource = reinterpret_cast<IResource*>(1);
    EXPECT_EQ(CreateResource(description.Args, &resource), 0x8007000Eu);
    EXPECT_EQ(resource, nullptr);
}

TEST(IndexSegments, SpanAndFindFollowTheCutPositions)
{
    // Each segment is a start position and a length: positions 0 to 9, then 11 to 15, with the cut
    // at 10.
    const SIndexSegment segments[] = {{0, 10}, {11, 5}};
    SIndexRangeRecord record = {};
    record.SegmentCount = 1;
    // A record with one segment and no list never spans, however long the range is.
    EXPECT_FALSE(IndexRangeSpansSegments(record, 0, 3, 100));
    ASSERT_EQ(SetIndexRangeSegments(record, segments, 2), 0u);
    // Positions 5 to 7 stay inside the first segment, while the next range, 8 to 11, runs over the
    // cut, and a range of position 10 alone counts as spanning too.
    EXPECT_FALSE(IndexRangeSpansSegments(record, 0, 5, 3));
    EXPECT_TRUE(IndexRangeSpansSegments(record, 0, 8, 4));
    EXPECT_TRUE(IndexRangeSpansSegments(record, 0, 10, 1));
    EXPECT_TRUE(IndexRangeSpansSegments(record, 16, 2, 1)); // 16 bytes of 16-bit indices: position 10
    const SIndexSegmentSpan span = FindIndexSegment(record, 16, 0);
    EXPECT_EQ(span.FirstSegment, 0u);
    EXPECT_EQ(span.LastSegment, 1u);
    EXPECT_EQ(span.StartPosition, 0u);
    // The 10 and 5 positions of both segments, without the cut between them.
    EXPECT_EQ(span.RemainingPositions, 15u);
    ASSERT_EQ(SetIndexRangeSegments(record, nullptr, 0), 0u);
    // Clearing the list puts the count back to 1, not 0, so the record again describes one uncut
    // range.
    EXPECT_EQ(record.SegmentCount, 1u);
    EXPECT_EQ(record.Segments, nullptr);
}

} // namespace
} // namespace DUDI
