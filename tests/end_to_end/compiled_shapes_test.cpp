// Shaders of the shapes that compilers write, drawn through the exports as zoq-host draws them, with output 0 read
// back and compared with the reference interpreter.
#include "host/scenes/shader_run.h"
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string>

namespace Host {
namespace {

struct SShapeCase {
    const char* Name;
    const char* Text;
    float Constant = 0; // cb0[0].x; the rest of cb0[0] is zero
};

// Branches that stay in the kernel: a loop whose counter starts as an integer cannot be folded away.
constexpr SShapeCase kVertexShapes[] = {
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
};

// A domain shader writes its domain point into o0.zw beside what it computes, so that the vertex read back says at
// which point the reference is to run.
constexpr SShapeCase kDomainShapes[] = {
    {"a loop over the domain point",
     "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
     "dcl_output_siv o0.xyzw, position; dcl_temps 2; mov r0.x, l(0.0); mov r1.x, l(0.0); loop;"
     "ge r0.y, r1.x, vDomain.x; breakc_nz r0.y; add r0.x, r0.x, l(1.0); add r1.x, r1.x, l(0.25); endloop;"
     "mov o0.xy, r0.xxxx; mov o0.zw, vDomain.xxxy; ret"},
};

Shader::SResources ResourcesOf(const SShapeCase& row)
{
    Shader::SResources resources;
    resources.ConstantBuffers[0] = {{std::bit_cast<uint32_t>(row.Constant), 0, 0, 0}};
    return resources;
}

// Draws the row's shader through the driver, with the row's constant in cb0, and returns output 0.
Shader::Vector DrawnOutput(const char* generation, const SShapeCase& row)
{
    const std::array<float, 4> constants = {row.Constant, 0, 0, 0};
    CSystem system(generation);
    const SShaderKernel result =
        CompileShaderKernel(system, Shader::Assemble(row.Text), {.Run = true, .Constants = constants});
    EXPECT_TRUE(result.Output.has_value());
    return result.Output.value_or(Shader::Vector{});
}

class CompiledShapes : public testing::TestWithParam<const char*> {};

TEST_P(CompiledShapes, AVertexShaderComputesAsTheReference)
{
    for (const SShapeCase& row : kVertexShapes) {
        SCOPED_TRACE(row.Name);
        Shader::SResources resources = ResourcesOf(row);
        const Shader::Registers expected =
            Shader::CInterpreter(Shader::Assemble(row.Text), resources).RunVertex(Shader::Registers{});
        EXPECT_EQ(DrawnOutput(GetParam(), row), expected[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, CompiledShapes, testing::Values("welk", "ryss0", "ryss5"));

class CompiledDomainShapes : public testing::TestWithParam<const char*> {};

TEST_P(CompiledDomainShapes, ADomainShaderComputesAsTheReferenceAtItsPoint)
{
    for (const SShapeCase& row : kDomainShapes) {
        SCOPED_TRACE(row.Name);
        const Shader::Vector drawn = DrawnOutput(GetParam(), row);
        const float u = std::bit_cast<float>(drawn[2]);
        const float v = std::bit_cast<float>(drawn[3]);
        const Shader::Vector point = {drawn[2], drawn[3], std::bit_cast<uint32_t>(1.0f - u - v), 0};
        Shader::SResources resources = ResourcesOf(row);
        const Shader::Registers expected =
            Shader::CInterpreter(Shader::Assemble(row.Text), resources).RunDomain(Shader::SPatch{}, point);
        EXPECT_EQ(drawn, expected[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(EachGenerationWithTessellation, CompiledDomainShapes, testing::Values("ryss0", "ryss5"));

} // namespace
} // namespace Host
