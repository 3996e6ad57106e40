#include "host/scenes/targets.h"
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "tests/end_to_end/reference_picture.h"
#include "tests/end_to_end/register_vertices.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <bit>
#include <string>

namespace Host {
namespace {

// The control points pass on unchanged, and each edge and the inside are cut into as many parts as the factor says.
std::string PassingHullShader(const char* factor)
{
    return std::string(
               "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
               "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
               "dcl_tessellator_output_primitive output_triangle_cw;"
               "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw;"
               "dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, finaltriveq0edgetessfactor;"
               "dcl_output_siv o2.x, finaltriweq0edgetessfactor; dcl_output_siv o3.x, finaltriinsidetessfactor;"
               "mov o0.x, l(") +
           factor + "); mov o1.x, l(" + factor + "); mov o2.x, l(" + factor + "); mov o3.x, l(" + factor + "); ret";
}

// Position and colour at a point of the patch are those of its corners, weighted by the point's coordinates. Its
// patch constants are the hull shader's, as they would be in a compiled signature.
constexpr std::string_view kInterpolatingDomainShader =
    "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
    "dcl_input_siv vpc0.x, finaltriueq0edgetessfactor; dcl_input_siv vpc1.x, finaltriveq0edgetessfactor;"
    "dcl_input_siv vpc2.x, finaltriweq0edgetessfactor; dcl_input_siv vpc3.x, finaltriinsidetessfactor;"
    "dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
    "dcl_temps 1; mul r0, vDomain.xxxx, vicp[0][0]; mad r0, vDomain.yyyy, vicp[1][0], r0;"
    "mad o0, vDomain.zzzz, vicp[2][0], r0; mul r0, vDomain.xxxx, vicp[0][1]; mad r0, vDomain.yyyy, vicp[1][1], r0;"
    "mad o1, vDomain.zzzz, vicp[2][1], r0; ret";

class Tessellation : public testing::TestWithParam<const char*> {
protected:
    CSystem m_System{GetParam()};
    CDevice m_Device{m_System};
};

TEST_P(Tessellation, APatchOfTheTriangleDrawsTheTriangle)
{
    // Cut in four, the new corners lie exactly on the triangle's edges, so that the same pixels are covered.
    for (const char* factor : {"1.0", "4.0"}) {
        SCOPED_TRACE(factor);
        const CTarget target = PrepareTriangle(m_Device);
        m_Device.SetShader(m_Device.CreateShader(PassingHullShader(factor)));
        m_Device.SetShader(m_Device.CreateShader(kInterpolatingDomainShader));
        m_Device.SetTopology(
            static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 2));
        m_Device.Draw(3);
        ExpectPicture(target.Read(m_Device), ExpectedTriangle());
    }
}

// While a hull shader of three control points is bound, a draw of another topology reaches none of the stages, and
// one of its own patch list draws; once the hull and domain shaders are gone the triangles draw again.
TEST_P(Tessellation, OnlyTheHullShadersPatchListDrawsWhileItIsBound)
{
    const SPicture background = SReferencePicture(kTriangleSize, kTriangleSize, kTriangleBackground).ToPicture();
    const CTarget target = PrepareTriangle(m_Device);
    const auto hull = m_Device.CreateShader(PassingHullShader("1.0"));
    const auto domain = m_Device.CreateShader(kInterpolatingDomainShader);
    m_Device.SetShader(hull);
    m_Device.SetShader(domain);
    m_Device.Draw(3);
    ExpectPicture(target.Read(m_Device), background);

    m_Device.SetTopology(
        static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 2));
    m_Device.Draw(3);
    ExpectPicture(target.Read(m_Device), ExpectedTriangle());

    m_Device.Clear(target.View, kTriangleBackground);
    m_Device.SetShader(Stage::Hull, CShader());
    m_Device.SetShader(Stage::Domain, CShader());
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    m_Device.Draw(3);
    ExpectPicture(target.Read(m_Device), ExpectedTriangle());
}

INSTANTIATE_TEST_SUITE_P(EachGenerationWithTheStages, Tessellation, testing::Values("ryss0", "ryss5"));

// Hull and domain shaders through the driver's interface, judged by the reference interpreter: the domain shader's
// outputs are streamed out, and each vertex must be what the interpreter's hull shader, then its domain shader, give at
// the vertex's own domain point and patch. The point and the patch travel as outputs 0 and 1, so that the order in
// which the tessellator makes its points does not matter.
constexpr uint32_t kInputRegisters = 6;
constexpr uint32_t kPatchCount = 2;

constexpr std::string_view kPassingVertexShader =
    "vs_5_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_input v3; dcl_input v4; dcl_input v5;"
    "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw;"
    "dcl_output o5.xyzw; mov o0, v0; mov o1, v1; mov o2, v2; mov o3, v3; mov o4, v4; mov o5, v5; ret";

struct SPatchCase {
    const char* Name;
    uint32_t ControlPoints;
    uint32_t VerticesPerPatch; // that the tessellator makes of the case's factors
    std::string Hull;
    std::string Domain;
};

// A control-point phase long enough that the patch gets a thread for each instance of its phases.
std::string LongControlPointPhase(uint32_t points)
{
    const std::string n = std::to_string(points);
    std::string text = "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[" + n +
                       "][0].xyzw; dcl_input v[" + n +
                       "][1].xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1;"
                       "mov r0.x, vOutputControlPointID; mov r0.y, v[r0.x][1].y;";
    for (uint32_t i = 0; i < 70; ++i) {
        text += " add r0.y, r0.y, v[r0.x][0].x;";
    }
    return text + " mov o0, v[r0.x][0]; mov o1, v[r0.x][1]; mov o1.w, r0.y; ret;";
}

const std::string kTriangleHeader =
    "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
    "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
    "dcl_tessellator_output_primitive output_triangle_cw;";

