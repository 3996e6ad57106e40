// The generated programs of every stage through the driver's exports: created as an application creates them, drawn or
// dispatched behind pass-through shaders for the other stages that they need, read back through stream output, render
// targets or views, and judged by the reference interpreter. The kernel tests run the same programs on kernels that
// their own harness sets up; here the driver builds the payload, the prologue, the URB and the state, and places the
// kernel, as it does for an application.
#include "host/kernel/misuse.h"
#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "host/shader/interpreter.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/passing_shaders.h"
#include "tests/end_to_end/register_vertices.h"
#include "tests/end_to_end/streamed_strips.h"
#include "tests/support/seed_range.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace Host {
namespace {

using Shader::Registers;
using Shader::SGeneratedProgram;
using Shader::SGeneratorFeatures;
using Shader::Stage;
using Shader::Vector;

// Seeds of each stage and form that every build runs; the long campaign raises them.
constexpr uint32_t kSeeds = 3;
constexpr uint32_t kUntouched = 0xDEADBEEF;
// o0 exact floats, o1 integers, o2 inexact floats: a vertex is streamed out as these three registers whole.
constexpr uint32_t kOutputRegisters = 3;
constexpr uint32_t kVertexWords = 4 * kOutputRegisters;
// Vertices or primitives of a draw: half a thread of two vertices, a whole one, one and a half, and many threads.
constexpr uint32_t kDrawCounts[] = {1, 2, 3, 13};

Vector VectorAt(std::span<const uint32_t> words, uint32_t vector)
{
    return {words[4 * vector], words[4 * vector + 1], words[4 * vector + 2], words[4 * vector + 3]};
}

// What differs between the reference's outputs and the words of a streamed or written vertex, or nothing.
std::string Difference(const Registers& expected, std::span<const uint32_t> actual)
{
    std::string difference;
    for (uint32_t r = 0; r < kOutputRegisters; ++r) {
        const Vector value = VectorAt(actual, r);
        if (!Shader::Matches(expected[r], value, Shader::GeneratedTolerance(r))) {
            difference += " o" + std::to_string(r) + " is " + Shader::ToString(value) + " and not " +
                          Shader::ToString(expected[r]) + ";";
        }
    }
    return difference;
}

// The three outputs of each vertex, whole, into buffer 0.
SStreamOutputDescription WholeOutputs()
{
    return WholeRegisters(kOutputRegisters);
}

// The input primitives that a generated geometry program may declare: their name, their vertices and topology.
struct SInputPrimitive {
    std::string_view Name;
    uint32_t Vertices;
    D3D10_DDI_PRIMITIVE_TOPOLOGY Topology;
};

constexpr SInputPrimitive kInputPrimitives[] = {
    {"point", 1, D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST},
    {"line", 2, D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST},
    {"triangle", 3, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST},
    {"lineadj", 4, D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST_ADJ},
    {"triangleadj", 6, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ},
};

D3D10_DDI_PRIMITIVE_TOPOLOGY PatchList(uint32_t points)
{
    return static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + points -
                                                     1);
}

// The number that follows `keyword` in the text, as a declaration gives it.
uint32_t DeclaredNumber(const std::string& text, std::string_view keyword)
{
    const size_t at = text.find(keyword);
    if (at == std::string::npos) {
        throw std::invalid_argument("the program does not declare " + std::string(keyword));
    }
    return static_cast<uint32_t>(std::stoul(text.substr(at + keyword.size())));
}

bool Declares(const std::string& text, std::string_view declaration)
{
    return text.find(declaration) != std::string::npos;
}

SInputPrimitive InputPrimitiveOf(const std::string& text)
{
    constexpr std::string_view kKeyword = "dcl_inputprimitive ";
    const size_t at = text.find(kKeyword);
    const std::string name = text.substr(at + kKeyword.size(), text.find_first_of(";\n", at) - at - kKeyword.size());
    for (const SInputPrimitive& primitive : kInputPrimitives) {
        if (name == primitive.Name) {
            return primitive;
        }
    }
    const uint32_t points = DeclaredNumber(text, "dcl_inputprimitive patch");
    return {"patch", points, PatchList(points)};
}

// The program's resources, whose textures are the views that it samples.
Shader::SResources WithViews(Shader::SResources resources, Shader::ITextures& views)
{
    resources.Textures = &views;
    return resources;
}

// A generated program as the driver is given it, with the reference that runs it on the program's resources.
struct SJudgedProgram {
    explicit SJudgedProgram(const SGeneratedProgram& program) : SJudgedProgram(program, Shader::Assemble(program.Text))
    {
    }
    SJudgedProgram(const SGeneratedProgram& program, Shader::SShader shader)
        : Shader(std::move(shader)), Views(program), Resources(WithViews(program.Resources, Views)),
          Reference(Shader, Resources)
    {
    }

    const Shader::SShader Shader;
    Shader::CGeneratedViews Views;
    Shader::SResources Resources;
    const Shader::CInterpreter Reference;
};

// The vertices of each primitive of the strips that a geometry program declares it emits.
uint32_t OutputPrimitiveVertices(const std::string& text)
{
    return Declares(text, "dcl_outputtopology pointlist") ? 1 : Declares(text, "dcl_outputtopology linestrip") ? 2 : 3;
}

// The words of one draw's stream output, how closely each register of a vertex must agree, and how many vertices in a
// row may come in any order (0: all of the draw), as the tessellators of the two paths may give the points of a patch
// in orders of their own.
struct SStreamed {
    std::vector<uint32_t> Words;
    std::vector<Shader::STolerance> Vertex;
    size_t Unordered = 1;
};

const std::vector<Shader::STolerance> kWholeOutputTolerances = {
    Shader::GeneratedTolerance(0), Shader::GeneratedTolerance(1), Shader::GeneratedTolerance(2)};

// What differs between vertex `a` of one stream and vertex `b` of another, register by register, or nothing.
std::string VertexDifference(const SStreamed& ours, size_t a, const std::vector<uint32_t>& theirs, size_t b)
{
    std::string difference;
    const auto registers = static_cast<uint32_t>(ours.Vertex.size());
    for (uint32_t r = 0; r < registers; ++r) {
        const Vector cpu = VectorAt(ours.Words, static_cast<uint32_t>(a) * registers + r);
        const Vector hardware = VectorAt(theirs, static_cast<uint32_t>(b) * registers + r);
        if (cpu != hardware && !Shader::Matches(hardware, cpu, ours.Vertex[r])) {
            difference += " register " + std::to_string(r) + " is " + Shader::ToString(cpu) + " on the CPU path and " +
                          Shader::ToString(hardware) + " on the hardware path;";
        }
    }
    return difference;
}

