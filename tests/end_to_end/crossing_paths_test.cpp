// Work that crosses between the graphics processor and the software pipeline of a switching device: resources that
// the graphics processor writes and the software pipeline then reads, maps and copies among queued draws. Each
// sequence is judged by a pass-through device, whose graphics processor alone gives the answer, or by its closed form.
#include "host/scenes/targets.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/metrics_tool.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kPassThrough = 0, kSwitching = 2;

struct SVertex {
    float X, Y;
    Color Colour;
};
using CTriangle = std::array<SVertex, 3>;

constexpr CTriangle Triangle(float left, float top, float size, const Color& colour)
{
    return {{{left, top, colour}, {left + size, top, colour}, {left, top - size, colour}}};
}

constexpr Color kRed = {1, 0, 0, 1}, kGreen = {0, 1, 0, 1}, kBlue = {0, 0, 1, 1};

// What a sequence leaves, and for a switching device whether each of its marked draws ran on the software pipeline.
struct SOutcome {
    std::vector<uint32_t> Words;
    std::vector<bool> OnCpu;
};

class CRecorder {
public:
    explicit CRecorder(const SKindsMachine& machine) : m_Machine(machine) {}

    void Keep(const std::vector<uint32_t>& words)
    {
        m_Outcome.Words.insert(m_Outcome.Words.end(), words.begin(), words.end());
    }
    // After a draw that should run where the device kind puts a solid triangle.
    void NoteDraw() { m_Outcome.OnCpu.push_back(m_Machine.Tool.CpuVertexValue() == 1); }
    SOutcome Take() { return std::move(m_Outcome); }

private:
    const SKindsMachine& m_Machine;
    SOutcome m_Outcome;
};

using Sequence = std::function<void(CDevice&, CRecorder&)>;

SOutcome RunSequence(const char* profile, uint32_t mode, const Sequence& sequence)
{
    const std::unique_ptr<SKindsMachine> machine = MachineOfKind(profile, mode);
    CDevice device(*machine->Adapter, Interface::Direct3D11);
    CRecorder recorder(*machine);
    sequence(device, recorder);
    return recorder.Take();
}

void ExpectSameWords(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    const auto difference = std::mismatch(actual.begin(), actual.end(), expected.begin());
    EXPECT_TRUE(difference.first == actual.end())
        << "word " << difference.first - actual.begin() << " is 0x" << std::hex << *difference.first << ", not 0x"
        << *difference.second << std::dec << "; "
        << std::count_if(actual.begin(), actual.end(),
                         [&, i = size_t{0}](uint32_t word) mutable { return word != expected[i++]; })
        << " words differ";
}

// The sequence on both kinds: the same words, and every marked draw of the switching device on the software pipeline.
void ExpectBothKindsAgree(const Sequence& sequence)
{
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        SCOPED_TRACE(profile);
        const SOutcome expected = RunSequence(profile, kPassThrough, sequence);
        const SOutcome actual = RunSequence(profile, kSwitching, sequence);
        ExpectSameWords(actual.Words, expected.Words);
        EXPECT_THAT(actual.OnCpu, testing::Each(true));
        EXPECT_THAT(expected.OnCpu, testing::Each(false));
    }
}

CRasterizerState Solid(CDevice& device)
{
    D3D10_DDI_RASTERIZER_DESC description = kDefaultRasterizer;
    description.CullMode = D3D10_DDI_CULL_NONE;
    return device.CreateRasterizerState(description);
}

