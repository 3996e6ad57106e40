// Updates, copies, resolves, blits and mip generation through the driver's exports, judged by what the CPU computes of
// the same bytes.
#include "host/runtime/device.h"
#include "host/scenes/targets.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/packed_subresources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <ranges>

namespace Host {
namespace {

using SShape = STextureShape;

// The numbers are width, height, depth, mip levels and array slices, where a cube counts its six
// faces as slices. Two tests below pick entries by position: 0 as a plain 2D texture, 2 as an
// array of at least three slices with mips and 5 as a cube with mips. A new shape therefore
// belongs at the end of the table, or those indices have to move with it.
constexpr SShape kShapes[] = {
    {"2D RGBA8", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 8, 1, 1, 1},
    {"2D R8 with mips", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8_UNORM, 32, 32, 1, 3, 1},
    {"2D array of R16G16 floats", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R16G16_FLOAT, 8, 4, 1, 2, 3},
    {"1D array of RGBA32 integers", D3D10DDIRESOURCE_TEXTURE1D, DXGI_FORMAT_R32G32B32A32_UINT, 16, 1, 1, 2, 2},
    {"volume of R32 floats", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R32_FLOAT, 8, 8, 4, 2, 1},
    {"cube of BGRA8", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_B8G8R8A8_UNORM, 8, 8, 1, 2, 6},
    {"2D BC1", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC1_UNORM, 16, 16, 1, 2, 1},
    // Levels of 6, 3 and 1 texels, whose last blocks are partly outside the level.
    {"2D BC3 down to one texel", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC3_UNORM, 12, 12, 1, 4, 1},
    {"2D of three 32-bit floats", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32G32B32_FLOAT, 8, 4, 1, 1, 1},
    {"2D array of three 32-bit integers", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32G32B32_UINT, 8, 4, 1, 2, 2},
    {"2D of pixel pairs", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8_B8G8_UNORM, 16, 4, 1, 1, 1},
};

// The parameter names the adapter profile that the system is built from. Googletest makes a new
// fixture for each test, so draw counters, allocations and device state start fresh, and a test
// that needs a changed profile builds a system and a device of its own beside these two.
class Copies : public testing::TestWithParam<const char*> {
protected:
    CSystem m_System{GetParam()};
    // Declared after the system because the device is constructed from it. Members are destroyed
    // in reverse order, so the device also goes first.
    CDevice m_Device{m_System, Interface::Direct3D11};
};

// Also when a command list copies them, which draws every copy, those too that the immediate device makes through maps.
TEST_P(Copies, WholeResourcesArriveInEverySubresource)
{
    // Two rounds for each shape: index / 2 picks the shape and an odd index records the copy.
    // Index 5, for example, is shape 2 copied by a command list.
    for (const size_t index : std::views::iota(size_t{0}, 2 * std::size(kShapes))) {
        const SShape& shape = kShapes[index / 2];
        const bool recorded = index % 2 == 1;
        SCOPED_TRACE(testing::Message() << shape.Name << (recorded ? ", recorded" : ""));
        const SResourceDescription description = DescribeShape(shape);
        // The subresources lie one after another without padding, and PackedPart cuts one of them
        // out again for the comparison. The number varies the bytes, which lets a test tell the
        // data of two resources apart.
        const std::vector<std::byte> contents = PackedPattern(description, 1);
        const CResource source = m_Device.CreateResource(description, contents);
        // Created without contents, so the bytes read back below have to come from the copy.
        const CResource destination = m_Device.CreateResource(description);
        if (recorded) {
            // The copy is recorded here and does its work when the immediate device executes the
            // list that Finish returns. Both branches end in the same checks, so the two paths
            // have to give the same bytes.
            CDeferredContext context(m_Device, ListRecording::ByDriver);
            context.Copy(destination, source);
            m_Device.Execute(context.Finish());
        } else {
            m_Device.Copy(destination, source);
        }
        for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
            // The comparison stands inside EXPECT_TRUE, so a failure says that the bytes differ
            // without printing both vectors. The streamed subresource number and the trace with
            // the shape's name tell where.
            EXPECT_TRUE(m_Device.Read<std::byte>(destination, subresource) ==
                        PackedPart(description, contents, subresource))
                << "subresource " << subresource;
        }
    }
}

// The slices of a mip level go in one draw: the geometry stage sends each rectangle into every slice of its batch, and
// on Ryss, which emits 32 vertices at most, 12 slices take two rectangles of that draw.
TEST_P(Copies, SlicedResourcesCopyWholeInOneDrawPerLevel)
{
    // Each of these has more than one mip level, so a draw per level can be told from a single
    // draw for the resource as well as from a draw per slice. The 2D array should take 2 draws,
    // where one per slice would make 24. The volume's slices halve with the level, 12 and then 6.
    constexpr SShape kSliced[] = {
        {"2D array of 12 slices", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 4, 1, 2, 12},
        {"1D array of 11 slices", D3D10DDIRESOURCE_TEXTURE1D, DXGI_FORMAT_R16_UINT, 32, 1, 1, 3, 11},
        {"two cubes", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R32G32_FLOAT, 4, 4, 1, 2, 12},
        {"volume of 12 slices", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R32_UINT, 8, 4, 12, 2, 1},
    };
    for (const SShape& shape : kSliced) {
        SCOPED_TRACE(shape.Name);
        const SResourceDescription description = DescribeShape(shape);
        const std::vector<std::byte> contents = PackedPattern(description, 8);
        const CResource source = m_Device.CreateResource(description, contents);
        const CResource destination = m_Device.CreateResource(description);
        // Work still under way from the creation of the two resources has to reach the counter
        // before it is read, or its draws would be added to those of the copy.
        m_Device.Finish();
        const uint64_t before = m_System.Gpu.Counts.Draws;
        m_Device.Copy(destination, source);
        // The counter belongs to the GPU and not to the device, so it shows the copy's draws once
        // the work has been finished. Without this call the difference could be taken too early.
        m_Device.Finish();
        EXPECT_EQ(m_System.Gpu.Counts.Draws - before, shape.Mips);
        for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
            EXPECT_TRUE(m_Device.Read<std::byte>(destination, subresource) ==
                        PackedPart(description, contents, subresource))
                << "subresource " << subresource;
        }
    }
    // A cube and a 2D array of six slices match, either way round.
    constexpr SShape kCube = {"cube", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R8G8B8A8_UINT, 8, 8, 1, 2, 6};
    // It agrees with the cube in format, size, mip levels and slice count, which is what makes a
    // whole copy between the two valid. Only the dimension differs.
    constexpr SShape kArray = {"array of six", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UINT, 8, 8, 1, 2, 6};
    for (const auto& [from, to] : {std::pair(kCube, kArray), std::pair(kArray, kCube)}) {
        SCOPED_TRACE(testing::Message() << from.Name << " to " << to.Name);
        // The source's description also serves to cut up the expected bytes of the destination.
        // That works because both shapes have 6 slices of 2 levels, so subresource 7 is level 1 of
        // slice 3 in either of them, with the same packed size.
        const SResourceDescription description = DescribeShape(from);
        const std::vector<std::byte> contents = PackedPattern(description, 14);
        const CResource source = m_Device.CreateResource(description, contents);
        const CResource destination = m_Device.CreateResource(DescribeShape(to));
        m_Device.Copy(destination, source);
        for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
            EXPECT_TRUE(m_Device.Read<std::byte>(destination, subresource) ==
                        PackedPart(description, contents, subresource))
                << "subresource " << subresource;
        }
    }
}

// All the updates of a texture come before its first read. An update that spilled into a
// subresource written earlier would thus be noticed, which it would not be if each subresource
// were read right after its own update.
TEST_P(Copies, UpdatesReachEverySubresource)
{
    for (const SShape& shape : kShapes) {
        SCOPED_TRACE(shape.Name);
        const SResourceDescription description = DescribeShape(shape);
        const std::vector<std::byte> contents = PackedPattern(description, 2);
        const CResource texture = m_Device.CreateResource(description);
        for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
            m_Device.Update(texture, PackedPart(description, contents, subresource), subresource);
        }
        for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
            EXPECT_TRUE(m_Device.Read<std::byte>(texture, subresource) ==
                        PackedPart(description, contents, subresource))
                << "subresource " << subresource;
        }
    }
}

