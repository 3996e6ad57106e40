#include "host/scenes/shader_run.h"

#include "host/scenes/activity.h"
#include "host/shader/assembler.h"
#include "host/shader/decoder.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <ranges>
#include <span>
#include <stdexcept>
#include <string>

namespace Host {
namespace {

using Shader::SShader;
using Shader::Stage;
using Shader::SystemValue;

constexpr uint32_t kVectorSize = sizeof(Shader::Vector);

// The shader that the run is of, with its class instances where the run has them.
void BindRunShader(CDevice& device, const CShader& created, const SShaderRun& run)
{
    if (run.Instances.empty()) {
        device.SetShader(created);
    } else {
        device.SetShader(created, run.Instances);
    }
}

// A vertex shader that places its one point in the middle of the target and writes zeros to the registers that the
// pixel shader reads.
std::string FeedingVertexShader(const SShader& pixel)
{
    std::string text = "vs_4_0; dcl_output_siv o0.xyzw, position;";
    std::string body = "mov o0, l(0, 0, 0, 1.0);";
    for (const Shader::SSignatureElement& input : pixel.Inputs) {
        if (input.Value != SystemValue::None || input.Register == 0) {
            continue;
        }
        const std::string reg = "o" + std::to_string(input.Register);
        text += "dcl_output " + reg + ".xyzw;";
        body += "mov " + reg + ", l(0, 0, 0, 0);";
    }
    return text + body + "ret";
}

// A vertex shader that writes every register that the geometry shader reads: a position at the centre where it
// reads one, zeros elsewhere.
std::string FeedingGeometryShader(const SShader& geometry)
{
    std::string text = "vs_4_0;";
    std::string body;
    for (const Shader::SSignatureElement& input : geometry.Inputs) {
        if (input.Register == Shader::kNoRegister || input.Value == SystemValue::PrimitiveId) {
            continue;
        }
        const std::string reg = "o" + std::to_string(input.Register);
        const bool isPosition = input.Value == SystemValue::Position;
        text += isPosition ? "dcl_output_siv " + reg + ".xyzw, position;" : "dcl_output " + reg + ".xyzw;";
        body += "mov " + reg + (isPosition ? ", l(0, 0, 0, 1.0);" : ", l(0, 0, 0, 0);");
    }
    return text + body + "ret";
}

struct SInputPrimitive {
    uint32_t Code; // of the declaration
    D3D10_DDI_PRIMITIVE_TOPOLOGY Topology;
    uint32_t VertexCount;
};

constexpr SInputPrimitive kInputPrimitives[] = {
    {1, D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST, 1},        {2, D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST, 2},
    {3, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3},     {6, D3D10_DDI_PRIMITIVE_TOPOLOGY_LINELIST_ADJ, 4},
    {7, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ, 6},
};

// What the shader's declaration of its input primitive asks for.
const SInputPrimitive& InputPrimitiveOf(const SShader& geometry)
{
    for (const Shader::SInstruction& instruction : Shader::Decode(geometry.Tokens)) {
        if (instruction.Code != Shader::Opcode::DclInputPrimitive) {
            continue;
        }
        const uint32_t code = Shader::OpcodeToken::Setting.Get(instruction.Token);
        for (const SInputPrimitive& primitive : kInputPrimitives) {
            if (primitive.Code == code) {
                return primitive;
            }
        }
        throw std::invalid_argument("the geometry shader takes patches, which need tessellation before it");
    }
    throw std::invalid_argument("the geometry shader declares no input primitive");
}

constexpr std::string_view kPlainPixelShader = "ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 1.0, 1.0, 1.0); ret";

// Vertex inputs are all four floats wide and read zeros.
CElementLayout ZeroInputs(CDevice& device, const SShader& vertex, uint32_t& stride)
{
    std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC> elements;
    for (const Shader::SSignatureElement& input : vertex.Inputs) {
        if (input.Value == SystemValue::None) {
            elements.push_back({0, static_cast<uint32_t>(elements.size() * kVectorSize), DXGI_FORMAT_R32G32B32A32_FLOAT,
                                D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, input.Register});
        }
    }
    stride = std::max<uint32_t>(1, static_cast<uint32_t>(elements.size())) * kVectorSize;
    return device.CreateElementLayout(elements);
}

// The stage's outputs 0 to Registers - 1 are streamed out whole, which the rasteriser need not see, into room for a
// number of vertices; the statistics count the primitives written, as one that does not fit is not.
struct SStreamed {
    CResource Buffer;
    CQuery Count;
    uint32_t Registers = 1;
};

// A geometry shader is itself the shader that streams, and is bound with the run's class instances.
SStreamed StreamOutput(CDevice& device, const SShader& shader, uint32_t vertices, uint32_t registers = 1,
                       const SShaderRun* run = nullptr)
{
    SStreamOutputDescription description;
    for (uint32_t r = 0; r < registers; ++r) {
        description.Entries.push_back({0, 0, r, 0xF});
    }
    description.Strides = {registers * kVectorSize};
    const CShader streaming = device.CreateStreamOutputShader(shader, description);
    if (run && shader.GetStage() == Stage::Geometry) {
        BindRunShader(device, streaming, *run);
    } else {
        device.SetShader(streaming);
    }
    SStreamed streamed = {.Buffer =
                              device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT,
                                                  std::vector<std::byte>(size_t{vertices} * registers * kVectorSize)),
                          .Count = device.CreateQuery(D3D10DDI_QUERY_STREAMOUTPUTSTATS),
                          .Registers = registers};
    device.SetStreamOutputTargets({streamed.Buffer});
    return streamed;
}

// The registers of every vertex written, one after the other.
std::vector<Shader::Vector> ReadStreamed(CDevice& device, const SStreamed& streamed, uint32_t verticesPerPrimitive)
{
    const auto counts = device.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(streamed.Count);
    const std::vector<uint32_t> words = device.Read<uint32_t>(streamed.Buffer);
    const uint64_t vectors = counts.NumPrimitivesWritten * verticesPerPrimitive * streamed.Registers;
    if (vectors * 4 > words.size()) {
        throw std::runtime_error("the driver counted more streamed primitives than the buffer has room for");
    }
    // A shader that emitted nothing leaves no vector to copy into.
    std::vector<Shader::Vector> result(vectors);
    if (!result.empty()) {
        std::memcpy(result.data(), words.data(), result.size() * kVectorSize);
    }
    return result;
}

// Draws the vertices into a target of one pixel, of which nothing is read, counting what is streamed out.
void DrawIntoPixel(CDevice& device, const SShaderRun& run, uint32_t vertexCount, const SStreamed* streamed)
{
    const CResource target = device.CreateResource({.Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(1, 1);
    if (run.BeforeDraw) {
        run.BeforeDraw();
    }
    if (streamed) {
        device.Begin(streamed->Count);
    }
    device.Draw(vertexCount);
    if (streamed) {
        device.End(streamed->Count);
    }
}

std::optional<SShaderOutput> DrawVertexShader(CDevice& device, const SShader& shader, const SShaderRun& run)
{
    uint32_t stride = 0;
    device.SetInputLayout(ZeroInputs(device, shader, stride));
    const CResource vertices = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<std::byte>(stride));
    device.SetVertexBuffer(0, vertices, stride);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    const std::optional<SStreamed> streamed = run.Run ? std::optional(StreamOutput(device, shader, 1)) : std::nullopt;
    BindRunShader(device, device.CreateShader(shader), run);
    device.SetShader(device.CreateShader(kPlainPixelShader));
    DrawIntoPixel(device, run, 1, streamed ? &*streamed : nullptr);
    if (!streamed) {
        return std::nullopt;
    }
    return SShaderOutput{.Vertices = ReadStreamed(device, *streamed, 1)};
}

std::optional<SShaderOutput> DrawPixelShader(CDevice& device, const SShader& shader, const SShaderRun& run)
{
    device.SetShader(device.CreateShader(FeedingVertexShader(shader)));
    BindRunShader(device, device.CreateShader(shader), run);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    // Unsigned integers keep every bit of what the shader writes.
    const CResource target = device.CreateResource(
        {.Format = DXGI_FORMAT_R32G32B32A32_UINT, .Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(1, 1);
    if (run.BeforeDraw) {
        run.BeforeDraw();
    }
    device.Draw(1);
    if (!run.Run) {
        return std::nullopt;
    }
    const std::vector<uint32_t> words = device.Read<uint32_t>(target);
    if (words.size() < 4) {
        throw std::runtime_error("the output came back short");
    }
    return SShaderOutput{.Vertices = {{words[0], words[1], words[2], words[3]}}};
}

// The vertices of each primitive that stream output writes for an output topology or a tessellator's output primitive:
// strips are written as lists.
constexpr uint32_t kPointVertices = 1;
constexpr uint32_t kLineVertices = 2;
constexpr uint32_t kTriangleVertices = 3;

// What the shader's declarations give of its output: the primitive's vertices, the most it may emit a run and its
// instances.
struct SGeometryOutput {
    uint32_t PrimitiveVertices = kPointVertices;
    uint32_t MaxVertices = 0;
    uint32_t Instances = 1;
};

SGeometryOutput GeometryOutputOf(const SShader& geometry)
{
    // Of dcl_outputtopology: point list, line strip, triangle strip.
    constexpr uint32_t kLineStrip = 3;
    constexpr uint32_t kTriangleStrip = 5;
    SGeometryOutput output;
    for (const Shader::SInstruction& instruction : Shader::Decode(geometry.Tokens)) {
        const uint32_t setting = Shader::OpcodeToken::Setting.Get(instruction.Token);
        if (instruction.Code == Shader::Opcode::DclOutputTopology) {
            output.PrimitiveVertices = setting == kTriangleStrip ? kTriangleVertices
                                       : setting == kLineStrip   ? kLineVertices
                                                                 : kPointVertices;
        } else if (instruction.Code == Shader::Opcode::DclMaxOut && !instruction.Words.empty()) {
            output.MaxVertices = instruction.Words[0];
        } else if (instruction.Code == Shader::Opcode::DclGsInstances && !instruction.Words.empty()) {
            output.Instances = std::max(1u, instruction.Words[0]);
        }
    }
    return output;
}

// Output 0 of every vertex that the geometry shader streams is read back where the run asks for it, with room for its
// declared most of every instance, each vertex of a strip taken as a primitive of its own.
std::optional<SShaderOutput> DrawGeometryShader(CDevice& device, const SShader& shader, const SShaderRun& run)
{
    const SInputPrimitive& primitive = InputPrimitiveOf(shader);
    const SGeometryOutput output = GeometryOutputOf(shader);
    device.SetShader(device.CreateShader(FeedingGeometryShader(shader)));
    std::optional<SStreamed> streamed;
    if (run.Run) {
        // A buffer has room for one vertex at least, even for a shader that declares it emits none.
        const uint32_t room = std::max(1u, output.MaxVertices * output.Instances * output.PrimitiveVertices);
        streamed = StreamOutput(device, shader, room, 1, &run);
    } else {
        BindRunShader(device, device.CreateShader(shader), run);
    }
    device.SetShader(device.CreateShader(kPlainPixelShader));
    device.SetTopology(primitive.Topology);
    DrawIntoPixel(device, run, primitive.VertexCount, streamed ? &*streamed : nullptr);
    if (!streamed) {
        return std::nullopt;
    }
    return SShaderOutput{.Vertices = ReadStreamed(device, *streamed, output.PrimitiveVertices)};
}

// What a hull or domain shader declares of its patches.
struct SPatchShape {
    uint32_t InputPoints = 1;
    uint32_t OutputPoints = 1;
    std::string Domain = "domain_tri";
    uint32_t PrimitiveVertices = kPointVertices; // of the tessellator's output primitive, which the hull declares
};

SPatchShape PatchShapeOf(const SShader& shader)
{
    // Of dcl_tessellator_output_primitive; the rest are triangles.
    constexpr uint32_t kOutputPoint = 1;
    constexpr uint32_t kOutputLine = 2;
    constexpr std::string_view kDomains[] = {"", "domain_isoline", "domain_tri", "domain_quad"};
    SPatchShape shape;
    for (const Shader::SInstruction& instruction : Shader::Decode(shader.Tokens)) {
        const uint32_t setting = Shader::OpcodeToken::Setting.Get(instruction.Token);
        if (instruction.Code == Shader::Opcode::DclInputControlPointCount) {
            shape.InputPoints = setting;
        } else if (instruction.Code == Shader::Opcode::DclOutputControlPointCount) {
            shape.OutputPoints = setting;
        } else if (instruction.Code == Shader::Opcode::DclTessellatorDomain && setting < std::size(kDomains)) {
            shape.Domain = kDomains[setting];
        } else if (instruction.Code == Shader::Opcode::DclTessellatorOutputPrimitive) {
            shape.PrimitiveVertices = setting == kOutputLine    ? kLineVertices
                                      : setting == kOutputPoint ? kPointVertices
                                                                : kTriangleVertices;
        }
    }
    return shape;
}

// The tessellation factors of each domain, with their declaration keywords.
struct SFactorName {
    SystemValue Value;
    std::string_view Name;
    std::string_view Domain;
};

constexpr SFactorName kFactorNames[] = {
    {SystemValue::QuadEdgeU0, "finalquadueq0edgetessfactor", "domain_quad"},
    {SystemValue::QuadEdgeV0, "finalquadveq0edgetessfactor", "domain_quad"},
    {SystemValue::QuadEdgeU1, "finalquadueq1edgetessfactor", "domain_quad"},
    {SystemValue::QuadEdgeV1, "finalquadveq1edgetessfactor", "domain_quad"},
    {SystemValue::QuadInsideU, "finalquaduinsidetessfactor", "domain_quad"},
    {SystemValue::QuadInsideV, "finalquadvinsidetessfactor", "domain_quad"},
    {SystemValue::TriangleEdgeU0, "finaltriueq0edgetessfactor", "domain_tri"},
    {SystemValue::TriangleEdgeV0, "finaltriveq0edgetessfactor", "domain_tri"},
    {SystemValue::TriangleEdgeW0, "finaltriweq0edgetessfactor", "domain_tri"},
    {SystemValue::TriangleInside, "finaltriinsidetessfactor", "domain_tri"},
    {SystemValue::LineDetail, "finallinedetailtessfactor", "domain_isoline"},
    {SystemValue::LineDensity, "finallinedensitytessfactor", "domain_isoline"},
};

// A patch has 32 constant registers.
constexpr uint32_t kPatchConstantRegisters = 32;

// The patch constants that the hull shader hands on: those that the domain shader declares, and each tessellation
// factor of its domain that it does not, in registers of their own after the declared ones. The tessellator reads the
// factors whether the domain shader does or not.
Shader::Signature PatchConstantsFor(const SShader& domain, const SPatchShape& shape)
{
    Shader::Signature constants = domain.PatchConstants;
    uint32_t next = 0;
    for (const Shader::SSignatureElement& constant : constants) {
        if (constant.Register != Shader::kNoRegister) {
            next = std::max(next, constant.Register + 1);
        }
    }
    for (const SFactorName& factor : kFactorNames) {
        const bool isDeclared =
            std::ranges::find(constants, factor.Value, &Shader::SSignatureElement::Value) != constants.end();
        if (factor.Domain != shape.Domain || isDeclared) {
            continue;
        }
        if (next >= kPatchConstantRegisters) {
            throw std::invalid_argument("the domain shader leaves no patch constant register for the tessellation "
                                        "factors");
        }
        constants.push_back({.Value = factor.Value, .Register = next++, .Mask = 1});
    }
    return constants;
}

std::string MaskOf(uint8_t mask)
{
    std::string text = ".";
    for (uint32_t c = 0; c < 4; ++c) {
        if (mask >> c & 1) {
            text += "xyzw"[c];
        }
    }
    return text;
}

// A patch constant of one channel takes the first of its mask.
uint8_t LowestChannel(uint8_t mask)
{
    return static_cast<uint8_t>(mask & (~mask + 1));
}

// A hull shader that passes the domain shader's control points on and writes 1 to every patch constant, the factors
// among them, so that each patch becomes the fewest points.
SShader FeedingHullShader(const SShader& domain, const SPatchShape& shape)
{
    const std::string points = std::to_string(shape.InputPoints);
    std::string text = "hs_5_0; hs_decls; dcl_input_control_point_count " + points +
                       "; dcl_output_control_point_count " + points + "; dcl_tessellator_domain " + shape.Domain +
                       "; dcl_tessellator_partitioning partitioning_integer; dcl_tessellator_output_primitive "
                       "output_point; hs_fork_phase;";
    std::string body;
    for (const Shader::SSignatureElement& constant : domain.PatchConstants) {
        const std::string reg = "o" + std::to_string(constant.Register) + MaskOf(constant.Mask);
        const auto* factor = std::ranges::find(kFactorNames, constant.Value, &SFactorName::Value);
        text += factor != std::end(kFactorNames) ? "dcl_output_siv " + reg + ", " + std::string(factor->Name) + ";"
                                                 : "dcl_output " + reg + ";";
        body += "mov " + reg + ", l(1.0, 1.0, 1.0, 1.0);";
    }
    SShader hull = Shader::Assemble(text + body + "ret");
    hull.Inputs = domain.Inputs;
    hull.Outputs = domain.Inputs;
    hull.PatchConstants = domain.PatchConstants;
    return hull;
}

// A domain shader that takes what the hull shader hands on and writes only a position.
SShader FeedingDomainShader(const SShader& hull, const SPatchShape& shape)
{
    SShader domain = Shader::Assemble("ds_5_0; dcl_tessellator_domain " + shape.Domain +
                                      "; dcl_input_control_point_count " + std::to_string(shape.OutputPoints) +
                                      "; dcl_output_siv o0.xyzw, position; mov o0, l(0, 0, 0, 1.0); ret");
    domain.Inputs = hull.Outputs;
    domain.PatchConstants = hull.PatchConstants;
    return domain;
}

// A domain shader of a hull shader's patch that hands on, in each of its points, output 0 of every output control point
// of the hull shader where it writes one, and after them the tessellation factors, four to a register.
struct SPatchReader {
    SShader Domain;
    uint32_t Registers = 0; // that it hands on
    uint32_t Points = 0;    // of output 0, each in a register of its own
    uint32_t Factors = 0;
};

SPatchReader PatchReadingDomainShader(const SShader& hull, const SPatchShape& shape)
{
    constexpr uint32_t kMostOutputRegisters = 32;
    const std::string points = std::to_string(shape.OutputPoints);
    std::string text =
        "ds_5_0; dcl_tessellator_domain " + shape.Domain + "; dcl_input_control_point_count " + points + ";";
    std::string body;
    SPatchReader reader;
    const auto pointOutput = std::ranges::find(hull.Outputs, 0u, &Shader::SSignatureElement::Register);
    if (pointOutput != hull.Outputs.end()) {
        const std::string mask = MaskOf(pointOutput->Mask);
        text += "dcl_input vicp[" + points + "][0]" + mask + ";";
        for (uint32_t point = 0; point < shape.OutputPoints; ++point) {
            const std::string reg = "o" + std::to_string(point);
            body += "mov " + reg + ", l(0, 0, 0, 0); mov " + reg + mask + ", vicp[" + std::to_string(point) + "][0]" +
                    mask + ";";
        }
        reader.Points = shape.OutputPoints;
    }
    for (const Shader::SSignatureElement& constant : hull.PatchConstants) {
        const auto* factor = std::ranges::find(kFactorNames, constant.Value, &SFactorName::Value);
        if (factor == std::end(kFactorNames) || constant.Register == Shader::kNoRegister) {
            continue;
        }
        const std::string source = "vpc" + std::to_string(constant.Register) + MaskOf(LowestChannel(constant.Mask));
        text += "dcl_input_siv " + source + ", " + std::string(factor->Name) + ";";
        const std::string reg = "o" + std::to_string(reader.Points + reader.Factors / 4);
        if (reader.Factors % 4 == 0) {
            body += "mov " + reg + ", l(0, 0, 0, 0);";
        }
        body += "mov " + reg + "." + std::string(1, "xyzw"[reader.Factors % 4]) + ", " + source + ";";
        ++reader.Factors;
    }
    reader.Registers = reader.Points + (reader.Factors + 3) / 4;
    if (reader.Registers > kMostOutputRegisters) {
        throw std::invalid_argument("--run reads output 0 of at most 30 output control points of a hull shader");
    }
    for (uint32_t r = 0; r < reader.Registers; ++r) {
        text += "dcl_output o" + std::to_string(r) + ".xyzw;";
    }
    reader.Domain = Shader::Assemble(text + body + "ret");
    reader.Domain.Inputs = hull.Outputs;
    reader.Domain.PatchConstants = hull.PatchConstants;
    return reader;
}

// The domain points of a patch whose factors are all 1.
constexpr uint32_t kMostUnitPatchPoints = 4;

void DrawPatch(CDevice& device, const SShaderRun& run, const SPatchShape& shape, const SStreamed* streamed)
{
    device.SetShader(device.CreateShader(kPlainPixelShader));
    device.SetTopology(static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(
        D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + shape.InputPoints - 1));
    DrawIntoPixel(device, run, shape.InputPoints, streamed);
}

// One patch through the hull shader and a domain shader that takes it. Where the run asks, the domain shader hands on
// what the hull shader made of the patch, and the first point of the first primitive that the tessellator makes of it
// is read back: every point carries the same.
std::optional<SShaderOutput> DrawHullShader(CDevice& device, const SShader& shader, const SShaderRun& run)
{
    const SPatchShape shape = PatchShapeOf(shader);
    device.SetShader(device.CreateShader(FeedingGeometryShader(shader)));
    BindRunShader(device, device.CreateShader(shader), run);
    if (!run.Run) {
        device.SetShader(device.CreateShader(FeedingDomainShader(shader, shape)));
        DrawPatch(device, run, shape, nullptr);
        return std::nullopt;
    }
    const SPatchReader reader = PatchReadingDomainShader(shader, shape);
    device.SetShader(device.CreateShader(reader.Domain));
    const SStreamed streamed = StreamOutput(device, reader.Domain, shape.PrimitiveVertices, reader.Registers);
    DrawPatch(device, run, shape, &streamed);
    const std::vector<Shader::Vector> vectors = ReadStreamed(device, streamed, shape.PrimitiveVertices);
    SShaderOutput output;
    if (vectors.empty()) {
        output.IsCulled = true;
        return output;
    }
    output.Vertices.assign(vectors.begin(), vectors.begin() + reader.Points);
    for (uint32_t factor = 0; factor < reader.Factors; ++factor) {
        output.Factors.push_back(vectors[reader.Points + factor / 4][factor % 4]);
    }
    return output;
}

// One patch through a hull shader that makes the fewest points of it, and the domain shader, output 0 of each of whose
// points is read back where the run asks for it.
std::optional<SShaderOutput> DrawDomainShader(CDevice& device, const SShader& shader, const SShaderRun& run)
{
    const SPatchShape shape = PatchShapeOf(shader);
    device.SetShader(device.CreateShader(FeedingGeometryShader(shader)));
    // Both stages are given the same patch constants, so that they agree on where each lies in the patch.
    SShader domain = shader;
    domain.PatchConstants = PatchConstantsFor(shader, shape);
    device.SetShader(device.CreateShader(FeedingHullShader(domain, shape)));
    BindRunShader(device, device.CreateShader(domain), run);
    const std::optional<SStreamed> streamed =
        run.Run ? std::optional(StreamOutput(device, shader, kMostUnitPatchPoints)) : std::nullopt;
    DrawPatch(device, run, shape, streamed ? &*streamed : nullptr);
    if (!streamed) {
        return std::nullopt;
    }
    return SShaderOutput{.Vertices = ReadStreamed(device, *streamed, kPointVertices)};
}

// A view of a compute shader's, as it declares it: of its resources (t#) or unordered (u#); raw, structured of the
// stride, or typed, of a dimension and with elements of its return type.
enum class ViewLayout { Raw, Structured, Typed };

struct SViewDeclaration {
    bool IsUnordered = true;
    uint32_t Slot = 0;
    ViewLayout Layout = ViewLayout::Raw;
    uint32_t Stride = 0;                                                     // of a structured view
    Shader::ResourceDimension Dimension = Shader::ResourceDimension::Buffer; // of a typed view
    DXGI_FORMAT Format = DXGI_FORMAT_UNKNOWN;                                // of a typed view's elements

    std::string Name() const { return (IsUnordered ? "u" : "t") + std::to_string(Slot); }
};

struct SViewForm {
    Shader::Opcode Code;
    bool IsUnordered;
    ViewLayout Layout;
};

constexpr SViewForm kViewForms[] = {
    {Shader::Opcode::DclUavRaw, true, ViewLayout::Raw},
    {Shader::Opcode::DclUavStructured, true, ViewLayout::Structured},
    {Shader::Opcode::DclUavTyped, true, ViewLayout::Typed},
    {Shader::Opcode::DclResourceRaw, false, ViewLayout::Raw},
    {Shader::Opcode::DclResourceStructured, false, ViewLayout::Structured},
    {Shader::Opcode::DclResource, false, ViewLayout::Typed},
};

// The elements that a typed view of a return type is bound with, each one word, so that u0 reads back an element a
// word: the 32-bit formats where there is one, and four channels of a byte where the type is normalised. The others
// name no format of elements.
struct STypedElements {
    Shader::ReturnType Type;
    const char* Name;
    DXGI_FORMAT Format;
};

constexpr STypedElements kTypedElements[] = {
    {Shader::ReturnType::Unorm, "unorm", DXGI_FORMAT_R8G8B8A8_UNORM},
    {Shader::ReturnType::Snorm, "snorm", DXGI_FORMAT_R8G8B8A8_SNORM},
    {Shader::ReturnType::Sint, "sint", DXGI_FORMAT_R32_SINT},
    {Shader::ReturnType::Uint, "uint", DXGI_FORMAT_R32_UINT},
    {Shader::ReturnType::Float, "float", DXGI_FORMAT_R32_FLOAT},
    {Shader::ReturnType::Mixed, "mixed", DXGI_FORMAT_UNKNOWN},
    {Shader::ReturnType::Double, "double", DXGI_FORMAT_UNKNOWN},
    {Shader::ReturnType::Continued, "continued", DXGI_FORMAT_UNKNOWN},
    {Shader::ReturnType::Unused, "unused", DXGI_FORMAT_UNKNOWN},
};

// What a texture of a dimension is made of: as many sides as it has dimensions, an array's slices among them, and the
// faces of one cube, each side at most the largest that Direct3D 10 allows. An unordered view has no cube, and a
// multisampled texture takes no contents at its creation.
struct STextureShape {
    Shader::ResourceDimension Dimension;
    const char* Name;
    D3D10DDIRESOURCE_TYPE Type;
    uint32_t Sides;
    bool IsArray;
    bool IsCube;
    uint32_t MostSide = UINT32_MAX;
};

constexpr uint32_t kMostTextureSide = 8192;
constexpr uint32_t kMostArraySlices = 512;
constexpr uint32_t kMostVolumeSide = 2048;

constexpr STextureShape kTextureShapes[] = {
    {Shader::ResourceDimension::Buffer, "buffer", D3D10DDIRESOURCE_BUFFER, 1, false, false},
    {Shader::ResourceDimension::Texture1D, "texture of one dimension", D3D10DDIRESOURCE_TEXTURE1D, 1, false, false,
     kMostTextureSide},
    {Shader::ResourceDimension::Texture1DArray, "texture array of one dimension", D3D10DDIRESOURCE_TEXTURE1D, 2, true,
     false, kMostArraySlices},
    {Shader::ResourceDimension::Texture2D, "texture of two dimensions", D3D10DDIRESOURCE_TEXTURE2D, 2, false, false,
     kMostTextureSide},
    {Shader::ResourceDimension::Texture2DArray, "texture array of two dimensions", D3D10DDIRESOURCE_TEXTURE2D, 3, true,
     false, kMostArraySlices},
    {Shader::ResourceDimension::Texture3D, "texture of three dimensions", D3D10DDIRESOURCE_TEXTURE3D, 3, false, false,
     kMostVolumeSide},
    {Shader::ResourceDimension::TextureCube, "cube", D3D10DDIRESOURCE_TEXTURECUBE, 2, false, true, kMostTextureSide},
    {Shader::ResourceDimension::TextureCubeArray, "cube array", D3D10DDIRESOURCE_TEXTURECUBE, 2, false, true,
     kMostTextureSide},
};

const STextureShape& ShapeOf(const SViewDeclaration& view)
{
    const auto* shape = std::ranges::find(kTextureShapes, view.Dimension, &STextureShape::Dimension);
    if (shape == std::end(kTextureShapes)) {
        throw std::invalid_argument("the compute shader declares " + view.Name() +
                                    " a multisampled texture, which cannot be given zeros");
    }
    if (shape->IsCube && view.IsUnordered) {
        throw std::invalid_argument("the compute shader declares " + view.Name() + " a " + shape->Name +
                                    ", which an unordered view cannot be");
    }
    return *shape;
}

// The format of a typed view's elements, of the return type that all four of its components declare.
DXGI_FORMAT TypedFormat(const SViewDeclaration& view, uint32_t returnTypes)
{
    constexpr uint32_t kTypeBits = 4;
    const uint32_t first = returnTypes & 0xF;
    for (uint32_t component = 1; component < 4; ++component) {
        if ((returnTypes >> component * kTypeBits & 0xF) != first) {
            throw std::invalid_argument("the compute shader declares " + view.Name() +
                                        " of a return type that differs between its components, which cannot be bound");
        }
    }
    const auto* elements =
        std::ranges::find(kTypedElements, static_cast<Shader::ReturnType>(first), &STypedElements::Type);
    if (elements == std::end(kTypedElements)) {
        throw std::invalid_argument("the compute shader declares " + view.Name() + " of an unknown return type " +
                                    std::to_string(first));
    }
    if (elements->Format == DXGI_FORMAT_UNKNOWN) {
        throw std::invalid_argument("the compute shader declares " + view.Name() + " of return type " + elements->Name +
                                    ", of which no format of elements can be bound");
    }
    return elements->Format;
}

// The views that the shader declares, and u0 raw where it declares none there. The run's own textures (--view) are
// left to it.
std::vector<SViewDeclaration> DeclaredViews(const SShader& shader, const SShaderRun& run)
{
    std::vector<SViewDeclaration> views;
    for (const Shader::SInstruction& instruction : Shader::Decode(shader.Tokens)) {
        const auto* form = std::ranges::find(kViewForms, instruction.Code, &SViewForm::Code);
        if (form == std::end(kViewForms) || instruction.Operands.empty()) {
            continue;
        }
        SViewDeclaration view = {form->IsUnordered, instruction.Operands[0].Register(), form->Layout};
        if (!view.IsUnordered &&
            std::ranges::find(run.Views, view.Slot, &Shader::SGeneratedView::Slot) != run.Views.end()) {
            continue;
        }
        if (form->Layout == ViewLayout::Structured) {
            view.Stride = instruction.Words.empty() ? 0 : instruction.Words[0];
            if (view.Stride == 0) {
                throw std::invalid_argument("the compute shader declares a structured buffer of no stride");
            }
        } else if (form->Layout == ViewLayout::Typed) {
            view.Dimension =
                static_cast<Shader::ResourceDimension>(Shader::OpcodeToken::Dimension.Get(instruction.Token));
            view.Format = TypedFormat(view, instruction.Words.empty() ? 0 : instruction.Words[0]);
            ShapeOf(view);
        }
        views.push_back(view);
    }
    const auto isOutput = [](const SViewDeclaration& view) { return view.IsUnordered && view.Slot == 0; };
    if (std::ranges::none_of(views, isOutput)) {
        views.push_back({});
    }
    return views;
}

// The side of a texture of `sides` equal sides that holds at least `elements` elements.
uint32_t SideFor(uint32_t elements, uint32_t sides)
{
    const auto holds = [&](uint64_t side) {
        uint64_t count = 1;
        for (uint32_t i = 0; i < sides; ++i) {
            count *= side;
        }
        return count >= elements;
    };
    uint32_t side = 1;
    while (!holds(side)) {
        ++side;
    }
    return side;
}

// The bytes of all the resource's subresources, packed.
size_t PackedSize(const SResourceDescription& description)
{
    if (description.Dimension == D3D10DDIRESOURCE_BUFFER) {
        return description.Width;
    }
    size_t size = 0;
    for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
        size += description.Layout(subresource).Size();
    }
    return size;
}

// A typed view's resource of at least `words` elements, of as equal sides as its dimensions allow.
SResourceDescription TypedDescription(const SViewDeclaration& view, uint32_t words, uint32_t bind)
{
    const STextureShape& shape = ShapeOf(view);
    constexpr uint32_t kElementBytes = 4;
    if (shape.Type == D3D10DDIRESOURCE_BUFFER) {
        return BufferDescription(size_t{words} * kElementBytes, bind);
    }
    const uint32_t side = SideFor(words, shape.Sides);
    if (side > shape.MostSide) {
        throw std::invalid_argument("the compute shader declares " + view.Name() + " a " + shape.Name + ", whose " +
                                    std::to_string(words) + " elements need sides of " + std::to_string(side) +
                                    ", longer than " + std::to_string(shape.MostSide));
    }
    const uint32_t spatialSides = shape.Sides - shape.IsArray;
    return {.Dimension = shape.Type,
            .Format = view.Format,
            .Width = side,
            .Height = spatialSides >= 2 ? side : 1,
            .Depth = spatialSides >= 3 ? side : 1,
            .ArraySize = shape.IsCube    ? 6
                         : shape.IsArray ? side
                                         : 1,
            .Bind = bind};
}

// Binds a resource of zeros of at least `words` words as the shader declares it: a whole number of structures, or
// elements of the typed view's format.
CResource BindZeroView(CDevice& device, const SViewDeclaration& declaration, uint32_t words)
{
    const uint32_t bind = declaration.IsUnordered ? D3D11_DDI_BIND_UNORDERED_ACCESS : D3D10_DDI_BIND_SHADER_RESOURCE;
    SResourceDescription description = BufferDescription(size_t{words} * 4, bind);
    SViewDescription view = {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW};
    switch (declaration.Layout) {
    case ViewLayout::Raw:
        description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
        break;
    case ViewLayout::Structured:
        description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED;
        description.Stride = declaration.Stride;
        description.Width = (description.Width + declaration.Stride - 1) / declaration.Stride * declaration.Stride;
        view = {.Format = DXGI_FORMAT_UNKNOWN};
        break;
    case ViewLayout::Typed:
        description = TypedDescription(declaration, words, bind);
        view = {.Format = declaration.Format};
        break;
    }
    const CResource resource = device.CreateResource(description, std::vector<std::byte>(PackedSize(description)));
    if (declaration.IsUnordered) {
        device.SetUnorderedAccessView(Stage::Compute, declaration.Slot,
                                      device.CreateUnorderedAccessView(resource, view));
    } else {
        device.SetShaderResource(Stage::Compute, declaration.Slot, device.CreateShaderResourceView(resource, view));
    }
    return resource;
}

// Every word of the resource, each subresource after the other.
std::vector<uint32_t> ReadWords(CDevice& device, const CResource& resource)
{
    std::vector<uint32_t> words;
    for (uint32_t subresource = 0; subresource < resource.Description().SubresourceCount(); ++subresource) {
        const std::vector<uint32_t> read = device.Read<uint32_t>(resource, subresource);
        words.insert(words.end(), read.begin(), read.end());
    }
    return words;
}

// A dispatch of one group, with a resource of zeros at u0 (raw unless the shader declares it otherwise) and at every
// other view that the shader declares, each of the run's words and as declared. A buffer's words are read back as many
// as the run asks for, a texture's all.
std::optional<SShaderOutput> DispatchComputeShader(CDevice& device, const SShader& shader, const SShaderRun& run)
{
    const uint32_t words = std::max(1u, run.ComputeWords);
    std::optional<CResource> output;
    std::vector<CResource> bound;
    for (const SViewDeclaration& declaration : DeclaredViews(shader, run)) {
        bound.push_back(BindZeroView(device, declaration, words));
        if (declaration.IsUnordered && declaration.Slot == 0) {
            output = bound.back();
        }
    }
    BindRunShader(device, device.CreateShader(shader), run);
    if (run.BeforeDraw) {
        run.BeforeDraw();
    }
    device.Dispatch(1);
    if (!run.Run) {
        return std::nullopt;
    }
    std::vector<uint32_t> read = ReadWords(device, *output);
    if (output->Description().Dimension == D3D10DDIRESOURCE_BUFFER) {
        read.resize(std::min<size_t>(read.size(), words));
    }
    return SShaderOutput{.Words = std::move(read)};
}

// The runtime makes class instances only of the classes that the shader knows, so it hands the driver no instance of a
// function table that the shader does not declare.
void RequireDeclaredTables(const SShader& shader, std::span<const Shader::SClassInstance> instances)
{
    std::vector<uint32_t> declared;
    for (const Shader::SInstruction& instruction : Shader::Decode(shader.Tokens)) {
        if (instruction.Code == Shader::Opcode::DclFunctionTable && !instruction.Words.empty()) {
            declared.push_back(instruction.Words[0]);
        }
    }
    for (const Shader::SClassInstance& instance : instances) {
        if (std::ranges::find(declared, instance.FunctionTable) == declared.end()) {
            throw std::invalid_argument("the shader declares no function table " +
                                        std::to_string(instance.FunctionTable) + " for a class instance");
        }
    }
}

// The slots of the views of textures of two dimensions, and of the samplers, that the shader declares.
struct SDeclaredTextures {
    std::vector<uint32_t> Views;
    std::vector<uint32_t> OtherViews; // of other dimensions
    std::vector<uint32_t> Samplers;
};

SDeclaredTextures DeclaredTextures(const SShader& shader)
{
    // Of a resource declaration's dimension, in the low bits of its setting.
    constexpr uint32_t kDimensionMask = 0x1F;
    constexpr uint32_t kTexture2D = 3;
    SDeclaredTextures declared;
    for (const Shader::SInstruction& instruction : Shader::Decode(shader.Tokens)) {
        if (instruction.Operands.empty()) {
            continue;
        }
        const uint32_t slot = instruction.Operands[0].Register();
        if (instruction.Code == Shader::Opcode::DclSampler) {
            declared.Samplers.push_back(slot);
        } else if (instruction.Code == Shader::Opcode::DclResource) {
            const uint32_t dimension = Shader::OpcodeToken::Setting.Get(instruction.Token) & kDimensionMask;
            (dimension == kTexture2D ? declared.Views : declared.OtherViews).push_back(slot);
        }
    }
    return declared;
}

// Texels of a texture of the view's size, level 0 first.
size_t TexelCount(const Shader::SGeneratedView& view)
{
    size_t count = 0;
    for (uint32_t level = 0; level < view.Levels; ++level) {
        count += size_t{std::max(1u, view.Width >> level)} * std::max(1u, view.Height >> level);
    }
    return count;
}

void RequireFittingView(const Shader::SGeneratedView& view, const SDeclaredTextures& declared)
{
    const std::string name = "t" + std::to_string(view.Slot);
    if (std::ranges::find(declared.Views, view.Slot) == declared.Views.end()) {
        const bool isOther = std::ranges::find(declared.OtherViews, view.Slot) != declared.OtherViews.end();
        throw std::invalid_argument(isOther ? "the shader declares " + name + " a view of another dimension than two"
                                            : "the shader declares no view " + name);
    }
    const uint32_t largest = std::max(view.Width, view.Height);
    if (view.Width == 0 || view.Height == 0 || view.Levels == 0 || view.Levels > std::bit_width(largest)) {
        throw std::invalid_argument("the view " + name + " of " + std::to_string(view.Width) + " by " +
                                    std::to_string(view.Height) + " texels cannot have " + std::to_string(view.Levels) +
                                    " levels");
    }
    if (view.Texels.size() != TexelCount(view)) {
        throw std::invalid_argument("the view " + name + " is given " + std::to_string(view.Texels.size()) +
                                    " texels, where its levels have " + std::to_string(TexelCount(view)));
    }
}

// The run's views and samplers, each at a slot that the shader declares.
void BindTextures(CDevice& device, const SShader& shader, const SShaderRun& run)
{
    const SDeclaredTextures declared = DeclaredTextures(shader);
    for (const Shader::SGeneratedView& view : run.Views) {
        RequireFittingView(view, declared);
        const CResource texture = device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_FLOAT,
                                                         .Width = view.Width,
                                                         .Height = view.Height,
                                                         .MipLevels = view.Levels},
                                                        view.Texels);
        device.SetShaderResource(shader.GetStage(), view.Slot, device.CreateShaderResourceView(texture));
    }
    for (const Shader::SGeneratedSampler& sampler : run.Samplers) {
        if (std::ranges::find(declared.Samplers, sampler.Slot) == declared.Samplers.end()) {
            throw std::invalid_argument("the shader declares no sampler s" + std::to_string(sampler.Slot));
        }
        const auto address = sampler.Wraps ? D3D10_DDI_TEXTURE_ADDRESS_WRAP : D3D10_DDI_TEXTURE_ADDRESS_CLAMP;
        device.SetSampler(shader.GetStage(), sampler.Slot,
                          device.CreateSampler(SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT, address)));
    }
}

} // namespace

