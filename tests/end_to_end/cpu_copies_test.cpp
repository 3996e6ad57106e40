// The CPU's copies of the textures that a vertex shader reads on a switching device: each draw whose geometry runs on
// the software pipeline loads every texel of the resource through its copy, and must stream out what the graphics
// processor loads from the resource itself on the hardware path. The model of the graphics processor does not sample
// block-compressed surfaces, so those rows are judged by the blocks' own decoding, from blocks whose texels all take
// one of their two end points.
#include "host/runtime/device.h"
#include "host/runtime/refusal.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/packed_subresources.h"
#include "tests/end_to_end/register_vertices.h"
#include "tests/end_to_end/removal_answers.h"
#include "tests/end_to_end/wait_limit.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kUntouched = 0xDEADBEEF;

using STexture = STextureShape;

// Copies kept in the resource's own format: levels, slices and a volume, whose staging copy holds its depth; a
// dynamic texture; and the thin textures that a switching device keeps in linear memory, which the CPU reads where
// they lie.
constexpr STexture kTextures[] = {
    {"2D RGBA8 with mips", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 4, 1, 3, 1},
    {"2D array of R16G16 floats", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R16G16_FLOAT, 4, 4, 1, 2, 3},
    {"volume of R32 floats", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R32_FLOAT, 4, 4, 3, 2, 1},
    {"dynamic 2D RGBA8", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 4, 1, 1, 1,
     D3D10_DDI_USAGE_DYNAMIC},
    {"1D array of R32G32 floats with mips", D3D10DDIRESOURCE_TEXTURE1D, DXGI_FORMAT_R32G32_FLOAT, 16, 1, 1, 2, 3},
    {"2D of one row of RGBA8 with mips", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 1, 1, 3, 1},
};

// Block-compressed resources that the CPU cannot change, which it keeps decoded, also with levels that end in part of a
// block.
constexpr STexture kDecodedTextures[] = {
    {"2D BC1 with mips", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC1_UNORM, 8, 8, 1, 2, 1},
    {"2D BC1 down to one texel", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC1_UNORM, 12, 12, 1, 4, 1},
    {"2D array of BC3", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC3_UNORM, 8, 4, 1, 1, 2},
    {"immutable 2D BC4", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC4_UNORM, 8, 8, 1, 1, 1, D3D10_DDI_USAGE_IMMUTABLE},
    {"2D BC5 signed", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_BC5_SNORM, 4, 8, 1, 1, 1},
};

// Every subresource packed one after the other, each byte telling where it lies. Bit 6 stays clear, so that no float
// of 16 or 32 bits is infinite or not a number, whose payloads the paths need not agree on.
std::vector<std::byte> Pattern(const SResourceDescription& description)
{
    size_t size = 0;
    for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
        size += description.Layout(subresource).Size();
    }
    std::vector<std::byte> bytes(size);
    for (size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<std::byte>((index * 37 + index / 7 + 5) & 0xBF);
    }
    return bytes;
}

// The parts of each block of a format, in their order: single-channel or alpha end points, and colour end points, 8
// bytes each.
enum class BlockPart { Channel, Colour };

std::vector<BlockPart> PartsOf(DXGI_FORMAT format)
{
    switch (format) {
    case DXGI_FORMAT_BC1_UNORM:
        return {BlockPart::Colour};
    case DXGI_FORMAT_BC3_UNORM:
        return {BlockPart::Channel, BlockPart::Colour};
    case DXGI_FORMAT_BC4_UNORM:
    case DXGI_FORMAT_BC4_SNORM:
        return {BlockPart::Channel};
    default:
        return {BlockPart::Channel, BlockPart::Channel};
    }
}

bool IsSigned(DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_BC4_SNORM || format == DXGI_FORMAT_BC5_SNORM;
}

