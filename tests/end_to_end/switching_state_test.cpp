#include "host/kernel/misuse.h"
#include "host/kernel/profiles.h"
#include "host/scenes/targets.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/triangle_stages.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace Host {
namespace {

constexpr char kSettingsKey[] = "SOFTWARE\\NORVANE\\VEXA\\D3d10";
constexpr uint32_t kWidth = 8, kHeight = 4;
constexpr uint32_t kBlack = 0xFF000000, kRed = 0xFF0000FF, kBlue = 0xFFFF0000; // R8G8B8A8 as little-endian words

// A machine whose devices are switching devices, or with `dudiMode` 0 pass-through devices, with the metrics tool
// that tells which path a draw took.
struct SSwitchingSystem : SKindsMachine {
    explicit SSwitchingSystem(const char* profile, uint32_t dudiMode = 2)
        : SSwitchingSystem(GetAdapterProfile(profile), dudiMode)
    {
    }
    SSwitchingSystem(const SAdapterProfile& profile, uint32_t dudiMode) : SKindsMachine(profile)
    {
        Machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kSettingsKey, "DUDIMode", dudiMode);
        Open();
    }
    // The last draw ran its geometry on the software pipeline.
    bool LastDrawOnCpu() const { return Tool.CpuVertexValue() == 1; }
};

struct SVertex {
    float X, Y;
};

// The corners of two triangles over the part of the viewport above `bottom` (in clip space).
std::array<SVertex, 6> QuadDownTo(float bottom)
{
    return {{{-1, 1}, {1, 1}, {-1, bottom}, {-1, bottom}, {1, 1}, {1, bottom}}};
}

// Binds the shaders, layout and topology that draw the triangles of the two-component positions in vertex buffer 0
// in red.
void BindRedTriangleShaders(CDevice& device)
{
    device.SetShader(device.CreateShader("vs_4_0; dcl_input v0.xy; dcl_output_siv o0.xyzw, position;"
                                         "mov o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 1.0); ret"));
    device.SetShader(device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 0, 0, 1.0); ret"));
    device.SetInputLayout(
        device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

// Between two draws the pixel stage's constant buffer, the viewport and the vertex buffer change. Whether the draws
// run on the graphics processor or are queued for the software pipeline, each draw shows the state it was made with:
// a change made while the first draw is queued reaches the inner device only after that draw's work.
TEST(SwitchingDevice, EachDrawShowsTheStateItWasMadeWith)
{
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        SCOPED_TRACE(profile);
        const SSwitchingSystem system(profile);
        CDevice device(*system.Adapter, Interface::Direct3D11);
        const CTarget target(device, kWidth, kHeight);
        device.Clear(target.View, {0, 0, 0, 1});
        device.SetShader(device.CreateShader("vs_4_0; dcl_input v0.xy; dcl_output_siv o0.xyzw, position;"
                                             "mov o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 1.0); ret"));
        device.SetShader(device.CreateShader("ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed;"
                                             "dcl_output o0.xyzw; mov o0, cb0[0]; ret"));
        device.SetInputLayout(
            device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
        device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        const std::array<float, 4> red = {1, 0, 0, 1}, blue = {0, 0, 1, 1};
        const CResource whole = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, QuadDownTo(-1));
        const CResource upper = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, QuadDownTo(0));
        const CResource first = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, red);
        const CResource second = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, blue);

        device.SetVertexBuffer(0, whole, sizeof(SVertex));
        device.SetConstantBuffer(Stage::Pixel, 0, first);
        device.SetViewports({{0, 0, kWidth / 2, kHeight, 0, 1}});
        device.Draw(6);
        device.SetVertexBuffer(0, upper, sizeof(SVertex));
        device.SetConstantBuffer(Stage::Pixel, 0, second);
        device.SetViewports({{kWidth / 2, 0, kWidth / 2, kHeight, 0, 1}});
        device.Draw(6);

        const std::vector<uint32_t> pixels = device.Read<uint32_t>(target.Resource);
        ASSERT_EQ(pixels.size(), kWidth * kHeight);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t expected = x < kWidth / 2 ? kRed : (y < kHeight / 2 ? kBlue : kBlack);
                EXPECT_EQ(pixels[y * kWidth + x], expected) << x << "," << y;
            }
        }
        EXPECT_TRUE(system.LastDrawOnCpu());
    }
}