// An update of a buffer is written into the upload buffer and drawn into place, the whole buffer or a box of it.
// Initial data, and more bytes than the upload buffer holds, are written through a map and draw nothing.
TEST_P(Copies, BufferUpdatesAreDrawnFromTheUploadBuffer)
{
    // Drawn is what the test expects of the draw counter for an update. The contents have to
    // arrive in both cases, so a buffer that takes the other path fails on the counter while its
    // bytes may still be right.
    const struct {
        const char* Name;
        uint32_t Size;
        uint32_t Bind;
        bool Drawn;
    } kBuffers[] = {
        {"shader-resource buffer", 1000, D3D10_DDI_BIND_SHADER_RESOURCE, true},
        {"vertex buffer", 1000, D3D10_DDI_BIND_VERTEX_BUFFER, true},
        {"stream-output buffer", 1000, D3D10_DDI_BIND_STREAM_OUTPUT | D3D10_DDI_BIND_VERTEX_BUFFER, true},
        {"buffer beyond the upload buffer", 512 << 10, D3D10_DDI_BIND_SHADER_RESOURCE, false},
    };
    // Multiplying by 7 alone would repeat the pattern every 256 bytes, and data displaced by 256
    // bytes would go unnoticed. The term index / 251 shifts the pattern a little further along the
    // buffer. With seed 1, byte 0 is 13 and byte 251 is (1757 + 13 + 1) & 0xFF = 235.
    const auto bytes = [](uint32_t size, uint32_t seed) {
        std::vector<std::byte> pattern(size);
        for (uint32_t index = 0; index < size; ++index) {
            pattern[index] = static_cast<std::byte>((index * 7 + seed * 13 + index / 251) & 0xFF);
        }
        return pattern;
    };
    for (const auto& [name, size, bind, drawn] : kBuffers) {
        SCOPED_TRACE(name);
        // Taken before the buffer exists, so the check after Finish covers the upload of the
        // initial data. The later counts are taken anew before each update.
        const uint64_t beforeCreation = m_System.Gpu.Counts.Draws;
        const CResource buffer = m_Device.CreateResource(BufferDescription(size, bind), bytes(size, 1));
        m_Device.Finish();
        EXPECT_EQ(m_System.Gpu.Counts.Draws, beforeCreation) << "initial data";

        std::vector<std::byte> expected = bytes(size, 2);
        uint64_t before = m_System.Gpu.Counts.Draws;
        m_Device.Update(buffer, expected);
        m_Device.Finish();
        // What counts is whether the update drew at all. It may take several draws, so the number
        // is not fixed here.
        EXPECT_EQ(m_System.Gpu.Counts.Draws > before, drawn) << "whole";
        EXPECT_TRUE(m_Device.Read<std::byte>(buffer) == expected) << "whole";

        // Both edges of the box are odd offsets, so neither end falls on a word. In a buffer of
        // 1000 bytes the box runs from 13 up to 771 and holds 758 bytes. In the large buffer it
        // still holds 524046 bytes, nearly the whole, and is expected to go through the map as
        // well.
        constexpr uint32_t kLeft = 13;
        const uint32_t right = size - 229;
        const std::vector<std::byte> boxed = bytes(right - kLeft, 3);
        // The expected bytes keep the second pattern outside the box, so the comparison also finds
        // an update that writes too far at either end.
        std::ranges::copy(boxed, expected.begin() + kLeft);
        before = m_System.Gpu.Counts.Draws;
        // For a buffer, left and right are byte offsets with right exclusive, and the other two
        // axes span exactly one unit. The data pointer is for the first byte of the box, not for
        // the start of the buffer.
        m_Device.Update(buffer, boxed, 0, D3D10_DDI_BOX{kLeft, 0, 0, static_cast<int32_t>(right), 1, 1});
        m_Device.Finish();
        EXPECT_EQ(m_System.Gpu.Counts.Draws > before, drawn) << "box";
        EXPECT_TRUE(m_Device.Read<std::byte>(buffer) == expected) << "box";
    }
}

// A texture update is written into the upload buffer and drawn into place as elements of an integer format of the
// element's size. Elements of another size, and subresource 13 of a surface 0x2000 rows high, are written through a
// map.
TEST_P(Copies, TextureUpdatesAreDrawnByTheSizeOfTheirElements)
{
    // The last three entries differ in the level or the height alone. A surface of 0x2000 = 8192
    // rows has 14 levels, from 8192 rows down to 1. Its level 12 is 2 rows high and streams, while
    // level 13 is 1 row high and is mapped. Level 12 of a surface with 0x1000 rows is also 1 row
    // high and yet streams, so the row count of the level is not what decides.
    const struct {
        SShape Shape;
        uint32_t Subresource;
        bool Streamed;
    } kUpdates[] = {
        {{"one byte", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8_UINT, 24, 6, 1, 1, 1}, 0, true},
        {{"two bytes", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R16_UINT, 24, 6, 1, 1, 1}, 0, true},
        {{"four bytes", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 24, 6, 1, 1, 1}, 0, true},
        {{"eight bytes", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R16G16B16A16_UINT, 24, 6, 1, 1, 1}, 0, true},
        {{"sixteen bytes", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32G32B32A32_FLOAT, 24, 6, 1, 1, 1}, 0, true},
        {{"twelve bytes", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32G32B32_UINT, 24, 6, 1, 1, 1}, 0, false},
        {{"level 12 of 0x2000 rows", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8_UINT, 2, 0x2000, 1, 14, 1}, 12, true},
        {{"level 13 of 0x2000 rows", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8_UINT, 2, 0x2000, 1, 14, 1}, 13, false},
        {{"level 12 of 0x1000 rows", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8_UINT, 2, 0x1000, 1, 13, 1}, 12, true},
    };
    // Held by reference, so that HandleCount gives the current number at both places where it is
    // asked.
    const CAllocationTable& allocations = m_Device.Session().Allocations;
    // The first update that streams makes the upload buffer.
    const SResourceDescription first = DescribeShape(kUpdates[0].Shape);
    // Run before the loop, so that the upload buffer's own allocation is not counted against the
    // first case. Without it the handle count would grow there, and a streamed update would look
    // like one that had been mapped.
    m_Device.Update(m_Device.CreateResource(first), PackedPattern(first, 1));
    for (const auto& [shape, subresource, expected] : kUpdates) {
        SCOPED_TRACE(shape.Name);
        const SResourceDescription description = DescribeShape(shape);
        const CResource texture = m_Device.CreateResource(description);
        // The pattern is made for the whole resource and then cut down to the one subresource that
        // the case updates.
        const std::vector<std::byte> contents = PackedPart(description, PackedPattern(description, 5), subresource);
        m_Device.Finish();
        const uint64_t before = m_System.Gpu.Counts.Draws;
        // Taken after the texture has been created, so that the texture's own memory is not
        // counted. What can still raise the number is memory that the update itself asks for.
        const size_t handles = allocations.HandleCount();
        m_Device.Update(texture, contents, subresource);
        m_Device.Finish();
        // One draw from the upload buffer, and no memory of its own; a map of a tiled texture takes its linear twin.
        const bool streamed = m_System.Gpu.Counts.Draws - before == 1 && allocations.HandleCount() == handles;
        // A streamed update has to meet both conditions, exactly one draw and no new allocation.
        // For the cases that expect a map it is enough that one of the two fails.
        EXPECT_EQ(streamed, expected);
        // Checked for both paths: how the bytes travel may differ, what arrives may not.
        EXPECT_TRUE(m_Device.Read<std::byte>(texture, subresource) == contents);
    }
}

// Updates that together take more rows of the upload buffer than a surface can have arrive whole, each drawn from a
// surface over the upload buffer that the rows of its range fit into.
TEST_P(Copies, UpdatesBeyondTheRowsOfOneSurfaceArriveWhole)
{
    // Six updates of 2003 rows come to 12018 rows, and a surface holds 0x2000 = 8192. The fifth
    // update passes that mark, because four take 8012 rows and five take 10015.
    constexpr uint32_t kCount = 6; // Of 2003 rows of the upload buffer each: more than 0x2000 rows in all.
    const SResourceDescription description =
        DescribeShape({"narrow", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8_UINT, 16, 2000, 1, 1, 1});
    std::vector<CResource> textures;
    std::vector<std::vector<std::byte>> contents;
    for (uint32_t index = 0; index < kCount; ++index) {
        textures.push_back(m_Device.CreateResource(description));
        // Each texture has a pattern of its own, so an update that read another one's rows of the
        // upload buffer would show.
        contents.push_back(PackedPattern(description, 7 + index));
    }
    m_Device.Finish();
    const uint64_t before = m_System.Gpu.Counts.Draws;
    // The updates follow one another with no Finish between them, so that their rows can add up in
    // the upload buffer. The reads wait until the last update has been issued for the same reason.
    for (uint32_t index = 0; index < kCount; ++index) {
        m_Device.Update(textures[index], contents[index]);
    }
    m_Device.Finish();
    // At least one draw for each texture shows that the updates were streamed and not mapped. An
    // update may be split into more draws, hence the lower bound.
    EXPECT_GE(m_System.Gpu.Counts.Draws - before, kCount);
    for (uint32_t index = 0; index < kCount; ++index) {
        EXPECT_TRUE(m_Device.Read<std::byte>(textures[index]) == contents[index]) << "texture " << index;
    }
}