// Blocks whose texels each take end point 0 or 1 of their part, with the first colour above the second, as a block of
// four colours has it.
std::vector<std::byte> EndPointBlocks(const SResourceDescription& description, uint32_t seed)
{
    size_t size = 0;
    for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
        size += description.Layout(subresource).Size();
    }
    std::mt19937 random(seed);
    std::vector<std::byte> bytes(size);
    const std::vector<BlockPart> parts = PartsOf(description.Format);
    for (size_t offset = 0; offset < size; offset += 8) {
        const BlockPart part = parts[(offset / 8) % parts.size()];
        uint64_t word = 0;
        if (part == BlockPart::Colour) {
            const uint32_t second = random() % 0xFFFF;
            const uint32_t first = second + 1 + random() % (0xFFFF - second);
            word = first | second << 16;
            for (uint32_t texel = 0; texel < 16; ++texel) {
                word |= uint64_t{random() & 1} << (32 + 2 * texel);
            }
        } else {
            word = (random() & 0xFF) | (random() & 0xFF) << 8;
            for (uint32_t texel = 0; texel < 16; ++texel) {
                word |= uint64_t{random() & 1} << (16 + 3 * texel);
            }
        }
        std::memcpy(&bytes[offset], &word, 8);
    }
    return bytes;
}

// The value of texel `index` (row x 4 + column) of the part at `block`: red, green, blue of a colour part, or the one
// channel of a channel part.
std::array<double, 3> EndPointTexel(BlockPart part, bool isSigned, const std::byte* block, uint32_t index)
{
    uint64_t word = 0;
    std::memcpy(&word, block, 8);
    if (part == BlockPart::Colour) {
        const uint32_t colour = static_cast<uint32_t>((word >> (32 + 2 * index)) & 1 ? word >> 16 : word) & 0xFFFF;
        return {(colour >> 11) / 31.0, ((colour >> 5) & 63) / 63.0, (colour & 31) / 31.0};
    }
    const uint32_t end = static_cast<uint32_t>((word >> (16 + 3 * index)) & 7 ? word >> 8 : word) & 0xFF;
    return {isSigned ? std::max(static_cast<int8_t>(end) / 127.0, -1.0) : end / 255.0, 0, 0};
}

// What `ld` loads from texel (x, y) of a subresource of end-point blocks at `data`.
std::array<double, 4> DecodedTexel(const SResourceDescription& description, uint32_t subresource, const std::byte* data,
                                   uint32_t x, uint32_t y)
{
    const std::vector<BlockPart> parts = PartsOf(description.Format);
    const SPackedLayout layout = description.Layout(subresource);
    const std::byte* block = data + (y / 4) * layout.RowSize + (x / 4) * 8 * parts.size();
    const uint32_t index = (y % 4) * 4 + x % 4;
    const bool isSigned = IsSigned(description.Format);
    std::array<double, 4> texel = {0, 0, 0, 1};
    for (size_t part = 0, channel = 0; part < parts.size(); ++part) {
        const std::array<double, 3> value = EndPointTexel(parts[part], isSigned, block + 8 * part, index);
        if (parts[part] == BlockPart::Colour) {
            std::copy(value.begin(), value.end(), texel.begin());
        } else if (parts.back() == BlockPart::Colour) {
            texel[3] = value[0];
        } else {
            texel[channel++] = value[0];
        }
    }
    return texel;
}

// The load address of each texel of each level and slice: x, y, then the slice or depth, then the level, as `ld`
// takes them.
std::vector<std::array<uint32_t, 4>> EveryTexel(const STexture& texture)
{
    std::vector<std::array<uint32_t, 4>> addresses;
    const bool volume = texture.Dimension == D3D10DDIRESOURCE_TEXTURE3D;
    for (uint32_t level = 0; level < texture.Mips; ++level) {
        const uint32_t layers = volume ? std::max(texture.Depth >> level, 1u) : texture.ArraySize;
        for (uint32_t layer = 0; layer < layers; ++layer) {
            for (uint32_t y = 0; y < std::max(texture.Height >> level, 1u); ++y) {
                for (uint32_t x = 0; x < std::max(texture.Width >> level, 1u); ++x) {
                    addresses.push_back({x, y, layer, level});
                }
            }
        }
    }
    return addresses;
}

// The resource's kind and the load address built from x, y, the layer and the level: ld takes the level in the
// component after those that the dimension uses.
struct SLoadForm {
    const char* Kind;
    const char* Address;
};