// What differs between the streams of the CPU path and of the hardware path, at most a few vertices of it.
std::string StreamDifference(const std::vector<SStreamed>& cpu, const std::vector<SStreamed>& hardware)
{
    if (cpu.size() != hardware.size()) {
        return "the paths streamed " + std::to_string(cpu.size()) + " and " + std::to_string(hardware.size()) +
               " draws";
    }
    constexpr uint32_t kReported = 4;
    std::string difference;
    uint32_t reported = 0;
    for (size_t draw = 0; draw < cpu.size() && reported < kReported; ++draw) {
        const SStreamed& ours = cpu[draw];
        const std::vector<uint32_t>& theirs = hardware[draw].Words;
        if (ours.Words.size() != theirs.size()) {
            return "draw " + std::to_string(draw) + " streamed buffers of different sizes";
        }
        const size_t vertices = ours.Words.size() / (4 * ours.Vertex.size());
        const size_t group = ours.Unordered == 0 ? vertices : ours.Unordered;
        for (size_t first = 0; first < vertices && reported < kReported; first += group) {
            std::vector<bool> taken(std::min(group, vertices - first));
            for (size_t vertex = first; vertex < first + taken.size() && reported < kReported; ++vertex) {
                std::string unmatched = VertexDifference(ours, vertex, theirs, vertex);
                for (size_t other = 0; !unmatched.empty() && other < taken.size(); ++other) {
                    if (!taken[other] && VertexDifference(ours, vertex, theirs, first + other).empty()) {
                        taken[other] = true;
                        unmatched.clear();
                    }
                }
                if (!unmatched.empty()) {
                    difference +=
                        "draw " + std::to_string(draw) + ", vertex " + std::to_string(vertex) + ":" + unmatched + "\n";
                    ++reported;
                }
            }
        }
    }
    return difference;
}

class GeneratedPrograms : public testing::TestWithParam<const char*> {
public:
    uint32_t Model() const { return ProfileOf(GetParam()) == "welk" ? 41 : 50; }

    SGeneratedProgram Generate(Stage stage, uint32_t seed, const SGeneratorFeatures& features, uint32_t size) const
    {
        return Shader::Generate({stage, Model(), seed, size, features});
    }