// Streams out what the vertex shader reads from its constant-buffer slots 0 and 1 over the draws of the sequence
// below, each into a target of its own, and returns the targets' words. The first draw runs on the software pipeline
// where the device switches, and the state changes and the update after it are queued behind its work; the last is
// drawn in wireframe, which keeps it on the graphics processor.
std::vector<uint32_t> StreamConstantSlots(CDevice& device, uint32_t firstVertices)
{
    constexpr std::string_view kReader = "vs_4_0; dcl_constantbuffer cb0[1], immediateIndexed;"
                                         "dcl_constantbuffer cb1[1], immediateIndexed; dcl_input v0.xyzw;"
                                         "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o2.xyzw;"
                                         "mov o0, v0; mov o1, cb0[0]; mov o2, cb1[0]; ret";
    device.SetShader(device.CreateShader(kReader));
    device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(kReader),
                                                     {.Entries = {{0, 0, 1, 0xF}, {0, 0, 2, 0xF}}, .Strides = {32}}));
    device.SetShader(device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 1.0, 1.0, 1.0); ret"));
    const CTarget target(device, 1, 1);
    device.SetInputLayout(
        device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    const std::vector<float> points(4 * firstVertices, 0.5f);
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(points)), 16);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    const std::array<float, 4> a = {1, 2, 3, 4}, b = {5, 6, 7, 8}, updated = {9, 10, 11, 12};
    const CResource first = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, a);
    const CResource second = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, b);
    const std::vector<uint32_t> untouched(8 * firstVertices, 0xDEADBEEF);
    const CResource streamed = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(untouched));
    const CResource last = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(untouched).first(8));

    device.SetConstantBuffer(Stage::Vertex, 0, first);
    device.SetConstantBuffer(Stage::Vertex, 1, second);
    device.SetStreamOutputTargets({streamed}, 0);
    device.Draw(firstVertices);
    // Slot 0 is given the other buffer and slot 1 the one updated next.
    device.SetConstantBuffer(Stage::Vertex, 0, second);
    device.SetConstantBuffer(Stage::Vertex, 1, first);
    device.Update(first, updated);
    D3D10_DDI_RASTERIZER_DESC wireframe = kDefaultRasterizer;
    wireframe.FillMode = D3D10_DDI_FILL_WIREFRAME;
    device.SetRasterizerState(device.CreateRasterizerState(wireframe));
    device.SetStreamOutputTargets({last}, 0);
    device.Draw(1);
    device.SetStreamOutputTargets({});
    std::vector<uint32_t> words = device.Read<uint32_t>(streamed);
    const std::vector<uint32_t> lastWords = device.Read<uint32_t>(last);
    words.insert(words.end(), lastWords.begin(), lastWords.end());
    return words;
}

// A constant buffer updated while state changes are still queued behind a draw acts on the slots that hold it at its
// own place in the order of calls, as a plain device does: a slot that a queued change gave another buffer keeps that
// buffer, and a slot that a queued change bound to the updated buffer reads the new contents.
TEST(SwitchingDevice, AConstantBufferUpdateActsOnTheBindingsOfItsPlaceInTheOrderOfCalls)
{
    // Enough vertices that the first draw's work is still in flight when the calls after it are made.
    constexpr uint32_t kFirstVertices = 4096;
    for (const char* profile : {"welk", "ryss5"}) {
        SCOPED_TRACE(profile);
        std::vector<uint32_t> switching;
        {
            // First, while no other kind of device has turned the constant-buffer switch off in this process.
            const SSwitchingSystem system(profile);
            CDevice device(*system.Adapter, Interface::Direct3D11);
            switching = StreamConstantSlots(device, kFirstVertices);
            EXPECT_FALSE(system.LastDrawOnCpu());
        }
        CSystem plain(profile);
        CDevice device(plain);
        const std::vector<uint32_t> expected = StreamConstantSlots(device, kFirstVertices);
        ASSERT_EQ(switching.size(), expected.size());
        const auto words = [](const std::vector<uint32_t>& all, size_t vertex) {
            return std::vector<uint32_t>(all.begin() + static_cast<ptrdiff_t>(8 * vertex),
                                         all.begin() + static_cast<ptrdiff_t>(8 * vertex + 8));
        };
        EXPECT_EQ(words(switching, kFirstVertices), words(expected, kFirstVertices)) << "the draw after the update";
        EXPECT_EQ(switching, expected);
    }
}