SLoadForm LoadFormOf(const STexture& texture)
{
    const bool array = texture.ArraySize > 1;
    switch (texture.Dimension) {
    case D3D10DDIRESOURCE_TEXTURE1D:
        return array ? SLoadForm{"texture1darray", "v0.xzww"} : SLoadForm{"texture1d", "v0.xwww"};
    case D3D10DDIRESOURCE_TEXTURE3D:
        return {"texture3d", "v0.xyzw"};
    default:
        return array ? SLoadForm{"texture2darray", "v0.xyzw"} : SLoadForm{"texture2d", "v0.xyww"};
    }
}

std::string LoadingShader(const STexture& texture)
{
    const SLoadForm form = LoadFormOf(texture);
    return std::string("vs_4_0; dcl_resource_") + form.Kind +
           " (float,float,float,float) t0; dcl_input v0.xyzw; dcl_temps 1; " +
           "dcl_output o0.xyzw; dcl_output o1.xyzw; mov r0, " + form.Address + "; ld o1.xyzw, r0.xyzw, t0.xyzw; " +
           "mov o0, l(0, 0, 0, 1.0); ret";
}

// An update of a box of one subresource, in packed bytes, that the application makes after a first draw.
struct SUpdate {
    uint32_t Subresource;
    D3D10_DDI_BOX Box;
    std::vector<std::byte> Bytes;
};

// Binds a point draw that streams out what the vertex shader `assembly` loads from each address of `view`, one vertex
// an address, and returns the buffer that it streams into.
CResource PrepareLoads(CDevice& device, const CShaderResourceView& view, const std::string& assembly,
                       const std::vector<std::array<uint32_t, 4>>& addresses)
{
    const Shader::SShader shader = Shader::Assemble(assembly);
    const CResource target = BindStreamedPointShader(device, shader, 1, 1);
    device.SetShaderResource(Shader::Stage::Vertex, 0, view);

    std::vector<uint32_t> words;
    for (const auto& address : addresses) {
        words.insert(words.end(), address.begin(), address.end());
    }
    device.SetInputLayout(
        device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(words)), 16);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    return device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<uint32_t>(4 * addresses.size(), kUntouched));
}

// Runs the prepared draw of `count` points; on a switching machine it must have run on the CPU, or on the hardware
// path where `onCpu` says so.
void DrawLoads(CDevice& device, const CResource& streamed, uint32_t count, SKindsMachine* machine, bool onCpu = true)
{
    device.SetStreamOutputTargets({streamed}, 0);
    const uint64_t samples = machine ? machine->Tool.CpuVertexSamples() : 0;
    device.Draw(count);
    if (machine) {
        EXPECT_EQ(machine->Tool.CpuVertexSamples(), samples + 1);
        EXPECT_EQ(machine->Tool.CpuVertexValue(), onCpu ? 1u : 0u) << "the draw ran on the other path";
    }
    device.SetStreamOutputTargets({});
}

std::vector<uint32_t> LoadThroughView(CDevice& device, const STexture& texture, const std::vector<std::byte>& contents,
                                      SKindsMachine* machine, const std::optional<SUpdate>& update = {})
{
    const CResource resource = device.CreateResource(DescribeShape(texture), contents);
    const std::vector<std::array<uint32_t, 4>> addresses = EveryTexel(texture);
    const CResource streamed =
        PrepareLoads(device, device.CreateShaderResourceView(resource), LoadingShader(texture), addresses);
    const auto count = static_cast<uint32_t>(addresses.size());
    DrawLoads(device, streamed, count, machine);
    if (update) {
        device.Update(resource, update->Bytes, update->Subresource, update->Box);
        DrawLoads(device, streamed, count, machine);
    }
    return device.Read<uint32_t>(streamed);
}

class CpuCopies : public testing::TestWithParam<const char*> {
protected:
    explicit CpuCopies(uint32_t processors = 4) : m_Switching(SwitchingMachine(GetParam(), processors)) {}

    // The adapter makes one switching device at a time: while it lives, any other device of the process passes
    // through. A test that needs a new switching device, in place of one that was removed, gives the old one up first;
    // `m_Device` names whichever lives.
    void ReplaceDevice()
    {
        m_SwitchingDevice.reset();
        m_SwitchingDevice.emplace(*m_Switching->Adapter, Interface::Direct3D11);
    }