// Draws and a clear land in a texture that a vertex shader then loads texel by texel: each load must see what the
// work before it left, also when the software pipeline already holds a copy of the texture from an earlier load.
TEST(CrossingPaths, AVertexShaderLoadsWhatTheDrawsBeforeItRendered)
{
    ExpectBothKindsAgree([](CDevice& device, CRecorder& recorder) {
        const CTarget target = PrepareTriangle(device);
        device.SetRasterizerState(Solid(device));
        SResourceDescription description = {.Width = 4, .Height = 4};
        description.Bind = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE;
        const CResource texture = device.CreateResource(description);
        const CRenderTargetView output = device.CreateRenderTargetView(texture);
        const CShaderResourceView input = device.CreateShaderResourceView(texture);
        const CShader drawing = device.CreateShader(std::string(TriangleShaders()[0]));
        const std::string loader = "vs_4_0; dcl_resource_texture2d (float,float,float,float) t0; dcl_input v0.xyzw;"
                                   "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; ld o1.xyzw, v0.xyww, t0.xyzw;"
                                   "mov o0, l(0, 0, 0, 1.0); ret";
        const CShader loading =
            device.CreateStreamOutputShader(Shader::Assemble(loader), {.Entries = {{0, 0, 1, 0xF}}, .Strides = {16}});
        const CShader loadingVertices = device.CreateShader(loader);
        std::vector<uint32_t> addresses;
        for (uint32_t texel = 0; texel < 16; ++texel) {
            addresses.insert(addresses.end(), {texel % 4, texel / 4, 0, 0});
        }
        const CResource addressBuffer = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(addresses));
        const CElementLayout addressLayout =
            device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}});
        const CElementLayout triangleLayout = device.CreateElementLayout({
            {0, offsetof(SVertex, X), DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
            {0, offsetof(SVertex, Colour), DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
        });

        const auto render = [&](const CTriangle& triangle, const CRenderTargetView& into) {
            device.SetShaderResource(Stage::Vertex, 0, {});
            device.SetRenderTargets({into});
            device.SetViewport(4, 4);
            device.SetShader(drawing);
            device.SetShader(Stage::Geometry, {});
            device.SetInputLayout(triangleLayout);
            device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, triangle), sizeof(SVertex));
            device.Draw(3);
            recorder.NoteDraw();
        };
        const auto load = [&] {
            device.SetRenderTargets({});
            device.SetShader(loadingVertices);
            device.SetShader(loading);
            device.SetShaderResource(Stage::Vertex, 0, input);
            device.SetInputLayout(addressLayout);
            device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
            device.SetVertexBuffer(0, addressBuffer, 16);
            const std::vector<uint32_t> room(16 * 4, 0xDEADBEEF);
            const CResource streamed = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room));
            device.SetStreamOutputTargets({streamed});
            device.Draw(16);
            recorder.NoteDraw();
            device.SetStreamOutputTargets({});
            recorder.Keep(device.Read<uint32_t>(streamed));
        };

        device.Clear(output, {0, 0, 0, 1});
        render(Triangle(-1, 1, 2, kRed), output);
        load();
        render(Triangle(-1, 1, 1, kGreen), output);
        load();
        device.Clear(output, kBlue);
        load();
        // Clears behind a queued draw into another target, which take their place in the queue.
        for (const Color& colour : {kGreen, kRed}) {
            render(Triangle(0, 0, 1, kBlue), target.View);
            device.Clear(output, colour);
            load();
        }
    });
}

// A dynamic vertex buffer written through discarding and through no-overwrite maps between the draws that read it:
// each draw shows the triangle that was in the buffer when it was made.
TEST(CrossingPaths, MapsOfAVertexBufferBetweenDrawsLeaveEachDrawItsTriangle)
{
    ExpectBothKindsAgree([](CDevice& device, CRecorder& recorder) {
        const CTarget target = PrepareTriangle(device);
        device.SetRasterizerState(Solid(device));
        const std::vector<SVertex> room(9);
        const CResource buffer =
            device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(room), D3D10_DDI_USAGE_DYNAMIC);
        device.SetVertexBuffer(0, buffer, sizeof(SVertex));
        const auto write = [&](D3D10_DDI_MAP type, uint32_t first, const CTriangle& triangle) {
            auto* vertices = static_cast<SVertex*>(device.Map(buffer, type).pData);
            ASSERT_NE(vertices, nullptr);
            std::memcpy(vertices + first, triangle.data(), sizeof(triangle));
            device.Unmap(buffer);
        };
        write(D3D10_DDI_MAP_WRITE_DISCARD, 0, Triangle(-1, 1, 1, kRed));
        device.Draw(3, 0);
        recorder.NoteDraw();
        write(D3D10_DDI_MAP_WRITE_NOOVERWRITE, 3, Triangle(0, 1, 1, kGreen));
        device.Draw(3, 3);
        recorder.NoteDraw();
        write(D3D10_DDI_MAP_WRITE_DISCARD, 0, Triangle(-1, 0, 1, kBlue));
        write(D3D10_DDI_MAP_WRITE_NOOVERWRITE, 6, Triangle(0, 0, 1, kGreen));
        device.Draw(3, 0);
        recorder.NoteDraw();
        device.Draw(3, 6);
        recorder.NoteDraw();
        recorder.Keep(target.Read(device).Pixels);
    });
}