// The factors come from the patch constants that earlier phases wrote, and reach the domain shader with the rest.
std::string TriangleDomain(const std::string& constant)
{
    return "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
           "dcl_input vPrim; dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw;"
           "dcl_input_siv vpc0.x, finaltriueq0edgetessfactor; dcl_input_siv vpc1.x, finaltriveq0edgetessfactor;"
           "dcl_input_siv vpc2.x, finaltriweq0edgetessfactor; dcl_input_siv vpc3.x, finaltriinsidetessfactor;"
           "dcl_input vpc4.xyzw; dcl_input vpc5.xyzw; dcl_input " +
           constant +
           ".xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw;"
           "dcl_output o4.xyzw; mov o0.xyz, vDomain.xyzx; mov o0.w, l(0); mov o1, vPrim;"
           "mul o2, vDomain.xxxx, vicp[0][0]; add o3, vicp[2][1], " +
           constant + "; mov o3.y, vpc3.x; add o4, vpc4, vpc5; mov o4.w, vpc0.x; ret";
}

const std::string kTriangleHeader32 =
    "hs_5_0; hs_decls; dcl_input_control_point_count 32; dcl_output_control_point_count 32;"
    "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
    "dcl_tessellator_output_primitive output_triangle_cw;";

std::string QuadHeader(uint32_t points)
{
    const std::string n = std::to_string(points);
    return "hs_5_0; hs_decls; dcl_input_control_point_count " + n + "; dcl_output_control_point_count " + n +
           "; dcl_tessellator_domain domain_quad; dcl_tessellator_partitioning partitioning_integer;"
           "dcl_tessellator_output_primitive output_triangle_cw;";
}

const std::string kTriangleFactors =
    "dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, finaltriveq0edgetessfactor;"
    "dcl_output_siv o2.x, finaltriweq0edgetessfactor; dcl_output_siv o3.x, finaltriinsidetessfactor;"
    "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0);";

// Every edge and the inside cut into `parts`; the factors take patch constants 0 and 1.
std::string QuadFactors(uint32_t parts)
{
    const std::string f = std::to_string(parts) + ".0";
    return "dcl_output_siv o0.x, finalquadueq0edgetessfactor; dcl_output_siv o0.y, finalquadveq0edgetessfactor;"
           "dcl_output_siv o0.z, finalquadueq1edgetessfactor; dcl_output_siv o0.w, finalquadveq1edgetessfactor;"
           "dcl_output_siv o1.x, finalquaduinsidetessfactor; dcl_output_siv o1.y, finalquadvinsidetessfactor;"
           "mov o0, l(" +
           f + ", " + f + ", " + f + ", " + f + "); mov o1.xy, l(" + f + ", " + f + ", 0, 0);";
}

// The outputs of a control point, made of all its inputs and its number.
constexpr std::string_view kFourRegisters =
    "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_temps 1;"
    "mov r0.x, vOutputControlPointID; add o0, v[r0.x][0], v[r0.x][5]; mov o1, v[r0.x][1];"
    "mul o2, v[r0.x][2], v[r0.x][3]; utof r0.y, r0.x; mov o3, v[r0.x][4]; mov o3.w, r0.y; ret;";
constexpr std::string_view kEightRegisters =
    "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw;"
    "dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;"
    "mov o0, v[r0.x][0]; mov o1, v[r0.x][1]; mov o2, v[r0.x][2]; mov o3, v[r0.x][3]; mov o4, v[r0.x][4];"
    "mov o5, v[r0.x][5]; add o6, v[r0.x][0], v[r0.x][3]; utof r0.y, r0.x; mul o7, v[r0.x][1], r0.yyyy; ret;";

std::string ControlPointPhase(uint32_t points, std::string_view outputs)
{
    const std::string n = std::to_string(points);
    std::string text = "hs_control_point_phase; dcl_input vOutputControlPointID;";
    for (uint32_t r = 0; r < kInputRegisters; ++r) {
        text += " dcl_input v[" + n + "][" + std::to_string(r) + "].xyzw;";
    }
    return text + std::string(outputs);
}

// Five patch constants and control points of four registers: 134 registers in all.
const std::string kThirtyTwoPointsOfFourRegisters =
    QuadHeader(32) + ControlPointPhase(32, kFourRegisters) +
    "hs_fork_phase; dcl_input vicp[32][1].xyzw; dcl_input vocp[32][3].xyzw;" + QuadFactors(2) +
    "dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw;"
    "mov o2, vicp[3][1]; mov o3, vocp[20][3]; add o4, vicp[31][1], vocp[0][3]; ret";

// A fork phase that writes all thirty-two patch constants: the factors of a quad, then thirty registers that follow one
// another, more than one message of the patch's entry takes.
std::string ThirtyTwoPatchConstants()
{
    std::string text = "hs_fork_phase; dcl_input vocp[32][0].xyzw; dcl_input vocp[32][1].xyzw;" + QuadFactors(1);
    for (uint32_t i = 2; i < 32; ++i) {
        text += " dcl_output o" + std::to_string(i) + ".xyzw;";
    }
    for (uint32_t i = 2; i < 32; ++i) {
        const std::string n = std::to_string(i);
        text += " add o" + n + ", vocp[" + std::to_string(31 - i) + "][" + std::to_string(i % 2) + "], l(" + n +
                ".0, " + n + ".5, -" + n + ".0, 0.25);";
    }
    return text + " ret";
}