    const std::unique_ptr<SKindsMachine> m_Switching;
    std::optional<CDevice> m_SwitchingDevice{std::in_place, *m_Switching->Adapter, Interface::Direct3D11};
    CDevice& m_Device = *m_SwitchingDevice;
    CSystem m_Hardware{GetParam()};
    CDevice m_HardwareDevice{m_Hardware, Interface::Direct3D11};
};

std::string Texel(const std::vector<uint32_t>& words, size_t vertex)
{
    std::string text;
    for (size_t c = 0; c < 4; ++c) {
        float value = 0;
        std::memcpy(&value, &words[4 * vertex + c], 4);
        text += (c ? ", " : "") + std::to_string(value);
    }
    return text;
}

// The software sampler and the graphics processor may turn a normalised texel into floats that differ in the last
// place (c / 255 rounded once, or a product rounded twice); any further difference is a wrong texel.
bool SameTexel(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected, size_t vertex)
{
    for (size_t c = 0; c < 4; ++c) {
        const int64_t a = static_cast<int32_t>(actual[4 * vertex + c]),
                      e = static_cast<int32_t>(expected[4 * vertex + c]);
        if ((a < 0) != (e < 0) ? actual[4 * vertex + c] != expected[4 * vertex + c] : std::abs(a - e) > 1) {
            return false;
        }
    }
    return true;
}

TEST_P(CpuCopies, AVertexShaderLoadsEveryTexelAsTheHardwarePathDoes)
{
    for (const STexture& texture : kTextures) {
        SCOPED_TRACE(texture.Name);
        const std::vector<std::byte> contents = Pattern(DescribeShape(texture));
        const std::vector<uint32_t> expected = LoadThroughView(m_HardwareDevice, texture, contents, nullptr);
        const std::vector<uint32_t> actual = LoadThroughView(m_Device, texture, contents, m_Switching.get());
        ASSERT_EQ(actual.size(), expected.size());
        const std::vector<std::array<uint32_t, 4>> addresses = EveryTexel(texture);
        for (size_t vertex = 0; vertex < addresses.size(); ++vertex) {
            const auto& [x, y, layer, level] = addresses[vertex];
            EXPECT_TRUE(SameTexel(actual, expected, vertex))
                << Texel(actual, vertex) << " where the hardware path loads " << Texel(expected, vertex) << " at texel "
                << x << ", " << y << " of layer " << layer << " at level " << level;
        }
    }
}

// A copy that a CPU draw has read is kept current by the updates that follow, in place where the copy is the
// device's own rows, so the next CPU draw loads what the graphics processor would.
TEST_P(CpuCopies, AnUpdateAfterACpuDrawReachesTheNextOne)
{
    struct SCase {
        size_t Texture;
        uint32_t Subresource;
        D3D10_DDI_BOX Box;
        uint32_t ElementBytes;
    };
    const SCase cases[] = {{0, 1, {1, 0, 0, 3, 2, 1}, 4}, {1, 3, {0, 1, 0, 2, 2, 1}, 4}, {5, 0, {2, 0, 0, 6, 1, 1}, 4}};
    for (const SCase& c : cases) {
        const STexture& texture = kTextures[c.Texture];
        SCOPED_TRACE(texture.Name);
        const std::vector<std::byte> contents = Pattern(DescribeShape(texture));
        std::vector<std::byte> bytes(size_t{c.ElementBytes} * (c.Box.right - c.Box.left) * (c.Box.bottom - c.Box.top));
        for (size_t index = 0; index < bytes.size(); ++index) {
            bytes[index] = static_cast<std::byte>((index * 11 + 3) & 0xBF);
        }
        const SUpdate update = {c.Subresource, c.Box, bytes};
        const std::vector<uint32_t> expected = LoadThroughView(m_HardwareDevice, texture, contents, nullptr, update);
        const std::vector<uint32_t> actual = LoadThroughView(m_Device, texture, contents, m_Switching.get(), update);
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t vertex = 0; vertex < actual.size() / 4; ++vertex) {
            EXPECT_TRUE(SameTexel(actual, expected, vertex))
                << Texel(actual, vertex) << " where the hardware path loads " << Texel(expected, vertex)
                << " at vertex " << vertex;
        }
    }
}