// A sampler and a pixel shader replaced and released right after a draw serve that draw: the inner device releases
// them only once the work queued before the release has run.
TEST(SwitchingDevice, ObjectsReleasedAfterADrawServeThatDraw)
{
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        SCOPED_TRACE(profile);
        const SSwitchingSystem system(profile);
        CDevice device(*system.Adapter, Interface::Direct3D11);
        const CTarget target(device, kWidth, kHeight);
        device.Clear(target.View, {0, 0, 0, 1});
        device.SetShader(device.CreateShader("vs_4_0; dcl_input v0.xy; dcl_output_siv o0.xyzw, position;"
                                             "mov o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 1.0); ret"));
        device.SetInputLayout(
            device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
        device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        const CResource quad = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, QuadDownTo(-1));
        const std::array<uint32_t, 1> texel = {kRed};
        const CResource texture = device.CreateResource({.Bind = D3D10_DDI_BIND_SHADER_RESOURCE}, texel);
        const CShaderResourceView view = device.CreateShaderResourceView(texture);
        const CShader constant = device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(0, 0, 1.0, 1.0); ret");
        const CSampler kept = device.CreateSampler();
        device.SetVertexBuffer(0, quad, sizeof(SVertex));
        device.SetShaderResource(Stage::Pixel, 0, view);
        device.SetViewport(kWidth, kHeight);
        {
            const CShader sampling = device.CreateShader(
                "ps_4_0; dcl_sampler s0, mode_default; dcl_resource_texture2d (float,float,float,float) t0;"
                "dcl_output o0.xyzw; sample o0, l(0.5, 0.5, 0, 0), t0, s0; ret");
            const CSampler released = device.CreateSampler(SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT));
            device.SetShader(sampling);
            device.SetSampler(Stage::Pixel, 0, released);
            device.Draw(6);
            device.SetShader(constant);
            device.SetSampler(Stage::Pixel, 0, kept);
        }
        EXPECT_THAT(device.Read<uint32_t>(target.Resource), testing::Each(kRed));
        EXPECT_TRUE(system.LastDrawOnCpu());
    }
}

// A wireframe draw leaves its vertex and index buffers bound on the inner device; the application then binds others
// and destroys them, while the device, drawing on the software pipeline next, gives the inner device only its own
// output buffers. The inner device lets go of the destroyed ones, and no batch names their memory.
TEST(SwitchingDevice, BuffersDestroyedAfterAHardwareDrawAreNotNamedByTheNextDraws)
{
    constexpr std::array<uint16_t, 6> kIndices = {0, 1, 2, 3, 4, 5};
    for (const char* profile : {"welk", "ryss5"}) {
        SCOPED_TRACE(profile);
        const CMisuseLog misuse;
        {
            const SSwitchingSystem system(profile);
            CDevice device(*system.Adapter, Interface::Direct3D11);
            const CTarget target(device, kWidth, kHeight);
            BindRedTriangleShaders(device);
            device.SetViewport(kWidth, kHeight);
            D3D10_DDI_RASTERIZER_DESC wireframe = kDefaultRasterizer;
            wireframe.FillMode = D3D10_DDI_FILL_WIREFRAME;
            device.SetRasterizerState(device.CreateRasterizerState(wireframe));
            device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, QuadDownTo(-1)),
                                   sizeof(SVertex));
            device.SetIndexBuffer(device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, kIndices));
            device.DrawIndexed(6);
            EXPECT_FALSE(system.LastDrawOnCpu());

            device.SetRasterizerState({});
            device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, QuadDownTo(0)),
                                   sizeof(SVertex));
            device.SetIndexBuffer({});
            device.Clear(target.View, {0.0f, 0.0f, 0.0f, 1.0f});
            device.Draw(6);
            EXPECT_TRUE(system.LastDrawOnCpu());
            const std::vector<uint32_t> pixels = target.Read(device).Pixels;
            ASSERT_EQ(pixels.size(), kWidth * kHeight);
            for (uint32_t y = 0; y < kHeight; ++y) {
                EXPECT_EQ(pixels[y * kWidth], y < kHeight / 2 ? kRed : kBlack) << y;
            }
        }
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
    }
}