// An update larger than the upload buffer goes in bands of rows, and a box of it in bands of the box; depth, which the
// CPU cannot reach, goes through a twin, and a box of it leaves the rest of the depth as it was.
TEST_P(Copies, LargeAndDepthUpdatesReadBack)
{
    // 1024 * 272 texels of 4 bytes are 1114112 bytes, more than twice the 512 KiB that the buffer
    // test above already takes to be beyond the upload buffer.
    const SShape kLarge = {
        "large 2D RGBA8", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 1024, 272, 1, 1, 1};
    const SShape kDepth = {"2D depth", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_D32_FLOAT, 64, 32, 1, 1, 1};
    for (const auto& [shape, bind] : {std::pair(kLarge, uint32_t{D3D10_DDI_BIND_SHADER_RESOURCE}),
                                      std::pair(kDepth, uint32_t{D3D10_DDI_BIND_DEPTH_STENCIL})}) {
        SCOPED_TRACE(shape.Name);
        const SResourceDescription description = DescribeShape(shape, bind);
        // Not constant, because the box below is written into it too. The second comparison then
        // covers the new texels and the surroundings at once.
        std::vector<std::byte> expected = PackedPattern(description, 3);
        const CResource texture = m_Device.CreateResource(description);
        m_Device.Update(texture, expected);
        EXPECT_TRUE(m_Device.Read<std::byte>(texture) == expected);

        // A box from the middle of the second row to near the bottom, of other bytes.
        const uint32_t left = shape.Width / 4, top = 1, right = shape.Width - 3, bottom = shape.Height - 2;
        // Bytes of one texel, from the packed row: 4096 / 1024 = 4 for the colour texture. For
        // that texture the box spans columns 256 to 1021 and rows 1 to 270, right and bottom
        // exclusive. That is 269 rows of 3060 bytes, or 823140 bytes, so the box has to be split
        // as well.
        const size_t texel = description.Layout(0).RowSize / shape.Width;
        const std::vector<std::byte> boxed = PackedPattern(description, 4);
        // The rows of the box alone, packed against each other, which is the form in which Update
        // receives the data of a box.
        std::vector<std::byte> rows;
        for (uint32_t y = top; y < bottom; ++y) {
            // The offset counts whole rows of the texture, while the length is a row of the box.
            // For y = 1 in the large texture the offset is (1024 + 256) * 4 = 5120 and the length
            // 765 * 4 = 3060.
            const size_t from = (size_t{y} * shape.Width + left) * texel, length = (right - left) * texel;
            rows.insert(rows.end(), boxed.begin() + static_cast<std::ptrdiff_t>(from),
                        boxed.begin() + static_cast<std::ptrdiff_t>(from + length));
            // The same bytes go to the same place in the expected image, so source and target
            // offsets are equal here.
            std::copy_n(boxed.begin() + static_cast<std::ptrdiff_t>(from), length,
                        expected.begin() + static_cast<std::ptrdiff_t>(from));
        }
        m_Device.Update(texture, rows, 0,
                        D3D10_DDI_BOX{static_cast<int32_t>(left), static_cast<int32_t>(top), 0,
                                      static_cast<int32_t>(right), static_cast<int32_t>(bottom), 1});
        EXPECT_TRUE(m_Device.Read<std::byte>(texture) == expected);
    }
}

// An update that a command list records reaches the resource when the list runs, not before, and two updates of one
// resource in a list land in their order; a box of depth too, which keeps the depth around it.
TEST_P(Copies, UpdatesInACommandListLandWhenItRuns)
{
    // A buffer is described as a single row of 256 elements of one byte, which lets the texture
    // arithmetic below serve for it too.
    const SShape kBuffer = {"buffer", D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, 256, 1, 1, 1, 1};
    const SShape kDepth = {"2D depth", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_D32_FLOAT, 16, 8, 1, 1, 1};
    for (const SShape& shape : {kShapes[0], kBuffer, kDepth}) {
        SCOPED_TRACE(shape.Name);
        // The bind flag follows the kind of resource, since a depth format can be bound as depth
        // but a buffer cannot. The depth case thereby takes the route for resources that the CPU
        // cannot reach.
        const uint32_t bind = shape.Dimension == D3D10DDIRESOURCE_BUFFER ? uint32_t{D3D10_DDI_BIND_VERTEX_BUFFER}
                              : shape.Format == DXGI_FORMAT_D32_FLOAT    ? uint32_t{D3D10_DDI_BIND_DEPTH_STENCIL}
                                                                         : uint32_t{D3D10_DDI_BIND_SHADER_RESOURCE};
        const SResourceDescription description = DescribeShape(shape, bind);
        const std::vector<std::byte> before = PackedPattern(description, 5);
        const std::vector<std::byte> between = PackedPattern(description, 6);
        const std::vector<std::byte> after = PackedPattern(description, 7);
        // Columns 2 to Width - 2 of the rows up to the third, of the bytes of `after`.
        const size_t rowSize = description.Layout(0).RowSize, texel = rowSize / shape.Width;
        // A buffer has a single row, so its box is one row high. The two textures have 8 rows and
        // get a box of three.
        const uint32_t rows = std::min(shape.Height, 3u);
        // The expected bytes begin as those of the first update, because the second one replaces
        // just the box. If the two ran in the wrong order, the box would hold the bytes of
        // `between`.
        std::vector<std::byte> expected = between, boxed;
        for (uint32_t row = 0; row < rows; ++row) {
            // Skips two texels at the start of the row, and the length below leaves out two more
            // at its end. In the 16 by 8 RGBA8 texture, row 1 begins at byte 64 + 8 = 72 and gives
            // 48 bytes, or 12 texels.
            const auto from = static_cast<std::ptrdiff_t>(row * rowSize + 2 * texel);
            const auto length = static_cast<std::ptrdiff_t>((shape.Width - 4) * texel);
            boxed.insert(boxed.end(), after.begin() + from, after.begin() + from + length);
            std::copy_n(after.begin() + from, length, expected.begin() + from);
        }
        // The resource starts with a third pattern, so the read before the list runs can tell
        // "nothing has happened yet" from either of the two updates.
        const CResource resource = m_Device.CreateResource(description, before);
        CDeferredContext context(m_Device, ListRecording::ByDriver);
        context.Update(resource, between);
        context.Update(resource, boxed, 0,
                       D3D10_DDI_BOX{2, 0, 0, static_cast<int32_t>(shape.Width - 2), static_cast<int32_t>(rows), 1});
        const CCommandList list = context.Finish();
        // Recording has ended by now but the list has not run, so the resource must still hold its
        // initial bytes. This read has to stay ahead of Execute.
        EXPECT_TRUE(m_Device.Read<std::byte>(resource) == before);
        m_Device.Execute(list);
        EXPECT_TRUE(m_Device.Read<std::byte>(resource) == expected);
    }
}

TEST_P(Copies, ARegionMovesBetweenSlicesAndFaces)
{
    // An array of 3 slices and a cube of 6 faces, both with 2 levels. Subresources count the
    // levels of a slice first, so the top level of the second slice is number 2 and that of the
    // third is number 4.
    for (const SShape& shape : {kShapes[2], kShapes[5]}) {
        SCOPED_TRACE(shape.Name);
        const SResourceDescription description = DescribeShape(shape);
        const std::vector<std::byte> contents = PackedPattern(description, 3);
        const CResource source = m_Device.CreateResource(description, contents);
        // Source and destination start out equal, so the destination's own second slice can be
        // compared with the same bytes after the copy. A copy that wrote into it from elsewhere
        // would change them.
        const CResource destination = m_Device.CreateResource(description, contents);
        // The top level of the second slice or face into the third.
        const uint32_t from = shape.Mips, to = 2 * shape.Mips;
        // No box is given, so the whole subresource is copied.
        m_Device.CopyRegion(destination, to, {0, 0, 0}, source, from);
        EXPECT_TRUE(m_Device.Read<std::byte>(destination, to) == PackedPart(description, contents, from));
        EXPECT_TRUE(m_Device.Read<std::byte>(destination, from) == PackedPart(description, contents, from));
    }
}

// The texels of a 2D subresource of four bytes each, row by row.
struct SImage {
    uint32_t Width, Height;
    std::vector<uint32_t> Texels;

    // Row by row without padding: in an image 16 wide, (2, 1) is element 18. Both coordinates have
    // to lie inside the image. The volume tests stack their depth slices in y, so there a slice
    // begins every Height / depth rows.
    uint32_t& At(uint32_t x, uint32_t y) { return Texels[y * Width + x]; }
};

// Texel i gets the value (seed << 16) + i, so a misplaced texel tells where it came from: 0x20005
// is texel 5 of the image with seed 2. Values stay distinct within an image, and between images of
// different seeds, as long as an image has no more than 65536 texels.
SImage Numbered(uint32_t width, uint32_t height, uint32_t seed)
{
    SImage image = {width, height, std::vector<uint32_t>(width * height)};
    std::iota(image.Texels.begin(), image.Texels.end(), seed << 16);
    return image;
}

TEST_P(Copies, ARegionLandsAtItsCornerAndNothingElseChanges)
{
    const SResourceDescription description = {.Width = 16, .Height = 8};
    const SImage from = Numbered(16, 8, 1);
    SImage expected = Numbered(16, 8, 2);
    const CResource source = m_Device.CreateResource(description, from.Texels);
    const CResource destination = m_Device.CreateResource(description, expected.Texels);
    // Left, top and front, then right, bottom and back, which are exclusive. This box is 8 by 4
    // texels. Its first texel (2, 1) lands at (5, 3) and its last, (9, 4), at (12, 6), so it stays
    // inside the 16 by 8 destination and touches none of its edges.
    const D3D10_DDI_BOX box = {2, 1, 0, 10, 5, 1};
    m_Device.CopyRegion(destination, 0, {5, 3, 0}, source, 0, box);
    for (uint32_t y = 1; y < 5; ++y) {
        for (uint32_t x = 2; x < 10; ++x) {
            // The shift is the destination corner less the corner of the box: 5 - 2 = 3 columns
            // and 3 - 1 = 2 rows.
            expected.At(x + 3, y + 2) = from.Texels[y * 16 + x];
        }
    }
    EXPECT_EQ(m_Device.Read<uint32_t>(destination), expected.Texels);
}