const SPatchCase kPatchCases[] = {
    {"three control points, instanced forks and a join", 3, 3,
     kTriangleHeader +
         "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw;"
         "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;"
         "mul o0, v[r0.x][0], l(2.0, 2.0, 2.0, 2.0); mov o1, v[r0.x][1]; iadd o1.x, r0.x, l(10); ret;"
         "hs_fork_phase; dcl_output_siv o0.x, finaltriueq0edgetessfactor;"
         "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor;"
         "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); ret;"
         "hs_fork_phase; dcl_hs_fork_phase_instance_count 2; dcl_input vForkInstanceID; dcl_input vicp[3][1].xyzw;"
         "dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_indexrange o4 2; dcl_temps 1; mov r0.x, vForkInstanceID.x;"
         "utof r0.y, r0.x; add o[r0.x + 4], vicp[r0.x][1], r0.yyyy; ret;"
         "hs_join_phase; dcl_input vpc0.x; dcl_input vpc5.xyzw; dcl_input vocp[3][0].xyzw;"
         "dcl_output_siv o3.x, finaltriinsidetessfactor; dcl_output o6.xyzw;"
         "mov o3.x, vpc0.x; add o6, vpc5, vocp[1][0]; ret",
     TriangleDomain("vpc6")},
    // One thread runs the phase for control points 0 and 1, then for 2: that one starts afresh, without the output
    // that only control point 0 writes.
    {"an output that only the first control point writes", 3, 3,
     kTriangleHeader +
         "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw; dcl_output o0.xyzw;"
         "dcl_output o1.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID; mov o0, v[r0.x][0];"
         "ieq r0.y, r0.x, l(0); if_nz r0.y; mov o1.xyz, l(5.0, 6.0, 7.0, 0); endif; mov o1.w, l(1.0); ret;"
         "hs_fork_phase; " +
         kTriangleFactors +
         " ret; hs_fork_phase; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw;"
         "mov o4, l(1.0, 2.0, 3.0, 4.0); mov o5, l(-1.0, 0.5, 0.25, 2.0); mov o6, l(0, 1.0, 0, 1.0); ret",
     TriangleDomain("vpc6")},
    {"phases of several instances on threads of their own", 3, 3,
     kTriangleHeader + LongControlPointPhase(3) +
         "hs_fork_phase; dcl_output_siv o0.x, finaltriueq0edgetessfactor;"
         "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor;"
         "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); ret;"
         "hs_fork_phase; dcl_hs_fork_phase_instance_count 2; dcl_input vForkInstanceID; dcl_input vicp[3][0].xyzw;"
         "dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_indexrange o4 2; dcl_temps 1; mov r0.x, vForkInstanceID.x;"
         "mul o[r0.x + 4], vicp[r0.x][0], l(0.5, 2.0, 4.0, -1.0); ret;"
         "hs_join_phase; dcl_hs_join_phase_instance_count 2; dcl_input vJoinInstanceID; dcl_input vpc4.xyzw;"
         "dcl_input vocp[3][1].xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw; dcl_indexrange o6 2; dcl_temps 1;"
         "mov r0.x, vJoinInstanceID.x; add o[r0.x + 6], vpc4, vocp[r0.x][1]; ret;"
         "hs_join_phase; dcl_input vpc1.x; dcl_output_siv o3.x, finaltriinsidetessfactor; mov o3.x, vpc1.x; ret",
     TriangleDomain("vpc7")},
    {"no control-point phase", 3, 3,
     kTriangleHeader +
         "hs_fork_phase; dcl_input vPrim; dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw;"
         "dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, finaltriveq0edgetessfactor;"
         "dcl_output_siv o2.x, finaltriweq0edgetessfactor; dcl_output_siv o3.x, finaltriinsidetessfactor;"
         "dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_temps 1;"
         "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0); utof r0.x, vPrim;"
         "add o4, vicp[2][1], r0.xxxx; mov o5, vicp[0][0]; mul o6, vicp[1][1], vicp[1][0]; ret",
     TriangleDomain("vpc6")},
    // A domain shader may read fewer of a control point's registers, and fewer patch constants, than the hull shader
    // writes; it finds them where the hull shader put them.
    {"a domain shader that reads fewer registers of a control point than the hull shader writes", 3, 3,
     kTriangleHeader +
         "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw;"
         "dcl_input v[3][2].xyzw; dcl_input v[3][3].xyzw; dcl_input v[3][4].xyzw; dcl_output o0.xyzw;"
         "dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_temps 1;"
         "mov r0.x, vOutputControlPointID; mul o0, v[r0.x][0], l(2.0, 2.0, 2.0, 2.0); mov o1, v[r0.x][1];"
         "add o2, v[r0.x][2], v[r0.x][3]; mov o3, v[r0.x][3]; mov o4, v[r0.x][4]; ret;"
         "hs_fork_phase; dcl_input vocp[3][2].xyzw; dcl_input vocp[3][4].xyzw;"
         "dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, finaltriveq0edgetessfactor;"
         "dcl_output_siv o2.x, finaltriweq0edgetessfactor; dcl_output_siv o3.x, finaltriinsidetessfactor;"
         "dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw;"
         "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0); mov o4, vocp[2][4];"
         "mov o5, vocp[1][2]; add o6, vocp[0][4], vocp[2][2]; ret",
     TriangleDomain("vpc6")},
    {"a domain shader that reads other registers and fewer patch constants than the hull shader writes", 3, 3,
     kTriangleHeader +
         "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw;"
         "dcl_input v[3][2].xyzw; dcl_input v[3][5].xyzw; dcl_output o3.xyzw; dcl_output o0.xyzw;"
         "dcl_output o4.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;"
         "mov o3, v[r0.x][5]; mul o0, v[r0.x][0], l(0.5, 0.5, 0.5, 0.5); add o4, v[r0.x][2], v[r0.x][1];"
         "mov o1, v[r0.x][2]; mov o2, v[r0.x][1]; ret;"
         "hs_fork_phase; dcl_input vocp[3][4].xyzw;"
         "dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, finaltriveq0edgetessfactor;"
         "dcl_output_siv o2.x, finaltriweq0edgetessfactor; dcl_output_siv o3.x, finaltriinsidetessfactor;"
         "dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_output o7.xyzw;"
         "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0); mov o4, vocp[1][4];"
         "mov o5, vocp[0][4]; mov o6, vocp[2][4]; mov o7, vocp[1][4]; ret",
     "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
     "dcl_input vPrim; dcl_input vicp[3][3].xyzw; dcl_input vicp[3][1].xyzw;"
     "dcl_input_siv vpc0.x, finaltriueq0edgetessfactor; dcl_input_siv vpc1.x, finaltriveq0edgetessfactor;"
     "dcl_input_siv vpc2.x, finaltriweq0edgetessfactor; dcl_input_siv vpc3.x, finaltriinsidetessfactor;"
     "dcl_input vpc4.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw;"
     "dcl_output o4.xyzw; mov o0.xyz, vDomain.xyzx; mov o0.w, l(0); mov o1, vPrim;"
     "mul o2, vDomain.xxxx, vicp[0][3]; add o3, vicp[2][1], vicp[1][3]; mov o3.y, vpc3.x;"
     "add o4, vpc4, vicp[2][3]; mov o4.w, vpc0.x; ret"},
    {"thirty-two control points", 32, 6,
     "hs_5_0; hs_decls; dcl_input_control_point_count 32; dcl_output_control_point_count 32;"
     "dcl_tessellator_domain domain_quad; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_triangle_ccw;"
     "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[32][0].xyzw; dcl_input v[32][1].xyzw;"
     "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 2; mov r0.x, vOutputControlPointID;"
     "iadd r0.y, r0.x, l(1); and r0.y, r0.y, l(31); add o0, v[r0.x][0], v[r0.y][1]; utof r1.x, r0.x;"
     "mov o1, v[r0.x][1]; mov o1.x, r1.x; ret;"
     "hs_fork_phase; dcl_input vocp[32][0].xyzw;"
     "dcl_output_siv o0.x, finalquadueq0edgetessfactor; dcl_output_siv o0.y, finalquadveq0edgetessfactor;"
     "dcl_output_siv o0.z, finalquadueq1edgetessfactor; dcl_output_siv o0.w, finalquadveq1edgetessfactor;"
     "dcl_output_siv o1.x, finalquaduinsidetessfactor; dcl_output_siv o1.y, finalquadvinsidetessfactor;"
     "dcl_output o2.xyzw; dcl_temps 2; mov r0, l(0, 0, 0, 0); mov r1.x, l(0);"
     "loop; uge r1.y, r1.x, l(32); breakc_nz r1.y; add r0, r0, vocp[r1.x][0]; iadd r1.x, r1.x, l(1); endloop;"
     "mov o0, l(1.0, 1.0, 1.0, 1.0); mov o1.xy, l(1.0, 1.0, 0, 0); mov o2, r0; ret",
     "ds_5_0; dcl_tessellator_domain domain_quad; dcl_input_control_point_count 32; dcl_input vDomain.xy;"
     "dcl_input vPrim; dcl_input vicp[32][0].xyzw; dcl_input vicp[32][1].xyzw;"
     "dcl_input_siv vpc0.x, finalquadueq0edgetessfactor; dcl_input_siv vpc1.y, finalquadvinsidetessfactor;"
     "dcl_input vpc2.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw;"
     "mov o0.xy, vDomain.xyxx; mov o0.zw, l(0, 0, 0, 0); mov o1, vPrim; add o2, vicp[31][1], vicp[16][0];"
     "mul o3, vpc2, vDomain.yyyy; mov o3.w, vpc1.y; ret"},
    {"thirty-two control points and thirty-two patch constants", 32, 6,
     QuadHeader(32) +
         "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[32][0].xyzw; dcl_input v[32][1].xyzw;"
         "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;"
         "add o0, v[r0.x][0], v[r0.x][1]; mov o1, v[r0.x][1]; ret;" +
         ThirtyTwoPatchConstants(),
     "ds_5_0; dcl_tessellator_domain domain_quad; dcl_input_control_point_count 32; dcl_input vDomain.xy;"
     "dcl_input vPrim; dcl_input vicp[32][0].xyzw; dcl_input vicp[32][1].xyzw;"
     "dcl_input_siv vpc0.x, finalquadueq0edgetessfactor; dcl_input vpc2.xyzw; dcl_input vpc16.xyzw;"
     "dcl_input vpc29.xyzw; dcl_input vpc30.xyzw; dcl_input vpc31.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw;"
     "dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw;"
     "mov o0.xy, vDomain.xyxx; mov o0.zw, l(0, 0, 0, 0); mov o1, vPrim; add o2, vpc31, vicp[31][1];"
     "mul o3, vpc30, vDomain.yyyy; add o4, vpc2, vpc29; mov o5, vpc16; mov o5.w, vpc0.x; ret"},
    {"thirty-two control points passed on", 32, 2,
     "hs_5_0; hs_decls; dcl_input_control_point_count 32; dcl_output_control_point_count 32;"
     "dcl_tessellator_domain domain_isoline; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_line;"
     "hs_fork_phase; dcl_input vicp[32][0].xyzw; dcl_input vicp[32][1].xyzw;"
     "dcl_output_siv o0.x, finallinedetailtessfactor; dcl_output_siv o0.y, finallinedensitytessfactor;"
     "dcl_output o1.xyzw; mov o0.xy, l(1.0, 1.0, 0, 0); add o1, vicp[30][1], vicp[5][0]; ret",
     "ds_5_0; dcl_tessellator_domain domain_isoline; dcl_input_control_point_count 32; dcl_input vDomain.xy;"
     "dcl_input vPrim; dcl_input vicp[32][0].xyzw; dcl_input vicp[32][1].xyzw;"
     "dcl_input_siv vpc0.x, finallinedetailtessfactor; dcl_input_siv vpc0.y, finallinedensitytessfactor;"
     "dcl_input vpc1.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw;"
     "mov o0.xy, vDomain.xyxx; mov o0.zw, l(0, 0, 0, 0); mov o1, vPrim; add o2, vicp[31][0], vicp[0][1];"
     "add o3, vpc1, vicp[17][1]; mov o3.w, vpc0.y; ret"},
    {"thirty-two control points read through their handles", 32, 3,
     "hs_5_0; hs_decls; dcl_input_control_point_count 32; dcl_output_control_point_count 32;"
     "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_triangle_cw;"
     "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[32][0].xyzw; dcl_input v[32][1].xyzw;"
     "dcl_input v[32][2].xyzw; dcl_input v[32][3].xyzw; dcl_input v[32][4].xyzw; dcl_input v[32][5].xyzw;"
     "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;"
     "add o0, v[r0.x][5], v[r0.x][2]; mov o1, v[r0.x][4]; ret;"
     "hs_fork_phase; dcl_input vicp[32][3].xyzw; dcl_input vocp[32][0].xyzw;"
     "dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, finaltriveq0edgetessfactor;"
     "dcl_output_siv o2.x, finaltriweq0edgetessfactor; dcl_output_siv o3.x, finaltriinsidetessfactor;"
     "dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw;"
     "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0); mov o4, vicp[29][3];"
     "add o5, vocp[30][0], vicp[1][3]; mov o6, vocp[9][0]; ret",
     TriangleDomain("vpc6")},
    // Every thread of a patch counts its arrival, in the counter that its header names, and the last lets the
    // patch's input entries go; only the first thread runs the fork phase, which must leave the header as it was.
    {"thirty-two control points read through their handles, on threads of their own", 32, 3,
     "hs_5_0; hs_decls; dcl_input_control_point_count 32; dcl_output_control_point_count 32;"
     "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
     "dcl_tessellator_output_primitive output_triangle_cw;" +
         LongControlPointPhase(32) +
         "hs_fork_phase; dcl_input vPrim; dcl_input vicp[32][2].xyzw; dcl_input vicp[32][5].xyzw;"
         "dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, finaltriveq0edgetessfactor;"
         "dcl_output_siv o2.x, finaltriweq0edgetessfactor; dcl_output_siv o3.x, finaltriinsidetessfactor;"
         "dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_temps 1;"
         "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0); utof r0.x, vPrim;"
         "add o4, vicp[29][5], r0.xxxx; mov o5, vicp[3][2]; mov o6, vicp[31][5]; ret",
     TriangleDomain("vpc6")},
    // Patches of more than 128 registers of patch constants and control points leave the control points in the
    // patch's entry, and the domain kernel reads them from there; each point of a thread may index them as it will.
    {"thirty-two control points of four registers, read from the patch's entry", 32, 24,
     kThirtyTwoPointsOfFourRegisters,
     "ds_5_0; dcl_tessellator_domain domain_quad; dcl_input_control_point_count 32; dcl_input vDomain.xy;"
     "dcl_input vPrim; dcl_input vicp[32][0].xyzw; dcl_input vicp[32][1].xyzw; dcl_input vicp[32][2].xyzw;"
     "dcl_input vicp[32][3].xyzw; dcl_input_siv vpc0.x, finalquadueq0edgetessfactor;"
     "dcl_input_siv vpc1.y, finalquadvinsidetessfactor; dcl_input vpc2.xyzw; dcl_input vpc3.xyzw; dcl_input vpc4.xyzw;"
     "dcl_indexrange vicp[32][0] 4; dcl_indexrange vpc2 3; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; "
     "dcl_output o3.xyzw; dcl_output o4.xyzw;"
     "dcl_output o5.xyzw; dcl_temps 1; mov o0.xy, vDomain.xyxx; mov o0.zw, l(0, 0, 0, 0); mov o1, vPrim;"
     "add o2, vicp[31][3], vicp[0][0]; mul r0.xy, vDomain.xyxx, l(30.0, 3.0, 0, 0); ftou r0.xy, r0.xyxx;"
     "and r0.z, r0.y, l(1); add o3, vicp[r0.x][2], vicp[r0.x + 1][r0.y]; mov o4, vicp[17][r0.y];"
     "add o5, vpc[r0.z + 3], vpc2; mov o5.w, vpc1.y; ret"},
    {"thirty-two control points of eight registers, read from the patch's entry", 32, 3,
     kTriangleHeader32 + ControlPointPhase(32, kEightRegisters) +
         "hs_fork_phase; dcl_input vocp[32][7].xyzw; dcl_input vocp[32][6].xyzw;" + kTriangleFactors +
         "dcl_output o4.xyzw; add o4, vocp[5][7], vocp[30][6]; ret",
     "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 32; dcl_input vDomain.xyz;"
     "dcl_input vPrim; dcl_input vicp[32][0].xyzw; dcl_input vicp[32][1].xyzw; dcl_input vicp[32][2].xyzw;"
     "dcl_input vicp[32][3].xyzw; dcl_input vicp[32][4].xyzw; dcl_input vicp[32][5].xyzw;"
     "dcl_input vicp[32][6].xyzw; dcl_input vicp[32][7].xyzw; dcl_input_siv vpc3.x, finaltriinsidetessfactor;"
     "dcl_input vpc4.xyzw; dcl_indexrange vicp[32][0] 8; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw;"
     "dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_temps 1; mov o0.xyz, vDomain.xyzx; mov o0.w, "
     "l(0); mov o1, vPrim;"
     "add o2, vicp[31][7], vicp[2][6]; mul r0.xy, vDomain.xyxx, l(31.0, 7.0, 0, 0); ftou r0.xy, r0.xyxx;"
     "mov o3, vicp[r0.x][r0.y]; add o4, vicp[r0.x][7], vicp[16][r0.y]; add o5, vpc4, vicp[r0.y][5];"
     "mov o5.w, vpc3.x; ret"},
    // The entry is as the hull shader writes it, and so is too large for the payload, though the domain shader's own
    // declarations would fit.
    {"a domain shader that reads two of the four registers of thirty-two control points, from the patch's entry", 32,
     24, kThirtyTwoPointsOfFourRegisters,
     "ds_5_0; dcl_tessellator_domain domain_quad; dcl_input_control_point_count 32; dcl_input vDomain.xy;"
     "dcl_input vPrim; dcl_input vicp[32][0].xyzw; dcl_input vicp[32][1].xyzw;"
     "dcl_input_siv vpc0.x, finalquadueq0edgetessfactor; dcl_input vpc2.xyzw; dcl_indexrange vicp[32][0] 2;"
     "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw;"
     "dcl_temps 1; mov o0.xy, vDomain.xyxx; mov o0.zw, l(0, 0, 0, 0); mov o1, vPrim;"
     "mul r0.xy, vDomain.xyxx, l(31.0, 1.0, 0, 0); ftou r0.xy, r0.xyxx; add o2, vicp[r0.x][r0.y], vicp[31][1];"
     "mul o3, vicp[r0.x][0], vpc2; mov o4, vicp[7][1]; mov o4.w, vpc0.x; ret"},
    // 124 registers of control points and 4 of patch constants still come with the payload.
    {"thirty-one control points of four registers and four patch constants, which the payload brings", 31, 6,
     QuadHeader(31) + ControlPointPhase(31, kFourRegisters) + "hs_fork_phase; dcl_input vocp[31][2].xyzw;" +
         QuadFactors(1) + "dcl_output o2.xyzw; dcl_output o3.xyzw; mov o2, vocp[30][2]; mov o3, vocp[1][2]; ret",
     "ds_5_0; dcl_tessellator_domain domain_quad; dcl_input_control_point_count 31; dcl_input vDomain.xy;"
     "dcl_input vPrim; dcl_input vicp[31][0].xyzw; dcl_input vicp[31][1].xyzw; dcl_input vicp[31][2].xyzw;"
     "dcl_input vicp[31][3].xyzw; dcl_input_siv vpc1.x, finalquaduinsidetessfactor; dcl_input vpc2.xyzw;"
     "dcl_input vpc3.xyzw; dcl_indexrange vicp[31][0] 4; dcl_indexrange vpc2 2; dcl_output o0.xyzw;"
     "dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw; dcl_temps 1;"
     "mov o0.xy, vDomain.xyxx; mov o0.zw, l(0, 0, 0, 0); mov o1, vPrim; mul r0.xy, vDomain.xyxx, l(30.0, 3.0, 0, 0); "
     "ftou r0.xy, r0.xyxx; and r0.z, r0.y, l(1);"
     "add o2, vicp[30][3], vicp[r0.x][r0.y]; mov o3, vpc[r0.z + 2]; add o4, vicp[r0.x][1], vpc3;"
     "mov o4.w, vpc1.x; ret"},
};