// A pipeline-statistics query counts every vertex and primitive that its draws read, on whichever path each ran.
TEST(SwitchingDevice, PipelineStatisticsCountTheDrawsOfEitherPath)
{
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        SCOPED_TRACE(profile);
        const SSwitchingSystem system(profile);
        CDevice device(*system.Adapter, Interface::Direct3D11);
        const CTarget target(device, kWidth, kHeight);
        BindRedTriangleShaders(device);
        const CResource quad = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, QuadDownTo(-1));
        device.SetVertexBuffer(0, quad, sizeof(SVertex));
        device.SetViewport(kWidth, kHeight);
        const CQuery statistics = device.CreateQuery(D3D10DDI_QUERY_PIPELINESTATS);
        device.Begin(statistics);
        device.Draw(6);
        device.Draw(6);
        device.End(statistics);
        const auto counts = device.GetData<D3D10_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics);
        EXPECT_EQ(counts.IAVertices, 12u);
        EXPECT_EQ(counts.IAPrimitives, 4u);
        EXPECT_EQ(counts.VSInvocations, 12u);
        EXPECT_EQ(counts.PSInvocations, 2u * kWidth * kHeight);
        EXPECT_TRUE(system.LastDrawOnCpu());
    }
}

enum class StatisticsScene { Draw, Indexed, Instanced, Strip, Geometry, Tessellated, WideVertices };

// The triangle scene with vertices of six registers, of which the pixel shader reads the colour from the last and a
// flat word from the fourth: the output vertex is wider than the scene's own.
constexpr std::string_view kWideVertexShader =
    "vs_4_0; dcl_input v0.xy; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; "
    "dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw; "
    "mov o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 1.0); mov o1, l(0, 0, 0, 0); mov o2, v1.wzyx; "
    "mov o3, l(0.5, 0.5, 0.5, 0.5); mov o4, v1; mov o5, v1.yxzw; ret";
constexpr std::string_view kWidePixelShader =
    "ps_4_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_input_ps constant v3.x; "
    "dcl_input_ps linear v5.xyzw; dcl_output o0.xyzw; mul o0, v5, v3.xxxx; ret";

// The eleven counters of a query around one draw of the triangle scene, drawn as `scene` says, and the picture. The
// stages that the scene binds are unbound again, so that the next scene on the device meets what this one left.
struct SSceneCounts {
    D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS Counts;
    std::vector<uint32_t> Pixels;
};

SSceneCounts CountScene(CDevice& device, StatisticsScene scene)
{
    const CTarget target = PrepareTriangle(device);
    const CQuery statistics = device.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
    if (scene == StatisticsScene::Geometry) {
        device.SetShader(device.CreateShader(kTwoTriangles));
    }
    if (scene == StatisticsScene::Tessellated) {
        device.SetShader(device.CreateShader(PassingHullShader("2.0")));
        device.SetShader(device.CreateShader(kInterpolatingDomainShader));
        device.SetTopology(
            static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 2));
    }
    if (scene == StatisticsScene::Strip) {
        device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    }
    if (scene == StatisticsScene::WideVertices) {
        device.SetShader(device.CreateShader(kWideVertexShader));
        device.SetShader(device.CreateShader(kWidePixelShader));
    }
    device.Begin(statistics);
    switch (scene) {
    case StatisticsScene::Indexed:
        device.DrawIndexed(3);
        break;
    case StatisticsScene::Instanced:
        device.DrawInstanced(3, 2);
        break;
    default:
        device.Draw(3);
        break;
    }
    device.End(statistics);
    SSceneCounts result = {device.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics),
                           target.Read(device).Pixels};
    device.SetShader(Stage::Geometry, CShader());
    device.SetShader(Stage::Hull, CShader());
    device.SetShader(Stage::Domain, CShader());
    return result;
}