// A copy into the constant buffer that a vertex shader reads, made while a long draw that reads the buffer's old
// contents is still queued: the draw before it streams the old contents and the draw after it the new ones.
// On a pass-through device the copy replaces the buffer's contents in a fresh slot, which the bound stage must be
// given; a switching device made after it in the process also finds the process-wide constant-buffer switch turned off.
TEST(CrossingPaths, ACopyIntoAConstantBufferReachesTheDrawsAfterItOnly)
{
    constexpr uint32_t kPoints = 4096;
    const std::array<uint32_t, 4> before = {1, 2, 3, 4}, after = {5, 6, 7, 8};
    for (const auto& [profile, mode] :
         {std::pair{"welk", kSwitching}, std::pair{"ryss0", kSwitching}, std::pair{"ryss5", kSwitching},
          std::pair{"welk", kPassThrough}, std::pair{"ryss0", kPassThrough}, std::pair{"ryss5", kPassThrough},
          std::pair{"ryss0", kSwitching}}) {
        SCOPED_TRACE(std::string(profile) + (mode == kSwitching ? " switching" : " pass-through"));
        const SOutcome outcome = RunSequence(profile, mode, [&](CDevice& device, CRecorder& recorder) {
            const std::string reader = "vs_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_input v0.xyzw;"
                                       "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; mov o0, v0;"
                                       "mov o1, cb0[0]; ret";
            device.SetShader(device.CreateShader(reader));
            device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(reader),
                                                             {.Entries = {{0, 0, 1, 0xF}}, .Strides = {16}}));
            device.SetInputLayout(device.CreateElementLayout(
                {{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
            const std::vector<float> points(4 * kPoints, 0.5f);
            device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(points)), 16);
            device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
            const CResource constants = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, before);
            const CResource source = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, after);
            device.SetConstantBuffer(Stage::Vertex, 0, constants);
            const std::vector<uint32_t> room(4 * kPoints, 0xDEADBEEF);
            const CResource first = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room));
            const CResource second = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room));
            device.SetStreamOutputTargets({first});
            device.Draw(kPoints);
            recorder.NoteDraw();
            device.Copy(constants, source);
            device.SetStreamOutputTargets({second});
            device.Draw(kPoints);
            recorder.NoteDraw();
            device.SetStreamOutputTargets({});
            recorder.Keep(device.Read<uint32_t>(first));
            recorder.Keep(device.Read<uint32_t>(second));
        });
        std::vector<uint32_t> expected;
        for (const auto& contents : {before, after}) {
            for (uint32_t point = 0; point < kPoints; ++point) {
                expected.insert(expected.end(), contents.begin(), contents.end());
            }
        }
        ExpectSameWords(outcome.Words, expected);
        EXPECT_THAT(outcome.OnCpu, testing::Each(mode == kSwitching));
    }
}