TEST_P(Copies, AVolumeRegionMovesItsDepthSlices)
{
    const SResourceDescription description = {
        .Dimension = D3D10DDIRESOURCE_TEXTURE3D, .Format = DXGI_FORMAT_R32_UINT, .Width = 4, .Height = 4, .Depth = 4};
    // A 4 by 4 by 4 volume written as one image of 16 rows, four for each depth slice, so slice z
    // starts at texel 16 * z.
    const SImage from = Numbered(4, 16, 1);
    SImage expected = Numbered(4, 16, 2);
    const CResource source = m_Device.CreateResource(description, from.Texels);
    const CResource destination = m_Device.CreateResource(description, expected.Texels);
    // Depth slices 1 and 2 of the source move to slices 0 and 1. In the packed words those are
    // elements 16 to 47 of the source and 0 to 31 of the destination, and slices 2 and 3 of the
    // destination stay.
    m_Device.CopyRegion(destination, 0, {0, 0, 0}, source, 0, D3D10_DDI_BOX{0, 0, 1, 4, 4, 3});
    std::copy(from.Texels.begin() + 16, from.Texels.begin() + 48, expected.Texels.begin());
    EXPECT_EQ(m_Device.Read<uint32_t>(destination), expected.Texels);
}

// A level of four or more depth slices is mapped through a linear copy of it; a map for writing hands out what the
// level holds, so that the words that the application leaves alone keep their values after the unmap.
TEST_P(Copies, AWriteMapOfAVolumeLevelKeepsWhatItDoesNotWrite)
{
    // A staging resource can be mapped but not bound to the pipeline, hence no bind flags. Level 1
    // is 4 by 4 by 4 and thus still has the four slices from which the linear copy is used.
    const SResourceDescription description = {.Dimension = D3D10DDIRESOURCE_TEXTURE3D,
                                              .Format = DXGI_FORMAT_R32_UINT,
                                              .Width = 8,
                                              .Height = 8,
                                              .Depth = 8,
                                              .MipLevels = 2,
                                              .Bind = 0,
                                              .Usage = D3D10_DDI_USAGE_STAGING};
    for (const uint32_t mode : {CDeviceKindSetting::kPassThroughMode, CDeviceKindSetting::kSwitchingMode}) {
        SCOPED_TRACE(mode == CDeviceKindSetting::kPassThroughMode ? "pass-through" : "switching");
        // The machine holds the adapter that the device is opened on. It is declared first, so it
        // also outlives the device at the end of the round.
        const std::unique_ptr<SKindsMachine> machine = MachineOfKind(GetParam(), mode);
        CDevice device(*machine->Adapter, Interface::Direct3D11);
        const SImage whole = Numbered(8 * 8, 8 + 1, 1); // two levels of 512 and 64 words
        const CResource volume = device.CreateResource(description, whole.Texels);
        // Level 1 follows the 512 words of level 0 in the packed data, so its 64 words run from
        // there to the end.
        std::vector<uint32_t> expected(whole.Texels.begin() + 8 * 8 * 8, whole.Texels.end());
        // The first and the last depth slice of the level. The expected words carry over from one
        // round to the next, so the second map must also hand out what the first one wrote.
        for (const uint32_t z : {0u, 3u}) {
            // Map for writing, without discarding, of subresource 1, the second level.
            const D3D10DDI_MAPPED_SUBRESOURCE mapped = device.Map(volume, D3D10_DDI_MAP_WRITE, 1);
            ASSERT_NE(mapped.pData, nullptr);
            constexpr uint32_t kWritten = 0xC0DE0000;
            // The slice is found by the pitch that the map returned, because rows and slices of
            // mapped memory may be wider than their texels. One word is written, and the other 63
            // of the level are left alone.
            std::memcpy(static_cast<std::byte*>(mapped.pData) + size_t{z} * mapped.DepthPitch, &kWritten, 4);
            device.Unmap(volume, 1);
            // The expected words are packed, so here a slice is 4 * 4 words: slice 3 begins at
            // word 48, wherever it lay in the mapped memory.
            expected[z * 4 * 4] = kWritten;
            EXPECT_EQ(device.Read<uint32_t>(volume, 1), expected) << "after a write into slice " << z;
        }
    }
}

// Depth slices land from the destination's z on, in batches of what the geometry stage emits, and no further than the
// volume's last slice; a 2D texture lands in the depth slice z.
TEST_P(Copies, VolumeRegionsLandAtTheirDepth)
{
    // Front and Back bound the depth slices read from the source, with Back exclusive. Z is the
    // first depth slice written in the destination.
    struct SCase {
        const char* Name;
        uint32_t Front, Back, Z;
        bool FromSlice; // from a 2D texture instead of a volume
    };
    constexpr SCase kCases[] = {
        {"13 slices to depth 2", 1, 14, 2, false},
        {"past the last slice", 0, 16, 10, false},
        {"a 2D texture to depth 5", 0, 1, 5, true},
    };
    constexpr uint32_t kSide = 4, kDepth = 16, kSlice = kSide * kSide;
    const SResourceDescription volume = {.Dimension = D3D10DDIRESOURCE_TEXTURE3D,
                                         .Format = DXGI_FORMAT_R32_UINT,
                                         .Width = kSide,
                                         .Height = kSide,
                                         .Depth = kDepth};
    // One 4 by 4 slice of the volume's format, as the source of the last case.
    const SResourceDescription flat = {.Format = DXGI_FORMAT_R32_UINT, .Width = kSide, .Height = kSide};
    for (const SCase& test : kCases) {
        SCOPED_TRACE(test.Name);
        const SImage from = Numbered(kSide, kSide * kDepth, 1);
        SImage expected = Numbered(kSide, kSide * kDepth, 2);
        // The 2D source holds the texels of the volume's slice 0. With Front at 0 the expected
        // result can then be computed from the same image for both kinds of source.
        const CResource source =
            test.FromSlice
                ? m_Device.CreateResource(flat, std::vector(from.Texels.begin(), from.Texels.begin() + kSlice))
                : m_Device.CreateResource(volume, from.Texels);
        const CResource destination = m_Device.CreateResource(volume, expected.Texels);
        const D3D10_DDI_BOX box = {0,
                                   0,
                                   static_cast<int32_t>(test.Front),
                                   static_cast<int32_t>(kSide),
                                   static_cast<int32_t>(kSide),
                                   static_cast<int32_t>(test.Back)};
        m_Device.CopyRegion(destination, 0, {0, 0, test.Z}, source, 0, box);
        // The copy ends at whichever comes first, the end of the box or the last slice of the
        // destination. The first case moves min(13, 14) = 13 slices, the second min(16, 6) = 6,
        // and the third min(1, 11) = 1.
        const uint32_t slices = std::min(test.Back - test.Front, kDepth - test.Z);
        // In the first case 13 * 16 = 208 texels move from element 16 to element 32. What lies
        // before and after them keeps the values of the second image.
        std::copy_n(from.Texels.begin() + test.Front * kSlice, slices * kSlice,
                    expected.Texels.begin() + test.Z * kSlice);
        EXPECT_EQ(m_Device.Read<uint32_t>(destination), expected.Texels);
    }
}

// Where the processor samples cubes instead of loading from them, a copy reads along the directions of the texels, in
// a format that samples without changing the bits, and writes a cube's faces through the geometry stage.
TEST_P(Copies, SampledCubesArriveByteForByte)
{
    // The workaround is switched on in a copy of the profile, so sampling is tested for each
    // parameter, whatever its own profile says. The system and the device are made from that copy
    // and stand in for those of the fixture throughout the test.
    SAdapterProfile profile = GetAdapterProfile(GetParam());
    profile.Info.Set(Platform::Workaround::CopyCubesAsFloat);
    CSystem system(profile);
    CDevice device(system, Interface::Direct3D11);
    struct SCase {
        SShape From, To;
        std::optional<std::pair<uint32_t, uint32_t>> Region; // source and destination subresource; else whole
    };
    constexpr SShape kCube = {"cube", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 2, 6};
    constexpr SShape kCubes = {"two cubes", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R16G16B16A16_UNORM, 4, 4, 1, 1,
                               12};
    constexpr SShape kSlices = {"2D array of 6", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 2, 6};
    // The regions are written as slice * levels + level. The first goes from level 1 of face 1 to
    // level 1 of face 4. The two cubes have a single level, so 7 is the second face of the second
    // cube and 2 the third face of the first. The last case writes a cube from a plain array,
    // where the source is no cube.
    const SCase kCases[] = {
        {kCube, kCube, std::nullopt},
        {kCubes, kCubes, std::nullopt},
        {kCube, kSlices, std::nullopt},
        {kCube, kCube, std::pair(1u * 2 + 1, 4u * 2 + 1)},
        {kCubes, kCubes, std::pair(7u, 2u)},
        {kCube, kSlices, std::pair(3u * 2, 5u * 2)},
        {kSlices, kCube, std::pair(2u * 2, 5u * 2)},
    };
    for (const SCase& test : kCases) {
        SCOPED_TRACE(testing::Message() << test.From.Name << " to " << test.To.Name
                                        << (test.Region ? ", a region" : ""));
        const SResourceDescription from = DescribeShape(test.From), to = DescribeShape(test.To);
        // The destination starts with a pattern of its own. After a region copy, the subresources
        // that were not its target have to show that pattern still.
        const std::vector<std::byte> contents = PackedPattern(from, 11), before = PackedPattern(to, 12);
        const CResource source = device.CreateResource(from, contents);
        const CResource destination = device.CreateResource(to, before);
        if (test.Region) {
            device.CopyRegion(destination, test.Region->second, {0, 0, 0}, source, test.Region->first);
        } else {
            device.Copy(destination, source);
        }
        for (uint32_t subresource = 0; subresource < to.SubresourceCount(); ++subresource) {
            // A whole copy changes every subresource, a region copy just its target.
            const bool copied = !test.Region || test.Region->second == subresource;
            // The target of a region is compared with the subresource that the region came from,
            // and the rest with the one of the same number. For the region from 3 to 9,
            // destination 9 is held against part 3 of the source and destination 3 against part 3
            // of its own first contents.
            const uint32_t read = test.Region && copied ? test.Region->first : subresource;
            EXPECT_TRUE(device.Read<std::byte>(destination, subresource) ==
                        PackedPart(copied ? from : to, copied ? contents : before, read))
                << "subresource " << subresource;
        }
    }
}