// Every component of every register of every control point differs, and none is a factor's 1.0.
std::vector<Shader::Registers> ControlPoints(uint32_t perPatch)
{
    std::vector<Shader::Registers> points(kPatchCount * perPatch);
    for (uint32_t p = 0; p < points.size(); ++p) {
        for (uint32_t r = 0; r < kInputRegisters; ++r) {
            for (uint32_t c = 0; c < 4; ++c) {
                points[p][r][c] = std::bit_cast<uint32_t>(static_cast<float>(p * 16 + r * 4 + c) * 0.375f + 3.0f);
            }
        }
    }
    return points;
}

// The domain shader's outputs, all of whose registers are streamed out.
uint32_t OutputRegisters(const Shader::SShader& domain)
{
    uint32_t registers = 0;
    for (const Shader::SSignatureElement& output : domain.Outputs) {
        registers = std::max(registers, output.Register + 1);
    }
    return registers;
}

constexpr uint32_t kUntouched = 0xDEADBEEF;

class CPatchDraws {
protected:
    explicit CPatchDraws(const char* profile) : m_System(profile), m_Device(m_System) {}

    // Binds all but the hull shader for two patches of the row's control points, with the given domain shader, which
    // is made of the row's text.
    void BindPatchPipeline(const SPatchCase& row, const CShader& domainShader)
    {
        const Shader::SShader domain = Shader::Assemble(row.Domain);
        const uint32_t registers = OutputRegisters(domain);
        SStreamOutputDescription description;
        for (const Shader::SSignatureElement& output : domain.Outputs) {
            description.Entries.push_back({0, 0, output.Register, 0xF});
        }
        EXPECT_EQ(registers, description.Entries.size());
        description.Strides = {16 * registers};

        BindRegisterVertices(m_Device, ControlPoints(row.ControlPoints), kInputRegisters);
        m_Device.SetTopology(static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(
            D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + row.ControlPoints - 1));
        m_Device.SetShader(m_Device.CreateShader(kPassingVertexShader));
        m_Device.SetShader(domainShader);
        m_Device.SetShader(m_Device.CreateStreamOutputShader(domain, description));
    }