std::vector<std::string> OutputLines(const SShaderOutput& output)
{
    std::vector<std::string> lines;
    const auto words = [](std::string line, std::span<const uint32_t> values) {
        char word[12];
        for (const uint32_t value : values) {
            std::snprintf(word, sizeof(word), " %08x", value);
            line += word;
        }
        return line;
    };
    for (const Shader::Vector& vertex : output.Vertices) {
        lines.push_back(words("o0:", vertex));
    }
    if (output.IsCulled) {
        lines.emplace_back("culled: the tessellator made no point of the patch");
    } else if (!output.Factors.empty()) {
        lines.push_back(words("factors:", output.Factors));
    }
    for (size_t first = 0; first < output.Words.size(); first += 4) {
        lines.push_back(
            words("u0:", std::span(output.Words).subspan(first, std::min<size_t>(4, output.Words.size() - first))));
    }
    return lines;
}

std::optional<SShaderOutput> RunShader(CDevice& device, const SShader& shader, const SShaderRun& run)
{
    const Stage stage = shader.GetStage();
    RequireDeclaredTables(shader, run.Instances);
    BindTextures(device, shader, run);
    for (uint32_t slot = 0; slot < run.Constants.size(); ++slot) {
        const SBytes given = run.Constants[slot];
        if (given.empty()) {
            continue;
        }
        // A constant buffer is a whole number of vectors.
        std::vector<std::byte> bytes((given.size() + kVectorSize - 1) / kVectorSize * kVectorSize);
        std::memcpy(bytes.data(), given.data(), given.size());
        const CResource constants = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, bytes);
        device.SetConstantBuffer(stage, slot, constants);
    }
    switch (stage) {
    case Stage::Vertex:
        return DrawVertexShader(device, shader, run);
    case Stage::Pixel:
        return DrawPixelShader(device, shader, run);
    case Stage::Compute:
        return DispatchComputeShader(device, shader, run);
    case Stage::Geometry:
        return DrawGeometryShader(device, shader, run);
    case Stage::Hull:
        return DrawHullShader(device, shader, run);
    case Stage::Domain:
        return DrawDomainShader(device, shader, run);
    }
    throw std::invalid_argument("a shader of an unknown stage");
}