    // Runs the check on the device; on a switching device then again on the pass-through device, and expects the whole
    // stream output of the CPU path to be that of the hardware path, every vertex and every register.
    template <typename TCheck>
    void OnEachPath(TCheck check)
    {
        m_Streamed.clear();
        m_Device = &m_SwitchingDevice;
        check();
        if (!m_PassThroughDevice) {
            return;
        }
        std::vector<SStreamed> cpu = std::move(m_Streamed);
        m_Streamed.clear();
        m_Device = &*m_PassThroughDevice;
        {
            SCOPED_TRACE("on the pass-through device");
            check();
        }
        m_Device = &m_SwitchingDevice;
        EXPECT_EQ(StreamDifference(cpu, m_Streamed), "");
    }

protected:
    // The constant buffers, and the views and samplers that the program samples.
    void BindResources(Stage stage, const SGeneratedProgram& program)
    {
        for (const auto& [slot, vectors] : program.Resources.ConstantBuffers) {
            m_Kept.push_back(m_Device->CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, vectors));
            m_Device->SetConstantBuffer(stage, slot, m_Kept.back());
        }
        for (const Shader::SGeneratedView& view : program.Views) {
            const CResource texture = m_Device->CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_FLOAT,
                                                                .Width = view.Width,
                                                                .Height = view.Height,
                                                                .MipLevels = view.Levels},
                                                               view.Texels);
            m_Device->SetShaderResource(stage, view.Slot, m_Device->CreateShaderResourceView(texture));
        }
        for (const Shader::SGeneratedSampler& sampler : program.Samplers) {
            m_Device->SetSampler(
                stage, sampler.Slot,
                m_Device->CreateSampler(SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT,
                                                           sampler.Wraps ? D3D10_DDI_TEXTURE_ADDRESS_WRAP
                                                                         : D3D10_DDI_TEXTURE_ADDRESS_CLAMP)));
        }
    }

    // With the program's class instances when it calls through interfaces.
    void BindProgram(const CShader& shader, const Shader::SResources& resources)
    {
        if (resources.ClassInstances.empty()) {
            m_Device->SetShader(shader);
        } else {
            m_Device->SetShader(shader, resources.ClassInstances);
        }
    }

    // A buffer whose words all hold kUntouched.
    CResource Filled(uint32_t bind, size_t words)
    {
        return m_Device->CreateBuffer(bind, std::vector<uint32_t>(words, kUntouched));
    }

    // Streams out the vertices that the draw makes, at most `most` of them, and gives the words of the buffer, one
    // vertex more than that; `unordered` vertices in a row may come in another order on the other path.
    std::vector<uint32_t> DrawStreamed(uint32_t vertexCount, size_t most, size_t unordered = 1)
    {
        const CResource target = Filled(D3D10_DDI_BIND_STREAM_OUTPUT, (most + 1) * kVertexWords);
        m_Device->SetStreamOutputTargets({target}, 0);
        Draw(vertexCount);
        m_Device->SetStreamOutputTargets({});
        return ReadStreamed(target, kWholeOutputTolerances, unordered);
    }

    // The words that a draw streamed, noted with how closely the two paths' registers of each vertex must agree.
    std::vector<uint32_t> ReadStreamed(const CResource& target, std::vector<Shader::STolerance> vertex,
                                       size_t unordered = 1)
    {
        std::vector<uint32_t> words = m_Device->Read<uint32_t>(target);
        m_Streamed.push_back({words, std::move(vertex), unordered});
        return words;
    }

    // A target of one pixel that the pass-through pixel shader draws into, for the draws that stream out.
    void BindPlainPixel()
    {
        m_Device->SetShader(m_Device->CreateShader(kPlainPixelShader));
        const CResource target =
            m_Device->CreateResource({.Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        m_Device->SetRenderTargets({m_Device->CreateRenderTargetView(target)});
        m_Device->SetViewport(1, 1);
    }

    static void ExpectVertices(const std::vector<Registers>& expected, const std::vector<uint32_t>& streamed)
    {
        for (size_t vertex = 0; vertex < expected.size(); ++vertex) {
            const std::string difference =
                Difference(expected[vertex], std::span(streamed).subspan(vertex * kVertexWords, kVertexWords));
            EXPECT_EQ(difference, "") << "vertex " << vertex << " of " << expected.size();
        }
        const auto spare = std::span(streamed).subspan(expected.size() * kVertexWords);
        EXPECT_TRUE(std::ranges::all_of(spare, [](uint32_t word) { return word == kUntouched; }))
            << "more vertices were streamed than the " << expected.size() << " of the reference";
    }

    void CheckVertexProgram(const SGeneratedProgram& program, uint32_t seed);
    void CheckPixelProgram(const SGeneratedProgram& program, uint32_t seed);
    void CheckGeometryProgram(const SGeneratedProgram& program, uint32_t seed);
    void CheckDomainProgram(const SGeneratedProgram& program, uint32_t seed);
    void CheckHullProgram(const SGeneratedProgram& program, uint32_t seed);
    void CheckComputeProgram(const SGeneratedProgram& program);

    // Draws, and on a switching device expects the draw counted as one whose geometry ran on the software pipeline.
    void Draw(uint32_t vertexCount)
    {
        const bool switching = m_Switching && m_Device == &m_SwitchingDevice;
        const uint64_t samples = switching ? m_Switching->Tool.CpuVertexSamples() : 0;
        m_Device->Draw(vertexCount);
        if (switching) {
            EXPECT_EQ(m_Switching->Tool.CpuVertexSamples(), samples + 1);
            EXPECT_EQ(m_Switching->Tool.CpuVertexValue(), 1u) << "the draw ran on the hardware path";
        }
    }

    const std::unique_ptr<SKindsMachine> m_Switching =
        IsSwitching(GetParam()) ? SwitchingMachine(ProfileOf(GetParam())) : nullptr;
    const std::unique_ptr<CSystem> m_System = std::make_unique<CSystem>(ProfileOf(GetParam()));
    // On a switching device, and beside it the pass-through device, which runs the same draws on the hardware path.
    CDevice m_SwitchingDevice{m_Switching ? *m_Switching->Adapter : m_System->Adapter, Interface::Direct3D11};
    std::optional<CDevice> m_PassThroughDevice =
        m_Switching ? std::optional<CDevice>(std::in_place, m_System->Adapter, Interface::Direct3D11) : std::nullopt;
    CDevice* m_Device = &m_SwitchingDevice;
    std::vector<CResource> m_Kept;
    std::vector<SStreamed> m_Streamed; // of the program that runs
};

// Each vertex takes its inputs from its own seed, and integers in v2 that a geometry shader of large patches reads.
std::vector<Registers> InputsFrom(uint32_t seed, uint32_t count)
{
    std::vector<Registers> vertices;
    for (uint32_t vertex = 0; vertex < count; ++vertex) {
        vertices.push_back(Shader::GenerateInputs(seed + vertex));
        vertices.back()[2] = Shader::GenerateInputs(~(seed + vertex))[1];
    }
    return vertices;
}

void GeneratedPrograms::CheckVertexProgram(const SGeneratedProgram& program, uint32_t seed)
{
    const SJudgedProgram judged(program);
    BindResources(Stage::Vertex, program);
    m_Device->SetShader(m_Device->CreateStreamOutputShader(judged.Shader, WholeOutputs()));
    BindProgram(m_Device->CreateShader(judged.Shader), program.Resources);
    BindPlainPixel();
    m_Device->SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    for (const uint32_t count : kDrawCounts) {
        SCOPED_TRACE(std::to_string(count) + " vertices");
        const std::vector<Registers> inputs = InputsFrom(seed, count);
        BindRegisterVertices(*m_Device, inputs, 2);
        std::vector<Registers> expected;
        for (const Registers& vertex : inputs) {
            expected.push_back(judged.Reference.RunVertex(vertex));
        }
        ExpectVertices(expected, DrawStreamed(count, count));
    }
    // Drawn alone, the vertices reach the clipper from the vertex shader itself, which must find their positions
    // written. Where o0 is not declared as the position, it holds it.
    m_Device->SetShader(Stage::Geometry, {});
    for (const uint32_t count : kDrawCounts) {
        BindRegisterVertices(*m_Device, InputsFrom(seed, count), 2);
        Draw(count);
    }
    m_Device->Finish();
}

// Pixels of a target of 8 by 4, each quad of which the reference runs whole, helpers and all.
constexpr uint32_t kTargetWidth = 8;
constexpr uint32_t kTargetHeight = 4;

struct SPixelDraw {
    D3D10_DDI_PRIMITIVE_TOPOLOGY Topology;
    std::vector<Registers> Vertices;                            // v0 and v1 flat, v2 the position in clip space
    std::map<std::pair<uint32_t, uint32_t>, Registers> Covered; // the pixels drawn, with their flat inputs
};

Vector ClipPosition(float x, float y)
{
    return {std::bit_cast<uint32_t>(x / kTargetWidth * 2 - 1), std::bit_cast<uint32_t>(1 - y / kTargetHeight * 2), 0,
            std::bit_cast<uint32_t>(1.0f)};
}

// One point at each of `count` pixels, in quads of their own, each with its own inputs; or, with no count, two
// triangles over the whole target with the inputs of one seed, whose quads are full.
SPixelDraw PixelDraw(uint32_t seed, std::optional<uint32_t> count)
{
    SPixelDraw draw;
    if (!count) {
        draw.Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
        Registers inputs = Shader::GenerateInputs(seed);
        for (const auto& [x, y] : {std::pair{0, 0}, {8, 0}, {0, 4}, {8, 0}, {8, 4}, {0, 4}}) {
            inputs[2] = ClipPosition(static_cast<float>(x), static_cast<float>(y));
            draw.Vertices.push_back(inputs);
        }
        for (uint32_t y = 0; y < kTargetHeight; ++y) {
            for (uint32_t x = 0; x < kTargetWidth; ++x) {
                draw.Covered[{x, y}] = inputs;
            }
        }
        return draw;
    }
    draw.Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST;
    for (uint32_t point = 0; point < *count; ++point) {
        const uint32_t x = 3 * point % kTargetWidth, y = point % kTargetHeight;
        Registers inputs = Shader::GenerateInputs(seed + point);
        inputs[2] = ClipPosition(x + 0.5f, y + 0.5f);
        draw.Vertices.push_back(inputs);
        draw.Covered[{x, y}] = inputs;
    }
    return draw;
}

// What the reference leaves in each pixel of the target, as words of its three targets; a pixel that nothing covers
// or that is discarded keeps what it held.
std::array<std::vector<uint32_t>, kOutputRegisters> ExpectedTargets(const Shader::CInterpreter& reference,
                                                                    const SPixelDraw& draw)
{
    std::array<std::vector<uint32_t>, kOutputRegisters> targets;
    targets.fill(std::vector<uint32_t>(4 * kTargetWidth * kTargetHeight, kUntouched));
    for (const auto& [pixel, inputs] : draw.Covered) {
        const auto [x, y] = pixel;
        std::array<Shader::SPixelInput, 4> quad;
        for (uint32_t lane = 0; lane < 4; ++lane) {
            const uint32_t laneX = (x & ~1u) + lane % 2, laneY = (y & ~1u) + lane / 2;
            quad[lane].Inputs = inputs;
            quad[lane].Inputs[2] = {std::bit_cast<uint32_t>(laneX + 0.5f), std::bit_cast<uint32_t>(laneY + 0.5f), 0,
                                    std::bit_cast<uint32_t>(1.0f)};
            quad[lane].Coverage = laneX == x && laneY == y ? 1 : 0;
        }
        const Shader::SPixelOutput output = reference.RunQuad(quad)[x % 2 + 2 * (y % 2)];
        if (output.Discarded) {
            continue;
        }
        for (uint32_t r = 0; r < kOutputRegisters; ++r) {
            std::ranges::copy(output.Targets[r], targets[r].begin() + 4 * (y * kTargetWidth + x));
        }
    }
    return targets;
}

void GeneratedPrograms::CheckPixelProgram(const SGeneratedProgram& program, uint32_t seed)
{
    const SJudgedProgram judged(program);
    BindResources(Stage::Pixel, program);
    m_Device->SetShader(m_Device->CreateShader(kPixelFeedingVertexShader));
    m_Device->SetShader(m_Device->CreateShader(judged.Shader));
    m_Device->SetViewport(kTargetWidth, kTargetHeight);
    for (const std::optional<uint32_t> count : {std::optional<uint32_t>(1), {2}, {3}, {}}) {
        SCOPED_TRACE(count ? std::to_string(*count) + " points" : "two triangles over the target");
        const SPixelDraw draw = PixelDraw(seed, count);
        BindRegisterVertices(*m_Device, draw.Vertices, 3);
        m_Device->SetTopology(draw.Topology);
        // Unsigned integers keep every bit of what the shader writes.
        std::vector<CResource> targets;
        std::vector<CRenderTargetView> views;
        for (uint32_t r = 0; r < kOutputRegisters; ++r) {
            targets.push_back(
                m_Device->CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                          .Width = kTargetWidth,
                                          .Height = kTargetHeight,
                                          .Bind = D3D10_DDI_BIND_RENDER_TARGET},
                                         std::vector<uint32_t>(4 * kTargetWidth * kTargetHeight, kUntouched)));
            views.push_back(m_Device->CreateRenderTargetView(targets.back()));
        }
        m_Device->SetRenderTargets(views);
        Draw(static_cast<uint32_t>(draw.Vertices.size()));
        const auto expected = ExpectedTargets(judged.Reference, draw);
        for (uint32_t pixel = 0; pixel < kTargetWidth * kTargetHeight; ++pixel) {
            Registers expectedPixel = {}, actualPixel = {};
            for (uint32_t r = 0; r < kOutputRegisters; ++r) {
                expectedPixel[r] = VectorAt(expected[r], pixel);
                actualPixel[r] = VectorAt(m_Device->Read<uint32_t>(targets[r]), pixel);
            }
            const bool untouched = expectedPixel[0][0] == kUntouched && expectedPixel[0] == expectedPixel[1];
            std::vector<uint32_t> words;
            for (uint32_t r = 0; r < kOutputRegisters; ++r) {
                words.insert(words.end(), actualPixel[r].begin(), actualPixel[r].end());
            }
            EXPECT_EQ(untouched ? (actualPixel == expectedPixel ? "" : " written") : Difference(expectedPixel, words),
                      "")
                << "pixel " << pixel % kTargetWidth << ", " << pixel / kTargetWidth;
        }
    }
}