// The copy holds the decoded texels in eight bits a channel, the end points widened by repeating their high bits: each
// lies within one step of the block's own value.
TEST_P(CpuCopies, AVertexShaderLoadsTheDecodedTexelsOfBlockCompressedTextures)
{
    for (const STexture& texture : kDecodedTextures) {
        SCOPED_TRACE(texture.Name);
        const SResourceDescription description = DescribeShape(texture);
        const std::vector<std::byte> contents = EndPointBlocks(description, 9);
        const std::vector<uint32_t> actual = LoadThroughView(m_Device, texture, contents, m_Switching.get());
        const std::vector<std::array<uint32_t, 4>> addresses = EveryTexel(texture);
        ASSERT_EQ(actual.size(), 4 * addresses.size());
        for (size_t vertex = 0; vertex < addresses.size(); ++vertex) {
            const auto& [x, y, layer, level] = addresses[vertex];
            const uint32_t subresource = layer * texture.Mips + level;
            size_t offset = 0;
            for (uint32_t earlier = 0; earlier < subresource; ++earlier) {
                offset += description.Layout(earlier).Size();
            }
            const std::array<double, 4> expected = DecodedTexel(description, subresource, &contents[offset], x, y);
            for (size_t c = 0; c < 4; ++c) {
                float value = 0;
                std::memcpy(&value, &actual[4 * vertex + c], 4);
                EXPECT_NEAR(value, expected[c], 1.0 / 255 + 1e-6) << "channel " << c << " of texel " << x << ", " << y
                                                                  << " of layer " << layer << " at level " << level;
            }
        }
    }
}

// A multisampled texture whose samples differ from each other and from pixel to pixel: cleared, then drawn over one
// sample at a time through the sample mask, each sample but the last in a colour of its own that also tells where
// the pixel lies.
CResource DistinctSamples(CDevice& device, uint32_t sampleCount, uint32_t size)
{
    const CResource texture =
        device.CreateResource({.Width = size,
                               .Height = size,
                               .SampleCount = sampleCount,
                               .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET});
    const CRenderTargetView view = device.CreateRenderTargetView(texture);
    device.SetRenderTargets({view});
    device.SetViewport(size, size);
    device.Clear(view, {0.25f, 0.5f, 0.75f, 1});
    device.SetInputLayout(
        device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    device.SetVertexBuffer(
        0,
        device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<float>{-1, -1, 0, 1, -1, 3, 0, 1, 3, -1, 0, 1}),
        4 * sizeof(float));
    device.SetShader(
        device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret"));
    // Not through the streaming shader that an earlier load left bound, whose outputs hold no position.
    device.SetShader(Stage::Geometry, {});
    const CBlendState blend = device.CreateBlendState(kDefaultBlend);
    for (uint32_t sample = 0; sample + 1 < sampleCount; ++sample) {
        device.SetShader(
            device.CreateShader("ps_4_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; "
                                "mul o0.xy, v0.xyxx, l(0.0625, 0.03125, 0, 0); mov o0.zw, l(0, 0, " +
                                std::to_string(0.125 * (sample + 1)) + ", 1.0); ret"));
        device.SetBlendState(blend, {1, 1, 1, 1}, 1u << sample);
        device.Draw(3);
    }
    device.ClearState();
    return texture;
}

// Every sample of every pixel, as `ldms` takes them: x, y, the sample.
std::vector<std::array<uint32_t, 4>> EverySample(uint32_t sampleCount, uint32_t size)
{
    std::vector<std::array<uint32_t, 4>> addresses;
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            for (uint32_t sample = 0; sample < sampleCount; ++sample) {
                addresses.push_back({x, y, sample, 0});
            }
        }
    }
    return addresses;
}

