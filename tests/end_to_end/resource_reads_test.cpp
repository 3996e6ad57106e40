// What shaders read of resources that hold structures, raw words, depth and stencil, or generated levels. Every
// expected value below follows from Direct3D's rules alone; each row runs on every generation that has the feature, on
// both device kinds, in step and lagging. A vertex shader's reads are streamed out, which a switching device draws on
// the CPU: those rows check the CPU's copy of the resource too.
//
// The rules, one a row below:
// - ld_structured through a view of elements [First, First + Count) of a buffer of any stride reads element
//   First + index at its byte offset; an index at or past Count gives 0 in every component read. In the vertex, pixel
//   and compute stages alike; Welk, of feature level 10.1, reads such views in compute programs alone. Where the byte
//   offset, with the components that the swizzle reads, reaches past the structure's stride, every component read
//   is undefined (Direct3D 11.3, 22.4.12): no row reads there.
// - ld_raw through a view of words [First, First + Count) reads from byte 4 * First on; each word that lies at or past
//   the view's end gives 0, the words before it what the buffer holds.
// - Each dispatch reads through the view that was bound when it was issued: one program dispatched again and again
//   through raw or structured views of one buffer that start at other elements reads from each view's first element,
//   though all are queued before any runs (Direct3D 11.3, 22.4.10, 22.4.12).
// - What a compute program or a pixel shader stores through a structured or a raw view is what a later draw or
//   dispatch reads through a view of part of the same buffer, and what a whole copy or a copy of a box of bytes moves,
//   to the byte; a second write after a read leaves that read with the first. The CPU's copy of the buffer follows.
// - A depth texture cleared level by level and slice by slice, and drawn into at one level and slice, reads through
//   a view of some of its levels and slices as its depth in r (of 16 or 24 bits as unsigned normalized, of 32 as the
//   float), loaded or point-sampled, and its stencil as an integer in g.
// - GenerateMips fills every level below the first down to 1x1(x1): a volume's levels halve its depth too, each face
//   of each cube and each slice of an array gets a chain of its own, and an sRGB format is filtered in linear space.
//   The filter is the implementation's: a texel of a level is judged only where it is certain, where its footprint is
//   of one colour, where it is the mean of two, four or eight such blocks, or where a linear gradient gives the value
//   at its centre.
#include "host/kernel/kernel.h"
#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Host {
namespace {

using Shader::Registers;
using Words4 = std::array<uint32_t, 4>;

// What a read leaves in the components that it does not write.
constexpr uint32_t kUnread = 0xEEEEEEEE;

// The words of a buffer: each its own.
constexpr uint32_t BufferWord(uint32_t index, uint32_t seed = 0xB0)
{
    return seed << 24 | index;
}

std::vector<uint32_t> BufferWords(uint32_t count, uint32_t seed = 0xB0)
{
    std::vector<uint32_t> words(count);
    for (uint32_t index = 0; index < count; ++index) {
        words[index] = BufferWord(index, seed);
    }
    return words;
}

std::string Uints(uint32_t value)
{
    const std::string word = std::to_string(value);
    return "l(" + word + ", " + word + ", " + word + ", " + word + ")";
}

class ResourceReads : public testing::TestWithParam<SRun> {
protected:
    ResourceReads()
        : m_Machine(MachineOfKind(GetParam().Profile, GetParam().IsSwitching ? CDeviceKindSetting::kSwitchingMode
                                                                             : CDeviceKindSetting::kPassThroughMode))
    {
        m_Machine->Kernel.HoldBatches(GetParam().Lags);
    }

    // Feature level 11 reads structures and raw words in every stage; 10.1 in compute programs alone.
    bool HasViewsInEveryStage() const { return std::string_view(GetParam().Profile) != "welk"; }

    // Draws a point a vertex, v0.x its index, whose vertex shader leaves in o0 what it read, and gives o0 of each.
    // A switching device must draw it on the CPU.
    std::vector<Words4> VertexReads(const std::string& text, uint32_t vertices);
    // Draws a row of `pixels` pixels of four integers whose pixel shader leaves in o0 what it read, and gives each.
    std::vector<Words4> PixelReads(const std::string& text, uint32_t pixels);
    // Draws one triangle over a new row of `pixels` pixels of four integers with the pixel shader; gives the row.
    CResource DrawRow(const std::string& text, uint32_t pixels);
    // Stores WrittenWord(pass, i) at each word i of the buffer through a view of it, a thread or a pixel a word.
    void WriteEveryWord(const CResource& buffer, uint32_t stride, uint32_t words, uint32_t pass, bool byPixels);
    // Dispatches `threads` threads, each of which stores the 4 words that it read at 16 times its index into u0.
    std::vector<Words4> ComputeReads(const std::string& text, uint32_t threads);
    // The same dispatch, giving the buffer that it stores into, unread.
    CResource DispatchReads(const std::string& text, uint32_t threads);

    std::unique_ptr<SKindsMachine> m_Machine;
    CDevice m_Device{*m_Machine->Adapter, Interface::Direct3D11};
};

std::vector<Words4> Grouped(const std::vector<uint32_t>& words, uint32_t count)
{
    std::vector<Words4> grouped(count);
    for (uint32_t index = 0; index < count; ++index) {
        std::copy_n(words.begin() + 4 * index, 4, grouped[index].begin());
    }
    return grouped;
}

std::vector<Words4> ResourceReads::VertexReads(const std::string& text, uint32_t vertices)
{
    const CResource target = BindStreamedPointShader(m_Device, Shader::Assemble(text), 1);
    std::vector<Registers> inputs(vertices);
    for (uint32_t vertex = 0; vertex < vertices; ++vertex) {
        inputs[vertex][0] = {vertex, 0, 0, 0};
    }
    BindRegisterVertices(m_Device, inputs, 1);
    const CResource streamed =
        m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<uint32_t>(4 * vertices, 0xDEADBEEF));
    m_Device.SetStreamOutputTargets({streamed});
    const uint64_t samples = m_Machine->Tool.CpuVertexSamples();
    m_Device.Draw(vertices);
    if (GetParam().IsSwitching) {
        EXPECT_EQ(m_Machine->Tool.CpuVertexSamples(), samples + 1);
        EXPECT_EQ(m_Machine->Tool.CpuVertexValue(), 1u) << "the draw ran on the hardware path";
    }
    m_Device.SetStreamOutputTargets({});
    return Grouped(m_Device.Read<uint32_t>(streamed), vertices);
}

std::vector<Words4> ResourceReads::PixelReads(const std::string& text, uint32_t pixels)
{
    return Grouped(m_Device.Read<uint32_t>(DrawRow(text, pixels)), pixels);
}