// The reference's vertices of each primitive, as stream output writes the strips of triangles that it emits.
std::vector<Registers> StreamedPrimitives(const Shader::CInterpreter& reference, const std::vector<Registers>& vertices,
                                          uint32_t perPrimitive, uint32_t outputVertices)
{
    std::vector<Registers> streamed;
    for (uint32_t first = 0, primitive = 0; first < vertices.size(); first += perPrimitive, ++primitive) {
        std::vector<Registers> strip;
        for (const Shader::SEmittedVertex& vertex :
             reference.RunGeometry(std::span(vertices).subspan(first, perPrimitive), primitive)) {
            if (vertex.StartsStrip) {
                AppendPrimitives(strip, outputVertices, streamed);
                strip.clear();
            }
            strip.push_back(vertex.Outputs);
        }
        AppendPrimitives(strip, outputVertices, streamed);
    }
    return streamed;
}

void GeneratedPrograms::CheckGeometryProgram(const SGeneratedProgram& program, uint32_t seed)
{
    const SJudgedProgram judged(program);
    const SInputPrimitive primitive = InputPrimitiveOf(program.Text);
    BindResources(Stage::Geometry, program);
    m_Device->SetShader(m_Device->CreateShader(kPositionVertexShader));
    BindProgram(m_Device->CreateStreamOutputShader(judged.Shader, WholeOutputs()), program.Resources);
    BindPlainPixel();
    m_Device->SetTopology(primitive.Topology);
    for (const uint32_t count : kDrawCounts) {
        SCOPED_TRACE(std::to_string(count) + " primitives");
        const std::vector<Registers> inputs = InputsFrom(seed, count * primitive.Vertices);
        BindRegisterVertices(*m_Device, inputs, 3);
        const std::vector<Registers> expected =
            StreamedPrimitives(judged.Reference, inputs, primitive.Vertices, OutputPrimitiveVertices(program.Text));
        ExpectVertices(expected, DrawStreamed(count * primitive.Vertices, expected.size()));
    }
}