    // A stream-output buffer with room for one vertex more than the row makes.
    CResource CreateTarget(const SPatchCase& row)
    {
        const Shader::SShader domain = Shader::Assemble(row.Domain);
        const std::vector<uint32_t> contents((kPatchCount * row.VerticesPerPatch + 1) * 4 * OutputRegisters(domain),
                                             kUntouched);
        return m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(contents));
    }

    void DrawPatches(const SPatchCase& row, const CResource& target)
    {
        m_Device.SetStreamOutputTargets({target}, 0);
        m_Device.Draw(kPatchCount * row.ControlPoints);
        m_Device.SetStreamOutputTargets({});
    }

    // Each vertex must be what the interpreter's hull shader, then its domain shader, give at the vertex's own domain
    // point and patch, from the control points that the vertex stage passes on, with `textures` for what the hull
    // shader reads.
    void ExpectTheInterpretersVertices(const SPatchCase& row, const CResource& target,
                                       const std::vector<Shader::Registers>& points,
                                       Shader::ITextures* textures = nullptr)
    {
        const Shader::SShader hull = Shader::Assemble(row.Hull);
        const Shader::SShader domain = Shader::Assemble(row.Domain);
        const uint32_t vertexWords = 4 * OutputRegisters(domain);
        const uint32_t expectedCount = kPatchCount * row.VerticesPerPatch;
        const std::vector<uint32_t> streamed = m_Device.Read<uint32_t>(target);

        Shader::SResources resources;
        resources.Textures = textures;
        const Shader::CInterpreter hullReference(hull, resources);
        const Shader::CInterpreter domainReference(domain, resources);
        std::vector<Shader::SPatch> patches;
        for (uint32_t patch = 0; patch < kPatchCount; ++patch) {
            const auto first = points.begin() + patch * row.ControlPoints;
            patches.push_back(hullReference.RunHull({first, first + row.ControlPoints}, patch));
        }
        std::vector<uint32_t> perPatch(kPatchCount);
        for (uint32_t vertex = 0; vertex < expectedCount; ++vertex) {
            SCOPED_TRACE(vertex);
            const std::span<const uint32_t> actual(streamed.data() + vertex * vertexWords, vertexWords);
            const uint32_t patch = actual[4];
            ASSERT_LT(patch, kPatchCount);
            ++perPatch[patch];
            const Shader::Vector point = {actual[0], actual[1], actual[2], actual[3]};
            const Shader::Registers expected = domainReference.RunDomain(patches[patch], point, patch);
            std::vector<uint32_t> expectedWords;
            for (uint32_t r = 0; r < vertexWords / 4; ++r) {
                expectedWords.insert(expectedWords.end(), expected[r].begin(), expected[r].end());
            }
            EXPECT_THAT(std::vector(actual.begin(), actual.end()), testing::ElementsAreArray(expectedWords));
        }
        EXPECT_THAT(perPatch, testing::Each(row.VerticesPerPatch));
        EXPECT_THAT(std::span(streamed).subspan(expectedCount * vertexWords), testing::Each(kUntouched));
    }

    CSystem m_System;
    CDevice m_Device;
};