CResource ResourceReads::DrawRow(const std::string& text, uint32_t pixels)
{
    m_Device.SetShader(m_Device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; "
                                             "mov o0, v0; ret"));
    m_Device.SetShader(m_Device.CreateShader(text));
    D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
    rasterizer.CullMode = D3D10_DDI_CULL_NONE;
    m_Device.SetRasterizerState(m_Device.CreateRasterizerState(rasterizer));
    // One triangle over the whole target.
    const std::vector<Registers> corners = {
        {Shader::Vector{std::bit_cast<uint32_t>(-1.0f), std::bit_cast<uint32_t>(-1.0f), 0,
                        std::bit_cast<uint32_t>(1.0f)}},
        {Shader::Vector{std::bit_cast<uint32_t>(-1.0f), std::bit_cast<uint32_t>(3.0f), 0,
                        std::bit_cast<uint32_t>(1.0f)}},
        {Shader::Vector{std::bit_cast<uint32_t>(3.0f), std::bit_cast<uint32_t>(-1.0f), 0,
                        std::bit_cast<uint32_t>(1.0f)}}};
    const CResource target = DrawTrianglesIntoNewTarget(m_Device, corners, 1, DXGI_FORMAT_R32G32B32A32_UINT, pixels, 1);
    m_Device.SetRenderTargets({});
    m_Device.SetRasterizerState(m_Device.CreateRasterizerState(kDefaultRasterizer));
    return target;
}

std::vector<Words4> ResourceReads::ComputeReads(const std::string& text, uint32_t threads)
{
    return Grouped(m_Device.Read<uint32_t>(DispatchReads(text, threads)), threads);
}

CResource ResourceReads::DispatchReads(const std::string& text, uint32_t threads)
{
    SResourceDescription description = BufferDescription(16 * threads, D3D11_DDI_BIND_UNORDERED_ACCESS);
    description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    const CResource output = m_Device.CreateResource(description, std::vector<uint32_t>(4 * threads, 0xDEADBEEF));
    m_Device.SetUnorderedAccessView(
        Stage::Compute, 0,
        m_Device.CreateUnorderedAccessView(
            output, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW}));
    m_Device.SetShader(m_Device.CreateShader(text));
    m_Device.Dispatch(1);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
    return output;
}

// The stages that read a buffer view: each gives the index of its vertex, pixel or thread in r2.x, and ends with what
// it read in r1.
enum class ReadStage { Vertex, Pixel, Compute };

constexpr ReadStage kReadStages[] = {ReadStage::Vertex, ReadStage::Pixel, ReadStage::Compute};

const char* StageName(ReadStage stage)
{
    return stage == ReadStage::Vertex ? "vertex" : stage == ReadStage::Pixel ? "pixel" : "compute";
}

// A shader of the stage around `declaration` and `read`, which takes its address from cb0[r2.x].xy into r0.xy.
std::string ShaderAround(ReadStage stage, bool everyStage, const std::string& declaration, const std::string& read,
                         uint32_t count)
{
    const std::string constants = "dcl_constantbuffer cb0[" + std::to_string(count) + "], dynamicIndexed; ";
    const std::string body = "mov r0.xy, cb0[r2.x + 0].xyxx; mov r1, " + Uints(kUnread) + "; " + read + "; ";
    switch (stage) {
    case ReadStage::Vertex:
        return "vs_5_0; " + constants + declaration +
               "; dcl_input v0.x; dcl_output o0.xyzw; dcl_temps 3; mov r2.x, v0.x; " + body + "mov o0, r1; ret";
    case ReadStage::Pixel:
        return "ps_5_0; " + constants + declaration +
               "; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; dcl_temps 3; "
               "ftou r2.x, v0.x; " +
               body + "mov o0, r1; ret";
    case ReadStage::Compute:
        break;
    }
    return std::string(everyStage ? "cs_5_0; " : "cs_4_1; ") + constants + declaration +
           "; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_temps 3; dcl_thread_group " + std::to_string(count) +
           ", 1, 1; mov r2.x, vThreadID.x; " + body + "ishl r2.y, r2.x, l(4); store_raw u0.xyzw, r2.y, r1.xyzw; ret";
}

constexpr const char* kMasks[] = {"x", "xy", "xyz", "xyzw"};
constexpr const char* kSwizzles[] = {"xxxx", "xyxx", "xyzx", "xyzw"};

// A view of a structured or raw buffer and the addresses that a shader reads through it.
struct SBufferView {
    const char* Name;
    uint32_t Stride;       // Of a structured buffer; 0 for raw words.
    uint32_t Elements;     // Of the buffer: structures, or words.
    uint32_t First, Count; // Of the view, in the same.
    uint32_t Components;   // Read at each address.
    // Structured: the element and the byte offset in it. Raw: the byte address.
    std::vector<std::array<uint32_t, 2>> Addresses;
};