// Every counter of a pipeline-statistics query around a draw that runs on the software pipeline is what the
// graphics processor counts for the same draw on a pass-through device, and the picture is the same, also when the
// draw follows one of other stages on the same device.
TEST(SwitchingDevice, PipelineStatisticsOfEachStageAreThoseOfThePassThroughDevice)
{
    constexpr StatisticsScene kScenes[] = {StatisticsScene::Tessellated,  StatisticsScene::Draw,
                                           StatisticsScene::Geometry,     StatisticsScene::Indexed,
                                           StatisticsScene::WideVertices, StatisticsScene::Tessellated,
                                           StatisticsScene::Geometry,     StatisticsScene::Instanced,
                                           StatisticsScene::WideVertices, StatisticsScene::Strip};
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        SCOPED_TRACE(profile);
        const bool tessellates = std::string_view(profile) != "welk";
        SSwitchingSystem passThroughSystem(profile, 0);
        CDevice passThrough(*passThroughSystem.Adapter, Interface::Direct3D11);
        const SSwitchingSystem system(profile);
        CDevice device(*system.Adapter, Interface::Direct3D11);
        for (const StatisticsScene scene : kScenes) {
            if (scene == StatisticsScene::Tessellated && !tessellates) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "scene " << static_cast<int>(scene));
            const SSceneCounts expected = CountScene(passThrough, scene);
            const SSceneCounts seen = CountScene(device, scene);
            const D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS& counts = seen.Counts;
            EXPECT_TRUE(system.LastDrawOnCpu());
            EXPECT_EQ(seen.Pixels, expected.Pixels);
            EXPECT_LT(std::ranges::count(seen.Pixels, seen.Pixels.at(0)), std::ssize(seen.Pixels)) << "nothing drawn";
            EXPECT_EQ(counts.IAVertices, expected.Counts.IAVertices);
            EXPECT_EQ(counts.IAPrimitives, expected.Counts.IAPrimitives);
            EXPECT_EQ(counts.VSInvocations, expected.Counts.VSInvocations);
            EXPECT_EQ(counts.GSInvocations, expected.Counts.GSInvocations);
            EXPECT_EQ(counts.GSPrimitives, expected.Counts.GSPrimitives);
            EXPECT_EQ(counts.CInvocations, expected.Counts.CInvocations);
            EXPECT_EQ(counts.CPrimitives, expected.Counts.CPrimitives);
            EXPECT_EQ(counts.PSInvocations, expected.Counts.PSInvocations);
            EXPECT_EQ(counts.HSInvocations, expected.Counts.HSInvocations);
            EXPECT_EQ(counts.DSInvocations, expected.Counts.DSInvocations);
            EXPECT_EQ(counts.CSInvocations, expected.Counts.CSInvocations);
        }
    }
}

// What a pipeline-statistics query counts, by Direct3D's rules, on either device kind, with the processor in step and
// lagging:
// - IAVertices are the vertices that the assembler reads: a strip-cut index names none.
// - DSInvocations are the domain points of the patches: a triangle patch of integer factors all n has the 3n points of
//   its outer ring and those of the patch of factors n - 2 inside it (one centre point for n = 2, none for n = 1).
struct SCountedDraw {
    const char* Name;
    bool Tessellates;
    const char* Factor; // of every edge and the inside
    uint64_t IAVertices, IAPrimitives, DSInvocations;
};

uint64_t TrianglePatchPoints(uint32_t factor)
{
    return factor == 0 ? 1 : factor == 1 ? 3 : 3 * factor + TrianglePatchPoints(factor - 2);
}

D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS CountDraw(CDevice& device, const SCountedDraw& draw)
{
    // Two triangles of position and colour; as a strip, the indices 0 1 2, a cut, and 3 4 5.
    const float vertices[6][8] = {
        {-1, -1, 0.5f, 1, 1, 0, 0, 1}, {-1, 1, 0.5f, 1, 0, 1, 0, 1}, {1, -1, 0.5f, 1, 0, 0, 1, 1},
        {1, 1, 0.5f, 1, 1, 0, 0, 1},   {1, -1, 0.5f, 1, 0, 1, 0, 1}, {-1, 1, 0.5f, 1, 0, 0, 1, 1},
    };
    const CTarget target(device, kWidth, kHeight);
    device.SetViewport(kWidth, kHeight);
    device.SetInputLayout(
        device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0},
                                    {0, 16, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1}}));
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(vertices))),
                           sizeof(vertices[0]));
    device.SetShader(device.CreateShader("vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0.xyzw, position;"
                                         "dcl_output o1.xyzw; mov o0, v0; mov o1, v1; ret"));
    device.SetShader(device.CreateShader("ps_4_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; mov o0, v1; ret"));
    const CQuery statistics = device.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
    if (draw.Tessellates) {
        device.SetShader(device.CreateShader(PassingHullShader(draw.Factor)));
        device.SetShader(device.CreateShader(kInterpolatingDomainShader));
        device.SetTopology(
            static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 2));
        device.Begin(statistics);
        device.Draw(6);
    } else {
        constexpr uint16_t kCut = 0xFFFF;
        const uint16_t indices[] = {0, 1, 2, kCut, 3, 4, 5};
        device.SetIndexBuffer(device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, std::as_bytes(std::span(indices))));
        device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        device.Begin(statistics);
        device.DrawIndexed(static_cast<uint32_t>(std::size(indices)));
    }
    device.End(statistics);
    const auto counts = device.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics);
    device.SetShader(Stage::Hull, CShader());
    device.SetShader(Stage::Domain, CShader());
    return counts;
}