class TessellationReference : public testing::TestWithParam<std::tuple<const char*, SPatchCase>>,
                              protected CPatchDraws {
protected:
    TessellationReference() : CPatchDraws(std::get<0>(GetParam())) {}
};

TEST_P(TessellationReference, StreamsWhatTheInterpreterComputesAtEachPoint)
{
    const SPatchCase& row = std::get<1>(GetParam());
    BindPatchPipeline(row, m_Device.CreateShader(row.Domain));
    m_Device.SetShader(m_Device.CreateShader(row.Hull));
    const CResource target = CreateTarget(row);
    DrawPatches(row, target);
    ExpectTheInterpretersVertices(row, target, ControlPoints(row.ControlPoints));
}

std::string PatchCaseName(const testing::TestParamInfo<std::tuple<const char*, SPatchCase>>& info)
{
    return ProfileCaseName(std::get<0>(info.param), std::get<1>(info.param).Name);
}

INSTANTIATE_TEST_SUITE_P(Shaders, TessellationReference,
                         testing::Combine(testing::Values("ryss0", "ryss5"), testing::ValuesIn(kPatchCases)),
                         PatchCaseName);

class TessellationResources : public testing::TestWithParam<const char*>, protected CPatchDraws {
protected:
    TessellationResources() : CPatchDraws(GetParam()) {}
};