const SBufferView kBufferViews[] = {
    {"stride 4 from element 2", 4, 9, 2, 5, 1, {{0, 0}, {4, 0}, {5, 0}, {100, 0}}},
    {"stride 12, the first three words", 12, 8, 3, 4, 3, {{0, 0}, {3, 0}, {4, 0}, {0xFFFFFFFF, 0}}},
    {"stride 12, the words at 4 and 8", 12, 8, 3, 4, 1, {{1, 4}, {2, 8}, {3, 8}, {4, 4}}},
    {"stride 16 from element 1", 16, 5, 1, 2, 4, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
    {"stride 20, two words at 12, every element", 20, 6, 0, 6, 2, {{0, 12}, {5, 12}, {6, 12}}},
    {"stride 36, four words at 20", 36, 5, 1, 3, 4, {{0, 20}, {2, 20}, {3, 20}}},
    {"stride 64, the last element alone", 64, 4, 3, 1, 4, {{0, 48}, {0, 0}, {1, 0}}},
    {"raw words 4 to 11", 0, 32, 4, 8, 4, {{0, 0}, {16, 0}, {24, 0}, {32, 0}, {0x40000000, 0}}},
    {"raw words to the buffer's end", 0, 32, 0, 32, 2, {{120, 0}, {124, 0}, {128, 0}}},
};

// What ld_structured or ld_raw gives at an address of the view, its unread components left as they were.
Words4 ExpectedRead(const SBufferView& view, const std::array<uint32_t, 2>& address, const std::vector<uint32_t>& words)
{
    Words4 read = {kUnread, kUnread, kUnread, kUnread};
    for (uint32_t c = 0; c < view.Components; ++c) {
        if (view.Stride != 0) {
            const bool inside = address[0] < view.Count;
            read[c] = inside ? words[((view.First + address[0]) * view.Stride + address[1]) / 4 + c] : 0;
        } else {
            const bool inside = uint64_t{address[0]} + 4 * c < uint64_t{view.Count} * 4;
            read[c] = inside ? words[view.First + address[0] / 4 + c] : 0;
        }
    }
    return read;
}

SResourceDescription ViewBufferDescription(uint32_t stride, uint32_t bytes, uint32_t bind)
{
    SResourceDescription description = BufferDescription(bytes, bind);
    description.Misc = stride != 0 ? uint32_t{D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED}
                                   : uint32_t{D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS};
    description.Stride = stride;
    return description;
}

SViewDescription BufferView(uint32_t stride, uint32_t first, uint32_t count)
{
    if (stride != 0) {
        return {.Format = DXGI_FORMAT_UNKNOWN, .First = first, .Count = count};
    }
    return {
        .Format = DXGI_FORMAT_R32_TYPELESS, .First = first, .Count = count, .Flags = D3D11_DDI_BUFFEREX_SRV_FLAG_RAW};
}

std::string BufferDeclaration(uint32_t stride, const char* slot)
{
    return stride != 0 ? "dcl_resource_structured " + std::string(slot) + ", " + std::to_string(stride)
                       : "dcl_resource_raw " + std::string(slot);
}

std::string BufferLoad(uint32_t stride, uint32_t components, const char* slot)
{
    const std::string mask = kMasks[components - 1], swizzle = kSwizzles[components - 1];
    return stride != 0 ? "ld_structured r1." + mask + ", r0.x, r0.y, " + slot + "." + swizzle
                       : "ld_raw r1." + mask + ", r0.x, " + slot + "." + swizzle;
}

TEST_P(ResourceReads, StructuredAndRawViewsReadTheirRangeAndZeroPastIt)
{
    for (const SBufferView& view : kBufferViews) {
        const uint32_t wordsPerElement = view.Stride ? view.Stride / 4 : 1;
        const std::vector<uint32_t> words = BufferWords(view.Elements * wordsPerElement);
        const CResource buffer = m_Device.CreateResource(
            ViewBufferDescription(view.Stride, 4 * static_cast<uint32_t>(words.size()), D3D10_DDI_BIND_SHADER_RESOURCE),
            std::span(words));
        const CShaderResourceView bound =
            m_Device.CreateShaderResourceView(buffer, BufferView(view.Stride, view.First, view.Count));
        std::vector<uint32_t> addresses;
        std::vector<Words4> expected;
        for (const auto& address : view.Addresses) {
            addresses.insert(addresses.end(), {address[0], address[1], 0, 0});
            expected.push_back(ExpectedRead(view, address, words));
        }
        const auto count = static_cast<uint32_t>(view.Addresses.size());
        const CResource constants = m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::span(addresses));
        for (const ReadStage stage : kReadStages) {
            if (stage != ReadStage::Compute && !HasViewsInEveryStage()) {
                continue;
            }
            SCOPED_TRACE(std::string(view.Name) + ", " + StageName(stage));
            const Stage bindStage = stage == ReadStage::Vertex  ? Stage::Vertex
                                    : stage == ReadStage::Pixel ? Stage::Pixel
                                                                : Stage::Compute;
            m_Device.SetShaderResource(bindStage, 0, bound);
            m_Device.SetConstantBuffer(bindStage, 0, constants);
            const std::string text = ShaderAround(stage, HasViewsInEveryStage(), BufferDeclaration(view.Stride, "t0"),
                                                  BufferLoad(view.Stride, view.Components, "t0"), count);
            const std::vector<Words4> read = stage == ReadStage::Vertex  ? VertexReads(text, count)
                                             : stage == ReadStage::Pixel ? PixelReads(text, count)
                                                                         : ComputeReads(text, count);
            EXPECT_EQ(read, expected);
            m_Device.SetShaderResource(bindStage, 0, {});
        }
    }
}

// One program dispatched again and again, each time through a view of its own of one buffer, structured or raw, that
// starts further in: every dispatch reads from its own view's first element, though all are queued before any runs.
TEST_P(ResourceReads, EachDispatchReadsFromTheFirstElementOfItsOwnView)
{
    for (const uint32_t stride : {0u, 12u}) {
        SCOPED_TRACE(stride ? "structured" : "raw");
        const uint32_t wordsPerElement = stride ? stride / 4 : 1, elements = 32;
        const std::vector<uint32_t> words = BufferWords(elements * wordsPerElement);
        const CResource buffer = m_Device.CreateResource(
            ViewBufferDescription(stride, 4 * static_cast<uint32_t>(words.size()), D3D10_DDI_BIND_SHADER_RESOURCE),
            std::span(words));
        const std::vector<uint32_t> addresses = {0, 0, 0, 0};
        m_Device.SetConstantBuffer(Stage::Compute, 0,
                                   m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::span(addresses)));
        const std::string text = ShaderAround(ReadStage::Compute, HasViewsInEveryStage(),
                                              BufferDeclaration(stride, "t0"), BufferLoad(stride, 1, "t0"), 1);
        std::vector<CResource> outputs;
        constexpr uint32_t kFirsts[] = {0, 4, 8, 28, 4};
        for (const uint32_t first : kFirsts) {
            m_Device.SetShaderResource(Stage::Compute, 0,
                                       m_Device.CreateShaderResourceView(buffer, BufferView(stride, first, 4)));
            outputs.push_back(DispatchReads(text, 1));
        }
        m_Device.SetShaderResource(Stage::Compute, 0, {});
        for (size_t pass = 0; pass < std::size(kFirsts); ++pass) {
            const Words4 expected = {words[kFirsts[pass] * wordsPerElement], kUnread, kUnread, kUnread};
            EXPECT_EQ(Grouped(m_Device.Read<uint32_t>(outputs[pass]), 1)[0], expected)
                << "the dispatch through the view from element " << kFirsts[pass];
        }
    }
}

// A structured or raw buffer that compute programs or pixel shaders write, and what follows each write: a view of part
// of it that a later draw or dispatch reads, or a copy.
struct SWrittenBuffer {
    const char* Name;
    uint32_t Stride; // 0 for raw words.
    uint32_t Elements;
    // The view of the later read, in elements.
    uint32_t First, Count;
    // A copy of the whole into a buffer of other words, or of bytes [Left, Right) to its byte Corner.
    bool CopiesWhole = false;
    uint32_t Left = 0, Right = 0, Corner = 0;
    bool ByPixels = false; // Written by a pixel shader's view, which feature level 11 brings, not a compute program's.
};