// Runs the body on a fresh Direct3D 11 device of every generation, of either kind, in step and lagging, each adapter
// profile as `adjust` leaves it.
void OnEveryKindAndPace(const std::function<void(std::string_view, bool, SSwitchingSystem&, CDevice&)>& body,
                        const std::function<void(SAdapterProfile&)>& adjust = {})
{
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        for (const uint32_t dudiMode : {0u, 2u}) {
            for (const bool lags : {false, true}) {
                SCOPED_TRACE(testing::Message() << profile << (dudiMode == 0 ? ", pass-through" : ", switching")
                                                << (lags ? ", lagging" : ", in step"));
                SAdapterProfile adapter = GetAdapterProfile(profile);
                if (adjust) {
                    adjust(adapter);
                }
                SSwitchingSystem system(adapter, dudiMode);
                CDevice device(*system.Adapter, Interface::Direct3D11);
                system.Kernel.HoldBatches(lags);
                body(profile, dudiMode != 0, system, device);
            }
        }
    }
}

TEST(PipelineStatistics, CountWhatDirect3DCounts)
{
    const SCountedDraw draws[] = {
        {"a strip cut in two", false, "1.0", 6, 2, 0},
        {"two patches of factor 1", true, "1.0", 6, 2, 2 * TrianglePatchPoints(1)},
        {"two patches of factor 2", true, "2.0", 6, 2, 2 * TrianglePatchPoints(2)},
        {"two patches of factor 3", true, "3.0", 6, 2, 2 * TrianglePatchPoints(3)},
        {"two patches of factor 4", true, "4.0", 6, 2, 2 * TrianglePatchPoints(4)},
    };
    OnEveryKindAndPace([&](std::string_view profile, bool switching, SSwitchingSystem& system, CDevice& device) {
        for (const SCountedDraw& draw : draws) {
            if (draw.Tessellates && profile == "welk") {
                continue;
            }
            SCOPED_TRACE(draw.Name);
            const auto counts = CountDraw(device, draw);
            EXPECT_EQ(counts.IAVertices, draw.IAVertices);
            EXPECT_EQ(counts.IAPrimitives, draw.IAPrimitives);
            EXPECT_EQ(counts.DSInvocations, draw.DSInvocations);
            if (switching) {
                EXPECT_TRUE(system.LastDrawOnCpu());
            }
        }
    });
}

