// Tessellation through the hull, tessellator and domain stages. A hull shader's dcl_hs_maxtessfactor is a hint that
// the compiler enforces by clamping the factors it writes; a factor above it that reaches the tessellator gives a
// result the text leaves undefined (Direct3D 11.3, 10.13), so no test draws one.
#include "host/scenes/targets.h"
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/reference_picture.h"
#include "tests/end_to_end/register_vertices.h"
#include "tests/end_to_end/triangle_stages.h"
#include "tests/support/seed_range.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace Host {
namespace {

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

// A domain shader that writes every output register, the last one a set of clip distances: its vertex takes the
// header of four registers and thirty-two outputs, more than two messages hold.
std::string EveryOutputDomain()
{
    std::string text =
        "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
        "dcl_input vPrim; dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw;";
    for (uint32_t i = 0; i < 31; ++i) {
        text += " dcl_output o" + std::to_string(i) + ".xyzw;";
    }
    text += " dcl_output_siv o31.xyzw, clip_distance; mov o0.xyz, vDomain.xyzx; mov o0.w, l(0); mov o1, vPrim;";
    for (uint32_t i = 2; i < 31; ++i) {
        const std::string n = std::to_string(i);
        text += " add o" + n + ", vicp[" + std::to_string(i % 3) + "][" + std::to_string(i % 2) + "], l(" + n + ".0, " +
                n + ".5, -" + n + ".0, 0.25);";
    }
    return text + " mov o31, vDomain.zxyx; ret";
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
    {"a domain shader that writes every output register and clip distances", 3, 3,
     kTriangleHeader +
         "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw;"
         "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;"
         "mov o0, v[r0.x][0]; mov o1, v[r0.x][1]; ret; hs_fork_phase; " +
         kTriangleFactors + " ret",
     EveryOutputDomain()},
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

// A vertex shader that writes clip distances puts them into the header of its vertices. The hull shader's inputs, which
// may leave them out, still come from behind that header, whether they are pushed or read through their handles.
constexpr std::string_view kVertexShaderWithDistances =
    "vs_5_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_input v3; dcl_input v4; dcl_input v5;"
    "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_output o4.xyzw;"
    "dcl_output o5.xyzw; dcl_output_siv o6.xy, clip_distance; mov o0, v0; mov o1, v1; mov o2, v2; mov o3, v3;"
    "mov o4, v4; mov o5, v5; mov o6.xy, l(3.0, 5.0, 0, 0); ret";

class TessellationAfterVertexDistances : public testing::TestWithParam<const char*>, protected CPatchDraws {
protected:
    TessellationAfterVertexDistances() : CPatchDraws(GetParam()) {}
};

TEST_P(TessellationAfterVertexDistances, TheHullShaderReadsItsInputsBehindTheDistances)
{
    for (const char* name : {"three control points, instanced forks and a join",
                             "thirty-two control points read through their handles, on threads of their own"}) {
        SCOPED_TRACE(name);
        const SPatchCase& row = CaseNamed(name);
        BindPatchPipeline(row, m_Device.CreateShader(row.Domain));
        m_Device.SetShader(m_Device.CreateShader(kVertexShaderWithDistances));
        m_Device.SetShader(m_Device.CreateShader(row.Hull));
        const CResource target = CreateTarget(row);
        DrawPatches(row, target);
        ExpectTheInterpretersVertices(row, target, ControlPoints(row.ControlPoints));
    }
}

INSTANTIATE_TEST_SUITE_P(EachGenerationWithTheStages, TessellationAfterVertexDistances,
                         testing::Values("ryss0", "ryss5"));

// Both tessellators through the exports: the same patches drawn on a pass-through device, whose tessellation the
// graphics processor does, and on a switching device, which tessellates on the CPU. The domain shader streams out its
// domain location and its patch's number alone, so that the two outputs must hold the same primitives, each of the
// same points to the bit, whatever order each tessellator hands them on in.
struct STessellatorShape {
    const char* Domain;
    const char* Partitioning;
    const char* Output;
};

constexpr const char* kPartitionings[] = {"integer", "pow2", "fractional_odd", "fractional_even"};

// Each domain with the output primitives that it declares: an isoline gives points or lines, a triangle and a quad
// points or triangles of either winding.
std::vector<STessellatorShape> TessellatorShapes()
{
    constexpr std::pair<const char*, std::array<const char*, 3>> kDomainOutputs[] = {
        {"isoline", {"point", "line", nullptr}},
        {"tri", {"point", "triangle_cw", "triangle_ccw"}},
        {"quad", {"point", "triangle_cw", "triangle_ccw"}},
    };
    std::vector<STessellatorShape> shapes;
    for (const auto& [domain, outputs] : kDomainOutputs) {
        for (const char* partitioning : kPartitionings) {
            for (const char* output : outputs) {
                if (output != nullptr) {
                    shapes.push_back({domain, partitioning, output});
                }
            }
        }
    }
    return shapes;
}

// The factor system values of each domain, in the order in which a factor set gives their values.
const std::vector<const char*>& FactorNames(std::string_view domain)
{
    static const std::vector<const char*> kIsoline = {"finallinedetailtessfactor", "finallinedensitytessfactor"};
    static const std::vector<const char*> kTriangle = {"finaltriueq0edgetessfactor", "finaltriveq0edgetessfactor",
                                                       "finaltriweq0edgetessfactor", "finaltriinsidetessfactor"};
    static const std::vector<const char*> kQuad = {"finalquadueq0edgetessfactor", "finalquadveq0edgetessfactor",
                                                   "finalquadueq1edgetessfactor", "finalquadveq1edgetessfactor",
                                                   "finalquaduinsidetessfactor",  "finalquadvinsidetessfactor"};
    return domain == "isoline" ? kIsoline : domain == "tri" ? kTriangle : kQuad;
}

// Six values: a quad's four edges and two insides. A triangle takes the first three edges and the first inside, an
// isoline the first two values as its detail and density.
using FactorValues = std::array<float, 6>;

std::vector<float> FactorsOf(std::string_view domain, const FactorValues& values)
{
    if (domain == "isoline") {
        return {values[0], values[1]};
    }
    if (domain == "tri") {
        return {values[0], values[1], values[2], values[4]};
    }
    return {values.begin(), values.end()};
}

// Whether the patch is culled: an edge (or either isoline factor) that is a NaN, carries a sign or is +0.
bool Culled(std::string_view domain, const FactorValues& values)
{
    const std::vector<float> factors = FactorsOf(domain, values);
    const size_t edges = domain == "isoline" ? 2 : domain == "tri" ? 3 : 4;
    return std::any_of(factors.begin(), factors.begin() + static_cast<ptrdiff_t>(edges),
                       [](float f) { return std::isnan(f) || std::signbit(f) || f == 0.0f; });
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct SFactorSet {
    const char* Name;
    FactorValues Values;
};

const SFactorSet kFactorSets[] = {
    {"all equal and whole", {3, 3, 3, 3, 3, 3}},
    {"all equal at the most", {64, 64, 64, 64, 64, 64}},
    {"unequal edges, a smaller inside", {3, 5, 2, 7, 2, 1}},
    {"unequal edges, a larger inside", {3, 5, 2, 7, 9, 11}},
    {"fractional", {1.5f, 2.25f, 3.7f, 7.01f, 62.9f, 3.7f}},
    {"fractional, another order", {62.9f, 7.01f, 1.5f, 2.25f, 3.7f, 2.25f}},
    {"clamped below and above, a NaN inside", {0.3f, 70, kInf, 2, kNaN, 70}},
    {"clamped, infinite density", {70, kInf, 0.3f, 0.3f, 0.3f, kNaN}},
    {"a -0 edge", {-0.0f, 3, 3, 3, 3, 3}},
    {"a zero edge", {3, 0.0f, 3, 3, 3, 3}},
    {"a NaN edge", {3, 3, kNaN, 3, 3, 3}},
    {"a negative edge", {3, 3, -1, -1, 3, 3}},
    {"the minimal patch", {1, 1, 1, 1, 1, 1}},
    {"one edge just past one raises the odd inside", {1, 1, 1.5f, 1, 1, 1}},
    {"an inside past one raises the other odd inside", {1, 1, 1, 1, 5, 0.5f}},
    {"an edge too close to one to raise the odd inside", {1.000005f, 1, 1, 1, 1, 1}},
    {"NaN insides with edges of one", {1, 1, 1, 1, kNaN, kNaN}},
    {"edges of one, one inside longer", {1, 1, 1, 1, 1, 3}},
};

// A factor set of the seed: values across the whole range and past it, and now and then one that culls or is
// clamped.
FactorValues RandomFactors(uint32_t seed)
{
    std::mt19937 random(seed);
    constexpr float kSpecial[] = {0.0f, -0.0f, kNaN, -1.0f, kInf, 0.5f, 1.0f, 64.0f, 70.0f};
    FactorValues values;
    for (float& value : values) {
        if (std::uniform_int_distribution<uint32_t>(0, 15)(random) == 0) {
            value = kSpecial[std::uniform_int_distribution<size_t>(0, std::size(kSpecial) - 1)(random)];
        } else {
            value = std::uniform_real_distribution<float>(1.0f, 64.0f)(random);
        }
    }
    return values;
}

std::string FactorsText(std::string_view domain, const FactorValues& values)
{
    std::ostringstream text;
    for (const float f : FactorsOf(domain, values)) {
        text << (text.tellp() == 0 ? "" : ", ") << std::setprecision(9) << f;
    }
    return text.str();
}

// Patches of one control point each, whose factors a constant buffer holds, two registers a patch.
constexpr uint32_t kMostPatches = 32;

// A hull shader of one control point, which it leaves as it is, whose one fork phase writes each factor into a register
// of its own from the constant buffer's registers of the patch, which hold the factors in the order of their names.
std::string FactorHullShader(const STessellatorShape& shape)
{
    std::string text =
        std::string("hs_5_0; hs_decls; dcl_input_control_point_count 1; dcl_output_control_point_count 1;"
                    "dcl_tessellator_domain domain_") +
        shape.Domain + "; dcl_tessellator_partitioning partitioning_" + shape.Partitioning +
        "; dcl_tessellator_output_primitive output_" + shape.Output + "; hs_fork_phase; dcl_constantbuffer cb0[" +
        std::to_string(2 * kMostPatches) + "], dynamicIndexed; dcl_input vPrim; dcl_temps 1;";
    const std::vector<const char*>& names = FactorNames(shape.Domain);
    for (size_t i = 0; i < names.size(); ++i) {
        text += " dcl_output_siv o" + std::to_string(i) + ".x, " + names[i] + ";";
    }
    text += " ishl r0.x, vPrim, l(1);";
    for (size_t i = 0; i < names.size(); ++i) {
        text += " mov o" + std::to_string(i) + ".x, cb0[r0.x + " + std::to_string(i / 4) + "]." + "xyzw"[i % 4] + ";";
    }
    return text + " ret";
}

// Streams its domain location, then its patch's number in w; the components that the domain does not have are 0.
std::string LocationDomainShader(std::string_view domain)
{
    const bool triangle = domain == "tri";
    std::string text = "ds_5_0; dcl_tessellator_domain domain_" + std::string(domain) +
                       "; dcl_input_control_point_count 1; dcl_input vDomain." + (triangle ? "xyz;" : "xy;") +
                       " dcl_input vPrim;";
    const std::vector<const char*>& names = FactorNames(domain);
    for (size_t i = 0; i < names.size(); ++i) {
        text += " dcl_input_siv vpc" + std::to_string(i) + ".x, " + names[i] + ";";
    }
    return text + " dcl_output o0.xyzw; mov o0, l(0, 0, 0, 0);" +
           (triangle ? " mov o0.xyz, vDomain.xyzx;" : " mov o0.xy, vDomain.xyxx;") + " mov o0.w, vPrim; ret";
}

// Streams the first four factors that it reads, in the order of their names.
std::string FactorDomainShader(std::string_view domain)
{
    const std::string text = LocationDomainShader(domain);
    return text.substr(0, text.find(" dcl_output")) +
           " dcl_output o0.xyzw; mov o0.x, vpc0.x; mov o0.y, vpc1.x; mov o0.z, vpc2.x; mov o0.w, vpc3.x; ret";
}

using DomainLocation = std::array<uint32_t, 4>; // u, v, w or 0 as floats, and the patch's number
// The domain locations of a primitive's vertices; those past its last vertex are 0.
using TessellatedPrimitive = std::array<DomainLocation, 3>;

// A triangle turned so that its least corner leads, which keeps its winding; a line or a point as it is.
TessellatedPrimitive Normalised(TessellatedPrimitive primitive, uint32_t vertices)
{
    if (vertices == 3) {
        std::ranges::rotate(primitive, std::ranges::min_element(primitive));
    }
    return primitive;
}

// Any order serves to compare multisets of primitives; bytes sort faster than arrays of arrays.
bool ByBytes(const TessellatedPrimitive& a, const TessellatedPrimitive& b)
{
    return std::memcmp(a.data(), b.data(), sizeof(a)) < 0;
}

struct STessellatedOutput {
    std::vector<TessellatedPrimitive> Primitives; // normalised and sorted by their bytes
    D3D10_DDI_QUERY_DATA_SO_STATISTICS Counts = {};
    D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS Statistics = {}; // of the second draw
    bool DrawnOnTheCpu = false;
    bool WroteOnlyWhatItCounted = true;
};

// The most vertices that a patch streams: a quad of 64 parts on every side is cut into 2 x 64 x 64 triangles.
constexpr uint64_t kMostVertices = 3 * 2 * 64 * 64;

uint32_t VerticesPerPrimitive(const STessellatorShape& shape)
{
    const std::string_view output = shape.Output;
    return output == "point" ? 1 : std::string_view(shape.Domain) == "isoline" ? 2 : 3;
}

// A device of one kind that tessellates patches of one control point, which the vertex shader passes on, in the
// domain, partitioning and output primitive of the shape. With `lags` the kernel stand-in holds the batches back.
class CTessellatingDevice {
public:
    CTessellatingDevice(const char* profile, uint32_t mode, bool lags = false) : m_Machine(MachineOfKind(profile, mode))
    {
        m_Machine->Kernel.HoldBatches(lags);
        m_Device.SetTopology(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST);
        m_Device.SetShader(m_Device.CreateShader("vs_5_0; dcl_input v0; dcl_output o0.xyzw; mov o0, v0; ret"));
    }

    // With `domainShader`, one that streams a register of its own in place of the location's.
    void Bind(const STessellatorShape& shape, const std::string& domainShader = {})
    {
        m_Device.SetShader(m_Device.CreateShader(FactorHullShader(shape)));
        const Shader::SShader domain =
            Shader::Assemble(domainShader.empty() ? LocationDomainShader(shape.Domain) : domainShader);
        m_Device.SetShader(m_Device.CreateShader(domain));
        m_Device.SetShader(m_Device.CreateStreamOutputShader(domain, WholeRegisters(1)));
        m_PerPrimitive = VerticesPerPrimitive(shape);
        m_Domain = shape.Domain;
    }

    // The patch is drawn twice: first to count the primitives that it needs room for, then into a buffer of just that
    // room and a vertex more, which the draw must leave alone, as the buffer is read back whole and that is slow.
    STessellatedOutput Tessellate(std::span<const FactorValues> patches)
    {
        EXPECT_LE(patches.size(), kMostPatches);
        std::vector<float> constants(8 * patches.size());
        for (size_t patch = 0; patch < patches.size(); ++patch) {
            std::ranges::copy(FactorsOf(m_Domain, patches[patch]),
                              constants.begin() + static_cast<ptrdiff_t>(8 * patch));
        }
        m_Device.SetConstantBuffer(Stage::Hull, 0,
                                   m_Device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::span(constants)));
        const std::vector<Shader::Registers> points(patches.size(), Shader::Registers{{{1, 2, 3, 4}}});
        BindRegisterVertices(m_Device, points, 1);
        m_Patches = static_cast<uint32_t>(patches.size());
        const uint64_t needed = DrawInto(CreateTarget(0)).PrimitivesStorageNeeded;
        const auto room = static_cast<uint32_t>(std::min(needed * m_PerPrimitive, kMostVertices * m_Patches));
        const CResource target = CreateTarget(room);

        STessellatedOutput output;
        output.Counts = DrawInto(target, &output.Statistics);
        output.DrawnOnTheCpu = m_Machine->Tool.CpuVertexValue() != 0;
        const std::vector<DomainLocation> streamed = m_Device.Read<DomainLocation>(target);
        const uint64_t vertices = std::min<uint64_t>(output.Counts.NumPrimitivesWritten * m_PerPrimitive, room);
        for (uint64_t first = 0; first + m_PerPrimitive <= vertices; first += m_PerPrimitive) {
            TessellatedPrimitive primitive = {};
            std::copy_n(streamed.begin() + static_cast<ptrdiff_t>(first), m_PerPrimitive, primitive.begin());
            output.Primitives.push_back(Normalised(primitive, m_PerPrimitive));
        }
        std::ranges::sort(output.Primitives, ByBytes);
        output.WroteOnlyWhatItCounted =
            std::all_of(streamed.begin() + static_cast<ptrdiff_t>(vertices), streamed.end(),
                        [](const DomainLocation& location) { return location[0] == kUntouched; });
        return output;
    }

private:
    // Room for `vertices` and one vertex more, all untouched.
    CResource CreateTarget(uint32_t vertices)
    {
        const std::vector<DomainLocation> untouched(vertices + 1, {kUntouched, kUntouched, kUntouched, kUntouched});
        return m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(untouched));
    }

    D3D10_DDI_QUERY_DATA_SO_STATISTICS DrawInto(const CResource& target,
                                                D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS* statistics = nullptr)
    {
        const CQuery counts = m_Device.CreateQuery(D3D10DDI_QUERY_STREAMOUTPUTSTATS);
        const CQuery stages = m_Device.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
        m_Device.SetStreamOutputTargets({target}, 0);
        m_Device.Begin(counts);
        m_Device.Begin(stages);
        m_Device.Draw(m_Patches);
        m_Device.End(stages);
        m_Device.End(counts);
        m_Device.SetStreamOutputTargets({});
        if (statistics != nullptr) {
            *statistics = m_Device.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(stages);
        }
        return m_Device.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(counts);
    }

    std::unique_ptr<SKindsMachine> m_Machine;
    CDevice m_Device{*m_Machine->Adapter, Interface::Direct3D11};
    uint32_t m_PerPrimitive = 0;
    uint32_t m_Patches = 0;
    std::string_view m_Domain;
};

std::string PrimitiveText(const TessellatedPrimitive& primitive, uint32_t vertices)
{
    std::ostringstream text;
    text << "patch " << primitive[0][3] << ":";
    for (const DomainLocation& location : std::span(primitive).first(vertices)) {
        text << " (";
        for (uint32_t c = 0; c < 3; ++c) {
            text << (c == 0 ? "" : ", ") << std::setprecision(9) << std::bit_cast<float>(location[c]);
        }
        text << ")";
    }
    return text.str();
}

// The primitives that `one` has more often than `other`, the first few of them.
std::string OnlyIn(const std::vector<TessellatedPrimitive>& one, const std::vector<TessellatedPrimitive>& other,
                   uint32_t vertices)
{
    constexpr size_t kShown = 4;
    std::vector<TessellatedPrimitive> only;
    std::ranges::set_difference(one, other, std::back_inserter(only), ByBytes);
    std::string text = std::to_string(only.size()) + " primitives";
    for (size_t i = 0; i < std::min(only.size(), kShown); ++i) {
        text += "\n   " + PrimitiveText(only[i], vertices);
    }
    return text + (only.size() > kShown ? "\n    ..." : "");
}

// Whether the output has primitives of each patch that is not culled, and none of the others.
bool HasThePatchesThatAreNotCulled(std::string_view domain, std::span<const FactorValues> patches,
                                   const STessellatedOutput& output)
{
    std::vector<bool> drawn(patches.size());
    for (const TessellatedPrimitive& primitive : output.Primitives) {
        if (primitive[0][3] >= patches.size()) {
            return false;
        }
        drawn[primitive[0][3]] = true;
    }
    for (size_t patch = 0; patch < patches.size(); ++patch) {
        if (drawn[patch] == Culled(domain, patches[patch])) {
            return false;
        }
    }
    return true;
}

void ExpectTheSameTessellation(const STessellatorShape& shape, std::span<const FactorValues> patches,
                               const STessellatedOutput& model, const STessellatedOutput& cpu)
{
    const uint32_t perPrimitive = VerticesPerPrimitive(shape);
    EXPECT_FALSE(model.DrawnOnTheCpu) << "the pass-through device drew on the CPU";
    EXPECT_TRUE(cpu.DrawnOnTheCpu) << "the switching device drew on the graphics processor";
    for (const STessellatedOutput* side : {&model, &cpu}) {
        const char* name = side == &model ? "pass-through" : "switching";
        EXPECT_EQ(side->Counts.NumPrimitivesWritten, side->Counts.PrimitivesStorageNeeded) << name;
        EXPECT_TRUE(side->WroteOnlyWhatItCounted) << name << " streamed more than it counted";
        EXPECT_TRUE(HasThePatchesThatAreNotCulled(shape.Domain, patches, *side)) << name;
    }
    EXPECT_EQ(model.Counts.NumPrimitivesWritten, cpu.Counts.NumPrimitivesWritten);
    EXPECT_EQ(model.Counts.PrimitivesStorageNeeded, cpu.Counts.PrimitivesStorageNeeded);
    EXPECT_TRUE(model.Primitives == cpu.Primitives)
        << "pass-through " << model.Primitives.size() << " primitives, switching " << cpu.Primitives.size()
        << "\n  only on the pass-through device: " << OnlyIn(model.Primitives, cpu.Primitives, perPrimitive)
        << "\n  only on the switching device: " << OnlyIn(cpu.Primitives, model.Primitives, perPrimitive);
}

// The factor sets of the patches of one draw.
struct SFactorCase {
    std::string Name;
    std::vector<FactorValues> Patches;
};

// Each factor set of the table and, with ZOQ_FUZZ_COUNT, random ones of their own seeds, a patch to a draw; then the
// table's sets of no factor past 16, a patch each in one draw, so that patches of other factors, culled or not, share
// the lanes of one run of the hull shader.
std::vector<SFactorCase> FactorCases()
{
    std::vector<SFactorCase> cases;
    SFactorCase together = {"the smaller sets in one draw", {}};
    for (const SFactorSet& set : kFactorSets) {
        cases.push_back({set.Name, {set.Values}});
        if (std::ranges::none_of(set.Values, [](float f) { return f > 16.0f; })) {
            together.Patches.push_back(set.Values);
        }
    }
    for (const uint32_t seed : ::Test::Seeds(0)) {
        cases.push_back({"seed " + std::to_string(seed), {RandomFactors(seed)}});
    }
    cases.push_back(together);
    return cases;
}

// The factors of every patch of the case.
std::string CaseText(std::string_view domain, const SFactorCase& factorCase)
{
    std::string text = factorCase.Name + ":";
    for (const FactorValues& patch : factorCase.Patches) {
        text += " (" + FactorsText(domain, patch) + ")";
    }
    return text;
}

// What one kind of device makes of every case of every shape, in a machine of its own: the metrics tool by which the
// test knows where a draw ran serves one machine of the process at a time, so the two kinds draw one after the other.
std::vector<std::vector<STessellatedOutput>> TessellateEach(const char* profile, uint32_t mode,
                                                            const std::vector<STessellatorShape>& shapes)
{
    CTessellatingDevice device(profile, mode);
    std::vector<std::vector<STessellatedOutput>> outputs;
    for (const STessellatorShape& shape : shapes) {
        device.Bind(shape);
        std::vector<STessellatedOutput>& ofShape = outputs.emplace_back();
        for (const SFactorCase& factorCase : FactorCases()) {
            const ::Test::CCaseNote note([&] {
                return std::string(shape.Domain) + " " + shape.Partitioning + " " + shape.Output + ", " +
                       CaseText(shape.Domain, factorCase) +
                       (mode == CDeviceKindSetting::kPassThroughMode ? ", pass-through" : ", switching");
            });
            ofShape.push_back(device.Tessellate(factorCase.Patches));
        }
    }
    return outputs;
}

class BothTessellators : public testing::TestWithParam<const char*> {};

TEST_P(BothTessellators, MakeTheSamePrimitivesOfEachShapeAndFactorSet)
{
    const std::vector<STessellatorShape> shapes = TessellatorShapes();
    const auto model = TessellateEach(GetParam(), CDeviceKindSetting::kPassThroughMode, shapes);
    const auto cpu = TessellateEach(GetParam(), CDeviceKindSetting::kSwitchingMode, shapes);
    for (size_t s = 0; s < shapes.size(); ++s) {
        const STessellatorShape& shape = shapes[s];
        SCOPED_TRACE(testing::Message() << shape.Domain << " " << shape.Partitioning << " " << shape.Output);
        const std::vector<SFactorCase> cases = FactorCases();
        for (size_t c = 0; c < cases.size(); ++c) {
            SCOPED_TRACE(CaseText(shape.Domain, cases[c]));
            ExpectTheSameTessellation(shape, cases[c].Patches, model[s][c], cpu[s][c]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGenerationWithTheStages, BothTessellators, testing::Values("ryss0", "ryss5"));

// The tessellation pattern that Direct3D defines, counted through stream output of one patch:
// - A patch with an edge factor (either factor of an isoline) that is 0, negative or NaN is culled: the hull shader
//   runs for it, the domain shader never, and nothing is streamed.
// - Factors are clamped to [1, 64] (fractional_odd to [1, 63], fractional_even to [2, 64]); integer partitioning
//   rounds a factor up to the next whole number of parts, and pow2 the same: the tessellator takes it as integer
//   partitioning, and rounding to a power of two is left to the hull shader; fractional_odd rounds up to the next odd
//   and fractional_even to the next even number of parts. A factor of 0 or NaN inside does not cull.
// - A quad of a parts along u and b along v, edges to match, has (a + 1)(b + 1) points and 2ab triangles.
// - A triangle of n parts everywhere has the 3n points of its outer ring and those of the triangle of n - 2 within it
//   (one centre point for n = 2); the ring between them holds 3n + 3(n - 2) triangles.
// - An isoline of density e and detail d has e lines of d segments and d + 1 points each; its density is rounded up to
//   a whole number whatever the partitioning, its detail by the partitioning.
// - Each point is a domain-shader invocation once.
// - Every triangle of a patch turns the same way in the domain, and triangle_cw turns the other way from triangle_ccw.
uint64_t QuadTriangles(uint64_t a, uint64_t b)
{
    return 2 * a * b;
}

uint64_t QuadPoints(uint64_t a, uint64_t b)
{
    return (a + 1) * (b + 1);
}

uint64_t TrianglePoints(uint64_t n)
{
    return n == 0 ? 1 : n == 1 ? 3 : 3 * n + TrianglePoints(n - 2);
}

uint64_t TriangleTriangles(uint64_t n)
{
    return n == 0 ? 0 : n == 1 ? 1 : 3 * n + 3 * (n - 2) + TriangleTriangles(n - 2);
}

struct SPatternCase {
    const char* Name;
    STessellatorShape Shape;
    FactorValues Factors;  // a quad's edges u = 0, v = 0, u = 1, v = 1 and insides u, v; see FactorsOf
    uint64_t Primitives;   // what the patch streams
    uint64_t DomainPoints; // the domain-shader invocations; 0 for a culled patch
};

// All six factors `f`.
constexpr FactorValues All(float f)
{
    return {f, f, f, f, f, f};
}

const SPatternCase kPatternCases[] = {
    {"quad of one part", {"quad", "integer", "triangle_cw"}, All(1), QuadTriangles(1, 1), QuadPoints(1, 1)},
    {"quad points of three parts", {"quad", "integer", "point"}, All(3), QuadPoints(3, 3), QuadPoints(3, 3)},
    {"quad of 2 by 3 parts",
     {"quad", "integer", "triangle_ccw"},
     {3, 2, 3, 2, 2, 3},
     QuadTriangles(2, 3),
     QuadPoints(2, 3)},
    {"integer rounds 2.5 up to 3",
     {"quad", "integer", "triangle_cw"},
     All(2.5f),
     QuadTriangles(3, 3),
     QuadPoints(3, 3)},
    {"integer clamps 0.3 to 1", {"quad", "integer", "triangle_cw"}, All(0.3f), QuadTriangles(1, 1), QuadPoints(1, 1)},
    {"integer clamps 70 to 64", {"quad", "integer", "triangle_cw"}, All(70), QuadTriangles(64, 64), QuadPoints(64, 64)},
    {"integer clamps infinity to 64", {"quad", "integer", "point"}, All(kInf), QuadPoints(64, 64), QuadPoints(64, 64)},
    {"zero insides are clamped to 1",
     {"quad", "integer", "triangle_cw"},
     {1, 1, 1, 1, 0, 0},
     QuadTriangles(1, 1),
     QuadPoints(1, 1)},
    {"pow2 keeps 3", {"quad", "pow2", "triangle_cw"}, All(3), QuadTriangles(3, 3), QuadPoints(3, 3)},
    {"pow2 rounds 4.5 up to 5", {"quad", "pow2", "point"}, All(4.5f), QuadPoints(5, 5), QuadPoints(5, 5)},
    {"pow2 clamps 70 to 64", {"quad", "pow2", "point"}, All(70), QuadPoints(64, 64), QuadPoints(64, 64)},
    {"fractional_odd cuts 2 into 3 parts",
     {"quad", "fractional_odd", "triangle_cw"},
     All(2),
     QuadTriangles(3, 3),
     QuadPoints(3, 3)},
    {"fractional_odd clamps 64 to 63",
     {"quad", "fractional_odd", "point"},
     All(64),
     QuadPoints(63, 63),
     QuadPoints(63, 63)},
    {"fractional_odd keeps 1 whole",
     {"quad", "fractional_odd", "triangle_cw"},
     All(1),
     QuadTriangles(1, 1),
     QuadPoints(1, 1)},
    {"fractional_even clamps 1 to 2",
     {"quad", "fractional_even", "triangle_cw"},
     All(1),
     QuadTriangles(2, 2),
     QuadPoints(2, 2)},
    {"fractional_even cuts 3 into 4 parts",
     {"quad", "fractional_even", "point"},
     All(3),
     QuadPoints(4, 4),
     QuadPoints(4, 4)},
    {"fractional_even clamps 0.5 to 2",
     {"quad", "fractional_even", "triangle_ccw"},
     All(0.5f),
     QuadTriangles(2, 2),
     QuadPoints(2, 2)},
    {"triangle of one part", {"tri", "integer", "triangle_cw"}, All(1), TriangleTriangles(1), TrianglePoints(1)},
    {"triangle points of one part", {"tri", "integer", "point"}, All(1), TrianglePoints(1), TrianglePoints(1)},
    {"triangle of two parts", {"tri", "integer", "triangle_ccw"}, All(2), TriangleTriangles(2), TrianglePoints(2)},
    {"triangle of three parts", {"tri", "integer", "triangle_cw"}, All(3), TriangleTriangles(3), TrianglePoints(3)},
    {"triangle points of four parts", {"tri", "integer", "point"}, All(4), TrianglePoints(4), TrianglePoints(4)},
    {"triangle clamps 70 to 64", {"tri", "integer", "triangle_cw"}, All(70), TriangleTriangles(64), TrianglePoints(64)},
    {"triangle fractional_even clamps 1 to 2",
     {"tri", "fractional_even", "point"},
     All(1),
     TrianglePoints(2),
     TrianglePoints(2)},
    {"triangle pow2 keeps 3", {"tri", "pow2", "triangle_cw"}, All(3), TriangleTriangles(3), TrianglePoints(3)},
    {"isoline of one segment", {"isoline", "integer", "line"}, All(1), 1, 2},
    // The detail first, then the density.
    {"isoline of 4 lines of 3 segments", {"isoline", "integer", "line"}, {3, 4, 0, 0, 0, 0}, 4 * 3, 4 * 4},
    {"isoline points of 4 lines of 3 segments", {"isoline", "integer", "point"}, {3, 4, 0, 0, 0, 0}, 4 * 4, 4 * 4},
    {"isoline rounds 2.5 up to 3", {"isoline", "integer", "line"}, {2.5f, 2.5f, 0, 0, 0, 0}, 3 * 3, 3 * 4},
    {"isoline density is whole under fractional_even",
     {"isoline", "fractional_even", "line"},
     {1, 2.5f, 0, 0, 0, 0},
     3 * 2,
     3 * 3},
    {"isoline detail of fractional_odd cuts 2 into 3",
     {"isoline", "fractional_odd", "point"},
     {2, 1, 0, 0, 0, 0},
     4,
     4},
    {"isoline clamps 70 to 64", {"isoline", "integer", "line"}, {70, 70, 0, 0, 0, 0}, 64 * 64, 64 * 65},
    {"quad of a zero edge is culled", {"quad", "integer", "triangle_cw"}, {3, 0, 3, 3, 3, 3}, 0, 0},
    {"quad of a -0 edge is culled", {"quad", "integer", "point"}, {-0.0f, 3, 3, 3, 3, 3}, 0, 0},
    {"quad of a negative edge is culled", {"quad", "fractional_odd", "triangle_cw"}, {3, 3, 3, -1, 3, 3}, 0, 0},
    {"quad of a NaN edge is culled", {"quad", "fractional_even", "triangle_cw"}, {3, 3, kNaN, 3, 3, 3}, 0, 0},
    {"triangle of a NaN edge is culled", {"tri", "integer", "triangle_cw"}, {3, 3, kNaN, 3, 3, 3}, 0, 0},
    {"triangle of a negative edge is culled", {"tri", "pow2", "point"}, {-2, 3, 3, 3, 3, 3}, 0, 0},
    {"isoline of zero detail is culled", {"isoline", "integer", "line"}, {0, 4, 0, 0, 0, 0}, 0, 0},
    {"isoline of NaN density is culled", {"isoline", "integer", "point"}, {3, kNaN, 0, 0, 0, 0}, 0, 0},
};

// The sign of the area of each triangle in the plane of u and v: 1 or -1, 0 where it has none.
std::set<int> TurnsOf(const std::vector<TessellatedPrimitive>& triangles)
{
    std::set<int> turns;
    for (const TessellatedPrimitive& triangle : triangles) {
        const auto at = [&](size_t corner, size_t c) { return double(std::bit_cast<float>(triangle[corner][c])); };
        const double area =
            (at(1, 0) - at(0, 0)) * (at(2, 1) - at(0, 1)) - (at(2, 0) - at(0, 0)) * (at(1, 1) - at(0, 1));
        turns.insert(area > 0 ? 1 : area < 0 ? -1 : 0);
    }
    return turns;
}

class TessellationPattern : public testing::TestWithParam<SRun> {
protected:
    uint32_t Mode() const
    {
        return GetParam().IsSwitching ? CDeviceKindSetting::kSwitchingMode : CDeviceKindSetting::kPassThroughMode;
    }
};

TEST_P(TessellationPattern, CountsThePrimitivesAndPointsThatDirect3DDefines)
{
    CTessellatingDevice device(GetParam().Profile, Mode(), GetParam().Lags);
    std::map<std::string, std::set<int>> turnsOfOutput;
    for (const SPatternCase& pattern : kPatternCases) {
        SCOPED_TRACE(pattern.Name);
        device.Bind(pattern.Shape);
        const STessellatedOutput output = device.Tessellate(std::span(&pattern.Factors, 1));
        EXPECT_EQ(output.Counts.NumPrimitivesWritten, pattern.Primitives);
        EXPECT_EQ(output.Counts.PrimitivesStorageNeeded, pattern.Primitives);
        EXPECT_TRUE(output.WroteOnlyWhatItCounted);
        EXPECT_EQ(output.Statistics.HSInvocations, 1u);
        EXPECT_EQ(output.Statistics.DSInvocations, pattern.DomainPoints);
        const std::string_view primitive = pattern.Shape.Output;
        if (primitive.starts_with("triangle") && pattern.Primitives != 0) {
            const std::set<int> turns = TurnsOf(output.Primitives);
            EXPECT_EQ(turns.size(), 1u) << "triangles of more than one turn, or of none";
            turnsOfOutput[std::string(pattern.Shape.Domain) + " " + pattern.Shape.Output].insert(turns.begin(),
                                                                                                 turns.end());
        }
    }
    for (const std::string domain : {"tri", "quad"}) {
        SCOPED_TRACE(domain);
        const std::set<int>& clockwise = turnsOfOutput[domain + " triangle_cw"];
        const std::set<int>& counterClockwise = turnsOfOutput[domain + " triangle_ccw"];
        EXPECT_EQ(clockwise.size(), 1u);
        EXPECT_EQ(counterClockwise.size(), 1u);
        EXPECT_NE(clockwise, counterClockwise);
        EXPECT_FALSE(clockwise.contains(0));
    }
}

// The domain shader reads the factors as the hull shader wrote them, before the tessellator clamps and rounds them: a
// patch constant is passed on as it is.
TEST_P(TessellationPattern, TheDomainShaderReadsTheFactorsThatTheHullShaderWrote)
{
    CTessellatingDevice device(GetParam().Profile, Mode(), GetParam().Lags);
    const FactorValues factors = {2.5f, 70, 0.3f, 3, 0.5f, 65};
    for (const char* domain : {"tri", "quad"}) {
        SCOPED_TRACE(domain);
        device.Bind({domain, "integer", "point"}, FactorDomainShader(domain));
        const STessellatedOutput output = device.Tessellate(std::span(&factors, 1));
        const std::vector<float> wrote = FactorsOf(domain, factors);
        const DomainLocation expected = {std::bit_cast<uint32_t>(wrote[0]), std::bit_cast<uint32_t>(wrote[1]),
                                         std::bit_cast<uint32_t>(wrote[2]), std::bit_cast<uint32_t>(wrote[3])};
        ASSERT_FALSE(output.Primitives.empty());
        for (const TessellatedPrimitive& point : output.Primitives) {
            EXPECT_EQ(point[0], expected);
        }
    }
}

std::vector<SRun> TessellatingRuns()
{
    std::vector<SRun> runs;
    for (const char* profile : {"ryss0", "ryss5"}) {
        for (const bool switching : {false, true}) {
            for (const bool lags : {false, true}) {
                runs.push_back({profile, switching, lags});
            }
        }
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(EachGenerationKindAndLag, TessellationPattern, testing::ValuesIn(TessellatingRuns()), NameOf);

class TessellatedPrimitiveIds : public testing::TestWithParam<const char*> {};

// Eight patches, the triangles of a 3 x 3 grid of corners over the whole target, each cut into six by a factor of 2:
// the pixel shader writes the primitive ID that it reads, which is the ID of the patch whose triangle covers the
// pixel, on both kinds of device. With `streamed` the triangles are streamed out as well, their vertices after the
// picture's words. The pixel shader reads the id in v2, or in v0, the register of the domain shader's position, which
// the id must overwrite neither in the vertices nor in the elements that the graphics processor reads them with.
constexpr std::string_view kPixelShadersOfIds[] = {
    "ps_4_0; dcl_input_ps_sgv constant v2.x, primitive_id; dcl_output o0.xyzw; mov o0, v2.xxxx; ret",
    "ps_4_0; dcl_input_ps_sgv constant v0.x, primitive_id; dcl_input_ps linear v1.x; dcl_output o0.xyzw; "
    "mov o0.x, v0.x; ftou o0.y, v1.x; mov o0.zw, l(0, 0, 0, 0); ret",
};

std::vector<uint32_t> DrawPatchIds(const char* profile, uint32_t mode, bool streamed, std::string_view pixelShader)
{
    const std::unique_ptr<SKindsMachine> machine = MachineOfKind(profile, mode);
    CDevice device(*machine->Adapter, Interface::Direct3D11);
    const std::vector<uint32_t> untouched(8 * 8, kUntouched);
    const CResource target = device.CreateResource(
        {.Format = DXGI_FORMAT_R32_UINT, .Width = 8, .Height = 8, .Bind = D3D10_DDI_BIND_RENDER_TARGET},
        std::span(untouched));
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(8, 8);
    D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
    rasterizer.CullMode = D3D10_DDI_CULL_NONE;
    device.SetRasterizerState(device.CreateRasterizerState(rasterizer));
    constexpr uint32_t kCorners[] = {4, 0, 1, 4, 1, 2, 4, 2, 5, 4, 5, 8, 4, 8, 7, 4, 7, 6, 4, 6, 3, 4, 3, 0};
    std::vector<Shader::Registers> points;
    for (const uint32_t corner : kCorners) {
        const auto x = static_cast<float>(static_cast<int>(corner % 3) - 1);
        const auto y = static_cast<float>(1 - static_cast<int>(corner / 3));
        Shader::Registers& point = points.emplace_back();
        point[0] = {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), 0, std::bit_cast<uint32_t>(1.0f)};
    }
    BindRegisterVertices(device, points, 2);
    device.SetTopology(
        static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 2));
    device.SetShader(device.CreateShader("vs_5_0; dcl_input v0; dcl_input v1; dcl_output o0.xyzw; dcl_output o1.xyzw;"
                                         "mov o0, v0; mov o1, v1; ret"));
    device.SetShader(device.CreateShader(PassingHullShader("2.0")));
    device.SetShader(device.CreateShader(kInterpolatingDomainShader));
    device.SetShader(device.CreateShader(pixelShader));
    const Shader::SShader domain = Shader::Assemble(kInterpolatingDomainShader);
    const std::vector<uint32_t> room(8 * 6 * 3 * 8 + 8, kUntouched);
    const CResource streamTarget = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room));
    if (streamed) {
        device.SetShader(device.CreateStreamOutputShader(domain, WholeRegisters(2)));
        device.SetStreamOutputTargets({streamTarget});
    }
    device.Draw(static_cast<uint32_t>(points.size()));
    device.SetStreamOutputTargets({});
    std::vector<uint32_t> words = device.Read<uint32_t>(target);
    if (streamed) {
        const std::vector<uint32_t> vertices = device.Read<uint32_t>(streamTarget);
        words.insert(words.end(), vertices.begin(), vertices.end());
    }
    EXPECT_EQ(machine->Tool.CpuVertexValue() != 0, mode == CDeviceKindSetting::kSwitchingMode);
    return words;
}

TEST_P(TessellatedPrimitiveIds, ThePixelShaderReadsThePatchIdOfItsTriangle)
{
    for (const std::string_view pixelShader : kPixelShadersOfIds) {
        for (const bool streamed : {false, true}) {
            SCOPED_TRACE(std::string(pixelShader) + (streamed ? ", streamed" : ", not streamed"));
            const std::vector<uint32_t> model =
                DrawPatchIds(GetParam(), CDeviceKindSetting::kPassThroughMode, streamed, pixelShader);
            std::vector<uint32_t> seen(model.begin(), model.begin() + 64);
            std::ranges::sort(seen);
            seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
            EXPECT_THAT(seen, testing::ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
            EXPECT_EQ(DrawPatchIds(GetParam(), CDeviceKindSetting::kSwitchingMode, streamed, pixelShader), model);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGenerationWithTheStages, TessellatedPrimitiveIds, testing::Values("ryss0", "ryss5"));

} // namespace
} // namespace Host