const SWrittenBuffer kWrittenBuffers[] = {
    {"structures of 12 bytes, elements 2 to 5", 12, 8, 2, 4},
    {"structures of 20 bytes, elements 1 to 2", 20, 4, 1, 2},
    {"structures of 64 bytes, every element", 64, 3, 0, 3},
    {"raw words 3 to 13", 0, 16, 3, 11},
    {"structures of 36 bytes copied whole", 36, 4, 0, 4, true},
    {"structures of 12 bytes, bytes 8 to 40 copied to byte 20", 12, 8, 0, 8, false, 8, 40, 20},
    {"raw words, bytes 4 to 12 copied to byte 52", 0, 16, 0, 16, false, 4, 12, 52},
    {"structures of 12 bytes stored by pixels, elements 2 to 5", 12, 8, 2, 4, false, 0, 0, 0, true},
    {"raw words stored by pixels, bytes 8 to 24 copied to byte 4", 0, 16, 0, 16, false, 8, 24, 4, true},
};

// The word that write `pass` stores at each word of the buffer.
constexpr uint32_t WrittenWord(uint32_t pass, uint32_t word)
{
    return 0xC0000000 | pass << 16 | word;
}

void ResourceReads::WriteEveryWord(const CResource& buffer, uint32_t stride, uint32_t words, uint32_t pass,
                                   bool byPixels)
{
    // The word's index in r1.x; a pixel shader's views follow its render target, from u1 on.
    const std::string slot = byPixels ? "u1" : "u0";
    const std::string value = "iadd r0.w, r1.x, l(" + std::to_string(WrittenWord(pass, 0)) + "); ";
    const std::string store = stride != 0
                                  ? "udiv r0.x, r0.y, r1.x, l(" + std::to_string(stride / 4) +
                                        "); ishl r0.y, r0.y, l(2); store_structured " + slot + ".x, r0.x, r0.y, r0.w; "
                                  : "ishl r0.x, r1.x, l(2); store_raw " + slot + ".x, r0.x, r0.w; ";
    const std::string declaration = stride != 0 ? "dcl_uav_structured " + slot + ", " + std::to_string(stride) + "; "
                                                : "dcl_uav_raw " + slot + "; ";
    const SViewDescription view =
        stride != 0 ? SViewDescription{.Format = DXGI_FORMAT_UNKNOWN}
                    : SViewDescription{.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW};
    if (byPixels) {
        m_Device.SetUnorderedAccessView(Stage::Pixel, 1, m_Device.CreateUnorderedAccessView(buffer, view));
        static_cast<void>(DrawRow("ps_5_0; " + declaration +
                                      "dcl_input_ps_siv linear noperspective v0.xy, position; dcl_temps 2; "
                                      "ftou r1.x, v0.x; " +
                                      value + store + "ret",
                                  words));
        m_Device.SetUnorderedAccessView(Stage::Pixel, 1, {});
        return;
    }
    m_Device.SetShader(m_Device.CreateShader(std::string(HasViewsInEveryStage() ? "cs_5_0; " : "cs_4_1; ") +
                                             declaration + "dcl_input vThreadID.x; dcl_temps 2; dcl_thread_group " +
                                             std::to_string(words) + ", 1, 1; mov r1.x, vThreadID.x; " + value + store +
                                             "ret"));
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, m_Device.CreateUnorderedAccessView(buffer, view));
    m_Device.Dispatch(1);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0, {});
}

// Each row writes the buffer, reads it through the view by a draw (on Welk a dispatch) into a buffer of its own,
// writes it again and reads it again; every read is checked at the end, when all of it may still have been queued.
TEST_P(ResourceReads, WhatShadersStoreIsWhatLaterWorkReads)
{
    for (const SWrittenBuffer& row : kWrittenBuffers) {
        if (row.ByPixels && !HasViewsInEveryStage()) {
            continue;
        }
        SCOPED_TRACE(row.Name);
        const uint32_t wordsPerElement = row.Stride ? row.Stride / 4 : 1, words = row.Elements * wordsPerElement;
        const SResourceDescription description = ViewBufferDescription(
            row.Stride, 4 * words, D3D11_DDI_BIND_UNORDERED_ACCESS | D3D10_DDI_BIND_SHADER_RESOURCE);
        const CResource buffer = m_Device.CreateResource(description, BufferWords(words));
        const bool copies = row.CopiesWhole || row.Right != 0;
        // The buffer that the later work reads: the written one, or a copy of it into one of other words.
        const CResource read = copies ? m_Device.CreateResource(description, BufferWords(words, 0xD0)) : buffer;
        const SBufferView view = {row.Name, row.Stride, row.Elements, row.First, row.Count, 1, {}};
        std::vector<std::array<uint32_t, 2>> addresses;
        for (uint32_t word = 0; word < row.Count * wordsPerElement; ++word) {
            addresses.push_back(row.Stride
                                    ? std::array<uint32_t, 2>{word / wordsPerElement, 4 * (word % wordsPerElement)}
                                    : std::array<uint32_t, 2>{4 * word, 0});
        }
        std::vector<uint32_t> cb;
        for (const auto& address : addresses) {
            cb.insert(cb.end(), {address[0], address[1], 0, 0});
        }
        const auto count = static_cast<uint32_t>(addresses.size());
        const CResource constants = m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::span(cb));
        std::vector<std::vector<Words4>> expected, got;
        std::vector<uint32_t> holds = BufferWords(words, 0xD0);
        for (uint32_t pass = 1; pass <= 2; ++pass) {
            WriteEveryWord(buffer, row.Stride, words, pass, row.ByPixels);
            std::vector<uint32_t> written(words);
            for (uint32_t word = 0; word < words; ++word) {
                written[word] = WrittenWord(pass, word);
            }
            if (row.Right != 0) {
                m_Device.CopyRegion(
                    read, 0, {row.Corner, 0, 0}, buffer, 0,
                    D3D10_DDI_BOX{static_cast<int32_t>(row.Left), 0, 0, static_cast<int32_t>(row.Right), 1, 1});
                std::copy(written.begin() + row.Left / 4, written.begin() + row.Right / 4,
                          holds.begin() + row.Corner / 4);
            } else if (copies) {
                m_Device.Copy(read, buffer);
                holds = written;
            } else {
                holds = written;
            }
            std::vector<Words4> due;
            for (const auto& address : addresses) {
                due.push_back(ExpectedRead(view, address, holds));
            }
            expected.push_back(due);
            const Stage stage = HasViewsInEveryStage() ? Stage::Vertex : Stage::Compute;
            m_Device.SetShaderResource(
                stage, 0, m_Device.CreateShaderResourceView(read, BufferView(row.Stride, row.First, row.Count)));
            m_Device.SetConstantBuffer(stage, 0, constants);
            const ReadStage reader = HasViewsInEveryStage() ? ReadStage::Vertex : ReadStage::Compute;
            const std::string text = ShaderAround(reader, HasViewsInEveryStage(), BufferDeclaration(row.Stride, "t0"),
                                                  BufferLoad(row.Stride, 1, "t0"), count);
            got.push_back(reader == ReadStage::Vertex ? VertexReads(text, count) : ComputeReads(text, count));
            m_Device.SetShaderResource(stage, 0, {});
        }
        for (uint32_t pass = 0; pass < 2; ++pass) {
            for (uint32_t index = 0; index < count; ++index) {
                EXPECT_EQ(got[pass][index], expected[pass][index])
                    << "the read after write " << pass + 1 << " of word " << index << " of the view";
            }
        }
        EXPECT_EQ(m_Device.Read<uint32_t>(read), holds);
    }
}