std::vector<uint32_t> LoadEverySample(CDevice& device, uint32_t sampleCount, uint32_t size, SKindsMachine* machine,
                                      bool onCpu)
{
    const CResource texture = DistinctSamples(device, sampleCount, size);
    const std::vector<std::array<uint32_t, 4>> addresses = EverySample(sampleCount, size);
    const std::string shader = "vs_4_0; dcl_resource_texture2dms(" + std::to_string(sampleCount) +
                               ") (float,float,float,float) t0; dcl_input v0.xyzw; dcl_output o0.xyzw; "
                               "dcl_output o1.xyzw; ldms o1.xyzw, v0.xyww, t0.xyzw, v0.z; mov o0, l(0, 0, 0, 1.0); ret";
    const CResource streamed = PrepareLoads(device, device.CreateShaderResourceView(texture), shader, addresses);
    DrawLoads(device, streamed, static_cast<uint32_t>(addresses.size()), machine, onCpu);
    return device.Read<uint32_t>(streamed);
}

// The CPU's copy of a multisampled texture holds each pixel's samples, which Welk keeps apart from each other, side by
// side: a vertex shader loads every sample through it as the hardware path loads it. Ryss keeps each sample in a slice
// of its own and compresses them, which the copy cannot read: such a draw keeps to the hardware path.
TEST_P(CpuCopies, AVertexShaderLoadsEverySampleAsTheHardwarePathDoes)
{
    constexpr uint32_t kSize = 6;
    for (const uint32_t sampleCount : {2u, 4u}) {
        SCOPED_TRACE(testing::Message() << sampleCount << " samples");
        const bool onCpu = std::string_view(GetParam()) == "welk";
        const std::vector<uint32_t> expected = LoadEverySample(m_HardwareDevice, sampleCount, kSize, nullptr, onCpu);
        const std::vector<uint32_t> actual = LoadEverySample(m_Device, sampleCount, kSize, m_Switching.get(), onCpu);
        ASSERT_EQ(actual.size(), expected.size());
        const std::vector<std::array<uint32_t, 4>> addresses = EverySample(sampleCount, kSize);
        for (size_t vertex = 0; vertex < addresses.size(); ++vertex) {
            [[maybe_unused]] const auto& [x, y, sample, level] = addresses[vertex];
            EXPECT_TRUE(SameTexel(actual, expected, vertex))
                << Texel(actual, vertex) << " where the hardware path loads " << Texel(expected, vertex)
                << " at sample " << sample << " of pixel " << x << ", " << y;
            // Each sample differs from the one before it and from the same sample of the next pixel.
            const size_t other = sample ? vertex - 1 : (vertex + sampleCount) % addresses.size();
            const auto words = [&](size_t at) { return expected.begin() + static_cast<ptrdiff_t>(4 * at); };
            EXPECT_FALSE(std::equal(words(vertex), words(vertex + 1), words(other)))
                << "the texture does not tell sample " << sample << " of pixel " << x << ", " << y << " apart";
        }
    }
}

// A switching device with a single worker, for a test that compares the calls of two draws. Each worker's pipeline
// maps an output buffer of its own when it first draws and keeps it mapped, so that with several workers the locks
// that a draw makes depend on which worker takes it.
class CpuCopiesOfOneWorker : public CpuCopies {
protected:
    CpuCopiesOfOneWorker() : CpuCopies(1) {}
};

// Refuses the `Index`-th call of the runtime callback `Name` that a thread other than the test's makes: the workers
// of a switching device, which fill the CPU's copies when a piece of a draw first reads them.
struct SWorkerRefusal {
    static inline std::atomic<const char*> Name = nullptr;
    static inline std::atomic<size_t> Index = 0;
    static inline std::atomic<size_t> Calls = 0;
    static inline std::thread::id TestThread;

    static bool Refuses(const char* callback)
    {
        const char* name = Name.load();
        return name && std::this_thread::get_id() != TestThread && std::string_view(callback) == name &&
               Calls.fetch_add(1) == Index.load();
    }
    SWorkerRefusal(const char* name, size_t index)
    {
        TestThread = std::this_thread::get_id();
        Calls = 0;
        Index = index;
        Name = name;
        SetCallbackRefusal(Refuses);
    }
    ~SWorkerRefusal()
    {
        SetCallbackRefusal(nullptr);
        Name = nullptr;
    }
    bool Struck() const { return Calls.load() > Index.load(); }
};