// The corners of the triangle domain, which a patch whose factors are all 1 makes its points of.
constexpr std::array<Vector, 3> kCorners = {Vector{0x3F800000, 0, 0, 0}, {0, 0x3F800000, 0, 0}, {0, 0, 0x3F800000, 0}};

// Control points v0, v1 and v4 of their own seeds, and the patch constants in v2 and v3 of each patch's first point.
std::vector<Registers> PatchInputs(uint32_t seed, uint32_t patches, uint32_t controlPoints)
{
    std::vector<Registers> points;
    for (uint32_t patch = 0; patch < patches; ++patch) {
        const Registers constants = Shader::GenerateInputs(seed + 1000 + patch);
        for (uint32_t point = 0; point < controlPoints; ++point) {
            const uint32_t number = seed + patch * controlPoints + point;
            Registers registers = Shader::GenerateInputs(number);
            registers[2] = constants[0];
            registers[3] = constants[1];
            registers[4] = Shader::GenerateInputs(~number)[1];
            points.push_back(registers);
        }
    }
    return points;
}

// What a domain shader hands on of the patch of a generated hull program, each register whole: its patch constants 0
// to 3; the four factors; the constants of the phases of several instances, 8 and 9, where it has them; x of 10 to 12,
// where a program of equal factors puts what its factor phase computed, with the patch's number; then three registers
// of each of a window of its output control points, as many as there are outputs left.
constexpr uint32_t kPatchRegisters = 8;
constexpr uint32_t kMostOutputRegisters = 32;
constexpr uint32_t kWindowPoints = (kMostOutputRegisters - kPatchRegisters) / kOutputRegisters;

struct SPatchWindow {
    uint32_t First;
    uint32_t Count;
};

struct SPatchConstants {
    bool HasInstancedPhases = false;
    bool HasEqualFactors = false;
};

Shader::SShader PatchReadingDomainShader(const Shader::SShader& hull, uint32_t controlPoints, SPatchWindow window,
                                         SPatchConstants constants)
{
    const std::string points = std::to_string(controlPoints);
    std::string text = "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count " + points +
                       "; dcl_input vPrim; dcl_input vicp[" + points + "][0]; dcl_input vicp[" + points +
                       "][1]; dcl_input vicp[" + points +
                       "][2]; dcl_input vpc0; dcl_input vpc1; dcl_input vpc2; dcl_input vpc3; "
                       "dcl_input_siv vpc4.x, finaltriueq0edgetessfactor; dcl_input_siv vpc5.x, "
                       "finaltriveq0edgetessfactor; dcl_input_siv vpc6.x, finaltriweq0edgetessfactor; "
                       "dcl_input_siv vpc7.x, finaltriinsidetessfactor; ";
    std::string body = "mov o0, vpc0; mov o1, vpc1; mov o2, vpc2; mov o3, vpc3; mov o4.x, vpc4.x; mov o4.y, vpc5.x; "
                       "mov o4.z, vpc6.x; mov o4.w, vpc7.x; mov o7.w, vPrim; ";
    if (constants.HasEqualFactors) {
        text += "dcl_input vpc10.x; dcl_input vpc11.x; dcl_input vpc12.x; ";
        body += "mov o7.x, vpc10.x; mov o7.y, vpc11.x; mov o7.z, vpc12.x; ";
    } else {
        body += "mov o7.xyz, l(0, 0, 0, 0); ";
    }
    if (constants.HasInstancedPhases) {
        text += "dcl_input vpc8; dcl_input vpc9; ";
        body += "mov o5, vpc8; mov o6, vpc9; ";
    } else {
        body += "mov o5, l(0, 0, 0, 0); mov o6, l(0, 0, 0, 0); ";
    }
    const uint32_t outputs = kPatchRegisters + kOutputRegisters * window.Count;
    for (uint32_t output = 0; output < outputs; ++output) {
        text += "dcl_output o" + std::to_string(output) + "; ";
    }
    for (uint32_t point = 0; point < window.Count; ++point) {
        for (uint32_t r = 0; r < kOutputRegisters; ++r) {
            body += "mov o" + std::to_string(kPatchRegisters + kOutputRegisters * point + r) + ", vicp[" +
                    std::to_string(window.First + point) + "][" + std::to_string(r) + "]; ";
        }
    }
    Shader::SShader domain = Shader::Assemble(text + body + "ret");
    domain.Inputs = hull.Outputs;
    domain.PatchConstants = hull.PatchConstants;
    return domain;
}

// What the domain shader above hands on of a patch that the reference computed, with how closely each register must
// agree.
std::vector<std::pair<Vector, Shader::STolerance>> PatchWords(const Shader::SPatch& patch, uint32_t number,
                                                              SPatchWindow window)
{
    const Registers& constants = patch.Constants;
    std::vector<std::pair<Vector, Shader::STolerance>> registers;
    for (uint32_t r = 0; r < 4; ++r) {
        registers.emplace_back(constants[r], Shader::GeneratedTolerance(r));
    }
    registers.emplace_back(Vector{constants[4][0], constants[5][0], constants[6][0], constants[7][0]},
                           Shader::GeneratedTolerance(4));
    registers.emplace_back(constants[8], Shader::GeneratedTolerance(1));
    registers.emplace_back(constants[9], Shader::GeneratedTolerance(1));
    registers.emplace_back(Vector{constants[10][0], constants[11][0], constants[12][0], number},
                           Shader::GeneratedTolerance(1));
    for (uint32_t point = window.First; point < window.First + window.Count; ++point) {
        for (uint32_t r = 0; r < kOutputRegisters; ++r) {
            registers.emplace_back(patch.ControlPoints[point][r], Shader::GeneratedTolerance(r));
        }
    }
    return registers;
}

// How closely the two paths must agree on each register that the domain shader above hands on.
std::vector<Shader::STolerance> PatchTolerances(SPatchWindow window)
{
    std::vector<Shader::STolerance> registers;
    for (uint32_t r = 0; r < kPatchRegisters; ++r) {
        registers.push_back(Shader::GeneratedTolerance(r < 5 ? r : 1));
    }
    for (uint32_t point = 0; point < window.Count; ++point) {
        registers.insert(registers.end(), kWholeOutputTolerances.begin(), kWholeOutputTolerances.end());
    }
    return registers;
}

// Triangles of a patch whose factors are at most 4, three vertices each, are fewer than this.
constexpr uint32_t kMostPatchVertices = 128;