// Depth and stencil.

struct SDepthFormat {
    const char* Name;
    DXGI_FORMAT Resource, Depth, View;
    uint32_t Bits; // Of unsigned normalized depth; 0 for a float.
    bool ReadsStencil;
};

const SDepthFormat kDepthFormats[] = {
    {"D16 as R16_UNORM", DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM, 16, false},
    {"D24S8 as R24_UNORM_X8", DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT,
     DXGI_FORMAT_R24_UNORM_X8_TYPELESS, 24, false},
    {"D24S8 stencil as X24_G8_UINT", DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT,
     DXGI_FORMAT_X24_TYPELESS_G8_UINT, 24, true},
    {"D32 as R32_FLOAT", DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_FLOAT, 0, false},
    {"D32S8X24 as R32_FLOAT_X8X24", DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
     DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, 0, false},
    {"D32S8X24 stencil as X32_G8X24_UINT", DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
     DXGI_FORMAT_X32_TYPELESS_G8X24_UINT, 0, true},
};

bool HasStencil(DXGI_FORMAT depth)
{
    return depth == DXGI_FORMAT_D24_UNORM_S8_UINT || depth == DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
}

// Three slices of 8x4 and 4x2. Each subresource is cleared to a depth and a stencil of its own; then a rectangle over
// the left half of level 0 of slice 1 and one over the right half of level 1 of slice 2 are drawn.
constexpr uint32_t kDepthWidth = 8, kDepthHeight = 4, kDepthLevels = 2, kDepthSlices = 3;

float ClearDepth(uint32_t level, uint32_t slice)
{
    return 0.1f + 0.25f * static_cast<float>(slice) + 0.07f * static_cast<float>(level);
}
uint8_t ClearStencil(uint32_t level, uint32_t slice)
{
    return static_cast<uint8_t>(0x11 * (1 + slice) + 0x80 * level);
}

struct SDrawnRectangle {
    uint32_t Level, Slice;
    float Left, Right; // In clip space.
    float Depth;
    uint8_t Stencil;
};

constexpr SDrawnRectangle kDrawnRectangles[] = {{0, 1, -1, 0, 0.25f, 0x5A}, {1, 2, 0, 1, 0.75f, 0xC3}};

// What a texel holds: its depth and stencil.
std::pair<double, uint32_t> DepthTexel(uint32_t level, uint32_t slice, uint32_t x)
{
    const uint32_t width = kDepthWidth >> level;
    for (const SDrawnRectangle& drawn : kDrawnRectangles) {
        const double centre = (x + 0.5) / width * 2 - 1;
        if (drawn.Level == level && drawn.Slice == slice && centre > drawn.Left && centre < drawn.Right) {
            return {drawn.Depth, drawn.Stencil};
        }
    }
    return {ClearDepth(level, slice), ClearStencil(level, slice)};
}

// Draws the rectangle with the depth test always passing, writing its depth and replacing the stencil.
void DrawDepthRectangle(CDevice& device, const CResource& texture, const SDepthFormat& format,
                        const SDrawnRectangle& drawn)
{
    D3D10_DDI_DEPTH_STENCIL_DESC state = kDefaultDepthStencil;
    state.DepthFunc = D3D10_DDI_COMPARISON_ALWAYS;
    state.StencilEnable = HasStencil(format.Depth);
    state.FrontFace = state.BackFace = {D3D10_DDI_STENCIL_OP_KEEP, D3D10_DDI_STENCIL_OP_KEEP,
                                        D3D10_DDI_STENCIL_OP_REPLACE, D3D10_DDI_COMPARISON_ALWAYS};
    device.SetDepthStencilState(device.CreateDepthStencilState(state), drawn.Stencil);
    D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
    rasterizer.CullMode = D3D10_DDI_CULL_NONE;
    device.SetRasterizerState(device.CreateRasterizerState(rasterizer));
    device.SetShader(device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; "
                                         "mov o0, v0; ret"));
    device.SetShader(Stage::Geometry, {});
    device.SetShader(Stage::Pixel, {});
    const auto corner = [&](float x, float y) {
        return Registers{Shader::Vector{std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y),
                                        std::bit_cast<uint32_t>(drawn.Depth), std::bit_cast<uint32_t>(1.0f)}};
    };
    const std::vector<Registers> corners = {corner(drawn.Left, -1), corner(drawn.Left, 1), corner(drawn.Right, -1),
                                            corner(drawn.Right, 1)};
    BindRegisterVertices(device, corners, 1);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    device.SetRenderTargets(
        {}, device.CreateDepthStencilView(
                texture, {.Format = format.Depth, .FirstMip = drawn.Level, .First = drawn.Slice, .Count = 1}));
    device.SetViewport(static_cast<float>(kDepthWidth >> drawn.Level), static_cast<float>(kDepthHeight >> drawn.Level));
    device.Draw(4);
    device.SetRenderTargets({});
    device.SetDepthStencilState(device.CreateDepthStencilState(kDefaultDepthStencil));
    device.SetRasterizerState(device.CreateRasterizerState(kDefaultRasterizer));
}

// Whether a depth that a shader read is `expected` as the format stores it: unsigned normalized to the nearest of
// its steps, within one, or the float itself.
bool IsDepth(const SDepthFormat& format, float read, double expected)
{
    if (format.Bits == 0) {
        return read == static_cast<float>(expected);
    }
    const double steps = std::ldexp(1.0, static_cast<int>(format.Bits)) - 1;
    return std::abs(read * steps - expected * steps) <= 1.0;
}

// Each view of the texture: its first level and level count, its first slice and slice count.
struct SDepthView {
    uint32_t FirstMip, MipCount, First, Count;
};

constexpr SDepthView kDepthViews[] = {{0, 2, 0, 3}, {0, 1, 1, 2}, {1, 1, 2, 1}};