// A box of a compressed format moves as its blocks, from any mip level, slice, face or depth slice to another, and the
// blocks around it stay as they were; also when a command list copies it.
TEST_P(Copies, CompressedRegionsMoveBlockForBlock)
{
    // X, Y and Z are the corner in the destination, in texels like the box. Corners and box edges
    // here are multiples of 4 in x and y, since a region of a compressed format has to begin and
    // end on block borders.
    struct SCase {
        SShape Shape;
        uint32_t From, To;
        D3D10_DDI_BOX Box; // in texels
        uint32_t X, Y, Z;
    };
    // The first case reads subresource 7, level 1 of slice 2, which is 16 by 8 texels, and writes
    // level 1 of slice 0. Its box is 2 blocks wide and 1 high and lands one block from the left.
    // The BC5 case moves the single block of a 4 by 4 level, and the volume case takes depth
    // slices 1 and 2 to slices 2 and 3.
    const SCase kCases[] = {
        {{"BC1 array, a level to another slice", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC1_UNORM, 32, 16, 1, 3, 3},
         3 * 2 + 1,
         1,
         {0, 4, 0, 8, 8, 1},
         4,
         0,
         0},
        {{"BC3 cube, face to face", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_BC3_UNORM, 16, 16, 1, 2, 6},
         2 * 3,
         2 * 5,
         {4, 0, 0, 16, 8, 1},
         0,
         8,
         0},
        {{"BC5, the smallest level", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC5_UNORM, 16, 16, 1, 3, 1},
         2,
         2,
         {0, 0, 0, 4, 4, 1},
         0,
         0,
         0},
        {{"BC2 volume, depth slices", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_BC2_UNORM, 16, 8, 4, 1, 1},
         0,
         0,
         {4, 0, 1, 12, 8, 3},
         8,
         0,
         2},
    };
    for (const SCase& test : kCases) {
        SCOPED_TRACE(test.Shape.Name);
        const SResourceDescription description = DescribeShape(test.Shape);
        const std::vector<std::byte> from = PackedPattern(description, 9);
        const std::vector<std::byte> to = PackedPattern(description, 10);
        const CResource source = m_Device.CreateResource(description, from);
        const CResource destination = m_Device.CreateResource(description, to);
        // A second destination with the same first contents, so the recorded copy is judged on its
        // own and cannot pass on the work of the immediate one.
        const CResource recorded = m_Device.CreateResource(description, to);
        m_Device.CopyRegion(destination, test.To, {test.X, test.Y, test.Z}, source, test.From, test.Box);
        // A command list copies between the resources' clones, which have no memory of their own.
        CDeferredContext context(m_Device, ListRecording::ByDriver);
        context.CopyRegion(recorded, test.To, {test.X, test.Y, test.Z}, source, test.From, test.Box);
        m_Device.Execute(context.Finish());

        // Rows of blocks in the packed subresources.
        const SPackedLayout in = description.Layout(test.From), out = description.Layout(test.To);
        // Bytes of one block: the packed row divided by its number of blocks. A BC1 level 16
        // texels wide has 4 blocks in a row of 32 bytes, so 8 bytes each. The maximum keeps the
        // divisor at 1 for levels narrower than a block, which still store a whole one.
        const uint32_t block =
            in.RowSize / std::max(description.MipInfo(test.From % test.Shape.Mips).TexelWidth / 4, 1u);
        const std::vector<std::byte> read = PackedPart(description, from, test.From);
        // Starts as the old contents of the target, so the blocks around the box are checked along
        // with those in it.
        std::vector<std::byte> expected = PackedPart(description, to, test.To);
        const D3D10_DDI_BOX& box = test.Box;
        // Depth slices count in single steps even in a compressed volume, while rows and columns
        // go in blocks of four texels.
        for (int32_t slice = box.front; slice < box.back; ++slice) {
            for (int32_t row = box.top / 4; row < box.bottom / 4; ++row) {
                // Offsets into the packed subresource. In the volume case a row has 64 bytes and a
                // slice 128, so depth slice 1, row 0 and x = 4 give 128 + 16 = 144. The block
                // lands at z = 2 and x = 8, which is 256 + 32 = 288.
                const size_t source = size_t(slice) * in.SliceSize() + size_t(row) * in.RowSize + box.left / 4 * block;
                const size_t target = size_t(test.Z + slice - box.front) * out.SliceSize() +
                                      size_t(test.Y / 4 + row - box.top / 4) * out.RowSize + test.X / 4 * block;
                // One row of blocks at a time: for the volume (12 - 4) / 4 = 2 blocks of 16 bytes.
                std::copy_n(read.begin() + static_cast<std::ptrdiff_t>(source), (box.right - box.left) / 4 * block,
                            expected.begin() + static_cast<std::ptrdiff_t>(target));
            }
        }
        EXPECT_TRUE(m_Device.Read<std::byte>(destination, test.To) == expected);
        // The top level of the first slice must be as it was, unless the copy went there, as it
        // does in the volume case. That case is covered by the comparison above.
        EXPECT_TRUE(m_Device.Read<std::byte>(destination, 0) == PackedPart(description, to, 0) || test.To == 0);
        EXPECT_TRUE(m_Device.Read<std::byte>(recorded, test.To) == expected);
    }
}

// The texels that a copy of three-component texels puts into an array are where the sampler finds them: every texel of
// every level and slice of the destination holds values of its own, which a pixel shader loads.
TEST_P(Copies, ThreeComponentTexelsLieWhereTheSamplerReadsThem)
{
    constexpr uint32_t kWidth = 8, kHeight = 4, kMips = 2, kSlices = 3;
    const SResourceDescription description = {.Format = DXGI_FORMAT_R32G32B32_UINT,
                                              .Width = kWidth,
                                              .Height = kHeight,
                                              .MipLevels = kMips,
                                              .ArraySize = kSlices};
    // The remainder keeps values below 256, so they pass through an eight-bit target unchanged.
    // Steps in x, y, channel and subresource have different weights, and a shift along one of them
    // alters the values. Texel (2, 1) of subresource 1 has 41 + 9 + 6 = 56 in its first channel.
    const auto valueOf = [](uint32_t subresource, uint32_t x, uint32_t y, uint32_t channel) {
        return (subresource * 41 + y * 9 + x * 3 + channel * 17) % 256;
    };
    std::vector<uint32_t> texels;
    // Initial data is laid out by subresource: the levels of slice 0, then those of slice 1, and
    // so on, three words for each texel and no padding between rows.
    for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
        const uint32_t mip = subresource % kMips;
        for (uint32_t y = 0; y < (kHeight >> mip); ++y) {
            for (uint32_t x = 0; x < (kWidth >> mip); ++x) {
                for (uint32_t channel = 0; channel < 3; ++channel) {
                    texels.push_back(valueOf(subresource, x, y, channel));
                }
            }
        }
    }
    const CResource source = m_Device.CreateResource(description, texels);
    const CResource texture = m_Device.CreateResource(description);
    // The copy is recorded because a command list draws its copies, while the immediate device may
    // make them through maps. The shader then has to find the texels where that draw put them.
    CDeferredContext context(m_Device, ListRecording::ByDriver);
    context.Copy(texture, source);
    m_Device.Execute(context.Finish());

    // One triangle with corners at (-1, -1), (-1, 3) and (3, -1) in clip space. It reaches beyond
    // the target on two sides and so covers all of it without an inner edge.
    const CResource vertices =
        m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<float>{-1, -1, 0, 1, -1, 3, 0, 1, 3, -1, 0, 1});
    m_Device.SetInputLayout(
        m_Device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_Device.SetVertexBuffer(0, vertices, 4 * sizeof(float));
    m_Device.SetShader(
        m_Device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret"));
    // The view spans the whole texture, and the shader picks slice and level itself, so one
    // binding serves for all the draws of the loop.
    m_Device.SetShaderResource(Stage::Pixel, 0, m_Device.CreateShaderResourceView(texture));
    for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
        SCOPED_TRACE(testing::Message() << "subresource " << subresource);
        const uint32_t mip = subresource % kMips, slice = subresource / kMips;
        const uint32_t width = kWidth >> mip, height = kHeight >> mip;
        // The values, below 256, as eight-bit UNORM channels.
        const std::string shader = "ps_4_0; dcl_resource_texture2darray (uint, uint, uint, uint) t0;"
                                   "dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw;"
                                   "dcl_temps 2; ftoi r0.xy, v0.xyxx; mov r0.zw, l(0, 0, " +
                                   std::to_string(slice) + ", " + std::to_string(mip) +
                                   "); ld r1.xyz, r0, t0; utof r1.xyz, r1.xyzx;"
                                   "mul o0.xyz, r1.xyzx, l(0.003921569, 0.003921569, 0.003921569, 0); mov o0.w, l(1.0);"
                                   "ret";
        // A shader for each subresource, with slice and level as literals in its text. The
        // position arrives at the pixel's centre, and ftoi cuts it down: 2.5 becomes 2, so each
        // pixel loads the texel of its own coordinates.
        m_Device.SetShader(m_Device.CreateShader(shader));
        // As large as the level, so that pixels and texels match one to one.
        const CTarget target(m_Device, width, height);
        m_Device.Draw(3);
        const SPicture picture = target.Read(m_Device);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                // The shader divides by 255, and the UNORM target multiplies by 255 and rounds,
                // which returns the integer that was loaded. The first channel lies in the lowest
                // byte, and the alpha of 1 becomes 0xFF at the top.
                const uint32_t expected = valueOf(subresource, x, y, 0) | valueOf(subresource, x, y, 1) << 8 |
                                          valueOf(subresource, x, y, 2) << 16 | 0xFFu << 24;
                EXPECT_EQ(picture.At(x, y), expected) << "texel " << x << ", " << y;
            }
        }
    }
}