// A wireframe draw stays on the graphics processor and streams into a buffer; the draws around it run on the software
// pipeline, the last one from the streamed vertices once the targets are unbound. The inner device must not go on
// streaming what the software pipeline hands it: the last draw shows the streamed red triangle, not the old green one.
TEST(CrossingPaths, ADrawOnTheSoftwarePipelineShowsWhatAWireframeDrawStreamed)
{
    ExpectBothKindsAgree([](CDevice& device, CRecorder& recorder) {
        const CTarget target = PrepareTriangle(device);
        const CRasterizerState solid = Solid(device);
        D3D10_DDI_RASTERIZER_DESC wireframe = kDefaultRasterizer;
        wireframe.FillMode = D3D10_DDI_FILL_WIREFRAME;
        const CRasterizerState lines = device.CreateRasterizerState(wireframe);
        // Position and colour, as the vertex shader writes them.
        const CShader streaming =
            device.CreateStreamOutputShader(Shader::Assemble(std::string(TriangleShaders()[0])),
                                            {.Entries = {{0, 0, 0, 0xF}, {0, 0, 1, 0xF}}, .Strides = {32}});
        const std::vector<float> green = {-1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, -1, -1, 0, 1, 0, 1, 0, 1};
        const CResource streamed =
            device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT | D3D10_DDI_BIND_VERTEX_BUFFER, std::span(green));
        const CElementLayout streamedLayout = device.CreateElementLayout({
            {0, 0, DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
            {0, 16, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
        });
        const auto drawStreamed = [&] {
            device.SetRasterizerState(solid);
            device.SetInputLayout(streamedLayout);
            device.SetVertexBuffer(0, streamed, 32);
            device.Draw(3);
            recorder.NoteDraw();
            recorder.Keep(target.Read(device).Pixels);
        };

        drawStreamed();
        device.SetInputLayout(device.CreateElementLayout({
            {0, offsetof(SVertex, X), DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
            {0, offsetof(SVertex, Colour), DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1},
        }));
        device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, Triangle(-1, 1, 2, kRed)),
                               sizeof(SVertex));
        device.SetRasterizerState(lines);
        device.SetShader(streaming);
        device.SetStreamOutputTargets({streamed});
        device.Draw(3);
        device.SetStreamOutputTargets({});
        device.SetShader(Stage::Geometry, {});
        drawStreamed();
    });
}

// The stream-output shader leaves and comes back around a wireframe draw without targets, in which the URB is divided
// for the vertex stage alone: the geometry stage that streams again needs its share back. Without it the processor
// stops at the streaming draw. The vertex shader of the wireframe draw either stays, or is another one that the
// streaming draw keeps.
TEST(CrossingPaths, AStreamingDrawAfterADrawWithoutTargetsStreamsItsVertices)
{
    const std::string swapped = "vs_4_0; dcl_input v0.xy; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, position;"
                                "dcl_output o1.xyzw; mov o0.xy, v0.yxyy; mov o0.zw, l(0, 0, 0, 1.0); mov o1, v1; ret";
    for (const bool otherVertexShader : {false, true}) {
        for (const char* profile : {"welk", "ryss0", "ryss5"}) {
            for (const uint32_t mode : {kPassThrough, kSwitching}) {
                SCOPED_TRACE(std::string(profile) + (mode == kSwitching ? " switching" : " pass-through") +
                             (otherVertexShader ? ", another vertex shader" : ""));
                const SOutcome outcome = RunSequence(profile, mode, [&](CDevice& device, CRecorder& recorder) {
                    const CTarget target = PrepareTriangle(device);
                    device.SetInputLayout(device.CreateElementLayout({
                        {0, offsetof(SVertex, X), DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
                        {0, offsetof(SVertex, Colour), DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA,
                         0, 1},
                    }));
                    device.SetVertexBuffer(0,
                                           device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, Triangle(-1, 1, 2, kRed)),
                                           sizeof(SVertex));
                    const CShader streaming =
                        device.CreateStreamOutputShader(Shader::Assemble(std::string(TriangleShaders()[0])),
                                                        {.Entries = {{0, 0, 1, 0xF}}, .Strides = {16}});
                    const std::vector<uint32_t> room(12, 0xDEADBEEF);
                    const CResource streamed = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room));
                    device.SetShader(streaming);
                    device.SetStreamOutputTargets({streamed});
                    device.Draw(3);
                    device.SetStreamOutputTargets({});
                    device.SetShader(Stage::Geometry, {});
                    if (otherVertexShader) {
                        device.SetShader(device.CreateShader(swapped));
                    }
                    D3D10_DDI_RASTERIZER_DESC wireframe = kDefaultRasterizer;
                    wireframe.FillMode = D3D10_DDI_FILL_WIREFRAME;
                    device.SetRasterizerState(device.CreateRasterizerState(wireframe));
                    device.Draw(3);
                    device.SetShader(streaming);
                    device.SetStreamOutputTargets({streamed});
                    device.Draw(3);
                    device.SetStreamOutputTargets({});
                    recorder.Keep(device.Read<uint32_t>(streamed));
                });
                const uint32_t one = std::bit_cast<uint32_t>(1.0f);
                ExpectSameWords(outcome.Words, {one, 0, 0, one, one, 0, 0, one, one, 0, 0, one});
            }
        }
    }
}

} // namespace
} // namespace Host