TEST_P(ResourceReads, DepthTexturesReadTheirDepthInRAndTheirStencilInG)
{
    for (const SDepthFormat& format : kDepthFormats) {
        SCOPED_TRACE(format.Name);
        const CResource texture =
            m_Device.CreateResource({.Format = format.Resource,
                                     .Width = kDepthWidth,
                                     .Height = kDepthHeight,
                                     .MipLevels = kDepthLevels,
                                     .ArraySize = kDepthSlices,
                                     .Bind = D3D10_DDI_BIND_DEPTH_STENCIL | D3D10_DDI_BIND_SHADER_RESOURCE});
        for (uint32_t slice = 0; slice < kDepthSlices; ++slice) {
            for (uint32_t level = 0; level < kDepthLevels; ++level) {
                const CDepthStencilView view = m_Device.CreateDepthStencilView(
                    texture, {.Format = format.Depth, .FirstMip = level, .First = slice, .Count = 1});
                m_Device.Clear(view, ClearDepth(level, slice),
                               HasStencil(format.Depth) ? std::optional<uint8_t>(ClearStencil(level, slice))
                                                        : std::nullopt);
            }
        }
        for (const SDrawnRectangle& drawn : kDrawnRectangles) {
            DrawDepthRectangle(m_Device, texture, format, drawn);
        }
        for (const SDepthView& range : kDepthViews) {
            SCOPED_TRACE(testing::Message() << "levels " << range.FirstMip << "+" << range.MipCount << ", slices "
                                            << range.First << "+" << range.Count);
            m_Device.SetShaderResource(Stage::Vertex, 0,
                                       m_Device.CreateShaderResourceView(texture, {.Format = format.View,
                                                                                   .FirstMip = range.FirstMip,
                                                                                   .MipCount = range.MipCount,
                                                                                   .First = range.First,
                                                                                   .Count = range.Count}));
            m_Device.SetSampler(Stage::Vertex, 0,
                                m_Device.CreateSampler(SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT)));
            // Every texel of the view in the constants: x, y, slice and level of the view, then its centre.
            std::vector<uint32_t> texels;
            std::vector<std::pair<double, uint32_t>> expected;
            for (uint32_t slice = 0; slice < range.Count; ++slice) {
                for (uint32_t level = 0; level < range.MipCount; ++level) {
                    const uint32_t resourceLevel = range.FirstMip + level;
                    const uint32_t width = kDepthWidth >> resourceLevel, height = kDepthHeight >> resourceLevel;
                    for (uint32_t y = 0; y < height; ++y) {
                        for (uint32_t x = 0; x < width; ++x) {
                            texels.insert(texels.end(), {x, y, slice, level});
                            texels.insert(texels.end(),
                                          {std::bit_cast<uint32_t>((x + 0.5f) / static_cast<float>(width)),
                                           std::bit_cast<uint32_t>((y + 0.5f) / static_cast<float>(height)),
                                           std::bit_cast<uint32_t>(static_cast<float>(slice)),
                                           std::bit_cast<uint32_t>(static_cast<float>(level))});
                            expected.push_back(DepthTexel(resourceLevel, range.First + slice, x));
                        }
                    }
                }
            }
            const auto count = static_cast<uint32_t>(expected.size());
            m_Device.SetConstantBuffer(Stage::Vertex, 0,
                                       m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::span(texels)));
            const std::string type = format.ReadsStencil ? "(uint,uint,uint,uint)" : "(float,float,float,float)";
            // The stencil is loaded alone; the depth is loaded into x and point-sampled into y.
            const std::string read = format.ReadsStencil ? "ld r1.xyzw, cb0[r2.x + 0], t0.xyzw"
                                                         : "ld r1.x, cb0[r2.x + 0], t0.xxxx; sample_l r1.y, cb0[r2.x + "
                                                           "1].xyzx, t0.yxxx, s0, cb0[r2.x + 1].w";
            const std::string text = "vs_4_0; dcl_constantbuffer cb0[" + std::to_string(2 * count) +
                                     "], dynamicIndexed; dcl_sampler s0, mode_default; dcl_resource_texture2darray " +
                                     type +
                                     " t0; dcl_input v0.x; dcl_output o0.xyzw; dcl_temps 3; ishl r2.x, v0.x, l(1); "
                                     "mov r1, " +
                                     Uints(kUnread) + "; " + read + "; mov o0, r1; ret";
            const std::vector<Words4> read4 = VertexReads(text, count);
            size_t wrong = 0;
            for (uint32_t index = 0; index < count && wrong < 8; ++index) {
                const auto& [depth, stencil] = expected[index];
                const bool right = format.ReadsStencil
                                       ? read4[index][1] == stencil
                                       : IsDepth(format, std::bit_cast<float>(read4[index][0]), depth) &&
                                             IsDepth(format, std::bit_cast<float>(read4[index][1]), depth);
                if (!right) {
                    ++wrong;
                    ADD_FAILURE() << "texel " << texels[8 * index] << ", " << texels[8 * index + 1] << " of slice "
                                  << texels[8 * index + 2] << " at level " << texels[8 * index + 3] << ": 0x"
                                  << std::hex << read4[index][0] << ", 0x" << read4[index][1] << std::dec
                                  << " where depth " << depth << " and stencil " << stencil << " are due";
                }
            }
            m_Device.SetShaderResource(Stage::Vertex, 0, {});
        }
    }
}

// Generated levels.

// How a format stores a channel, in the units that the test compares: bytes for unorm and sRGB, the value for floats.
enum class Storage { Unorm, Srgb, Half };

double SrgbToLinear(double encoded)
{
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}
double LinearToSrgb(double linear)
{
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// A half of a value that is 0 or between 2^-14 and 2, to the nearest.
uint16_t ToHalf(double value)
{
    if (value == 0) {
        return 0;
    }
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent); // value = fraction * 2^exponent, fraction in [0.5, 1)
    const auto mantissa = static_cast<uint32_t>(std::nearbyint((fraction * 2 - 1) * 1024));
    const uint32_t bits = static_cast<uint32_t>(exponent - 1 + 15) << 10;
    return static_cast<uint16_t>(bits + mantissa); // A mantissa rounded up to 1024 carries into the exponent.
}
double FromHalf(uint16_t half)
{
    const uint32_t exponent = half >> 10 & 31, mantissa = half & 1023;
    const double magnitude =
        exponent == 0 ? std::ldexp(mantissa, -24) : std::ldexp(1 + mantissa / 1024.0, static_cast<int>(exponent) - 15);
    return (half & 0x8000) ? -magnitude : magnitude;
}

// How the levels' texels are filled: four channels of a linear value each, at the texel's centre in the resource's
// normalized coordinates (u, v, w) of level 0, in slice or face `slice`.
enum class Pattern {
    Blocks,   // Each half of each axis of its own colour.
    Uniform,  // One colour a slice.
    Gradient, // A linear function of u, v and w.
};

struct SMipsRow {
    const char* Name;
    D3D10DDIRESOURCE_TYPE Dimension;
    DXGI_FORMAT Format;
    uint32_t Width, Height, Depth, ArraySize;
    Pattern Fill;
};