// A texture of one row of single-channel texels, for the reference, which loads them by x.
class CTexelRow final : public Shader::ITextures {
public:
    explicit CTexelRow(std::span<const uint32_t> texels) : m_Texels(texels.begin(), texels.end()) {}

    Shader::Vector Read(const Shader::STextureRequest& request) override
    {
        const uint32_t x = request.Address[0];
        return {x < m_Texels.size() ? m_Texels[x] : 0, 0, 0, 1};
    }

    void Write(uint32_t, const Shader::Vector&, const Shader::Vector&) override {}

private:
    std::vector<uint32_t> m_Texels;
};

// A load takes the thread's header for its message's own, and so must not find the texel offsets of a sampler's
// header where the thread's dword 2 brings its instance and the place of its patch's semaphores. Each control point
// loads the texel after its number, on the first or, for control point 2, the second of two threads; a fork phase
// loads another and adds up what the first two loaded.
TEST_P(TessellationResources, AHullShaderLoadsTheTexelsThatItAddresses)
{
    std::string controlPoints = "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw;"
                                "dcl_input v[3][1].xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 2;"
                                "mov r0.x, vOutputControlPointID; mov r0.y, v[r0.x][1].y;";
    for (uint32_t i = 0; i < 70; ++i) {
        controlPoints += " add r0.y, r0.y, v[r0.x][0].x;";
    }
    controlPoints += " mov o0, v[r0.x][0]; mov o1, v[r0.x][1]; mov o1.w, r0.y; iadd r1.x, r0.x, l(1);"
                     "mov r1.yzw, l(0, 0, 0, 0); ld o1.x, r1.xyzw, t0.xyzw; ret;";
    const SPatchCase row = {"loads in both phases", 3, 3,
                            kTriangleHeader + "dcl_resource_texture2d (uint,uint,uint,uint) t0;" + controlPoints +
                                "hs_fork_phase; dcl_input vocp[3][1].xyzw; " + kTriangleFactors +
                                "dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_temps 2;"
                                "ld r0.x, l(4, 0, 0, 0), t0.xyzw; mov o4, r0.xxxx; mov o5, vocp[0][1];"
                                "add r1, vocp[0][1], vocp[1][1]; add r1.y, r1.y, r0.x; mov o6, r1; ret",
                            TriangleDomain("vpc6")};
    std::vector<uint32_t> texels;
    for (const float value : {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f}) {
        texels.push_back(std::bit_cast<uint32_t>(value));
    }
    const CResource texture =
        m_Device.CreateResource({.Format = DXGI_FORMAT_R32_UINT, .Width = static_cast<uint32_t>(texels.size())},
                                std::as_bytes(std::span(texels)));
    m_Device.SetShaderResource(Stage::Hull, 0, m_Device.CreateShaderResourceView(texture));
    BindPatchPipeline(row, m_Device.CreateShader(row.Domain));
    m_Device.SetShader(m_Device.CreateShader(row.Hull));
    const CResource target = CreateTarget(row);
    DrawPatches(row, target);

    CTexelRow reference(texels);
    ExpectTheInterpretersVertices(row, target, ControlPoints(row.ControlPoints), &reference);
}