// A copy that a piece of a draw cannot fill, because the staging resource that reads the texture or a map of it was
// refused, is work lost once the draw's call was answered. A draw and a flush return nothing and may report no failure
// but a removed device, as work that runs out of memory once it is being executed removes the device (Direct3D 11.3,
// 5.9.5.4). So each refusal either was overcome, and the draw streams whole what the hardware path streams, or gives
// the device up: the draw or the flush reports the removal, and so do a later flush and the read of the draw's
// result, which need the kernel, and an event ended afterwards answers it (20.4.5), nothing waiting for ever. Either
// way the refusal leaves no lasting harm: the same draw afterwards loads every texel, on the same device or on a new
// one in place of the removed.
TEST_P(CpuCopies, APieceWhoseCopyCannotBeFilledIsDrawnWholeOrRemovesTheDevice)
{
    // A copy kept apart from the texture, which a staging resource of each subresource reads, and one of a texture
    // that the CPU reads where it lies, through a map.
    const struct {
        size_t Texture;
        const char* Callback;
    } cases[] = {{0, "Allocate"}, {0, "Lock"}, {5, "Lock"}};
    const auto isAllowedOfDrawOrFlush = testing::AnyOf(S_OK, HRESULT{D3DDDIERR_DEVICEREMOVED});
    for (const auto& [which, callback] : cases) {
        const STexture& texture = kTextures[which];
        const std::vector<std::byte> contents = Pattern(DescribeShape(texture));
        const std::vector<std::array<uint32_t, 4>> addresses = EveryTexel(texture);
        const auto count = static_cast<uint32_t>(addresses.size());
        const std::vector<uint32_t> expected = LoadThroughView(m_HardwareDevice, texture, contents, nullptr);
        const auto expectEveryTexel = [&](const std::vector<uint32_t>& words, const char* when) {
            ASSERT_EQ(words.size(), expected.size()) << when;
            for (size_t vertex = 0; vertex < count; ++vertex) {
                EXPECT_TRUE(SameTexel(words, expected, vertex))
                    << when << ": " << Texel(words, vertex) << " where the hardware path loads "
                    << Texel(expected, vertex) << " at vertex " << vertex;
            }
        };
        const auto prepare = [&] {
            const CResource resource = m_Device.CreateResource(DescribeShape(texture), contents);
            return PrepareLoads(m_Device, m_Device.CreateShaderResourceView(resource), LoadingShader(texture),
                                addresses);
        };
        bool struck = true;
        size_t index = 0;
        for (; struck; ++index) {
            const std::string what =
                std::string(texture.Name) + ", refusing the workers' call " + std::to_string(index) + " of " + callback;
            RunOrStopIfItWaitsForEver(what, [&] {
                SCOPED_TRACE(what);
                std::optional<CResource> streamed = prepare();
                std::optional<CQuery> event = m_Device.CreateQuery(D3D10DDI_QUERY_EVENT);
                HRESULT drawn = S_OK;
                HRESULT flushed = S_OK;
                {
                    const SWorkerRefusal refusal(callback, index);
                    drawn = Reported([&] { DrawLoads(m_Device, *streamed, count, m_Switching.get()); });
                    flushed = Reported([&] { m_Device.Finish(); });
                    struck = refusal.Struck();
                }
                EXPECT_THAT(drawn, isAllowedOfDrawOrFlush) << "the draw";
                EXPECT_THAT(flushed, isAllowedOfDrawOrFlush) << "the flush";
                std::vector<uint32_t> words;
                const HRESULT read = Reported([&] { words = m_Device.Read<uint32_t>(*streamed); });
                const bool removed = drawn == D3DDDIERR_DEVICEREMOVED || flushed == D3DDDIERR_DEVICEREMOVED ||
                                     read == D3DDDIERR_DEVICEREMOVED;
                EXPECT_TRUE(struck || !removed) << "the device was removed with no refusal to answer";
                if (!removed) {
                    // Nothing reported it, so the refusal was overcome.
                    EXPECT_EQ(read, S_OK);
                    expectEveryTexel(words, "drawn under the refusal");
                } else {
                    EXPECT_EQ(Reported([&] { m_Device.Finish(); }), D3DDDIERR_DEVICEREMOVED) << "a later flush";
                    EXPECT_EQ(Reported([&] { m_Device.Read<uint32_t>(*streamed); }), D3DDDIERR_DEVICEREMOVED)
                        << "a later read of the draw's result";
                    EXPECT_THAT(Reported([&] { m_Device.End(*event); }), isAllowedOfDrawOrFlush) << "the event's end";
                    BOOL done = 0;
                    EXPECT_EQ(AwaitResult(m_Device, *event, done), D3DDDIERR_DEVICEREMOVED)
                        << "an event ended on the removed device";
                    // Nothing of the removed device outlives it.
                    event.reset();
                    streamed.reset();
                    ReplaceDevice();
                    streamed = prepare();
                }
                DrawLoads(m_Device, *streamed, count, m_Switching.get());
                expectEveryTexel(m_Device.Read<uint32_t>(*streamed), "after the refusal");
            });
        }
        // The last try found no call left to refuse.
        EXPECT_GE(index, 2u) << "the workers made no call of " << callback << " to refuse";
    }
}