// Every vertex of every patch carries the same patch and window; the patches come in order, each with its own number.
void GeneratedPrograms::CheckHullProgram(const SGeneratedProgram& program, uint32_t seed)
{
    const SJudgedProgram judged(program);
    const Shader::SShader& shader = judged.Shader;
    const uint32_t inputPoints = DeclaredNumber(program.Text, "dcl_input_control_point_count ");
    const uint32_t outputPoints = DeclaredNumber(program.Text, "dcl_output_control_point_count ");
    const SPatchConstants constants = {Declares(program.Text, "dcl_output o9"),
                                       Declares(program.Text, "dcl_output o10.x")};
    const Shader::CInterpreter& reference = judged.Reference;
    BindResources(Stage::Hull, program);
    m_Device->SetShader(m_Device->CreateShader(kPassingVertexShader));
    m_Device->SetShader(m_Device->CreateShader(shader));
    BindPlainPixel();
    m_Device->SetTopology(PatchList(inputPoints));
    for (const uint32_t patches : kDrawCounts) {
        const std::vector<Registers> inputs = PatchInputs(seed, patches, inputPoints);
        BindRegisterVertices(*m_Device, inputs, kControlPointRegisters);
        std::vector<Shader::SPatch> expected;
        for (uint32_t patch = 0; patch < patches; ++patch) {
            expected.push_back(reference.RunHull(std::span(inputs).subspan(patch * inputPoints, inputPoints), patch));
        }
        for (uint32_t first = 0; first < outputPoints; first += kWindowPoints) {
            const SPatchWindow window = {first, std::min(kWindowPoints, outputPoints - first)};
            SCOPED_TRACE(std::to_string(patches) + " patches, control points " + std::to_string(first) + " on");
            const Shader::SShader domain = PatchReadingDomainShader(shader, outputPoints, window, constants);
            const uint32_t words = 4 * (kPatchRegisters + kOutputRegisters * window.Count);
            SStreamOutputDescription description;
            for (uint32_t r = 0; r < words / 4; ++r) {
                description.Entries.push_back({0, 0, r, 0xF});
            }
            description.Strides = {4 * words};
            description.RasterizedStream = D3D11_SO_NO_RASTERIZED_STREAM;
            m_Device->SetShader(m_Device->CreateShader(domain));
            m_Device->SetShader(m_Device->CreateStreamOutputShader(domain, description));
            const CResource target = Filled(D3D10_DDI_BIND_STREAM_OUTPUT, patches * kMostPatchVertices * words);
            m_Device->SetStreamOutputTargets({target}, 0);
            Draw(patches * inputPoints);
            m_Device->SetStreamOutputTargets({});
            const std::vector<uint32_t> streamed = ReadStreamed(target, PatchTolerances(window), 0);
            std::vector<uint32_t> seen(patches);
            uint32_t wrong = 0;

            for (size_t vertex = 0;
                 (vertex + 1) * words <= streamed.size() && streamed[vertex * words] != kUntouched && wrong < 4;
                 ++vertex) {
                const std::span<const uint32_t> actual = std::span(streamed).subspan(vertex * words, words);
                const uint32_t number = actual[4 * kPatchRegisters - 1];
                ASSERT_LT(number, patches) << "vertex " << vertex;
                ++seen[number];
                const auto registers = PatchWords(expected[number], number, window);
                for (uint32_t r = 0; r < registers.size(); ++r) {
                    const auto& [value, tolerance] = registers[r];
                    if (!Shader::Matches(value, VectorAt(actual, r), tolerance)) {
                        ADD_FAILURE() << "register " << r << " of vertex " << vertex << " of patch " << number << " is "
                                      << Shader::ToString(VectorAt(actual, r)) << " and not "
                                      << Shader::ToString(value);
                        ++wrong;
                    }
                }
            }
            EXPECT_TRUE(std::ranges::none_of(seen, [](uint32_t count) { return count == 0; }))
                << "a patch made no points";
        }
    }
}

void GeneratedPrograms::CheckDomainProgram(const SGeneratedProgram& program, uint32_t seed)
{
    const uint32_t controlPoints = DeclaredNumber(program.Text, "dcl_input_control_point_count ");
    const Shader::SShader hull = FeedingHullShader(controlPoints);
    // The domain shader takes what the hull shader hands on.
    Shader::SShader assembled = Shader::Assemble(program.Text);
    assembled.Inputs = hull.Outputs;
    assembled.PatchConstants = hull.PatchConstants;
    const SJudgedProgram judged(program, std::move(assembled));
    BindResources(Stage::Domain, program);
    m_Device->SetShader(m_Device->CreateShader(kPassingVertexShader));
    m_Device->SetShader(m_Device->CreateShader(hull));
    m_Device->SetShader(m_Device->CreateShader(judged.Shader));
    m_Device->SetShader(m_Device->CreateStreamOutputShader(judged.Shader, WholeOutputs()));
    BindPlainPixel();
    m_Device->SetTopology(PatchList(controlPoints));
    for (const uint32_t patches : kDrawCounts) {
        SCOPED_TRACE(std::to_string(patches) + " patches");
        const std::vector<Registers> inputs = PatchInputs(seed, patches, controlPoints);
        BindRegisterVertices(*m_Device, inputs, kControlPointRegisters);
        const size_t points = kCorners.size() * patches;
        const std::vector<uint32_t> streamed = DrawStreamed(patches * controlPoints, points, kCorners.size());
        // The patches come in order, the corners of each in an order of the tessellator's.
        for (uint32_t patch = 0; patch < patches; ++patch) {
            Shader::SPatch input;
            input.ControlPoints.assign(inputs.begin() + patch * controlPoints,
                                       inputs.begin() + (patch + 1) * controlPoints);
            input.Constants = {inputs[patch * controlPoints][2], inputs[patch * controlPoints][3]};
            std::vector<Registers> expected;
            for (const Vector& corner : kCorners) {
                expected.push_back(judged.Reference.RunDomain(input, corner, patch));
            }
            for (uint32_t point = 0; point < kCorners.size(); ++point) {
                const auto actual =
                    std::span(streamed).subspan((patch * kCorners.size() + point) * kVertexWords, kVertexWords);
                const auto match = std::ranges::find_if(
                    expected, [&](const Registers& corner) { return Difference(corner, actual).empty(); });
                EXPECT_NE(match, expected.end()) << "point " << point << " of patch " << patch
                                                 << " is at no corner:" << Difference(expected[point], actual);
                if (match != expected.end()) {
                    expected.erase(match);
                }
            }
        }
        EXPECT_TRUE(std::ranges::all_of(std::span(streamed).subspan(points * kVertexWords), [](uint32_t word) {
            return word == kUntouched;
        })) << "more points were streamed than the corners of each patch";
    }
}