INSTANTIATE_TEST_SUITE_P(EachGenerationWithTheStages, TessellationResources, testing::Values("ryss0", "ryss5"));

// One domain shader stays bound while hull shaders that write more or fewer registers of a control point come and
// go: its kernel follows the hull shader of each draw.
const SPatchCase& CaseNamed(std::string_view name)
{
    return *std::ranges::find(kPatchCases, name, &SPatchCase::Name);
}

class TessellationPairing : public testing::TestWithParam<const char*>, protected CPatchDraws {
protected:
    TessellationPairing() : CPatchDraws(GetParam()) {}
};

TEST_P(TessellationPairing, ADomainShaderReadsTheEntryOfEachHullShader)
{
    const SPatchCase& wide =
        CaseNamed("a domain shader that reads fewer registers of a control point than the hull shader writes");
    const SPatchCase& narrow = CaseNamed("three control points, instanced forks and a join");
    ASSERT_EQ(wide.Domain, narrow.Domain);
    BindPatchPipeline(wide, m_Device.CreateShader(wide.Domain));
    const std::array<const SPatchCase*, 3> rows = {&wide, &narrow, &wide};
    std::vector<CShader> hulls;
    std::vector<CResource> targets;
    for (const SPatchCase* row : rows) {
        hulls.push_back(m_Device.CreateShader(row->Hull));
        targets.push_back(CreateTarget(*row));
    }
    // The draws go into one batch, in which nothing but the hull shader changes between them.
    for (uint32_t draw = 0; draw < rows.size(); ++draw) {
        m_Device.SetShader(hulls[draw]);
        DrawPatches(*rows[draw], targets[draw]);
    }
    for (uint32_t draw = 0; draw < rows.size(); ++draw) {
        SCOPED_TRACE(draw);
        ExpectTheInterpretersVertices(*rows[draw], targets[draw], ControlPoints(rows[draw]->ControlPoints));
    }
}

INSTANTIATE_TEST_SUITE_P(EachGenerationWithTheStages, TessellationPairing, testing::Values("ryss0", "ryss5"));

// The vertex stage keeps its pushed constants at the bottom of the URB, and the partition keeps the semaphore rows at
// its top, clear of every stage's entries: threads of a hull kernel that count their arrival there leave the vertex
// constants, and each entry, as they were.
constexpr std::string_view kVertexShaderWithConstants =
    "vs_5_0; dcl_constantbuffer cb0[2], immediateIndexed; dcl_input v0; dcl_input v1; dcl_input v2; dcl_input v3;"
    "dcl_input v4; dcl_input v5; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw;"
    "dcl_output o4.xyzw; dcl_output o5.xyzw; add o0, v0, cb0[0]; mul o1, v1, cb0[1]; mov o2, v2; mov o3, v3;"
    "mov o4, v4; mov o5, v5; ret";

class TessellationAfterVertexConstants : public testing::TestWithParam<const char*>, protected CPatchDraws {
protected:
    TessellationAfterVertexConstants() : CPatchDraws(GetParam()) {}
};

TEST_P(TessellationAfterVertexConstants, HullThreadsThatCountTheirArrivalLeaveTheVertexConstantsAlone)
{
    const SPatchCase& row = CaseNamed("thirty-two control points read through their handles, on threads of their own");
    BindPatchPipeline(row, m_Device.CreateShader(row.Domain));
    m_Device.SetShader(m_Device.CreateShader(kVertexShaderWithConstants));
    const std::array<float, 8> constants = {0.5f, -1.25f, 2.0f, 8.0f, 3.0f, 0.25f, -2.0f, 1.5f};
    m_Device.SetConstantBuffer(Stage::Vertex, 0, m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, constants));
    m_Device.SetShader(m_Device.CreateShader(row.Hull));
    const CResource target = CreateTarget(row);
    DrawPatches(row, target);

    Shader::SResources resources;
    std::vector<Shader::Vector>& buffer = resources.ConstantBuffers[0];
    for (uint32_t r = 0; r < 2; ++r) {
        Shader::Vector& vector = buffer.emplace_back();
        for (uint32_t c = 0; c < 4; ++c) {
            vector[c] = std::bit_cast<uint32_t>(constants[4 * r + c]);
        }
    }
    const Shader::CInterpreter vertexReference(Shader::Assemble(kVertexShaderWithConstants), resources);
    std::vector<Shader::Registers> points;
    for (const Shader::Registers& point : ControlPoints(row.ControlPoints)) {
        points.push_back(vertexReference.RunVertex(point));
    }
    ExpectTheInterpretersVertices(row, target, points);
}

INSTANTIATE_TEST_SUITE_P(EachGenerationWithTheStages, TessellationAfterVertexConstants,
                         testing::Values("ryss0", "ryss5"));

} // namespace
} // namespace Host
