/*
 * Creates resources of many shapes on a CResourceRig and checks their contents, sizes, class and
 * shared state. SArguments holds the creation arguments together with the storage they point to.
 * Pattern gives the byte expected at each place: tests write it as initial data or through
 * UpdateSubresource, then read it back either by way of the layout, in ExpectPattern, or through a
 * read map. The remaining tests cover failed creation, the single-sampled twin, clones, opening on
 * a second device and swapped identities.
 */
#include "d3d10/resources/creation_rules.h"
#include "tests/d3d10/resources/resource_rig.h"

#include <algorithm>
#include <cctype>

namespace Tests {
namespace {

using D3D10::CRef;
using D3D10::CResource;

// One resource's creation arguments, with storage for what they point to.
struct SArguments {
    SArguments(D3D10DDIRESOURCE_TYPE dimension, DXGI_FORMAT format, std::vector<D3D10DDI_MIPINFO> mips,
               uint32_t arraySize = 1, uint32_t bind = D3D10_DDI_BIND_SHADER_RESOURCE)
        : Mips(std::move(mips))
    {
        // Points into this object's own vector. A move keeps the vector's storage, so the pointer
        // stays good when Buffer returns its result; a copy still points at the levels of the
        // object it was copied from.
        Arguments.pMipInfoList = Mips.data();
        Arguments.ResourceDimension = dimension;
        Arguments.BindFlags = bind;
        Arguments.Format = format;
        Arguments.SampleDesc = {1, 0};
        Arguments.MipLevels = static_cast<uint32_t>(Mips.size());
        Arguments.ArraySize = arraySize;
    }

    // The object's own address serves as the runtime handle unless the caller names one. A failure
    // is only recorded here, and creation can succeed without making a resource, so callers still
    // have to check the reference.
    CRef<CResource> Create(CResourceRig& rig, HANDLE handle = nullptr)
    {
        CRef<CResource> resource;
        EXPECT_TRUE(CResource::Create(rig, &Arguments, handle ? handle : this, nullptr, resource));
        return resource;
    }