// t0, u0 and, where the program makes atomics, u1, raw or structured as it declares them; u0 is read back and compared
// as the program's outputs in turn, u1 bit for bit.
void GeneratedPrograms::CheckComputeProgram(const SGeneratedProgram& program)
{
    const Shader::SShader shader = Shader::Assemble(program.Text);
    BindResources(Stage::Compute, program);
    const auto create = [&](const Shader::SBuffer& buffer, uint32_t bind, bool isRaw, uint32_t stride) {
        SResourceDescription description = BufferDescription(buffer.Words.size() * 4, bind);
        description.Misc =
            isRaw ? D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS : D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED;
        description.Stride = isRaw ? 0 : stride;
        return m_Device->CreateResource(description, buffer.Words);
    };
    const bool rawInputs = Declares(program.Text, "dcl_resource_raw t0");
    const CResource inputs = create(program.Resources.Buffers.at(0), D3D10_DDI_BIND_SHADER_RESOURCE, rawInputs, 32);
    const SViewDescription raw = {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW};
    const SViewDescription structured = {.Format = DXGI_FORMAT_UNKNOWN};
    m_Device->SetShaderResource(Stage::Compute, 0,
                                m_Device->CreateShaderResourceView(inputs, rawInputs ? raw : structured));
    std::map<uint32_t, CResource> outputs;
    for (const auto& [slot, buffer] : program.Resources.UnorderedBuffers) {
        const bool isRaw = slot == 1 || Declares(program.Text, "dcl_uav_raw u0");
        outputs[slot] = create(buffer, D3D11_DDI_BIND_UNORDERED_ACCESS, isRaw, 48);
        m_Device->SetUnorderedAccessView(Stage::Compute, slot,
                                         m_Device->CreateUnorderedAccessView(outputs[slot], isRaw ? raw : structured));
    }
    m_Device->SetShader(m_Device->CreateShader(shader));
    const auto [x, y, z] = program.Groups;
    m_Device->Dispatch(x, y, z);

    Shader::SResources reference = program.Resources;
    Shader::CInterpreter(shader, reference).Dispatch(x, y, z);
    // A wrong kernel gets most of thousands of vectors wrong; the first few tell enough.
    constexpr uint32_t kReportedVectors = 8;
    uint32_t wrong = 0;
    for (const auto& [slot, buffer] : reference.UnorderedBuffers) {
        const std::vector<uint32_t> actual = m_Device->Read<uint32_t>(outputs.at(slot));
        for (uint32_t vector = 0; 4 * vector < actual.size() && wrong < kReportedVectors; ++vector) {
            const Shader::STolerance tolerance =
                slot == 0 ? Shader::GeneratedTolerance(vector % 3) : Shader::STolerance{Shader::Comparison::Bitwise};
            const Vector expectedVector = VectorAt(buffer.Words, vector), actualVector = VectorAt(actual, vector);
            if (!Shader::Matches(expectedVector, actualVector, tolerance)) {
                ADD_FAILURE() << "vector " << vector << " of u" << slot << " is " << Shader::ToString(actualVector)
                              << " and not " << Shader::ToString(expectedVector);
                ++wrong;
            }
        }
    }
}

// Each seed's program of the stage in each form through `check`. What the processor model finds wrong with a batch
// fails the program, which names its seed and its text. A long campaign goes on past a failed program, to find the
// others, but not past a handful.
struct SForm {
    SGeneratorFeatures Features;
    uint32_t Size = 40; // statements
};

constexpr uint32_t kMostFailedPrograms = 8;

template <typename TCheck>
void ForEachProgram(GeneratedPrograms& test, Stage stage, std::initializer_list<SForm> forms, TCheck check)
{
    uint32_t failed = 0;
    for (const uint32_t seed : ::Test::Seeds(kSeeds)) {
        for (const SForm& form : forms) {
            const SGeneratedProgram program = test.Generate(stage, seed, form.Features, form.Size);
            SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + program.Text);
            const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
            const int failures = result.total_part_count();
            test.OnEachPath([&] {
                const CMisuseLog misuse;
                EXPECT_NO_THROW(check(program, seed));
                EXPECT_EQ(misuse.Complaints, std::vector<std::string>{});
            });
            if (result.total_part_count() != failures && ++failed == kMostFailedPrograms) {
                return;
            }
        }
    }
}

// Programs that sample views, at level 0 and others, with coordinates of every kind; and programs that read constants
// at indices from any component of a register.
constexpr SGeneratorFeatures kSampling = {.Sampling = true};
constexpr SGeneratorFeatures kConstantIndices = {.ConstantIndices = true};

// Each stage as generated, in the shapes that compilers write besides, and sampling.
TEST_P(GeneratedPrograms, VertexProgramsDrawAsTheReference)
{
    ForEachProgram(*this, Stage::Vertex, {{}, {{.CompiledShapes = true}}, {kSampling}, {kConstantIndices}},
                   [&](const auto& program, uint32_t seed) { CheckVertexProgram(program, seed); });
}

TEST_P(GeneratedPrograms, PixelProgramsDrawAsTheReference)
{
    ForEachProgram(*this, Stage::Pixel, {{}, {{.CompiledShapes = true}}},
                   [&](const auto& program, uint32_t seed) { CheckPixelProgram(program, seed); });
}

// As generated; of any input primitive, patches among them, and any instance count; of several instances in the
// shapes of compiled code; of strips of any primitive that end anywhere, of every count; of any instance count,
// sampling or reading constants at indices from any component; and sampling in strips of any input primitive, patches
// too large for the payload among them.
TEST_P(GeneratedPrograms, GeometryProgramsStreamAsTheReference)
{
    ForEachProgram(*this, Stage::Geometry,
                   {{},
                    {{.InputPrimitives = true, .Instances = true}},
                    {{.Instances = true, .CompiledShapes = true}},
                    {{.Strips = true}},
                    {{.Instances = true, .Strips = true, .Sampling = true}},
                    {{.Instances = true, .Strips = true, .ConstantIndices = true}},
                    {{.InputPrimitives = true, .Instances = true, .Strips = true, .Sampling = true}}},
                   [&](const auto& program, uint32_t seed) { CheckGeometryProgram(program, seed); });
}

