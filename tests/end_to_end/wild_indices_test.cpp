// Shaders whose relative indices run past what they index, through the exports. What such an element holds is not
// defined, but the kernel must keep to the registers and the scratch memory of its own: a write past them would
// overwrite the memory of other threads or of the driver on the hardware, and the processor model reports it.
#include "host/kernel/misuse.h"
#include "host/scenes/shader_run.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/passing_shaders.h"
#include "tests/end_to_end/register_vertices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace Host {
namespace {

// Index 1000 and index -5 + 3 both lie far past every array; -1 + 2 is element 1, which must be reached as it stands.
constexpr std::string_view kIndices = "mov r0, l(1000, -5, -1, 0);";

// Keeps (1, 2, 3, 4) and (10, 20, 30, 40) in x1 and (5, 6, 7, 8) in element 1 of x0, then writes x0 with both wild
// indices; what is left in r1 is (16, 28, 40, 52) unless a wild write reached x1 or x0[1].
std::string ArrayBody(uint32_t arraySize)
{
    return "dcl_temps 2; dcl_indexableTemp x0[" + std::to_string(arraySize) + "], 4; dcl_indexableTemp x1[2], 4;" +
           std::string(kIndices) +
           "mov x1[0], l(1.0, 2.0, 3.0, 4.0); mov x1[1], l(10.0, 20.0, 30.0, 40.0);"
           "mov x0[r0.z + 2], l(5.0, 6.0, 7.0, 8.0);"
           "mov x0[r0.x + 0], l(-1.0, -1.0, -1.0, -1.0); mov x0[r0.y + 3], l(-2.0, -2.0, -2.0, -2.0);"
           "add r1, x1[r0.w + 1], x1[0]; add r1, r1, x0[r0.z + 2];";
}

const Shader::Vector kArrayResult = {0x41800000, 0x41E00000, 0x42200000, 0x42500000}; // (16, 28, 40, 52)

struct SWildCase {
    const char* Name;
    std::string Text;
    Shader::Vector Expected; // output 0, or the first four words of u0
};

std::vector<SWildCase> WildCases()
{
    return {
        // Small arrays stay in registers on Ryss and lie in scratch memory on Welk; large ones lie in scratch memory.
        {"a vertex shader's small array",
         "vs_4_0; dcl_output_siv o0.xyzw, position;" + ArrayBody(4) + "mov o0, r1; ret", kArrayResult},
        {"a vertex shader's large array",
         "vs_4_0; dcl_output_siv o0.xyzw, position;" + ArrayBody(200) + "mov o0, r1; ret", kArrayResult},
        {"a pixel shader's array", "ps_4_0; dcl_output o0.xyzw;" + ArrayBody(4) + "mov o0, r1; ret", kArrayResult},
        {"a compute shader's array",
         "cs_5_0; dcl_uav_raw u0; dcl_thread_group 1, 1, 1;" + ArrayBody(4) + "store_raw u0.xyzw, l(0), r1; ret",
         kArrayResult},
        // Indexed outputs lie in scratch memory on Welk and are chosen through a table on Ryss.
        {"a vertex shader's indexed outputs",
         "vs_4_0; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_indexrange o1 2;"
         "dcl_temps 1;" +
             std::string(kIndices) +
             "mov o0, l(1.0, 2.0, 3.0, 4.0); mov o1, l(0, 0, 0, 0); mov o2, l(0, 0, 0, 0);"
             "mov o[r0.x + 1], l(-1.0, -1.0, -1.0, -1.0); mov o[r0.y + 1], l(-2.0, -2.0, -2.0, -2.0); ret",
         {0x3F800000, 0x40000000, 0x40400000, 0x40800000}},
        // Inputs from v16 on are read from copies in scratch memory, where an index may land between two ranges,
        // on v15, or past them. The index comes from an unbound buffer, which reads 0, so that no pass folds it.
        {"a pixel shader's inputs in two indexed ranges",
         "ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_input_ps linear v13.xy; dcl_input_ps linear v14.xy;"
         "dcl_input_ps linear v15.xy; dcl_input_ps linear v16.xy; dcl_input_ps linear v17.xy;"
         "dcl_indexrange v13.xy 2; dcl_indexrange v16.xy 2; dcl_output o0.xyzw; dcl_temps 2;"
         "mov r0.x, cb0[0].x; iadd r0.y, r0.x, l(1000); mov r1.xy, v[r0.x + 15].xyxx;"
         "add r1.xy, r1.xyxx, v[r0.y + 13].xyxx; mov o0, r1.xyxy; ret",
         {0, 0, 0, 0}},
        // A pixel shader's indexed outputs lie in scratch memory; o0, which no index reaches, keeps its start.
        {"a pixel shader's indexed outputs",
         "ps_4_0; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_indexrange o0 2; dcl_temps 1;" + std::string(kIndices) +
             "mov o[r0.x + 0], l(-1.0, -1.0, -1.0, -1.0); mov o[r0.z + 2], l(-2.0, -2.0, -2.0, -2.0); ret",
         {0, 0, 0, 0x3F800000}},
    };
}

Shader::Vector FirstResult(const SShaderOutput& output)
{
    if (!output.Words.empty()) {
        return {output.Words.at(0), output.Words.at(1), output.Words.at(2), output.Words.at(3)};
    }
    return output.Vertices.at(0);
}

class WildIndices : public testing::TestWithParam<const char*> {};

TEST_P(WildIndices, KeepTheKernelInsideWhatTheShaderOwns)
{
    for (const SWildCase& row : WildCases()) {
        SCOPED_TRACE(row.Name);
        const Shader::SShader shader = Shader::Assemble(row.Text);
        const CMisuseLog misuse;
        CSystem system(GetParam());
        try {
            const SShaderKernel result = CompileShaderKernel(system, shader, {.Run = true});
            ASSERT_TRUE(result.Output.has_value());
            EXPECT_EQ(FirstResult(*result.Output), row.Expected);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, WildIndices, testing::Values("welk", "ryss0", "ryss5"));

// A relative index of a vertex or control point far past the primitive's, 1000, and one with an immediate index added
// that stays inside, which must be read as it stands.
constexpr std::string_view kVertexIndices = "mov r0, l(1000, 1, 0, 0);";

struct SWildVertexCase {
    std::string Name;
    uint32_t Points;    // of each primitive that the draw hands on
    std::string First;  // the shader after the vertex shader
    std::string Second; // the domain shader after a hull shader, or empty
    bool Tessellates = false;
    bool ReadsInside = true;    // what the draw streams first after the wild read, else only the wild one
    bool ReadsConstant = false; // then patch constant 7 of the fork phase, else vertex 2's register 1
};

// A hull shader of `points` control points that it hands on, with the factors of one triangle, whose fork phase runs
// `body` with o0 to hand on as a patch constant.
std::string HullShaderText(uint32_t points, const std::string& body)
{
    const std::string count = std::to_string(points);
    return "hs_5_0; hs_decls; dcl_input_control_point_count " + count + "; dcl_output_control_point_count " + count +
           "; dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer; "
           "dcl_tessellator_output_primitive output_point; hs_fork_phase; dcl_temps 1; dcl_output o0; "
           "dcl_output_siv o2.x, finaltriueq0edgetessfactor; dcl_output_siv o3.x, finaltriveq0edgetessfactor; "
           "dcl_output_siv o4.x, finaltriweq0edgetessfactor; dcl_output_siv o5.x, finaltriinsidetessfactor; " +
           body + "mov o2.x, l(1.0); mov o3.x, l(1.0); mov o4.x, l(1.0); mov o5.x, l(1.0); ret";
}

// A domain shader of patches of `points` control points whose position is `source`.
std::string DomainShaderText(uint32_t points, const std::string& source)
{
    const std::string count = std::to_string(points);
    return "ds_5_0; dcl_input_control_point_count " + count + "; dcl_tessellator_domain domain_tri; dcl_input vicp[" +
           count + "][1]; dcl_input vpc0; dcl_temps 1; dcl_output_siv o0, position; " + std::string(kVertexIndices) +
           "mov o0, " + source + "; ret";
}

std::vector<SWildVertexCase> WildVertexCases(std::string_view profile)
{
    std::vector<SWildVertexCase> cases = {
        {"a geometry shader's vertices in its payload", 3,
         "gs_4_0; dcl_temps 1; dcl_input v[3][0]; dcl_input v[3][1]; dcl_inputprimitive triangle; "
         "dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_maxout 2;" +
             std::string(kVertexIndices) + "mov o0, v[r0.x + 0][1]; emit; mov o0, v[r0.y + 1][1]; emit; ret",
         ""},
    };
    if (profile == "welk") {
        return cases; // which has no patches
    }
    cases.push_back(
        {"a geometry shader's vertices in their entries", 32,
         "gs_5_0; dcl_temps 1; dcl_input v[32][0]; dcl_input v[32][1]; dcl_input v[32][2]; "
         "dcl_inputprimitive patch32; dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_maxout 2;" +
             std::string(kVertexIndices) +
             "mov o0, v[r0.x + 0][1]; emit_stream m0; mov o0, v[r0.y + 1][1]; emit_stream m0; ret",
         ""});
    // Patch constants: the fork phase's last two, o6 and o7, which vpc[r0.y + 6] names the second of; a wild index
    // reads o7 too, which every phase writes whole. Each wild read is what the draw streams, for the model tells a
    // never-written value only where it reaches the stream.
    const std::string constants =
        "dcl_output o6; dcl_output o7; mov o0, l(0, 0, 0, 0); mov o6, l(11, 12, 13, 14); mov o7, l(21, 22, 23, 24);";
    const std::string wildConstants = "dcl_input vpc6; dcl_input vpc7; dcl_indexrange vpc6 2; dcl_temps 1; ";
    for (const bool isWild : {true, false}) {
        const std::string index = isWild ? "r0.x" : "r0.y";
        cases.push_back({isWild ? "a domain shader's patch constants" : "a domain shader's patch constant", 3,
                         HullShaderText(3, constants),
                         "ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; " +
                             wildConstants + "dcl_output_siv o0, position; " + std::string(kVertexIndices) +
                             "mov o0, vpc[" + index + " + 6]; ret",
                         true, !isWild, true});
        cases.push_back({isWild ? "a join phase's patch constants" : "a join phase's patch constant", 3,
                         HullShaderText(3, constants) + "; hs_join_phase; " + wildConstants + "dcl_output o1; " +
                             std::string(kVertexIndices) + "mov o1, vpc[" + index + " + 6]; ret",
                         "ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; "
                         "dcl_input vpc1; dcl_output_siv o0, position; mov o0, vpc1; ret",
                         true, !isWild, true});
    }
    for (const uint32_t points : {3u, 32u}) { // pushed, and read from the patch's entry
        const std::string count = std::to_string(points);
        for (const bool isWild : {true, false}) {
            const std::string name =
                std::string(isWild ? "a domain shader's control points" : "a domain shader's control point") +
                (points == 3 ? " in its payload" : " in the patch's entry");
            cases.push_back({name, points, HullShaderText(points, "mov o0, l(0, 0, 0, 0);"),
                             DomainShaderText(points, isWild ? "vicp[r0.x + 0][1]" : "vicp[r0.y + 1][1]"), true,
                             !isWild});
            cases.push_back(
                {isWild ? "a fork phase's output control points" : "a fork phase's output control point", points,
                 HullShaderText(points, "dcl_input vocp[" + count + "][1]; " + std::string(kVertexIndices) +
                                            (isWild ? "mov o0, vocp[r0.x + 0][1];" : "mov o0, vocp[r0.y + 1][1];")),
                 DomainShaderText(points, "vpc0"), true, !isWild});
        }
    }
    return cases;
}

// The vertices of the draw: every component of each differs.
std::vector<Shader::Registers> WildVertices(uint32_t count)
{
    std::vector<Shader::Registers> vertices(count);
    for (uint32_t v = 0; v < count; ++v) {
        for (uint32_t r = 0; r < kControlPointRegisters; ++r) {
            for (uint32_t c = 0; c < 4; ++c) {
                vertices[v][r][c] = 100 * v + 4 * r + c;
            }
        }
    }
    return vertices;
}

class WildVertexIndices : public testing::TestWithParam<const char*> {};

// What a vertex past the primitive holds is not defined, but a read of it must stay among the primitive's registers
// and URB entries; the one inside must be the vertex that it names.
TEST_P(WildVertexIndices, KeepTheKernelInsideThePrimitive)
{
    for (const SWildVertexCase& row : WildVertexCases(GetParam())) {
        SCOPED_TRACE(row.Name);
        const CMisuseLog misuse;
        CSystem system(GetParam());
        CDevice device(system.Adapter, Interface::Direct3D11);
        const std::vector<Shader::Registers> vertices = WildVertices(row.Points);
        BindRegisterVertices(device, vertices, kControlPointRegisters);
        device.SetTopology(static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(
            row.Points == 3 && !row.Tessellates
                ? D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST
                : D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + row.Points - 1));
        device.SetShader(device.CreateShader(kPassingVertexShader));
        try {
            Shader::SShader last =
                row.Tessellates ? AssembleHullShader(row.First, kPassingVertexShader) : Shader::Assemble(row.First);
            if (row.Tessellates) {
                device.SetShader(device.CreateShader(last));
                Shader::SShader domain = Shader::Assemble(row.Second);
                domain.Inputs = last.Outputs;
                domain.PatchConstants = last.PatchConstants;
                device.SetShader(device.CreateShader(domain));
                last = domain;
            }
            // Room for the two vertices of a geometry shader or the three corners of a triangle, and one more.
            const std::vector<uint32_t> contents(16, 0xDEADBEEF);
            const CResource target = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(contents));
            device.SetShader(device.CreateStreamOutputShader(last, WholeRegisters(1)));
            device.SetStreamOutputTargets({target}, 0);
            device.Draw(row.Points);
            device.SetStreamOutputTargets({});
            const std::vector<uint32_t> words = device.Read<uint32_t>(target);
            EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
            // The second vertex of a geometry shader, or the first corner that the domain shader places.
            const std::vector<uint32_t> inside =
                row.ReadsConstant ? std::vector<uint32_t>{21, 22, 23, 24}
                                  : std::vector<uint32_t>(vertices[2][1].begin(), vertices[2][1].end());
            if (row.ReadsInside) {
                const auto first = words.begin() + (row.Tessellates ? 0 : 4);
                EXPECT_EQ(std::vector(first, first + 4), inside);
            }
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, WildVertexIndices, testing::Values("welk", "ryss0", "ryss5"));

} // namespace
} // namespace Host