namespace {

Gpu::Stage ModelStage(Shader::Stage stage)
{
    switch (stage) {
    case Shader::Stage::Vertex:
        return Gpu::Stage::Vertex;
    case Shader::Stage::Hull:
        return Gpu::Stage::Hull;
    case Shader::Stage::Domain:
        return Gpu::Stage::Domain;
    case Shader::Stage::Geometry:
        return Gpu::Stage::Geometry;
    case Shader::Stage::Pixel:
        return Gpu::Stage::Pixel;
    case Shader::Stage::Compute:
        break;
    }
    return Gpu::Stage::Compute;
}

} // namespace

SShaderKernel CompileShaderKernel(CSystem& system, const Shader::SShader& shader, SShaderRun run)
{
    // The tessellation stages come with feature level 11.0; the runtime does not hand their shaders to a lesser device.
    const bool isTessellation = shader.GetStage() == Stage::Hull || shader.GetStage() == Stage::Domain;
    const uint32_t levels = system.Adapter.Caps(D3D11DDICAPS_3DPIPELINESUPPORT);
    if (isTessellation && !(levels >> D3D11DDI_3DPIPELINELEVEL_11_0 & 1)) {
        throw std::invalid_argument(
            "a hull or domain shader needs feature level 11.0, which the adapter does not offer");
    }
    CActivity activity(system);
    const Gpu::Stage stage = ModelStage(shader.GetStage());
    SShaderKernel result;
    bool isShadersDraw = false;
    activity.OnKernel = [&](const CActivity::SKernel& kernel) {
        if (isShadersDraw && kernel.Stage == stage && result.Code.empty()) {
            result.Code = kernel.Code;
            if (run.OnKernel) {
                run.OnKernel(result.Code);
            }
        }
    };
    {
        CDevice device(system, Interface::Direct3D11);
        run.BeforeDraw = [&] {
            device.Finish();
            isShadersDraw = true;
        };
        result.Output = RunShader(device, shader, run);
        device.Finish();
    }
    if (result.Code.empty() && shader.GetStage() == Stage::Pixel) {
        throw std::runtime_error("the driver bound no kernel for the pixel shader");
    }
    return result;
}

} // namespace Host