TEST_P(Copies, AnUpdateWritesItsBoxOnly)
{
    const SResourceDescription description = {.Width = 8, .Height = 8, .MipLevels = 2};
    SImage expected = Numbered(4, 4, 3);
    // Contents for both levels in one vector, 64 words for level 0 and 16 for level 1. The lower
    // level is overwritten next, and the upper one serves to show that the updates kept off it.
    const std::vector<uint32_t> top(8 * 8 + 4 * 4, 0x01020304);
    const CResource texture = m_Device.CreateResource(description, top);
    const std::vector<uint32_t> rows = {0xA, 0xB, 0xC, 0xD};
    m_Device.Update(texture, expected.Texels, 1);
    // Columns 1 and 2 of rows 2 and 3, right and bottom being exclusive. The four words are two
    // packed rows, so 0xC begins the second row and goes to (1, 3). The update of the whole level
    // before it has to come first, or it would cover the box.
    m_Device.Update(texture, rows, 1, D3D10_DDI_BOX{1, 2, 0, 3, 4, 1});
    expected.At(1, 2) = 0xA;
    expected.At(2, 2) = 0xB;
    expected.At(1, 3) = 0xC;
    expected.At(2, 3) = 0xD;
    EXPECT_EQ(m_Device.Read<uint32_t>(texture, 1), expected.Texels);
    EXPECT_EQ(m_Device.Read<uint32_t>(texture, 0), std::vector<uint32_t>(64, 0x01020304));
}

// Each channel of a destination texel is the mean of the four below it, within one step of rounding.
void ExpectBoxAverage(const std::vector<uint8_t>& above, uint32_t width, const std::vector<uint8_t>& below)
{
    const uint32_t half = width / 2;
    // Both levels are square, so halving each side leaves a quarter of the bytes. The size is
    // checked ahead of the loops because they index by it. A failed ASSERT leaves this function
    // and not the test that called it.
    ASSERT_EQ(below.size(), above.size() / 4);
    for (uint32_t y = 0; y < half; ++y) {
        for (uint32_t x = 0; x < half; ++x) {
            for (uint32_t channel = 0; channel < 4; ++channel) {
                // One channel of texel (u, v) of the upper level, at four bytes for each texel.
                const auto at = [&](uint32_t u, uint32_t v) { return above[(v * width + u) * 4 + channel]; };
                const double mean =
                    (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4.0;
                // Four bytes are added as integers, so the sum cannot wrap, and the division is
                // done in floating point. Values of 10, 11, 12 and 14 have the mean 11.75, and
                // both 11 and 12 are accepted.
                EXPECT_NEAR(below[(y * half + x) * 4 + channel], mean, 1.0)
                    << "texel " << x << ", " << y << " channel " << channel;
            }
        }
    }
}

TEST_P(Copies, MipLevelsAverageTheLevelAbove)
{
    // Direct3D generates mips only for resources that can be both sampled and rendered to, since
    // each level is made by drawing from the one above. Hence both bind flags beside the flag for
    // automatic mips.
    const SResourceDescription description = {.Width = 8,
                                              .Height = 8,
                                              .MipLevels = 3,
                                              .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET,
                                              .Misc = D3D10_DDI_RESOURCE_AUTO_GEN_MIP_MAP};
    // Room for the three levels of 64, 16 and 4 texels. The top level alone is filled, so the
    // other two begin as zeros and have to be written by the generation.
    std::vector<uint8_t> contents(4 * (64 + 16 + 4));
    for (size_t index = 0; index < 4 * 64; ++index) {
        contents[index] = static_cast<uint8_t>((index * 37) % 251);
    }
    const CResource texture = m_Device.CreateResource(description, contents);
    m_Device.GenerateMips(m_Device.CreateShaderResourceView(texture));
    const std::vector<uint8_t> first = m_Device.Read(texture, 1);
    ExpectBoxAverage(m_Device.Read(texture, 0), 8, first);
    // The smallest level is held against the middle one as it was read back, not against a mean of
    // the top level. The rounding of the first step therefore does not use up the tolerance of the
    // second.
    ExpectBoxAverage(first, 4, m_Device.Read(texture, 2));
}

TEST_P(Copies, EveryFaceOfACubeGetsItsOwnLevels)
{
    const SResourceDescription description = {.Dimension = D3D10DDIRESOURCE_TEXTURECUBE,
                                              .Width = 4,
                                              .Height = 4,
                                              .MipLevels = 2,
                                              .ArraySize = 6,
                                              .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET,
                                              .Misc = D3D10_DDI_RESOURCE_AUTO_GEN_MIP_MAP};
    // The bytes of a face lie between face * 40 and face * 40 + 31, so the ranges do not overlap:
    // face 1 has 40 to 71 and face 2 has 80 to 111. A level averaged from the wrong face is
    // therefore off by more than the rounding allows.
    std::vector<uint8_t> contents;
    for (uint32_t face = 0; face < 6; ++face) {
        for (uint32_t index = 0; index < 4 * 16; ++index) {
            contents.push_back(static_cast<uint8_t>(face * 40 + (index * 5) % 32));
        }
        // Adds the 2 by 2 texels of level 1 as zeros, since the initial data has to cover the
        // lower level too.
        contents.resize(contents.size() + 4 * 4);
    }
    const CResource texture = m_Device.CreateResource(description, contents);
    m_Device.GenerateMips(m_Device.CreateShaderResourceView(texture));
    for (uint32_t face = 0; face < 6; ++face) {
        SCOPED_TRACE(testing::Message() << "face " << face);
        // With two levels for each face, 2 * face is its top level and the number after it the
        // level to check.
        ExpectBoxAverage(m_Device.Read(texture, 2 * face), 4, m_Device.Read(texture, 2 * face + 1));
    }
}

// A view of some slices or cubes gets its levels in those slices alone, each face of each cube of it its own, drawn
// into the cube's faces through the geometry stage.
TEST_P(Copies, MipsOfArraysAndCubesFillTheSlicesOfTheView)
{
    // First and Count are in slices, and for a cube that means faces: the second of two cubes
    // begins at slice 6.
    struct SCase {
        const char* Name;
        D3D10DDIRESOURCE_TYPE Dimension;
        uint32_t ArraySize, First, Count;
    };
    constexpr SCase kCases[] = {
        {"slices 1 and 2 of a 2D array of 4", D3D10DDIRESOURCE_TEXTURE2D, 4, 1, 2},
        {"one cube", D3D10DDIRESOURCE_TEXTURECUBE, 6, 0, 6},
        {"the second of two cubes", D3D10DDIRESOURCE_TEXTURECUBE, 12, 6, 6},
        {"both of two cubes", D3D10DDIRESOURCE_TEXTURECUBE, 12, 0, 12},
    };
    // A slice holds 64 + 16 + 4 = 84 texels over its three levels. Level 1 begins at texel 64 and
    // level 2 at texel 80 of it.
    constexpr uint32_t kSize = 8, kMips = 3, kTexels = 8 * 8 + 4 * 4 + 2 * 2;
    for (const SCase& test : kCases) {
        SCOPED_TRACE(test.Name);
        const SResourceDescription description = {.Dimension = test.Dimension,
                                                  .Width = kSize,
                                                  .Height = kSize,
                                                  .MipLevels = kMips,
                                                  .ArraySize = test.ArraySize,
                                                  .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET,
                                                  .Misc = D3D10_DDI_RESOURCE_AUTO_GEN_MIP_MAP};
        std::vector<uint8_t> contents(size_t{4} * kTexels * test.ArraySize, 0x5A);
        for (size_t index = 0; index < contents.size(); ++index) {
            // Unlike in the two tests above, the lower levels get a pattern as well. Slices
            // outside the view must keep it, and a level that was generated by mistake would not
            // match.
            contents[index] = static_cast<uint8_t>((index * 37 + index / 64) % 251);
        }
        const CResource texture = m_Device.CreateResource(description, contents);
        m_Device.GenerateMips(m_Device.CreateShaderResourceView(texture, {.First = test.First, .Count = test.Count}));
        for (uint32_t slice = 0; slice < test.ArraySize; ++slice) {
            SCOPED_TRACE(testing::Message() << "slice " << slice);
            const uint32_t top = slice * kMips;
            // These slices belong to the texture but not to the view, so the generation must leave
            // their lower levels alone.
            if (slice < test.First || slice >= test.First + test.Count) {
                for (uint32_t mip = 1; mip < kMips; ++mip) {
                    // Byte offset of the level in the packed contents. Level 2 of slice 3 begins
                    // at 4 * (3 * 84 + 80) = 1328 and is 16 bytes long.
                    const size_t begin = size_t{4} * (slice * kTexels + (mip == 1 ? 64 : 80));
                    const size_t size = size_t{4} * (mip == 1 ? 16 : 4);
                    EXPECT_TRUE(m_Device.Read(texture, top + mip) ==
                                std::vector(contents.begin() + static_cast<std::ptrdiff_t>(begin),
                                            contents.begin() + static_cast<std::ptrdiff_t>(begin + size)));
                }
                continue;
            }
            const std::vector<uint8_t> first = m_Device.Read(texture, top + 1);
            ExpectBoxAverage(m_Device.Read(texture, top), kSize, first);
            // Level 2 is compared with level 1 as read, whose width is half of the top level's.
            ExpectBoxAverage(first, kSize / 2, m_Device.Read(texture, top + 2));
        }
    }
}

TEST_P(Copies, ABlitTurnsTheSourceHalfWay)
{
    const SImage from = Numbered(4, 4, 5);
    const CResource source = m_Device.CreateResource({.Width = 4, .Height = 4}, from.Texels);
    const CResource destination = m_Device.CreateResource(
        {.Width = 4, .Height = 4, .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET});
    // The rectangle is left, top, right and bottom in the destination. It has the size of the
    // source, so each pixel samples the centre of one texel and the result can be compared
    // exactly.
    m_Device.Blt(destination, {0, 0, 4, 4}, source, 0, DXGI_DDI_MODE_ROTATION_ROTATE180);
    // Half a turn takes (x, y) to (3 - x, 3 - y), which in row order is texel 15 - i. The expected
    // image is therefore the source read backwards.
    std::vector<uint32_t> expected(from.Texels.rbegin(), from.Texels.rend());
    EXPECT_EQ(m_Device.Read<uint32_t>(destination), expected);
}

TEST_P(Copies, AStretchingBlitFiltersBetweenTheSourceTexels)
{
    // Two by two texels, red rising to the right and green downwards.
    const std::vector<uint32_t> texels = {0xFF000000, 0xFF0000F0, 0xFF00F000, 0xFF00F0F0};
    // Red is the lowest byte and green the next. Since red depends on x alone and green on y
    // alone, the two directions of the filter can be checked separately.
    const CResource source = m_Device.CreateResource({.Width = 2, .Height = 2}, texels);
    const CResource destination = m_Device.CreateResource(
        {.Width = 4, .Height = 4, .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET});
    m_Device.Blt(destination, {0, 0, 4, 4}, source);
    // The centre of destination texel i lies at (i + 0.5) / 2 source texels, and the edges are clamped.
    const auto ramp = [](uint32_t i) { return std::clamp((i + 0.5) / 2 - 0.5, 0.0, 1.0) * 0xF0; };
    // The ramp gives 0, 60, 180 and 240 for the four positions. Texel 1, for example, has its
    // centre at 0.75 source texels, a quarter of the way between the two source centres, and 0.25
    // * 240 = 60. The outer two are clamped to the source's edge texels.
    const std::vector<uint32_t> read = m_Device.Read<uint32_t>(destination);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            const uint32_t texel = read[y * 4 + x];
            EXPECT_NEAR(static_cast<double>(texel & 0xFF), ramp(x), 1.0) << x << ", " << y;
            EXPECT_NEAR(static_cast<double>((texel >> 8) & 0xFF), ramp(y), 1.0) << x << ", " << y;
            // Blue and alpha are the same in all four source texels, so filtering cannot change
            // them and they are compared exactly.
            EXPECT_EQ(texel >> 16, 0xFF00u) << x << ", " << y;
        }
    }
}