constexpr SMipsRow kMipsRows[] = {
    {"a volume of 8x8x4 in quarters", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 4, 1,
     Pattern::Blocks},
    {"a volume of 4x8x16 in eighths, sRGB", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 4, 8, 16, 1,
     Pattern::Blocks},
    {"a volume of 8x4x8 of halves in eighths", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R16G16B16A16_FLOAT, 8, 4, 8, 1,
     Pattern::Blocks},
    {"a volume of 16x8x4, a gradient", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 8, 4, 1,
     Pattern::Gradient},
    {"a volume of 8x8x8 of halves, a gradient", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R16G16B16A16_FLOAT, 8, 8, 8, 1,
     Pattern::Gradient},
    {"a volume of 5x3x7", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UNORM, 5, 3, 7, 1, Pattern::Uniform},
    {"a volume of 7x6x5, sRGB", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 7, 6, 5, 1,
     Pattern::Uniform},
    {"a cube of 8x8 in quarters, sRGB", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 8, 8, 1, 6,
     Pattern::Blocks},
    {"a cube of 4x4 of halves, a gradient", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R16G16B16A16_FLOAT, 4, 4, 1, 6,
     Pattern::Gradient},
    {"a cube of 5x5", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R8G8B8A8_UNORM, 5, 5, 1, 6, Pattern::Uniform},
    {"two cubes of 4x4 in quarters", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 12,
     Pattern::Blocks},
    {"two cubes of 8x8 of halves in quarters", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R16G16B16A16_FLOAT, 8, 8, 1,
     12, Pattern::Blocks},
    {"two cubes of 3x3, sRGB", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 3, 3, 1, 12,
     Pattern::Uniform},
    {"an array of three 16x4 in quarters, sRGB", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 16, 4, 1,
     3, Pattern::Blocks},
    {"an array of two 8x8, a gradient", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 2,
     Pattern::Gradient},
    {"an array of two 7x5 of halves", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R16G16B16A16_FLOAT, 7, 5, 1, 2,
     Pattern::Uniform},
};

Storage StorageOf(DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB  ? Storage::Srgb
           : format == DXGI_FORMAT_R16G16B16A16_FLOAT ? Storage::Half
                                                      : Storage::Unorm;
}

uint32_t LevelCount(const SMipsRow& row)
{
    return std::bit_width(std::max({row.Width, row.Height, row.Depth}));
}

uint32_t Size(uint32_t size, uint32_t level)
{
    return std::max(1u, size >> level);
}

// The linear value of channel `c` of the colour of a half of each axis of `slice` (0 or 1 an axis): far apart in
// every channel, so that a mean in sRGB space misses its mean in linear space.
double BlockColour(uint32_t slice, std::array<uint32_t, 3> half, uint32_t c)
{
    const uint32_t code = half[0] | half[1] << 1 | half[2] << 2;
    const uint32_t levels[] = {0, 255, 40, 200, 120, 10, 230, 90};
    return levels[(code + 3 * c + slice) % 8] / 255.0;
}

// The linear value of a channel of level 0's texel at centre (u, v, w) of a slice.
double Level0Value(const SMipsRow& row, uint32_t slice, std::array<double, 3> centre, uint32_t c)
{
    switch (row.Fill) {
    case Pattern::Blocks:
        return BlockColour(slice, {centre[0] > 0.5, centre[1] > 0.5, centre[2] > 0.5}, c);
    case Pattern::Uniform:
        return BlockColour(slice, {c & 1, 0, 1}, c);
    case Pattern::Gradient:
        break;
    }
    // Between 0.05 and 0.95 in every channel.
    const double weights[4][3] = {{0.4, 0.2, 0.1}, {-0.1, 0.4, 0.1}, {0.1, -0.1, 0.4}, {0.2, 0.2, -0.1}};
    return 0.15 + 0.02 * (slice % 6) + weights[c][0] * centre[0] + weights[c][1] * centre[1] +
           weights[c][2] * centre[2];
}

// The value that a channel holds as stored (bytes for 8-bit channels) of a linear value. The alpha of an sRGB format
// is stored linear.
double Stored(Storage storage, double linear, uint32_t channel)
{
    if (storage == Storage::Srgb && channel == 3) {
        storage = Storage::Unorm;
    }
    return storage == Storage::Unorm ? linear * 255 : storage == Storage::Srgb ? LinearToSrgb(linear) * 255 : linear;
}

// What level 0 holds, its bytes: every value quantized as the format stores it.
std::vector<uint8_t> Level0Bytes(const SMipsRow& row, uint32_t slice)
{
    const Storage storage = StorageOf(row.Format);
    std::vector<uint8_t> bytes;
    for (uint32_t z = 0; z < row.Depth; ++z) {
        for (uint32_t y = 0; y < row.Height; ++y) {
            for (uint32_t x = 0; x < row.Width; ++x) {
                const std::array<double, 3> centre = {(x + 0.5) / row.Width, (y + 0.5) / row.Height,
                                                      (z + 0.5) / row.Depth};
                for (uint32_t c = 0; c < 4; ++c) {
                    const double stored = Stored(storage, Level0Value(row, slice, centre, c), c);
                    if (storage == Storage::Half) {
                        const uint16_t half = ToHalf(stored);
                        bytes.push_back(static_cast<uint8_t>(half));
                        bytes.push_back(static_cast<uint8_t>(half >> 8));
                    } else {
                        bytes.push_back(static_cast<uint8_t>(std::lround(stored)));
                    }
                }
            }
        }
    }
    return bytes;
}

// The linear value of a channel of level 0 as stored, which the levels below are made of.
double StoredLevel0Value(const SMipsRow& row, uint32_t slice, std::array<double, 3> centre, uint32_t c)
{
    const Storage storage = StorageOf(row.Format);
    const double stored = Stored(storage, Level0Value(row, slice, centre, c), c);
    return storage == Storage::Half            ? FromHalf(ToHalf(stored))
           : storage == Storage::Srgb && c < 3 ? SrgbToLinear(std::lround(stored) / 255.0)
                                               : std::lround(stored) / 255.0;
}

// The linear value of a channel of texel (x, y, z) of a level, where the rules make it certain: the mean over the
// halves of each axis that the texel covers, a half of an axis while the level has two texels or more along it; or the
// gradient at the texel's centre.
double ExpectedLevelValue(const SMipsRow& row, uint32_t slice, uint32_t level, std::array<uint32_t, 3> at, uint32_t c)
{
    const std::array<uint32_t, 3> firstSizes = {row.Width, row.Height, row.Depth};
    const std::array<uint32_t, 3> sizes = {Size(row.Width, level), Size(row.Height, level), Size(row.Depth, level)};
    if (row.Fill == Pattern::Gradient) {
        std::array<double, 3> centre;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            centre[axis] = (at[axis] + 0.5) / sizes[axis];
        }
        return Level0Value(row, slice, centre, c);
    }
    double sum = 0;
    uint32_t blocks = 0;
    for (uint32_t code = 0; code < 8; ++code) {
        std::array<double, 3> centre;
        bool covered = true;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            // An axis of one texel at level 0 has its first half alone.
            const uint32_t half = code >> axis & 1;
            const bool whole = sizes[axis] == 1 && firstSizes[axis] > 1;
            const uint32_t own = sizes[axis] == 1 ? 0 : (2 * at[axis] >= sizes[axis] ? 1u : 0u);
            covered = covered && (whole || half == own);
            centre[axis] = half ? 0.75 : 0.25;
        }
        if (covered) {
            sum += StoredLevel0Value(row, slice, centre, c);
            ++blocks;
        }
    }
    return sum / blocks;
}

