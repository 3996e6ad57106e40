#include "host/scenes/shader_run.h"

#include "host/scenes/activity.h"
#include "host/shader/assembler.h"
#include "host/shader/decoder.h"

#include <algorithm>
#include <cstring>
#include <ranges>
#include <stdexcept>
#include <string>

namespace Host {
namespace {

using Shader::SShader;
using Shader::Stage;
using Shader::SystemValue;

constexpr uint32_t kVectorSize = sizeof(Shader::Vector);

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

Shader::Vector ToVector(const std::vector<uint32_t>& words)
{
    if (words.size() < 4) {
        throw std::runtime_error("the output came back short");
    }
    return {words[0], words[1], words[2], words[3]};
}

// Output 0 of the last stage before the rasteriser is streamed out whole, which the rasteriser need not see; a buffer
// with room for the first vertex is returned.
CResource StreamOutputZero(CDevice& device, const SShader& shader)
{
    device.SetShader(device.CreateStreamOutputShader(shader, {{{0, 0, 0, 0xF}}, {kVectorSize}}));
    CResource streamed = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<std::byte>(kVectorSize));
    device.SetStreamOutputTargets({streamed});
    return streamed;
}

std::optional<Shader::Vector> DrawVertexShader(CDevice& device, const SShader& shader, const SShaderRun& run)
{
    uint32_t stride = 0;
    device.SetInputLayout(ZeroInputs(device, shader, stride));
    const CResource vertices = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<std::byte>(stride));
    device.SetVertexBuffer(0, vertices, stride);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    const CResource streamed = run.Run ? StreamOutputZero(device, shader) : CResource();
    device.SetShader(device.CreateShader(shader));
    device.SetShader(device.CreateShader(kPlainPixelShader));
    const CResource target = device.CreateResource({.Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(1, 1);
    if (run.BeforeDraw) {
        run.BeforeDraw();
    }
    device.Draw(1);
    if (!run.Run) {
        return std::nullopt;
    }
    return ToVector(device.Read<uint32_t>(streamed));
}

std::optional<Shader::Vector> DrawPixelShader(CDevice& device, const SShader& shader, const SShaderRun& run)
{
    device.SetShader(device.CreateShader(FeedingVertexShader(shader)));
    device.SetShader(device.CreateShader(shader));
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
    return ToVector(device.Read<uint32_t>(target));
}

// Draws the vertices into a target of one pixel, of which nothing is read.
void DrawIntoPixel(CDevice& device, const SShaderRun& run, uint32_t vertexCount)
{
    const CResource target = device.CreateResource({.Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(1, 1);
    if (run.BeforeDraw) {
        run.BeforeDraw();
    }
    device.Draw(vertexCount);
}

// Output 0 of the first vertex that the geometry shader emits is read back where the run asks for it.
std::optional<Shader::Vector> DrawGeometryShader(CDevice& device, const SShader& shader, const SShaderRun& run)
{
    const SInputPrimitive& primitive = InputPrimitiveOf(shader);
    device.SetShader(device.CreateShader(FeedingGeometryShader(shader)));
    CResource streamed;
    if (run.Run) {
        streamed = StreamOutputZero(device, shader);
    } else {
        device.SetShader(device.CreateShader(shader));
    }
    device.SetShader(device.CreateShader(kPlainPixelShader));
    device.SetTopology(primitive.Topology);
    DrawIntoPixel(device, run, primitive.VertexCount);
    if (!run.Run) {
        return std::nullopt;
    }
    return ToVector(device.Read<uint32_t>(streamed));
}

// What a hull or domain shader declares of its patches.
struct SPatchShape {
    uint32_t InputPoints = 1;
    uint32_t OutputPoints = 1;
    std::string Domain = "domain_tri";
};

SPatchShape PatchShapeOf(const SShader& shader)
{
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

// One patch through a hull and a domain shader, of which one is the shader's. Output 0 of a domain shader's first
// vertex is read back where the run asks for it.
std::optional<Shader::Vector> DrawTessellationShader(CDevice& device, const SShader& shader, const SShaderRun& run)
{
    const bool isHull = shader.GetStage() == Stage::Hull;
    const SPatchShape shape = PatchShapeOf(shader);
    device.SetShader(device.CreateShader(FeedingGeometryShader(shader)));
    if (isHull) {
        device.SetShader(device.CreateShader(shader));
        device.SetShader(device.CreateShader(FeedingDomainShader(shader, shape)));
    } else {
        // Both stages are given the same patch constants, so that they agree on where each lies in the patch.
        SShader domain = shader;
        domain.PatchConstants = PatchConstantsFor(shader, shape);
        device.SetShader(device.CreateShader(FeedingHullShader(domain, shape)));
        device.SetShader(device.CreateShader(domain));
    }
    const CResource streamed = run.Run ? StreamOutputZero(device, shader) : CResource();
    device.SetShader(device.CreateShader(kPlainPixelShader));
    device.SetTopology(static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(
        D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + shape.InputPoints - 1));
    DrawIntoPixel(device, run, shape.InputPoints);
    if (!run.Run) {
        return std::nullopt;
    }
    return ToVector(device.Read<uint32_t>(streamed));
}

} // namespace

std::optional<Shader::Vector> RunShader(CDevice& device, const SShader& shader, const SShaderRun& run)
{
    const Stage stage = shader.GetStage();
    if (run.Run && (stage == Stage::Hull || stage == Stage::Compute)) {
        throw std::invalid_argument("--run takes a vertex, a domain, a geometry or a pixel shader");
    }
    if (!run.Constants.empty()) {
        // A constant buffer is a whole number of vectors.
        std::vector<std::byte> bytes((run.Constants.size() + kVectorSize - 1) / kVectorSize * kVectorSize);
        std::memcpy(bytes.data(), run.Constants.data(), run.Constants.size());
        const CResource constants = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, bytes);
        device.SetConstantBuffer(stage, 0, constants);
    }
    switch (stage) {
    case Stage::Vertex:
        return DrawVertexShader(device, shader, run);
    case Stage::Pixel:
        return DrawPixelShader(device, shader, run);
    case Stage::Compute:
        device.SetShader(device.CreateShader(shader));
        if (run.BeforeDraw) {
            run.BeforeDraw();
        }
        device.Dispatch(1);
        return std::nullopt;
    case Stage::Geometry:
        return DrawGeometryShader(device, shader, run);
    case Stage::Hull:
    case Stage::Domain:
        return DrawTessellationShader(device, shader, run);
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
    if (result.Code.empty()) {
        throw std::runtime_error("the driver bound no kernel for the shader");
    }
    return result;
}

} // namespace Host