// The clipper runs once a triangle and counts each triangle that it hands on: none of a triangle wholly behind the
// near plane, one of a triangle inside, two of a triangle with one corner behind the near plane, which the plane cuts
// into a quadrilateral (Direct3D 11.3, 20.4.7). The near plane has no guard band to hide behind, so the counts are
// exact on every implementation. A triangle that crosses the viewport's sides, solid or wireframe, may count anything
// between what an infinite guard band and a clip at the viewport give (20.4.7): its rows accept that range, from 1 to
// the triangles of the polygon that the viewport cuts out of it.
TEST(PipelineStatistics, TheClipperCountsEachTriangleThatItHandsOn)
{
    struct SClippedDraw {
        const char* Name;
        float CornerDepth; // of the first corner; the others lie at 0.5
        float OtherDepth;
        uint64_t CPrimitives;
        D3D10_DDI_CULL_MODE Cull = D3D10_DDI_CULL_NONE;
        float LastX = 0.5f;           // of the third corner, in clip space
        uint64_t MostCPrimitives = 0; // where a guard band may count fewer: the count of a clip at the viewport
        D3D10_DDI_FILL_MODE Fill = D3D10_DDI_FILL_SOLID;
    };
    // Culling follows the clipper, which counts a triangle whichever face it shows (20.4.7); one of the two cull modes
    // culls the triangle.
    const SClippedDraw draws[] = {{"inside", 0.5f, 0.5f, 1},
                                  {"one corner behind the near plane", -0.5f, 0.5f, 2},
                                  {"wholly behind the near plane", -0.5f, -0.5f, 0},
                                  {"inside, front faces culled", 0.5f, 0.5f, 1, D3D10_DDI_CULL_FRONT},
                                  {"inside, back faces culled", 0.5f, 0.5f, 1, D3D10_DDI_CULL_BACK},
                                  {"one corner behind the near plane, culled", -0.5f, 0.5f, 2, D3D10_DDI_CULL_FRONT},
                                  // The viewport cuts (-0.5, -0.5), (0, 0.5), (3, -0.5) into a quadrilateral.
                                  {"across the viewport's right side", 0.5f, 0.5f, 1, D3D10_DDI_CULL_NONE, 3, 2},
                                  {"across the viewport's right side, wireframe", 0.5f, 0.5f, 1, D3D10_DDI_CULL_NONE, 3,
                                   2, D3D10_DDI_FILL_WIREFRAME}};
    OnEveryKindAndPace([&](std::string_view, bool switching, SSwitchingSystem& system, CDevice& device) {
        const CTarget target(device, kWidth, kHeight);
        device.SetViewport(kWidth, kHeight);
        device.SetInputLayout(device.CreateElementLayout(
            {{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
        device.SetShader(
            device.CreateShader("vs_4_0; dcl_input v0; dcl_output_siv o0.xyzw, position; mov o0, v0; ret"));
        device.SetShader(device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 0, 0, 1.0); ret"));
        device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        for (const SClippedDraw& draw : draws) {
            SCOPED_TRACE(draw.Name);
            D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
            rasterizer.CullMode = draw.Cull;
            rasterizer.FillMode = draw.Fill;
            device.SetRasterizerState(device.CreateRasterizerState(rasterizer));
            const float vertices[3][4] = {{-0.5f, -0.5f, draw.CornerDepth, 1},
                                          {0, 0.5f, draw.OtherDepth, 1},
                                          {draw.LastX, -0.5f, draw.OtherDepth, 1}};
            device.SetVertexBuffer(
                0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(vertices))),
                sizeof(vertices[0]));
            const CQuery statistics = device.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
            device.Begin(statistics);
            device.Draw(3);
            device.End(statistics);
            const auto counts = device.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(statistics);
            EXPECT_EQ(counts.CInvocations, 1u);
            EXPECT_GE(counts.CPrimitives, draw.CPrimitives);
            EXPECT_LE(counts.CPrimitives, std::max(draw.CPrimitives, draw.MostCPrimitives));
            // A switching device draws wireframes on the processor.
            if (switching && draw.Fill == D3D10_DDI_FILL_SOLID) {
                EXPECT_TRUE(system.LastDrawOnCpu());
            }
        }
    });
}

// Where the processor counts the pixel shader of a draw that passed no sample, each statistics query over one draw of
// a shader that tests depth early is corrected by what its own draw passed. A pixel shader that tests early is not run
// where the tests fail (Direct3D 11.3, 16.12.1): a visible draw keeps its count of at least one invocation a covered
// pixel, read after a second query over the same draw hidden behind the depth that the first wrote, whose count is
// none. The early tests come with shader model 5, which Welk lacks.
TEST(PipelineStatistics, EachQueryIsCorrectedByItsOwnDrawWhereHiddenDrawsCount)
{
    OnEveryKindAndPace(
        [&](std::string_view profile, bool, SSwitchingSystem&, CDevice& device) {
            if (profile == "welk") {
                return;
            }
            const CDepthStencilView depth =
                device.CreateDepthStencilView(device.CreateResource({.Format = DXGI_FORMAT_D32_FLOAT,
                                                                     .Width = kWidth,
                                                                     .Height = kHeight,
                                                                     .Bind = D3D10_DDI_BIND_DEPTH_STENCIL}));
            device.Clear(depth, 1.0f);
            const CTarget target(device, kWidth, kHeight, depth);
            device.SetDepthStencilState(device.CreateDepthStencilState(kDefaultDepthStencil));
            device.SetViewport(kWidth, kHeight);
            device.SetInputLayout(device.CreateElementLayout(
                {{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
            const float covering[3][4] = {{-1, -1, 0.5f, 1}, {-1, 3, 0.5f, 1}, {3, -1, 0.5f, 1}};
            device.SetVertexBuffer(
                0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::as_bytes(std::span(covering))),
                sizeof(covering[0]));
            device.SetShader(
                device.CreateShader("vs_4_0; dcl_input v0; dcl_output_siv o0.xyzw, position; mov o0, v0; ret"));
            device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            device.SetShader(device.CreateShader("ps_5_0; dcl_globalFlags forceEarlyDepthStencil; dcl_output o0.xyzw;"
                                                 "mov o0, l(1.0, 1.0, 1.0, 1.0); ret"));
            const CQuery first = device.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
            const CQuery second = device.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
            device.Begin(first);
            device.Draw(3);
            device.End(first);
            device.Begin(second);
            device.Draw(3);
            device.End(second);
            EXPECT_EQ(device.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(second).PSInvocations, 0u);
            EXPECT_GE(device.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(first).PSInvocations,
                      uint64_t{kWidth} * kHeight);
        },
        [](SAdapterProfile& profile) { profile.Info.Set(Platform::Workaround::CountsPixelsOfHiddenDraws); });
}

// The stream-output statistics and the overflow predicate count what their draws streamed on whichever path each
// ran: two triangles into room for one are one written of two needed, an overflow, where one triangle is none. A
// wireframe fill keeps the draws on the hardware path, whose targets are unbound and destroyed between the draws.
TEST(SwitchingDevice, StreamOutputQueriesCountTheDrawsOfEitherPath)
{
    constexpr std::string_view kStreamed = "vs_4_0; dcl_input v0.xy; dcl_output_siv o0.xyzw, position;"
                                           "mov o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 1.0); ret";
    for (const auto& [profile, fill] :
         {std::pair{"welk", D3D10_DDI_FILL_SOLID}, std::pair{"ryss0", D3D10_DDI_FILL_SOLID},
          std::pair{"ryss5", D3D10_DDI_FILL_SOLID}, std::pair{"ryss5", D3D10_DDI_FILL_WIREFRAME}}) {
        SCOPED_TRACE(testing::Message() << profile << " fill " << fill);
        const SSwitchingSystem system(profile);
        CDevice device(*system.Adapter, Interface::Direct3D11);
        D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
        rasterizer.FillMode = fill;
        device.SetRasterizerState(device.CreateRasterizerState(rasterizer));
        device.SetShader(device.CreateShader(kStreamed));
        device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(kStreamed),
                                                         {.Entries = {{0, 0, 0, 0xF}}, .Strides = {16}}));
        device.SetInputLayout(
            device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
        device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        const CResource quad = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, QuadDownTo(-1));
        device.SetVertexBuffer(0, quad, sizeof(SVertex));
        const std::array<float, 12> room = {};
        for (const uint32_t vertices : {6u, 3u}) {
            SCOPED_TRACE(vertices);
            const CResource target =
                device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT | D3D10_DDI_BIND_VERTEX_BUFFER, room);
            const CQuery counts = device.CreateQuery(D3D10DDI_QUERY_STREAMOUTPUTSTATS);
            const CQuery overflow = device.CreateQuery(D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE);
            device.SetStreamOutputTargets({target}, 0);
            device.Begin(counts);
            device.Begin(overflow);
            device.Draw(vertices);
            device.End(counts);
            device.End(overflow);
            device.SetStreamOutputTargets({});
            EXPECT_EQ(system.LastDrawOnCpu(), fill == D3D10_DDI_FILL_SOLID);
            const auto statistics = device.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(counts);
            EXPECT_EQ(statistics.NumPrimitivesWritten, 1u);
            EXPECT_EQ(statistics.PrimitivesStorageNeeded, vertices / 3);
            EXPECT_EQ(device.GetData<BOOL>(overflow), vertices == 6 ? 1 : 0);
        }
    }
}

} // namespace
} // namespace Host