// A vertex buffer bound in a slot that the input layout does not read is no part of the draw: the workers neither
// pin it nor map it to read it back from the graphics processor, so that a read-back of it cannot fail the draw.
// With such a buffer bound, which the graphics processor wrote last, a draw locks no more than the same draw without
// it; a lock refused beyond those finds nothing to refuse.
TEST_P(CpuCopiesOfOneWorker, AVertexBufferThatTheLayoutDoesNotReadIsNotReadBack)
{
    const std::vector<std::array<uint32_t, 4>> inputs = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    const auto count = static_cast<uint32_t>(inputs.size());
    const Shader::SShader shader = Shader::Assemble("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; "
                                                    "dcl_output o1.xyzw; mov o0, l(0, 0, 0, 1.0); mov o1, v0; ret");
    m_Device.SetShader(m_Device.CreateStreamOutputShader(shader, WholeRegisters(1, 1)));
    m_Device.SetShader(m_Device.CreateShader(shader));
    m_Device.SetInputLayout(
        m_Device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    m_Device.SetVertexBuffer(0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(inputs)), 16);
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    const auto streamTarget = [&] {
        return m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT,
                                     std::vector<uint32_t>(4 * inputs.size(), kUntouched));
    };
    // The first draw brings the copy of the buffer that the layout reads up to date and gives the worker its output
    // buffer, and has ended before the second counts the locks of a draw of these vertices.
    DrawLoads(m_Device, streamTarget(), count, m_Switching.get());
    m_Device.Finish();
    size_t needed = 0;
    {
        const SWorkerRefusal counting("Lock", SIZE_MAX);
        DrawLoads(m_Device, streamTarget(), count, m_Switching.get());
        m_Device.Finish();
        needed = SWorkerRefusal::Calls.load();
    }

    // A buffer that shaders may read as well is not kept in CPU memory, and the graphics processor writes it last,
    // so that a copy of it would need reading back.
    constexpr uint32_t kBind = D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_SHADER_RESOURCE;
    const CResource unread = m_Device.CreateBuffer(kBind, std::vector<uint32_t>(64, 7));
    m_Device.Copy(unread, m_Device.CreateBuffer(kBind, std::vector<uint32_t>(64, 9)));
    m_Device.SetVertexBuffer(1, unread, 16);
    const CResource streamed = streamTarget();
    bool struck = false;
    {
        const SWorkerRefusal refusal("Lock", needed);
        EXPECT_NO_THROW({
            DrawLoads(m_Device, streamed, count, m_Switching.get());
            m_Device.Finish();
        });
        struck = refusal.Struck();
    }
    EXPECT_FALSE(struck) << "the workers locked more than the draw without the unread buffer";
    std::vector<uint32_t> expected;
    for (const auto& input : inputs) {
        expected.insert(expected.end(), input.begin(), input.end());
    }
    EXPECT_EQ(m_Device.Read<uint32_t>(streamed), expected);
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, CpuCopies, testing::Values("welk", "ryss0", "ryss5"));
INSTANTIATE_TEST_SUITE_P(EachGeneration, CpuCopiesOfOneWorker, testing::Values("welk", "ryss0", "ryss5"));

} // namespace
} // namespace Host