// Whether a stored channel is the linear value, as the format stores it, within the rounding of `level` steps of
// halving: half a step of the format a level, and the step of the conversion.
bool IsStored(Storage storage, double read, double linear, uint32_t level, uint32_t channel)
{
    const double due = Stored(storage, linear, channel);
    if (storage == Storage::Half) {
        return std::abs(read - due) <= (level + 1) * 0x1p-10 * std::max(std::abs(due), 0x1p-4);
    }
    return std::abs(read - due) <= 0.6 + 0.5 * level;
}

double ReadChannel(Storage storage, const std::vector<uint8_t>& bytes, size_t texel, uint32_t c)
{
    if (storage == Storage::Half) {
        const size_t at = 8 * texel + 2 * c;
        return FromHalf(static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8));
    }
    return bytes[4 * texel + c];
}

SResourceDescription MipsDescription(const SMipsRow& row)
{
    return {.Dimension = row.Dimension,
            .Format = row.Format,
            .Width = row.Width,
            .Height = row.Height,
            .Depth = row.Depth,
            .MipLevels = LevelCount(row),
            .ArraySize = row.ArraySize,
            .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET,
            .Misc = D3D10_DDI_RESOURCE_AUTO_GEN_MIP_MAP};
}

// Checks each texel of each level below the first of each slice; then, on a switching device, that a vertex shader
// loads the last level of each slice from the CPU's copy as the rules have it.
TEST_P(ResourceReads, GeneratedMipsHalveEveryAxisInEveryFaceAndSlice)
{
    for (const SMipsRow& row : kMipsRows) {
        SCOPED_TRACE(row.Name);
        const SResourceDescription description = MipsDescription(row);
        const Storage storage = StorageOf(row.Format);
        std::vector<uint8_t> contents;
        const uint32_t texelBytes = storage == Storage::Half ? 8 : 4;
        for (uint32_t slice = 0; slice < row.ArraySize; ++slice) {
            const std::vector<uint8_t> first = Level0Bytes(row, slice);
            contents.insert(contents.end(), first.begin(), first.end());
            for (uint32_t level = 1; level < description.MipLevels; ++level) {
                contents.resize(contents.size() + size_t{texelBytes} * Size(row.Width, level) *
                                                      Size(row.Height, level) * Size(row.Depth, level),
                                0xCD);
            }
        }
        const CResource texture = m_Device.CreateResource(description, contents);
        m_Device.GenerateMips(m_Device.CreateShaderResourceView(texture));
        for (uint32_t slice = 0; slice < row.ArraySize; ++slice) {
            for (uint32_t level = 1; level < description.MipLevels; ++level) {
                SCOPED_TRACE(testing::Message() << "slice " << slice << ", level " << level);
                const std::vector<uint8_t> bytes = m_Device.Read(texture, slice * description.MipLevels + level);
                const uint32_t width = Size(row.Width, level), height = Size(row.Height, level);
                const uint32_t depth = Size(row.Depth, level);
                ASSERT_EQ(bytes.size(), size_t{texelBytes} * width * height * depth);
                size_t wrong = 0;
                for (uint32_t texel = 0; texel < width * height * depth && wrong < 4; ++texel) {
                    const std::array<uint32_t, 3> at = {texel % width, texel / width % height, texel / width / height};
                    for (uint32_t c = 0; c < 4; ++c) {
                        const double linear = ExpectedLevelValue(row, slice, level, at, c);
                        const double read = ReadChannel(storage, bytes, texel, c);
                        if (!IsStored(storage, read, linear, level, c)) {
                            ADD_FAILURE() << "texel " << at[0] << ", " << at[1] << ", " << at[2] << " channel " << c
                                          << ": " << read << " where " << Stored(storage, linear, c) << " is due";
                            ++wrong;
                            break;
                        }
                    }
                }
            }
        }
        if (!GetParam().IsSwitching) {
            continue;
        }
        // A load of texel (0, 0, 0) of the last level of each slice, from the CPU's copy.
        const uint32_t last = description.MipLevels - 1;
        const bool volume = row.Dimension == D3D10DDIRESOURCE_TEXTURE3D;
        std::vector<uint32_t> addresses;
        for (uint32_t slice = 0; slice < row.ArraySize; ++slice) {
            addresses.insert(addresses.end(), {0, 0, slice, last});
        }
        m_Device.SetConstantBuffer(Stage::Vertex, 0,
                                   m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::span(addresses)));
        m_Device.SetShaderResource(
            Stage::Vertex, 0,
            m_Device.CreateShaderResourceView(
                texture, volume ? SViewDescription{} : SViewDescription{.Dimension = D3D10DDIRESOURCE_TEXTURE2D}));
        const std::string text = "vs_4_0; dcl_constantbuffer cb0[" + std::to_string(row.ArraySize) +
                                 "], dynamicIndexed; dcl_resource_" + (volume ? "texture3d" : "texture2darray") +
                                 " (float,float,float,float) t0; dcl_input v0.x; dcl_output o0.xyzw; dcl_temps 1; "
                                 "mov r0.x, v0.x; ld o0, cb0[r0.x + 0], t0; ret";
        const std::vector<Words4> loaded = VertexReads(text, row.ArraySize);
        for (uint32_t slice = 0; slice < row.ArraySize; ++slice) {
            for (uint32_t c = 0; c < 4; ++c) {
                const double linear = ExpectedLevelValue(row, slice, last, {0, 0, 0}, c);
                // A load of an sRGB view gives the linear value of what is stored.
                const double tolerance = storage == Storage::Half ? 0x1p-8 * (last + 1) : (0.6 + 0.5 * last) / 255;
                const bool encoded = storage == Storage::Srgb && c < 3;
                const double shown = encoded ? LinearToSrgb(linear) : linear;
                const double read = std::bit_cast<float>(loaded[slice][c]);
                const double readShown = encoded ? LinearToSrgb(read) : read;
                EXPECT_NEAR(readShown, shown, tolerance) << "slice " << slice << ", channel " << c;
            }
        }
        m_Device.SetShaderResource(Stage::Vertex, 0, {});
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, ResourceReads, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