    std::vector<D3D10DDI_MIPINFO> Mips;
    D3D10DDIARG_CREATERESOURCE Arguments = {};
};

SArguments Buffer(uint32_t bytes, uint32_t bind, D3D10_DDI_RESOURCE_USAGE usage = D3D10_DDI_USAGE_DEFAULT,
                  uint32_t mapFlags = 0)
{
    // A buffer is a single level whose width is its size in bytes, with one row and one slice.
    SArguments arguments(D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, {{bytes, 1, 1, bytes, 1, 1}}, 1, bind);
    arguments.Arguments.Usage = usage;
    arguments.Arguments.MapFlags = mapFlags;
    return arguments;
}

// A byte that tells subresource, slice, row and column apart.
uint8_t Pattern(uint32_t subresource, uint32_t z, uint32_t row, uint32_t column)
{
    // The sum wraps at 256: subresource 5 alone gives 305, stored as 49. Single places may share a
    // value, as row 1 column 0 and row 0 column 7 both give 7. But a row, slice or subresource
    // read from its neighbour's place is off by 7, 31 or 61 in every byte, so a wrong offset shows
    // at once.
    return static_cast<uint8_t>(subresource * 61 + z * 31 + row * 7 + column);
}

// Fills whole rows up to the pitch, padding included. The depth pitch must be at least the row
// pitch times the number of rows, or the last slice would run past the end of the vector.
std::vector<uint8_t> Contents(const CResource& resource, uint32_t subresource, uint32_t rowPitch, uint32_t depthPitch)
{
    const uint32_t depth = resource.GetSubresourceDepth(subresource);
    std::vector<uint8_t> bytes(size_t{depthPitch} * depth);
    for (uint32_t z = 0; z < depth; ++z) {
        for (uint32_t row = 0; row < resource.GetSubresourceHeightInElements(subresource); ++row) {
            for (uint32_t column = 0; column < rowPitch; ++column) {
                bytes[z * depthPitch + row * rowPitch + column] = Pattern(subresource, z, row, column);
            }
        }
    }
    return bytes;
}

// Compares every subresource with the pattern, reading the memory where the layout, not the resource, puts it.
void ExpectPattern(CResource& resource)
{
    D3DDDICB_LOCK lock = {};
    lock.Flags = D3DDDI_LOCK_READONLY;
    ASSERT_EQ(resource.Lock(lock), S_OK);
    const auto* base = static_cast<const uint8_t*>(lock.pData);
    const Tallow::ResourceInfo& layout = resource.GetLayout();
    for (uint32_t s = 0; s < resource.GetSubresourceCount(); ++s) {
        const uint32_t slice = resource.GetArraySlice(s);
        const bool cube = resource.Description().Dimension == D3D10DDIRESOURCE_TEXTURECUBE;
        for (uint32_t z = 0; z < resource.GetSubresourceDepth(s); ++z) {
            // The layout addresses a cube by cube and face where the resource counts slices. Slice
            // 7 of two cubes is array index 1, face 1. Slice picks the depth slice of a 3D level.
            const Tallow::OffsetRequest request = {.ArrayIndex = cube ? slice / 6 : slice,
                                                   .MipLevel = resource.GetMipLevel(s),
                                                   .Slice = z,
                                                   .CubeFace = cube ? slice % 6 : 0};
            const Tallow::SSubresourceOffset offset = Tallow::ResourceInfoGetOffset(layout, request);
            for (uint32_t row = 0; row < resource.GetSubresourceHeightInElements(s); ++row) {
                // Stops at the bytes of the row's elements, not at the pitch, because the padding
                // between rows has no defined contents.
                for (uint32_t column = 0; column < RowBytes(resource, s); ++column) {
                    const uint8_t got = base[offset.LockOffset + row * offset.LockPitch + column];
                    ASSERT_EQ(got, Pattern(s, z, row, column))
                        << "subresource " << s << " slice " << z << " row " << row << " byte " << column;
                }
            }
        }
    }
    EXPECT_EQ(resource.Unlock(), S_OK);
}

// One shape to test, with sizes in texels. Name becomes part of the test's name, so it must be
// unique among the shapes.
struct STextureCase {
    const char* Name;
    D3D10DDIRESOURCE_TYPE Dimension;
    DXGI_FORMAT Format;
    uint32_t Width, Height, Depth, Mips, ArraySize;
    // The edge of the format's blocks in texels, 4 for BC1 and 1 for formats that aren't
    // compressed. It must match Format, since the pitches and the physical sizes are worked out
    // from it.
    uint32_t Block = 1;
    // Bound for nothing but copies, a texture is linear.
    uint32_t Bind = D3D10_DDI_BIND_SHADER_RESOURCE;
};

// ArraySize counts faces for cubes, so 12 makes two of them. The last two entries spell out a
// block of 1 in order to reach the binding and set it to 0. The odd depth of 5 gives levels that
// are 5, 2 and 1 slices deep.
const STextureCase kTextures[] = {
    {"1D array", D3D10DDIRESOURCE_TEXTURE1D, DXGI_FORMAT_R8G8B8A8_UNORM, 37, 1, 1, 3, 2},
    {"2D mips", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 64, 32, 1, 7, 1},
    {"2D array of odd size", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R16_FLOAT, 13, 7, 1, 2, 3},
    {"2D of 96-bit texels", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32G32B32_FLOAT, 9, 5, 1, 1, 1},
    {"2D compressed", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC1_UNORM, 16, 8, 1, 3, 1, 4},
    {"cube with mips", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_B8G8R8A8_UNORM, 16, 16, 1, 2, 6},
    {"two cubes", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R32_FLOAT, 8, 8, 1, 1, 12},
    {"3D tiled", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 8, 2, 2, 1},
    {"3D with deep levels", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 8, 8, 4, 1, 1, 0},
    {"3D of odd depth", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R16G16_UINT, 8, 8, 5, 3, 1, 1, 0},
};

// Pairs an adapter profile with a shape; the fixture keeps no state, and each test builds its own
// rig from the profile.
class ResourceRoundTrip : public testing::TestWithParam<std::tuple<const char*, STextureCase>> {};

// Initial data goes in by subresource, through the map that the device uses, and lands where the layout says.
TEST_P(ResourceRoundTrip, InitialDataLandsWhereTheLayoutSays)
{
    const auto& [profile, c] = GetParam();
    CResourceRig rig(profile);
    SArguments arguments(c.Dimension, c.Format, MipChain(c.Width, c.Height, c.Depth, c.Mips, c.Block), c.ArraySize,
                         c.Bind);

    std::vector<std::vector<uint8_t>> data;
    std::vector<D3D10_DDIARG_SUBRESOURCE_UP> initial;
    const uint32_t bits = D3D10::GetFormatInfo(c.Format).BitsPerElement;
    // Subresources run through all levels of one slice before the next slice starts, so the
    // remainder is the level. With 3 levels, subresource 4 is level 1 of slice 1.
    for (uint32_t s = 0; s < c.Mips * c.ArraySize; ++s) {
        const D3D10DDI_MIPINFO& mip = arguments.Mips[s % c.Mips];
        // The 3 extra bytes make the pitch differ from the row's real length, so code that ignored
        // the given pitch would go wrong from the second row on. A row of 13 texels of 16 bits has
        // 26 bytes and a pitch of 29.
        const uint32_t rowPitch = mip.PhysicalWidth / c.Block * bits / 8 + 3;
        const uint32_t depthPitch = rowPitch * (mip.PhysicalHeight / c.Block);
        // The pattern needs the resource only for its sizes, which the arguments give as well.
        std::vector<uint8_t> bytes(size_t{depthPitch} * mip.PhysicalDepth);
        for (uint32_t z = 0; z < mip.PhysicalDepth; ++z) {
            for (uint32_t row = 0; row < mip.PhysicalHeight / c.Block; ++row) {
                for (uint32_t column = 0; column < rowPitch; ++column) {
                    bytes[z * depthPitch + row * rowPitch + column] = Pattern(s, z, row, column);
                }
            }
        }
        data.push_back(std::move(bytes));
        // The pointer is taken after the move into data. When data grows, the inner vectors move
        // along with their storage, so the earlier pointers stay valid. Both vectors must live
        // until the resource has been created.
        initial.push_back({data.back().data(), rowPitch, depthPitch});
    }
    arguments.Arguments.pInitialDataUP = initial.data();
    CRef<CResource> resource = arguments.Create(rig);
    ASSERT_TRUE(resource);
    // Counts every level of every slice; depth slices of a 3D texture add nothing to it.
    EXPECT_EQ(resource->GetSubresourceCount(), c.Mips * c.ArraySize);
    ExpectPattern(*resource);
}

// A read map of a level that goes through a system copy shows what the layout holds.
TEST_P(ResourceRoundTrip, ReadMapShowsTheContents)
{
    const auto& [profile, c] = GetParam();
    CResourceRig rig(profile);
    SArguments arguments(c.Dimension, c.Format, MipChain(c.Width, c.Height, c.Depth, c.Mips, c.Block), c.ArraySize,
                         c.Bind);
    CRef<CResource> resource = arguments.Create(rig);
    ASSERT_TRUE(resource);
    const uint32_t last = resource->GetSubresourceCount() - 1;
    // The first, middle and last subresource stand for all. For 4 levels these are 0, 1 and 3.
    // With a single subresource the same one is written and read three times, which changes
    // nothing.
    for (const uint32_t s : {0u, last / 2, last}) {
        const uint32_t rowPitch = RowBytes(*resource, s);
        const std::vector<uint8_t> bytes =
            Contents(*resource, s, rowPitch, rowPitch * resource->GetSubresourceHeightInElements(s));
        // The result isn't checked here because a failed map has already been recorded as a test
        // failure.
        rig.UpdateSubresource(*resource, s, nullptr, bytes.data(), rowPitch,
                              rowPitch * resource->GetSubresourceHeightInElements(s));
        std::optional<SMapping> mapping = Map(*resource, s, D3D10_DDI_MAP_READ);
        ASSERT_TRUE(mapping);
        for (uint32_t z = 0; z < resource->GetSubresourceDepth(s); ++z) {
            for (uint32_t row = 0; row < resource->GetSubresourceHeightInElements(s); ++row) {
                // Walks the level with the pitches that the mapping reports, as a caller of the
                // device would, whether the bytes lie in a system copy or in the allocation
                // itself.
                const std::byte* line =
                    mapping->Mapped.Data + z * mapping->Mapped.DepthPitch + row * mapping->Mapped.RowPitch;
                for (uint32_t column = 0; column < rowPitch; ++column) {
                    ASSERT_EQ(static_cast<uint8_t>(line[column]), Pattern(s, z, row, column))
                        << "subresource " << s << " slice " << z << " row " << row;
                }
            }
        }
        Unmap(*mapping);
    }
}

// Runs both tests for each of the 3 profiles with each of the 10 shapes.
INSTANTIATE_TEST_SUITE_P(Shapes, ResourceRoundTrip,
                         testing::Combine(testing::Values("welk", "ryss0", "ryss5"), testing::ValuesIn(kTextures)),
                         [](const auto& info) {
                             std::string name =
                                 std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).Name;
                             // Test names may hold only letters, digits and underscores, so spaces
                             // and hyphens are replaced: "2D of 96-bit texels" on welk becomes
                             // welk_2D_of_96_bit_texels.
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

TEST(Resource, SubresourceSizesCountElements)
{
    CResourceRig rig;
    SArguments compressed(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC3_UNORM, MipChain(32, 16, 1, 3, 4));
    CRef<CResource> resource = compressed.Create(rig);
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->GetSubresourceWidthInElements(0), 8u);
    // Level 2 is 4 texels high, which is one row of blocks.
    EXPECT_EQ(resource->GetSubresourceHeightInElements(2), 1u);
    // 8 x 4, 4 x 2 and 2 x 1 blocks of 16 bytes.
    EXPECT_EQ(resource->GetTotalByteSize(), (32u + 8 + 2) * 16);

    SArguments pairs(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_G8R8_G8B8_UNORM, {{6, 2, 1, 6, 2, 1}});
    resource = pairs.Create(rig);
    ASSERT_TRUE(resource);
    // This format stores two texels side by side in one element, so 6 texels make 3 elements
    // across, while the 2 rows stay 2.
    EXPECT_EQ(resource->GetSubresourceWidthInElements(0), 3u);
    EXPECT_EQ(resource->GetSubresourceHeightInElements(0), 2u);
}

TEST(Resource, KindFollowsDimensionBindingAndUsage)
{
    using D3D10::ResourceClass;
    struct SCase {
        const char* Name;
        SArguments Arguments;
        D3D10::ResourceClass Class;
    };
    // Constant buffer and stream output bindings decide the class even beside another binding. A
    // vertex or index buffer gets its own class when it has no shader binding and is either
    // dynamic or a default buffer that can't be mapped. Shader reads, staging usage or map flags
    // on a default buffer make it a plain Buffer.
    SCase cases[] = {
        {"constant buffer", Buffer(256, D3D10_DDI_BIND_CONSTANT_BUFFER | D3D10_DDI_BIND_SHADER_RESOURCE),
         ResourceClass::ConstantBuffer},
        {"stream output", Buffer(256, D3D10_DDI_BIND_STREAM_OUTPUT | D3D10_DDI_BIND_VERTEX_BUFFER),
         ResourceClass::StreamOutputBuffer},
        {"dynamic vertices", Buffer(256, D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC, 1),
         ResourceClass::VertexIndexBuffer},
        {"default indices", Buffer(256, D3D10_DDI_BIND_INDEX_BUFFER), ResourceClass::VertexIndexBuffer},
        {"vertices also read", Buffer(256, D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_SHADER_RESOURCE),
         ResourceClass::Buffer},
        {"staging vertices", Buffer(256, D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_STAGING, 3),
         ResourceClass::Buffer},
        {"mappable default vertices", Buffer(256, D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DEFAULT, 1),
         ResourceClass::Buffer},
        {"cube", SArguments(D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R8_UNORM, MipChain(4, 4, 1, 1), 6),
         ResourceClass::TextureCube},
    };
    for (SCase& c : cases) {
        // A new rig for each case keeps the cases apart.
        CResourceRig rig;
        CRef<CResource> resource = c.Arguments.Create(rig);
        ASSERT_TRUE(resource) << c.Name;
        EXPECT_EQ(resource->GetClass(), c.Class) << c.Name;
    }

    CResourceRig rig;
    SArguments nothing = Buffer(16, 0);
    nothing.Arguments.ResourceDimension = static_cast<D3D10DDIRESOURCE_TYPE>(9);
    CRef<CResource> resource;
    // A dimension that no class stands for is not reported as an error: creation returns true,
    // leaves the reference empty and allocates nothing. A true result alone therefore doesn't mean
    // that there is a resource.
    EXPECT_TRUE(CResource::Create(rig, &nothing.Arguments, &nothing, nullptr, resource));
    EXPECT_FALSE(resource);
    EXPECT_EQ(rig.Allocations, 0u);
}

TEST(Resource, FailedCreationLeavesNoAllocation)
{
    CResourceRig rig;
    rig.FailAllocations = true;
    SArguments arguments(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, MipChain(8, 8, 1, 1));
    CRef<CResource> resource;
    // Unlike an unknown dimension, a refused allocation makes creation return false. The reference
    // stays empty in both cases.
    EXPECT_FALSE(CResource::Create(rig, &arguments.Arguments, &arguments, nullptr, resource));
    EXPECT_FALSE(resource);
}

// The processor reads a multisampled array whose height is 1 more than a multiple of 4 wrongly; such resources are
// made one row taller, and their single-sampled twin has the height asked for.
TEST(Resource, PaddedMultisampledHeight)
{
    struct SCase {
        uint32_t Height;
        uint32_t ArraySize;
        bool Workaround;
        uint32_t Expected;
    };
    // 9 is 2 * 4 + 1, so with two slices and the workaround on it grows to 10. One slice, the
    // workaround turned off, or a height of 11 or 8, which leave 3 and 0 over 4, each keep the
    // height as asked.
    const SCase cases[] = {{9, 2, true, 10}, {9, 1, true, 9}, {9, 2, false, 9}, {11, 2, true, 11}, {8, 2, true, 8}};
    for (const SCase& c : cases) {
        CResourceRig rig;
        // Set before creation, since the height is fixed when the resource is made.
        rig.Adapter.Set(Platform::Workaround::PadMultisampledArrayHeight, c.Workaround);
        SArguments arguments(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, MipChain(16, c.Height, 1, 1),
                             c.ArraySize, D3D10_DDI_BIND_RENDER_TARGET);
        arguments.Arguments.SampleDesc = {4, 0};
        CRef<CResource> resource = arguments.Create(rig);
        ASSERT_TRUE(resource);
        EXPECT_EQ(resource->GetMip(0).TexelHeight, c.Expected) << "height " << c.Height;
        D3D10::CResource* twin = resource->GetSingleSampledTwin();
        ASSERT_TRUE(twin);
        // The twin is compared with the height asked for, not with Expected, so in the first case
        // it is 9 rows high beside a resource of 10.
        EXPECT_EQ(twin->GetMip(0).TexelHeight, c.Height);
        EXPECT_EQ(twin->Description().SampleCount, 1u);
    }
}

TEST(Resource, CloneSharesMemoryAndOutlivesNothing)
{
    CResourceRig rig;
    SArguments arguments(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, MipChain(8, 8, 1, 2));
    CRef<CResource> source = arguments.Create(rig);
    ASSERT_TRUE(source);
    rig.Deferred = true;
    CRef<CResource> clone;
    // A clone takes its description from the source, so the creation arguments are null. The rig
    // is switched to deferred only now, after the source was made in the ordinary way.
    ASSERT_TRUE(CResource::Create(rig, nullptr, &arguments, source.Get(), clone));
    ASSERT_TRUE(clone);
    EXPECT_TRUE(clone->IsClone());
    // Compares addresses, not values: the clone uses the source's layout object instead of a copy
    // of it.
    EXPECT_EQ(&clone->GetLayout(), &source->GetLayout());
    // The one entry belongs to the clone, so creating the source recorded nothing.
    ASSERT_EQ(rig.Recorded.size(), 1u);
    EXPECT_TRUE(rig.Recorded[0].second);
    clone->MarkWritten(1);
    // The record of each subresource is shared as well, so a write through the clone is seen by
    // the source.
    EXPECT_EQ(source->GetSubresourceRecord(1).State, D3D10::ClearState::Written);
    clone.Reset();
    // The source's allocation is still there to be written and read.
    const uint32_t rowPitch = RowBytes(*source, 0);
    const std::vector<uint8_t> bytes = Contents(*source, 0, rowPitch, rowPitch * 8);
    rig.UpdateSubresource(*source, 0, nullptr, bytes.data(), rowPitch, rowPitch * 8);
}

TEST(Resource, SharedResourceOpensOnASecondDevice)
{
    CResourceRig rig;
    SArguments arguments(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_B8G8R8A8_UNORM, MipChain(32, 16, 1, 1), 1,
                         D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE);
    arguments.Arguments.MiscFlags = D3D10_DDI_RESOURCE_MISC_SHARED;
    CRef<CResource> resource = arguments.Create(rig);
    ASSERT_TRUE(resource);
    EXPECT_TRUE(resource->IsShared());
    const uint32_t rowPitch = RowBytes(*resource, 0);
    const std::vector<uint8_t> bytes = Contents(*resource, 0, rowPitch, rowPitch * 16);
    rig.UpdateSubresource(*resource, 0, nullptr, bytes.data(), rowPitch, rowPitch * 16);

    // Has a session of its own on the first rig's kernel. It is declared after that rig, so it is
    // destroyed first, while the kernel it refers to still exists.
    CResourceRig second(rig.Kernel);
    // The kernel-mode driver hands the second device the allocation with the creator's layout.
    int runtimeHandle = 0;
    const D3DDDI_OPENALLOCATIONINFO allocation = second.Session.Allocations.Open(
        rig.Session.Allocations.MemoryOf(resource->GetAllocationHandle()), &runtimeHandle);
    D3D10DDIARG_OPENRESOURCE open = {};
    open.NumAllocations = 1;
    open.pOpenAllocationInfo = const_cast<D3DDDI_OPENALLOCATIONINFO*>(&allocation);
    CRef<CResource> opened;
    ASSERT_TRUE(CResource::Open(second, open, &runtimeHandle, opened));
    ASSERT_TRUE(opened);
    // The open arguments name no format or size, so these values must have come with the
    // allocation. The pattern below then shows that both devices see the same memory.
    EXPECT_EQ(opened->GetFormat(), DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(opened->GetMip(0).TexelWidth, 32u);
    EXPECT_EQ(opened->GetMip(0).TexelHeight, 16u);
    ExpectPattern(*opened);
}

TEST(Resource, SwappedIdentitiesShowEachOthersContents)
{
    CResourceRig rig;
    SArguments arguments(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_B8G8R8A8_UNORM, MipChain(16, 16, 1, 1), 1,
                         D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_PRESENT);
    SArguments same = arguments;
    // The copy's pointer still leads to the levels of arguments, so it is turned to the copy's
    // own.
    same.Arguments.pMipInfoList = same.Mips.data();
    CRef<CResource> front = arguments.Create(rig);
    CRef<CResource> back = same.Create(rig);
    ASSERT_TRUE(front && back);
    const auto fill = [&](CResource& resource, uint8_t value) {
        // 16 texels of 4 bytes make rows of 64 bytes, and there are 16 rows.
        const std::vector<uint8_t> bytes(64 * 16, value);
        rig.UpdateSubresource(resource, 0, nullptr, bytes.data(), 64, 64 * 16);
    };
    const auto firstByte = [&](CResource& resource) {
        std::optional<SMapping> mapping = Map(resource, 0, D3D10_DDI_MAP_READ);
        // The whole surface has one value, so any byte would do; 17 lies inside the first row. A
        // failed map gives 0, which is neither of the two fill values, so the comparison fails.
        const auto value = mapping ? static_cast<uint8_t>(mapping->Mapped.Data[17]) : 0;
        if (mapping) {
            Unmap(*mapping);
        }
        return value;
    };
    fill(*front, 0x11);
    fill(*back, 0x22);
    // Marks only the back buffer, so that the records differ and the swap can be seen in them.
    // Filling through a map leaves the front's record at Unknown.
    back->MarkWritten(0);
    const Orrin3D::AllocationHandle frontMemory = front->GetAllocationHandle();
    front->SwapIdentity(*back);
    EXPECT_EQ(firstByte(*front), 0x22);
    EXPECT_EQ(firstByte(*back), 0x11);
    // The allocation handle and the subresource records move along with the contents, while both
    // references keep naming the same objects. A swap of the memory alone would leave the Written
    // state on the wrong one.
    EXPECT_EQ(back->GetAllocationHandle(), frontMemory);
    EXPECT_EQ(front->GetSubresourceRecord(0).State, D3D10::ClearState::Written);
    EXPECT_EQ(back->GetSubresourceRecord(0).State, D3D10::ClearState::Unknown);
}

} // namespace
} // namespace Tests