TEST_P(Copies, ABlitFromAnSrgbSourceToAPlainTargetKeepsTheBytes)
{
    // The low byte of the texels runs from 0 to 31, where sRGB decoding changes values strongly:
    // 31 would become about 3.5 in a plain target. Comparing the words exactly therefore shows
    // whether the blit converted them.
    const SImage from = Numbered(8, 4, 7);
    const CResource source =
        m_Device.CreateResource({.Format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, .Width = 8, .Height = 4}, from.Texels);
    const CResource destination = m_Device.CreateResource(
        {.Width = 8, .Height = 4, .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET});
    m_Device.Blt(destination, {0, 0, 8, 4}, source);
    EXPECT_EQ(m_Device.Read<uint32_t>(destination), from.Texels);
}

// A 4-sample target cleared to one colour, then drawn over in some of its samples only, so that every sample's value
// is known; each channel that a resolve or a resolving blit gives is the mean of the four.
TEST_P(Copies, ResolvesAverageTheSamplesOfEachPixel)
{
    struct SCase {
        const char* Name;
        uint32_t SampleMask; // Of the samples that the draw writes.
        uint32_t Written;    // How many of the four that is.
    };
    // A bit of the mask stands for a sample, so 0xB, binary 1011, writes samples 0, 1 and 3.
    // Written has to agree with the number of bits set, since the expected mean is computed from
    // it.
    constexpr SCase kCases[] = {
        {"cleared only", 0x0, 0}, {"one sample drawn", 0x1, 1}, {"three drawn", 0xB, 3}, {"all drawn", 0xF, 4}};
    constexpr uint32_t kSize = 8;
    constexpr std::array<uint8_t, 4> kCleared = {0x40, 0x80, 0xC0, 0xFF}, kDrawn = {0xFF, 0x00, 0x20, 0xFF};
    const CResource vertices =
        m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<float>{-1, -1, 0, 1, -1, 3, 0, 1, 3, -1, 0, 1});
    const CElementLayout layout =
        m_Device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}});
    const CShader vertexShader =
        m_Device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret");
    // The drawn colour, exact in eight bits.
    const CShader pixelShader =
        m_Device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 0.0, 0.1254902, 1.0); ret");
    const CBlendState blend = m_Device.CreateBlendState(kDefaultBlend);
    // The cases run twice, since a resolve call and a blit with the resolve flag are separate
    // entries that have to give the same mean.
    for (const bool blit : {false, true}) {
        for (const SCase& test : kCases) {
            SCOPED_TRACE(testing::Message() << (blit ? "blit, " : "resolve, ") << test.Name);
            const CResource samples = m_Device.CreateResource(
                {.Width = kSize, .Height = kSize, .SampleCount = 4, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
            const CResource resolved =
                m_Device.CreateResource({.Width = kSize,
                                         .Height = kSize,
                                         .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET});
            const CRenderTargetView view = m_Device.CreateRenderTargetView(samples);
            m_Device.SetRenderTargets({view});
            m_Device.SetViewport(kSize, kSize);
            m_Device.Clear(view, {kCleared[0] / 255.0f, kCleared[1] / 255.0f, kCleared[2] / 255.0f, 1});
            // With no sample to write the draw is left out altogether, so this case shows a
            // resolve of a target that has been cleared and nothing more.
            if (test.SampleMask) {
                // The mask limits which samples the triangle writes. The triangle covers all the
                // pixels, so the samples outside the mask keep the clear colour in each of them.
                m_Device.SetBlendState(blend, {1, 1, 1, 1}, test.SampleMask);
                m_Device.SetInputLayout(layout);
                m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
                m_Device.SetVertexBuffer(0, vertices, 4 * sizeof(float));
                m_Device.SetShader(vertexShader);
                m_Device.SetShader(pixelShader);
                m_Device.Draw(3);
            }
            // The multisampled texture is still bound as a render target and is about to be read.
            // This unbinds it, and it also drops the sample mask, so that neither reaches the
            // resolve or the next case.
            m_Device.ClearState();
            if (blit) {
                m_Device.Blt(resolved, {0, 0, kSize, kSize}, samples, DXGI_DDI_BLT_RESOLVE);
            } else {
                m_Device.Resolve(resolved, samples);
            }
            const std::vector<uint8_t> read = m_Device.Read(resolved);
            // Checked first because the loops below index by the expected size, 256 bytes.
            ASSERT_EQ(read.size(), 4 * kSize * kSize);
            for (uint32_t texel = 0; texel < kSize * kSize; ++texel) {
                for (uint32_t channel = 0; channel < 4; ++channel) {
                    // With one sample drawn, red is (3 * 0x40 + 0xFF) / 4 = 447 / 4 = 111.75, so
                    // 111 and 112 pass. A resolve that took a single sample would give 64 or 255.
                    const double mean = ((4 - test.Written) * kCleared[channel] + test.Written * kDrawn[channel]) / 4.0;
                    EXPECT_NEAR(read[texel * 4 + channel], mean, 1.0) << "texel " << texel << " channel " << channel;
                }
            }
        }
    }
}

// A slice of a multisampled array moves to another slice whole, every sample with it; also where the processor loads
// from such an array as if it began at its first slice, so that the copy has to read through a view that starts where
// the slice lies.
TEST_P(Copies, MultisampledSlicesArriveInTheirSlice)
{
    constexpr uint32_t kSize = 8, kSlices = 3;
    // Red tells the slice, 0x10, 0x30 or 0x50, and green the resource, 0 or 0x80. A wrong result
    // thus shows which slice of which texture was read.
    const auto colour = [](uint32_t resource, uint32_t slice) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(0x10 + 0x20 * slice), static_cast<uint8_t>(0x80 * resource),
                                      0x40, 0xFF};
    };
    // Each round changes a copy of the adapter profile and builds a system and a device from it,
    // so the workaround is in force from the start of its round.
    for (const bool loadsFromFirstSlice : {false, true}) {
        SCOPED_TRACE(loadsFromFirstSlice ? "loads from the first slice" : "loads from the view's slice");
        SAdapterProfile profile = GetAdapterProfile(GetParam());
        if (loadsFromFirstSlice) {
            profile.Info.Set(Platform::Workaround::RebaseMultisampledSliceViews);
        }
        CSystem system(profile);
        CDevice device(system, Interface::Direct3D11);
        const SResourceDescription description = {.Width = kSize,
                                                  .Height = kSize,
                                                  .ArraySize = kSlices,
                                                  .SampleCount = 4,
                                                  .Bind =
                                                      D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET};
        const std::array<CResource, 2> resources = {device.CreateResource(description),
                                                    device.CreateResource(description)};
        for (uint32_t resource = 0; resource < resources.size(); ++resource) {
            for (uint32_t slice = 0; slice < kSlices; ++slice) {
                const std::array<uint8_t, 4> bytes = colour(resource, slice);
                // A view of one slice clears that slice alone, all four samples of each pixel. The
                // samples therefore have one value, and their mean after the resolve is exactly
                // that value.
                device.Clear(device.CreateRenderTargetView(resources[resource], {.First = slice, .Count = 1}),
                             {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f});
            }
        }
        const CResource& source = resources[0];
        const CResource& destination = resources[1];
        // The textures have a single level, so the subresource number is the slice. Slice 2 goes
        // to 1 and slice 1 to 2: both sources lie past the first slice, where a load that started
        // at slice 0 would bring the wrong colour.
        device.CopyRegion(destination, 1, {0, 0, 0}, source, 2);
        device.CopyRegion(destination, 2, {0, 0, 0}, source, 1);
        // Resource and slice whose colour is expected in each slice of the destination. Slice 0
        // was not copied to and keeps the destination's own colour, and the other two have come
        // across from the source.
        constexpr std::array<std::pair<uint32_t, uint32_t>, kSlices> kExpected = {{{1, 0}, {0, 2}, {0, 1}}};
        for (uint32_t slice = 0; slice < kSlices; ++slice) {
            // The samples are judged through a resolve into a plain texture. Were one sample of a
            // pixel lost on the way, the mean would no longer be the cleared colour.
            const CResource resolved = device.CreateResource({.Width = kSize, .Height = kSize});
            device.Resolve(resolved, destination, 0, slice);
            const std::array<uint8_t, 4> bytes = colour(kExpected[slice].first, kExpected[slice].second);
            std::vector<uint8_t> expected;
            for (uint32_t texel = 0; texel < kSize * kSize; ++texel) {
                expected.insert(expected.end(), bytes.begin(), bytes.end());
            }
            EXPECT_EQ(device.Read(resolved), expected) << "slice " << slice;
        }
    }
}