// Calling through interfaces, which shader model 5 brings: the hardware path dispatches at run time, the CPU path
// switches on the bound function table.
TEST_P(GeneratedPrograms, InterfaceCallingProgramsDrawAsTheReference)
{
    if (Model() < 50) {
        GTEST_SKIP() << "no interfaces before shader model 5";
    }
    ForEachProgram(*this, Stage::Vertex, {{{.Interfaces = true}}, {{.Interfaces = true, .CompiledShapes = true}}},
                   [&](const auto& program, uint32_t seed) { CheckVertexProgram(program, seed); });
    ForEachProgram(*this, Stage::Geometry,
                   {{{.Interfaces = true}}, {{.Interfaces = true, .InputPrimitives = true, .Instances = true}}},
                   [&](const auto& program, uint32_t seed) { CheckGeometryProgram(program, seed); });
}

// Programs that ask their views for their sizes besides sampling them.
constexpr SGeneratorFeatures kSizeQueries = {.Sampling = true, .SizeQueries = true};

TEST_P(GeneratedPrograms, SizeQueryingProgramsDrawAsTheReference)
{
    ForEachProgram(*this, Stage::Vertex, {{kSizeQueries}},
                   [&](const auto& program, uint32_t seed) { CheckVertexProgram(program, seed); });
    ForEachProgram(
        *this, Stage::Geometry,
        {{{.InputPrimitives = true, .Instances = true, .Strips = true, .Sampling = true, .SizeQueries = true}}},
        [&](const auto& program, uint32_t seed) { CheckGeometryProgram(program, seed); });
}

class GeneratedProgramsAfterWelk : public GeneratedPrograms {};

TEST_P(GeneratedProgramsAfterWelk, SizeQueryingProgramsStreamAsTheReference)
{
    ForEachProgram(*this, Stage::Domain, {{kSizeQueries}},
                   [&](const auto& program, uint32_t seed) { CheckDomainProgram(program, seed); });
    ForEachProgram(*this, Stage::Hull,
                   {{{.Instances = true, .Sampling = true, .SizeQueries = true}},
                    {{.Instances = true, .EqualFactors = true, .Sampling = true, .SizeQueries = true}}},
                   [&](const auto& program, uint32_t seed) { CheckHullProgram(program, seed); });
}

// As generated, of 1 to 32 control points, in the shapes of compiled code, sampling, and reading constants at any
// index.
TEST_P(GeneratedProgramsAfterWelk, DomainProgramsStreamAsTheReference)
{
    ForEachProgram(*this, Stage::Domain,
                   {{}, {{.ControlPoints = true}}, {{.CompiledShapes = true}}, {kSampling}, {kConstantIndices}},
                   [&](const auto& program, uint32_t seed) { CheckDomainProgram(program, seed); });
}

// As generated; with fork and join phases of several instances; so short that a patch runs on one thread; and with 1
// to 32 control points in and out; in the shapes of compiled code; reading constants at any index; and sampling in
// phases of several instances. Each comes as generated, its edges of 1 to 4 segments as its factor phase computes them
// and its inside one more, and with every factor equal by the patch, the form that the faults found while the
// processor model divided only such patches were found with.
TEST_P(GeneratedProgramsAfterWelk, HullProgramsTessellateAsTheReference)
{
    ForEachProgram(*this, Stage::Hull,
                   {{},
                    {{.Instances = true}},
                    {{.Instances = true}, 8},
                    {{.Instances = true, .ControlPoints = true}},
                    {{.Instances = true, .CompiledShapes = true}},
                    {{.Instances = true, .ConstantIndices = true}},
                    {{.Instances = true, .Sampling = true}},
                    {{.EqualFactors = true}},
                    {{.Instances = true, .EqualFactors = true}},
                    {{.Instances = true, .EqualFactors = true}, 8},
                    {{.Instances = true, .ControlPoints = true, .EqualFactors = true}},
                    {{.Instances = true, .EqualFactors = true, .CompiledShapes = true}},
                    {{.Instances = true, .EqualFactors = true, .ConstantIndices = true}},
                    {{.Instances = true, .EqualFactors = true, .Sampling = true}}},
                   [&](const auto& program, uint32_t seed) { CheckHullProgram(program, seed); });
}

// Groups of 24 threads, and groups of any shape up to 1,024 threads that share memory between barriers, also in the
// shapes of compiled code.
TEST_P(GeneratedProgramsAfterWelk, ComputeProgramsDispatchAsTheReference)
{
    ForEachProgram(*this, Stage::Compute,
                   {{},
                    {{.SharedMemory = true, .ThreadGroups = true}},
                    {{.SharedMemory = true, .ThreadGroups = true, .CompiledShapes = true}}},
                   [&](const auto& program, uint32_t) { CheckComputeProgram(program); });
}

// Welk computes on the CPU: every dispatch of its Direct3D 11 device runs on the compute engine, through the CPU
// compiler's form of the program, also with constant indices from any component.
using GeneratedProgramsOnTheCpuEngine = GeneratedPrograms;

TEST_P(GeneratedProgramsOnTheCpuEngine, ComputeProgramsDispatchAsTheReference)
{
    ForEachProgram(*this, Stage::Compute,
                   {{},
                    {{.ConstantIndices = true}},
                    {{.SharedMemory = true, .ThreadGroups = true}},
                    {{.SharedMemory = true, .ThreadGroups = true, .CompiledShapes = true}}},
                   [&](const auto& program, uint32_t) { CheckComputeProgram(program); });
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, GeneratedPrograms, testing::Values("welk", "ryss0", "ryss5"));
INSTANTIATE_TEST_SUITE_P(Welk, GeneratedProgramsOnTheCpuEngine, testing::Values("welk"));
INSTANTIATE_TEST_SUITE_P(EachGeneration, GeneratedProgramsAfterWelk, testing::Values("ryss0", "ryss5"));
// The same programs through switching devices, whose draws run their geometry on the software pipeline.
INSTANTIATE_TEST_SUITE_P(EachGenerationOnTheCpuPath, GeneratedPrograms,
                         testing::Values("welk switching", "ryss0 switching", "ryss5 switching"));
INSTANTIATE_TEST_SUITE_P(EachGenerationOnTheCpuPath, GeneratedProgramsAfterWelk,
                         testing::Values("ryss0 switching", "ryss5 switching"));

} // namespace
} // namespace Host
