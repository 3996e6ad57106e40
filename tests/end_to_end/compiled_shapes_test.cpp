// Shaders of the shapes that compilers write, drawn through the exports as zoq-host draws them, with output 0 read
// back and compared with the reference interpreter; and pixel shaders whose channels part, drawn over a small target.
#include "host/scenes/shader_run.h"
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "host/shader/tokens.h"
#include "tests/end_to_end/register_vertices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <stdexcept>
#include <string>

namespace Host {
namespace {

struct SShapeCase {
    const char* Name;
    const char* Text;
    float Constant = 0; // cb0[0].x; the rest of cb0[0] is zero
};

constexpr const char kExtremaInAShortIf[] =
    "vs_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output_siv o0.xyzw, position; dcl_temps 2;"
    "add r0, cb0[0].xxxx, l(0.25, -2.0, 3.0, 1.0); lt r1.x, cb0[0].x, l(1.0); if_nz r1.x;"
    "max r0.xy, r0.xyxx, l(0.5, -1.0, 0, 0); umin r0.z, r0.z, l(0x3f800000); imax r0.w, r0.w, l(0x40000000);"
    "endif; mov o0, r0; ret";
constexpr const char kPixelExtremaInAShortIf[] =
    "ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output o0.xyzw; dcl_temps 2;"
    "add r0, cb0[0].xxxx, l(0.25, -2.0, 3.0, 1.0); lt r1.x, cb0[0].x, l(1.0); if_z r1.x; mov r0.x, l(9.0); else;"
    "min r0.xy, r0.xyxx, l(0.125, -3.0, 0, 0); imin r0.z, r0.z, l(0x3f800000); umax r0.w, r0.w, l(0x40000000);"
    "endif; mov o0, r0; ret";
// Interpolation written out and the extrema: a short if around them keeps its branch.
constexpr const char kInterpolationInAShortIf[] =
    "vs_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output_siv o0.xyzw, position; dcl_temps 3;"
    "add r0, cb0[0].xxxx, l(0.25, -2.0, 3.0, 1.0); lt r1.x, cb0[0].x, l(1.0); if_nz r1.x;"
    "add r2, -r0, l(4.0, 1.0, -1.0, 0.5); mad r0, r2, l(0.25, 0.5, 0.75, 2.0), r0;"
    "max r0.xy, r0.xyxx, l(0.5, -1.0, 0, 0); min r0.zw, r0.zzzw, l(0, 0, 0.5, 3.0); endif; mov o0, r0; ret";
// Opcodes whose translations take no predicate, in short ifs beside others that do.
constexpr const char kFractionInAShortIf[] =
    "vs_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output_siv o0.xyzw, position; dcl_temps 2;"
    "add r0, cb0[0].xxxx, l(1.75, -2.25, 3.5, 1.0); lt r1.x, cb0[0].x, l(1.0); if_z r1.x; mov r0.w, l(9.0); else;"
    "frc r0.xyz, r0.xyzx; add r0.w, r0.w, l(0.5); endif; mov o0, r0; ret";
constexpr const char kBitFieldsInShortIfs[] =
    "vs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output_siv o0.xyzw, position; dcl_temps 3;"
    "add r0, cb0[0].xxxx, l(1.5, -2.0, 3.0, 1.0); ftou r2, r0.wxzz; lt r1.x, cb0[0].x, l(1.0);"
    "if_nz r1.x; f32tof16 r0.x, r0.x; ubfe r2.y, l(3), l(1), r2.y; iadd r2.x, r2.x, l(5); endif;"
    "if_nz r1.x; bfi r2.z, l(4), l(2), r2.x, r2.z; firstbit_hi r2.w, r2.w; uaddc r1.y, r2.x, r2.x, r2.w; endif;"
    "mov o0.x, r0.x; mov o0.yzw, r2.yyzw; ret";
constexpr const char kDoublesInAShortIf[] =
    "vs_5_0; dcl_globalFlags enableDoublePrecisionFloatOps; dcl_constantbuffer cb0[1], immediateIndexed;"
    "dcl_output_siv o0.xyzw, position; dcl_temps 3; add r0, cb0[0].xxxx, l(1.5, -2.0, 3.0, 1.0);"
    "lt r1.x, cb0[0].x, l(1.0); if_nz r1.x; ftod r2.xy, r0.x; dadd r2.xy, r2.xyxy, r2.xyxy; dtof r0.y, r2.xy;"
    "mul r0.z, r0.z, l(0.5); endif; mov o0, r0; ret";

// The smallest denormal double is cb0[0].xy, the constant's bits; the branch before it, on those bits, is not taken.
constexpr const char kDoubleDenormalPastABranchNotTaken[] =
    "vs_5_0; dcl_globalFlags enableDoublePrecisionFloatOps; dcl_constantbuffer cb0[1], immediateIndexed;"
    "dcl_output_siv o0.xyzw, position; dcl_temps 3; mov r2, l(0, 0x3ff00000, 0, 0x3ff00000);"
    "ult r1.x, l(5), cb0[0].x; if_nz r1.x; dadd r0.xy, r2.xyxy, r2.xyxy; dmul r0.xy, r0.xyxy, r0.xyxy;"
    "dadd r0.xy, r0.xyxy, r2.xyxy; dmul r0.xy, r0.xyxy, r0.xyxy; dadd r2.zw, r0.xyxy, r2.xyxy; endif;"
    "dmul r2.xy, cb0[0].xyxx, r2.xyxy; mov o0, r2; ret";

// Branches stay in the kernel: a loop whose counter starts as an integer is not folded away. A domain shader writes its
// domain point into o0.zw beside what it computes, so that the vertex read back says where the reference is to run.
constexpr SShapeCase kShapes[] = {
    {"a loop that breaks on an integer counter",
     "vs_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output_siv o0.xyzw, position; dcl_temps 2;"
     "mov r0.x, l(0); mov r1.x, l(0.0); loop; ige r0.y, r0.x, l(5); breakc_nz r0.y; add r1.x, r1.x, l(1.0);"
     "iadd r0.x, r0.x, l(1); endloop; mov o0.xyzw, r1.xxxx; ret"},
    {"a conditional return that is taken",
     "vs_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output_siv o0.xyzw, position; dcl_temps 1;"
     "mov o0.xyzw, l(1.0, 0.0, 0.0, 1.0); lt r0.x, cb0[0].x, l(1.0); retc_nz r0.x;"
     "mov o0.xyzw, l(0.0, 1.0, 0.0, 1.0); ret"},
    {"a conditional return that is not taken",
     "vs_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output_siv o0.xyzw, position; dcl_temps 1;"
     "mov o0.xyzw, l(1.0, 0.0, 0.0, 1.0); lt r0.x, cb0[0].x, l(1.0); retc_nz r0.x;"
     "mov o0.xyzw, l(0.0, 1.0, 0.0, 1.0); ret",
     2.0f},
    {"a return inside an if",
     "vs_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output_siv o0.xyzw, position; dcl_temps 1;"
     "mov o0.xyzw, l(1.0, 0.0, 0.0, 1.0); lt r0.x, cb0[0].x, l(1.0); if_nz r0.x; ret; endif;"
     "mov o0.xyzw, l(0.0, 1.0, 0.0, 1.0); ret"},
    {"a switch with two cases and a default, on its second case",
     "vs_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output_siv o0.xyzw, position; dcl_temps 1;"
     "ftoi r0.x, cb0[0].x; switch r0.x; case l(0); mov o0.xyzw, l(1.0, 0.0, 0.0, 1.0); break;"
     "case l(1); mov o0.xyzw, l(0.0, 1.0, 0.0, 1.0); break; default; mov o0.xyzw, l(0.0, 0.0, 1.0, 1.0); break;"
     "endswitch; ret",
     1.0f},
    {"a switch with two cases and a default, on its default",
     "vs_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output_siv o0.xyzw, position; dcl_temps 1;"
     "ftoi r0.x, cb0[0].x; switch r0.x; case l(0); mov o0.xyzw, l(1.0, 0.0, 0.0, 1.0); break;"
     "case l(1); mov o0.xyzw, l(0.0, 1.0, 0.0, 1.0); break; default; mov o0.xyzw, l(0.0, 0.0, 1.0, 1.0); break;"
     "endswitch; ret",
     5.0f},
    {"a loop that breaks from inside an if",
     "vs_4_0; dcl_output_siv o0.xyzw, position; dcl_temps 2; mov r0.x, l(0); mov r1.x, l(0.0); loop;"
     "iadd r0.x, r0.x, l(1); add r1.x, r1.x, l(2.0); ige r0.y, r0.x, l(3); if_nz r0.y; break; endif; endloop;"
     "mov o0.xyzw, r1.xxxx; ret"},
    // A short if becomes instructions under a predicate, but not around the extrema and the opcodes whose
    // translations take no predicate.
    {"extrema in a short if that is taken", kExtremaInAShortIf},
    {"extrema in a short if that is not taken", kExtremaInAShortIf, 2.0f},
    {"extrema in a short if of a pixel shader", kPixelExtremaInAShortIf},
    {"interpolation and extrema in a short if that is taken", kInterpolationInAShortIf},
    {"interpolation and extrema in a short if that is not taken", kInterpolationInAShortIf, 2.0f},
    {"fractions in a short if that is taken", kFractionInAShortIf, 2.0f},
    {"fractions in a short if that is not taken", kFractionInAShortIf},
    {"bit fields in short ifs that are taken", kBitFieldsInShortIfs},
    {"bit fields in short ifs that are not taken", kBitFieldsInShortIfs, 2.0f},
    {"doubles in a short if that is taken", kDoublesInAShortIf},
    {"doubles in a short if that is not taken", kDoublesInAShortIf, 2.0f},
    {"a double denormal past a branch that is not taken", kDoubleDenormalPastABranchNotTaken, std::bit_cast<float>(1u)},
    // The dot product reads x of the copy, which the partial write changes in the register copied.
    {"a dot product of a copy taken before a partial write",
     "vs_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output_siv o0.xyzw, position; dcl_temps 2;"
     "add r0, cb0[0].xxxx, l(1.0, 2.0, 3.0, 4.0); mov r1, r0; mov r0.xy, l(9.0, 8.0, 0, 0);"
     "dp4 o0.x, r1.zxzw, l(1.0, 10.0, 100.0, 1000.0); mov o0.yzw, r0.xxyz; ret"},
    {"a vertex shader whose output 0 is no position, written in two parts",
     "vs_4_0; dcl_output o0.xyzw; dcl_temps 1; mov r0, l(0, 0, 0, 0); not o0.yw, r0.xxxx; not o0.xz, r0.xxxx; ret"},
    {"a vertex shader whose output 0 is no position, written whole",
     "vs_4_0; dcl_output o0.xyzw; mov o0, l(0, 0, 0, 1.0); ret"},
    {"a geometry shader that emits and returns from inside an if",
     "gs_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_input_siv v[1][0].xyzw, position;"
     "dcl_inputprimitive point; dcl_outputtopology pointlist; dcl_output o0.xyzw; dcl_output_siv o1.xyzw, position;"
     "dcl_maxout 2; dcl_temps 1; lt r0.x, cb0[0].x, l(1.0); if_nz r0.x; mov o0, l(1.0, 2.0, 3.0, 4.0);"
     "mov o1, v[0][0]; emit; ret; endif; mov o0, l(5.0, 6.0, 7.0, 8.0); mov o1, v[0][0]; emit; ret"},
    {"a geometry shader that emits in a loop",
     "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_inputprimitive point; dcl_outputtopology pointlist;"
     "dcl_output o0.xyzw; dcl_output_siv o1.xyzw, position; dcl_maxout 4; dcl_temps 2; mov r0.x, l(0); loop;"
     "ige r0.y, r0.x, l(3); breakc_nz r0.y; iadd r1.x, r0.x, l(7); mov o0, r1.xxxx; mov o1, v[0][0]; emit;"
     "iadd r0.x, r0.x, l(1); endloop; ret"},
    {"a geometry shader that writes no position",
     "gs_4_0; dcl_input v[1][0].xyzw; dcl_inputprimitive point; dcl_outputtopology pointlist; dcl_output o0.xyzw;"
     "dcl_maxout 1; mov o0, l(2.0, 0, 0, 1.0); emit; ret"},
    {"a pixel shader that reads an array index that no earlier stage writes",
     "ps_4_0; dcl_input_ps_siv constant v1.x, rendertarget_array_index; dcl_output o0.xyzw; mov o0, v1.xxxx; ret"},
    {"a pixel shader that reads a viewport index that no earlier stage writes",
     "ps_4_0; dcl_input_ps_siv constant v1.x, viewport_array_index; dcl_output o0.xyzw; mov o0, v1.xxxx; ret"},
    {"a domain shader with a loop over its domain point",
     "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
     "dcl_output_siv o0.xyzw, position; dcl_temps 2; mov r0.x, l(0.0); mov r1.x, l(0.0); loop;"
     "ge r0.y, r1.x, vDomain.x; breakc_nz r0.y; add r0.x, r0.x, l(1.0); add r1.x, r1.x, l(0.25); endloop;"
     "mov o0.xy, r0.xxxx; mov o0.zw, vDomain.xxxy; ret"},
    {"a domain shader that writes clip distances from its domain point",
     "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
     "dcl_output_siv o0.xyzw, position; dcl_output_siv o1.xy, clip_distance; mov o0.xy, l(0, 0, 0, 0);"
     "mov o0.zw, vDomain.xxxy; mov o1.xy, vDomain.xyxx; ret"},
};

Shader::SResources ResourcesOf(const SShapeCase& row)
{
    Shader::SResources resources;
    resources.ConstantBuffers[0] = {{std::bit_cast<uint32_t>(row.Constant), 0, 0, 0}};
    return resources;
}

// Draws the row's shader through the driver, with the row's constant in cb0, and returns output 0 of every vertex that
// its stage hands on, or of the pixel.
std::vector<Shader::Vector> DrawnOutputs(const char* generation, const SShapeCase& row)
{
    const std::array<float, 4> constants = {row.Constant, 0, 0, 0};
    CSystem system(generation);
    const SShaderKernel result =
        CompileShaderKernel(system, Shader::Assemble(row.Text), {.Run = true, .Constants = {constants}});
    EXPECT_TRUE(result.Output.has_value());
    return result.Output ? result.Output->Vertices : std::vector<Shader::Vector>();
}

// The feeding stages write zeros, and a position of (0, 0, 0, 1) where a geometry shader reads one. A domain shader
// runs at the points that the drawn vertices name.
std::vector<Shader::Vector> ReferenceOutputs(const Shader::SShader& shader, const SShapeCase& row,
                                             const std::vector<Shader::Vector>& drawn)
{
    Shader::SResources resources = ResourcesOf(row);
    const Shader::CInterpreter reference(shader, resources);
    std::vector<Shader::Vector> outputs;
    switch (shader.GetStage()) {
    case Shader::Stage::Vertex:
        return {reference.RunVertex(Shader::Registers{})[0]};
    case Shader::Stage::Pixel:
        return {reference.RunQuad({})[0].Targets[0]};
    case Shader::Stage::Geometry: {
        Shader::Registers vertex = {};
        for (const Shader::SSignatureElement& input : shader.Inputs) {
            if (input.Value == Shader::SystemValue::Position) {
                vertex[input.Register][3] = std::bit_cast<uint32_t>(1.0f);
            }
        }
        for (const Shader::SEmittedVertex& emitted : reference.RunGeometry(std::span(&vertex, 1))) {
            outputs.push_back(emitted.Outputs[0]);
        }
        return outputs;
    }
    case Shader::Stage::Domain:
        for (const Shader::Vector& vertex : drawn) {
            const float u = std::bit_cast<float>(vertex[2]);
            const float v = std::bit_cast<float>(vertex[3]);
            const Shader::Vector point = {vertex[2], vertex[3], std::bit_cast<uint32_t>(1.0f - u - v), 0};
            outputs.push_back(reference.RunDomain(Shader::SPatch{}, point)[0]);
        }
        return outputs;
    default:
        throw std::invalid_argument("a row of a stage that is not read back");
    }
}

class CompilerShapedShaders : public testing::TestWithParam<const char*> {};

// Each row is drawn on each generation that has its shader model: Welk has no shader model 5, and so no tessellation.
// A domain shader's patch makes three points.
TEST_P(CompilerShapedShaders, ComputeAsTheReferenceThroughTheDevice)
{
    const bool hasShaderModel5 = std::string_view(GetParam()) != "welk";
    for (const SShapeCase& row : kShapes) {
        SCOPED_TRACE(row.Name);
        const Shader::SShader shader = Shader::Assemble(row.Text);
        const bool isShaderModel5 = Shader::VersionToken::Major.Get(shader.Tokens.at(0)) == 5;
        if (isShaderModel5 && !hasShaderModel5) {
            continue;
        }
        const std::vector<Shader::Vector> drawn = DrawnOutputs(GetParam(), row);
        if (shader.GetStage() == Shader::Stage::Domain) {
            EXPECT_EQ(drawn.size(), 3u);
        }
        EXPECT_EQ(drawn, ReferenceOutputs(shader, row, drawn));
    }
}

// Pixel shaders that read their position, so that the channels of one thread take different ways.
constexpr SShapeCase kPartingPixelShapes[] = {
    {"a switch of a default alone, from an if that every channel enters, broken out of by the even rows",
     "ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_input_ps_siv linear noperspective v0.xy, position;"
     "dcl_output o0.xyzw; dcl_temps 2; mov r1.x, l(-1.75); ftou r0.xy, v0.xyxx; switch r0.x; default;"
     "lt r0.z, cb0[0].x, l(1.0); if_nz r0.z; and r0.w, r0.y, l(1); breakc_z r0.w; endif; mov r1.x, l(-4.0);"
     "endswitch; mul r1.x, r1.x, l(16.0); mov o0, r1.xxxx; ret"},
};

// A target of whole quads, two threads of eight channels or one of sixteen.
constexpr uint32_t kTargetWidth = 4;
constexpr uint32_t kTargetHeight = 4;

// Each pixel's output 0, as words, row by row: drawn over the whole target by two triangles.
std::vector<uint32_t> DrawnPixels(const char* generation, const SShapeCase& row)
{
    CSystem system(generation);
    CDevice device(system);
    const Shader::SResources resources = ResourcesOf(row);
    const CResource constants = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, resources.ConstantBuffers.at(0));
    device.SetConstantBuffer(Shader::Stage::Pixel, 0, constants);
    device.SetShader(device.CreateShader("vs_4_0; dcl_input v0; dcl_output_siv o0, position; mov o0, v0; ret"));
    device.SetShader(device.CreateShader(row.Text));
    const CResource target = DrawOverNewTarget(device, DXGI_FORMAT_R32G32B32A32_UINT, kTargetWidth, kTargetHeight);
    return device.Read<uint32_t>(target);
}

// The reference runs each quad of the target whole, with the pixels' centres as v0.
std::vector<uint32_t> ReferencePixels(const Shader::SShader& shader, const SShapeCase& row)
{
    Shader::SResources resources = ResourcesOf(row);
    const Shader::CInterpreter reference(shader, resources);
    std::vector<uint32_t> words(4 * kTargetWidth * kTargetHeight);
    for (uint32_t top = 0; top < kTargetHeight; top += 2) {
        for (uint32_t left = 0; left < kTargetWidth; left += 2) {
            std::array<Shader::SPixelInput, 4> quad;
            for (uint32_t lane = 0; lane < 4; ++lane) {
                quad[lane].Inputs[0] = {std::bit_cast<uint32_t>(left + lane % 2 + 0.5f),
                                        std::bit_cast<uint32_t>(top + lane / 2 + 0.5f), 0,
                                        std::bit_cast<uint32_t>(1.0f)};
            }
            const auto pixels = reference.RunQuad(quad);
            for (uint32_t lane = 0; lane < 4; ++lane) {
                const uint32_t pixel = (top + lane / 2) * kTargetWidth + left + lane % 2;
                std::ranges::copy(pixels[lane].Targets[0], words.begin() + 4 * pixel);
            }
        }
    }
    return words;
}

TEST_P(CompilerShapedShaders, PixelShadersWhoseChannelsPartComputeAsTheReferenceThroughTheDevice)
{
    for (const SShapeCase& row : kPartingPixelShapes) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(DrawnPixels(GetParam(), row), ReferencePixels(Shader::Assemble(row.Text), row));
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, CompilerShapedShaders, testing::Values("welk", "ryss0", "ryss5"));

} // namespace
} // namespace Host