TEST_P(Copies, BuffersAreCopiedAndUpdated)
{
    std::vector<uint32_t> contents(64);
    std::iota(contents.begin(), contents.end(), 100u);
    const CResource source = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, contents);
    const CResource destination = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<uint32_t>(64));
    m_Device.Copy(destination, source);
    EXPECT_EQ(m_Device.Read<uint32_t>(destination), contents);
    std::vector<uint32_t> expected = contents;
    const std::vector<uint32_t> words = {1, 2, 3};
    // The box counts bytes: 8 up to 20 are 12 bytes, the words 2, 3 and 4.
    m_Device.Update(destination, words, 0, D3D10_DDI_BOX{8, 0, 0, 20, 1, 1});
    std::copy(words.begin(), words.end(), expected.begin() + 2);
    // Bytes 0 to 16 of the source to byte 128.
    m_Device.CopyRegion(destination, 0, {128, 0, 0}, source, 0, D3D10_DDI_BOX{0, 0, 0, 16, 1, 1});
    std::copy_n(contents.begin(), 4, expected.begin() + 32);
    EXPECT_EQ(m_Device.Read<uint32_t>(destination), expected);
}

// Buffer regions arrive whole, and only the bytes of the box move, also when a command list copies them: it draws a
// row of elements at a time, the widest elements that both offsets and the size allow, and the long ones take several
// rows.
TEST_P(Copies, BufferRegionsOfEveryAlignmentArriveWhole)
{
    struct SCase {
        uint32_t From, To, Size;
    };
    // The element is the widest size that divides both offsets and the length. For 8, 24 and 40
    // that is 8 and not 16, and for 2, 6 and 10 it is 2. In the second case the offsets would
    // allow sixteen bytes, but the length of 37 does not.
    constexpr SCase kCases[] = {
        {16, 32, 64},          // sixteen-byte elements
        {16, 32, 37},          // single bytes, for the odd size
        {8, 24, 40},           // eight-byte elements
        {2, 6, 10},            // two-byte elements
        {0, 0, 16 * 8192 + 5}, // more sixteen-byte elements than a row holds, then a tail of single bytes
        {3, 1001, 17000},      // odd offsets: rows of single bytes
    };
    // Enough for the longest region, 16 * 8192 + 5 = 131077 bytes, with room behind it, so that a
    // copy that runs on past its end would show.
    constexpr uint32_t kSize = 16 * 8192 + 64;
    std::vector<uint8_t> contents(kSize);
    for (uint32_t index = 0; index < kSize; ++index) {
        // The index / 251 term keeps the pattern from repeating every 256 bytes, so a row that
        // started at the wrong offset would not match by chance.
        contents[index] = static_cast<uint8_t>(index * 7 + index / 251);
    }
    const CResource source = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, contents);
    for (const SCase& copy : kCases) {
        SCOPED_TRACE(testing::Message() << copy.From << " to " << copy.To << ", " << copy.Size << " bytes");
        // A constant background in the destination, in which bytes written outside the box stand
        // out against the expected contents.
        std::vector<uint8_t> expected(kSize, 0xA5);
        const CResource destination = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, expected);
        // The recorded copy has a destination of its own, so that it cannot pass on what the
        // immediate copy wrote.
        const CResource recorded = m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, expected);
        const auto from = static_cast<int32_t>(copy.From);
        const D3D10_DDI_BOX box = {from, 0, 0, from + static_cast<int32_t>(copy.Size), 1, 1};
        m_Device.CopyRegion(destination, 0, {copy.To, 0, 0}, source, 0, box);
        CDeferredContext context(m_Device, ListRecording::ByDriver);
        context.CopyRegion(recorded, 0, {copy.To, 0, 0}, source, 0, box);
        m_Device.Execute(context.Finish());
        // Just the bytes of the region change, at their new offset. The comparison covers the
        // whole buffer, and with it the bytes right before and after the region.
        std::copy_n(contents.begin() + copy.From, copy.Size, expected.begin() + copy.To);
        EXPECT_TRUE(m_Device.Read<uint8_t>(destination) == expected);
        EXPECT_TRUE(m_Device.Read<uint8_t>(recorded) == expected);
    }
}

TEST_P(Copies, ASharedResourceShowsItsContentsOnAnotherDevice)
{
    const SImage contents = Numbered(8, 8, 6);
    const CResource shared =
        m_Device.CreateResource({.Width = 8, .Height = 8, .Misc = D3D10_DDI_RESOURCE_MISC_SHARED}, contents.Texels);
    // The contents have to be complete before another device looks at them, since the second
    // device does not know of work that the first still has under way.
    m_Device.Finish();
    // A second device on the same system, and through another interface version, so the resource
    // is shared between Direct3D 11 and Direct3D 10.1.
    CDevice other(m_System, Interface::Direct3D10_1);
    // Opening gives the second device its own resource over the shared one. No contents are passed
    // to it, so the texels that it reads are those written through the first device.
    EXPECT_EQ(other.Read<uint32_t>(other.OpenResource(shared)), contents.Texels);
}

} // namespace

// The values are names of adapter profiles, and each test runs once for each of them. The empty
// prefix makes test names begin with the fixture, and the profile shows as its index: /0 for the
// first, /2 for the last.
INSTANTIATE_TEST_SUITE_P(, Copies, testing::Values("welk", "ryss0", "ryss5"));

} // namespace Host
