// The phases of a hull shader, and the facing of what the tessellator makes, by Direct3D's rules, on the generations
// that tessellate, both device kinds, in step and with the processor lagging.
//
// The phases, each patch tessellated as one part a side, streamed out as the points of its domain with its control
// points and patch constants read back through the domain shader:
// - the control-point phase runs once for each output control point, which reads its number in
//   SV_OutputControlPointID; the output count may be more or fewer than the input count, from 1 to 32;
// - without a control-point phase the input control points are the output ones, as they are, whether or not a phase
//   reads them;
// - a fork phase of n instances runs n times, each instance reading its number in SV_ForkInstanceID and writing its
//   own patch constants, up to the last of the 32; fork phases may write the components of one register between
//   them;
// - a join phase runs after every fork phase and reads what they wrote, each instance its number in
//   SV_JoinInstanceID;
// - the fork and join phases read the input control points (vicp) and the control-point phase's outputs (vocp);
// - the domain shader reads the control-point phase's outputs as its control points, and every patch constant, the
//   factors as the hull shader wrote them;
// - SV_PrimitiveID in every phase, in the domain shader and in a geometry shader behind it is the patch's number
//   within its draw's instance, from 0 whatever the first vertex, and again from 0 for each instance, through
//   DrawInstanced and DrawInstancedIndirect alike;
// - a patch's points are streamed out before those of the next patch;
// - the pipeline statistics count a hull-shader invocation for each patch and a domain-shader invocation for each
//   point;
// - all of this whether the phases of a patch share one thread or, behind a long control-point phase, run apart;
// - each draw reads the control points and constants that the application had written when it issued the draw.
//
// The facing, through the rasterizer's culling and SV_IsFrontFace:
// - in the tessellator's parameter space, with u to the right and v down, triangle_cw triangles turn clockwise and
//   triangle_ccw ones the other way: in a triangle the u corner, then v, then w; so a domain shader that weights
//   three corners by u, v and w keeps their turn under triangle_cw and reverses it under triangle_ccw; every
//   triangle of a patch turns the same way, whatever its factors and partitioning;
// - a geometry shader reads each primitive's vertices in that order;
// - a triangle is the front one where it turns clockwise on the screen, counter-clockwise with FrontCounterClockwise;
//   CULL_BACK draws only front triangles and CULL_FRONT only back ones, so a patch whose triangles are all culled
//   draws nothing;
// - points and lines are never culled, and are always front-facing;
// - culling comes after the clipper's invocations are counted: CInvocations counts every primitive that the
//   tessellator made.
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kUntouched = 0xDEADBEEF;
using Words = std::array<uint32_t, 4>;

std::vector<SRun> TessellatingRuns()
{
    std::vector<SRun> runs;
    for (const SRun& run : EveryGenerationKindAndPace()) {
        if (std::string_view(run.Profile) != "welk") {
            runs.push_back(run);
        }
    }
    return runs;
}

std::unique_ptr<SKindsMachine> MachineOf(const SRun& run)
{
    return MachineOfKind(run.Profile,
                         run.IsSwitching ? CDeviceKindSetting::kSwitchingMode : CDeviceKindSetting::kPassThroughMode);
}

std::string Header(std::string_view domain, uint32_t inputs, uint32_t outputs, std::string_view primitive = "point",
                   std::string_view partitioning = "integer")
{
    return "hs_5_0; hs_decls; dcl_input_control_point_count " + std::to_string(inputs) +
           "; dcl_output_control_point_count " + std::to_string(outputs) + "; dcl_tessellator_domain domain_" +
           std::string(domain) + "; dcl_tessellator_partitioning partitioning_" + std::string(partitioning) +
           "; dcl_tessellator_output_primitive output_" + std::string(primitive) + ";";
}

// The declarations and writes of a domain's factors: every edge and inside `factor`, or the edges u, v and w and the
// inside as given; an isoline of `density` lines.
std::string TriangleFactors(std::string_view u, std::string_view v, std::string_view w, std::string_view inside)
{
    return "dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, finaltriveq0edgetessfactor;"
           "dcl_output_siv o2.x, finaltriweq0edgetessfactor; dcl_output_siv o3.x, finaltriinsidetessfactor;"
           "mov o0.x, l(" +
           std::string(u) + "); mov o1.x, l(" + std::string(v) + "); mov o2.x, l(" + std::string(w) +
           "); mov o3.x, l(" + std::string(inside) + ");";
}

std::string TriangleFactors(std::string_view factor)
{
    return TriangleFactors(factor, factor, factor, factor);
}

std::string QuadFactors(std::string_view factor)
{
    const std::string f(factor);
    return "dcl_output_siv o0.x, finalquadueq0edgetessfactor; dcl_output_siv o0.y, finalquadveq0edgetessfactor;"
           "dcl_output_siv o0.z, finalquadueq1edgetessfactor; dcl_output_siv o0.w, finalquadveq1edgetessfactor;"
           "dcl_output_siv o1.x, finalquaduinsidetessfactor; dcl_output_siv o1.y, finalquadvinsidetessfactor;"
           "mov o0, l(" +
           f + ", " + f + ", " + f + ", " + f + "); mov o1.xy, l(" + f + ", " + f + ", 0, 0);";
}

std::string IsolineFactors(std::string_view density)
{
    return "dcl_output_siv o0.x, finallinedetailtessfactor; dcl_output_siv o0.y, finallinedensitytessfactor;"
           "mov o0.x, l(1.0); mov o0.y, l(" +
           std::string(density) + ");";
}

// Input register r of vertex k: every word differs, and none is 0.
Words In(uint32_t k, uint32_t r)
{
    return {1000 * k + 100 * r + 1, 1000 * k + 100 * r + 2, 1000 * k + 100 * r + 3, 1000 * k + 100 * r + 4};
}

Words Plus(Words a, const Words& b)
{
    for (uint32_t c = 0; c < 4; ++c) {
        a[c] += b[c];
    }
    return a;
}

Words Plus(const Words& a, uint32_t n)
{
    return Plus(a, Words{n, n, n, n});
}

// Four of the float.
Words Splat(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    return {bits, bits, bits, bits};
}

Words With(Words a, uint32_t component, uint32_t value)
{
    a[component] = value;
    return a;
}

// The domain shader streams o0 = (its domain location, 0 where the domain has none; its SV_PrimitiveID), then one
// register for each that `reads` names, in order.
std::string DomainShader(std::string_view domain, uint32_t points, const std::vector<std::string>& inputs,
                         const std::vector<std::string>& reads)
{
    const bool triangle = domain == "tri";
    std::string text = "ds_5_0; dcl_tessellator_domain domain_" + std::string(domain) +
                       "; dcl_input_control_point_count " + std::to_string(points) + "; dcl_input vDomain." +
                       (triangle ? "xyz" : "xy") + "; dcl_input vPrim;";
    for (const std::string& input : inputs) {
        text += (input.find(',') == std::string::npos ? " dcl_input " : " dcl_input_siv ") + input + ";";
    }
    for (size_t r = 0; r <= reads.size(); ++r) {
        text += " dcl_output o" + std::to_string(r) + ".xyzw;";
    }
    text += std::string(" mov o0, l(0, 0, 0, 0);") +
            (triangle ? " mov o0.xyz, vDomain.xyzx;" : " mov o0.xy, vDomain.xyxx;") + " mov o0.w, vPrim;";
    for (size_t r = 0; r < reads.size(); ++r) {
        text += " mov o" + std::to_string(r + 1) + ", " + reads[r] + ";";
    }
    return text + " ret";
}

// The domain points of a patch of factors 1, or of an isoline of one line of one segment, as streamed in o0.xyz.
std::vector<Words> DomainPoints(std::string_view domain)
{
    const uint32_t one = std::bit_cast<uint32_t>(1.0f);
    if (domain == "tri") {
        return {{one, 0, 0, 0}, {0, one, 0, 0}, {0, 0, one, 0}};
    }
    if (domain == "quad") {
        return {{0, 0, 0, 0}, {one, 0, 0, 0}, {0, one, 0, 0}, {one, one, 0, 0}};
    }
    return {{0, 0, 0, 0}, {one, 0, 0, 0}};
}

struct SPhaseRow {
    const char* Name;
    const char* Domain;
    uint32_t Inputs; // control points of a patch in the draw
    std::string Hull;
    std::string Domainshader;
    // The registers after o0 that the domain shader streams for the patch of this primitive ID, whose first input
    // control point is vertex `first` of the buffer.
    std::function<std::vector<Words>(uint32_t primitive, uint32_t first)> Expected;
};

std::vector<std::string> ControlPointInputs(uint32_t points, uint32_t registers)
{
    std::vector<std::string> inputs;
    for (uint32_t r = 0; r < registers; ++r) {
        inputs.push_back("vicp[" + std::to_string(points) + "][" + std::to_string(r) + "].xyzw");
    }
    return inputs;
}

std::vector<std::string> Concatenated(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<SPhaseRow> PhaseRows()
{
    std::vector<SPhaseRow> rows;
    rows.push_back(
        {"four control points of a quad from three", "quad", 3,
         Header("quad", 3, 4) +
             "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw;"
             "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;"
             "umin r0.y, r0.x, l(2); iadd o0, v[r0.y][0], r0.xxxx; mov o1, v[r0.y][1]; mov o1.x, r0.x; ret;"
             "hs_fork_phase; " +
             QuadFactors("1.0") + " ret",
         DomainShader("quad", 4, ControlPointInputs(4, 2),
                      {"vicp[0][0]", "vicp[0][1]", "vicp[1][0]", "vicp[1][1]", "vicp[2][0]", "vicp[2][1]", "vicp[3][0]",
                       "vicp[3][1]"}),
         [](uint32_t, uint32_t first) {
             std::vector<Words> words;
             for (uint32_t point = 0; point < 4; ++point) {
                 const uint32_t input = first + std::min(point, 2u);
                 words.push_back(Plus(In(input, 0), point));
                 words.push_back(With(In(input, 1), 0, point));
             }
             return words;
         }});
    rows.push_back(
        {"two control points of an isoline from five", "isoline", 5,
         Header("isoline", 5, 2) +
             "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[5][0].xyzw;"
             "dcl_input v[5][1].xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1;"
             "mov r0.x, vOutputControlPointID; ishl r0.y, r0.x, l(1); iadd r0.y, r0.y, l(1);"
             "movc r0.z, r0.x, l(2), l(4); mov o0, v[r0.y][0]; mov o1, v[r0.z][1]; mov o1.w, r0.x; ret;"
             "hs_fork_phase; " +
             IsolineFactors("1.0") + " ret",
         DomainShader("isoline", 2, ControlPointInputs(2, 2), {"vicp[0][0]", "vicp[0][1]", "vicp[1][0]", "vicp[1][1]"}),
         [](uint32_t, uint32_t first) {
             return std::vector<Words>{In(first + 1, 0), With(In(first + 4, 1), 3, 0), In(first + 3, 0),
                                       With(In(first + 2, 1), 3, 1)};
         }});
    // A join phase reads the one output control point, which adds up all four inputs.
    rows.push_back(
        {"one control point from four", "tri", 4,
         Header("tri", 4, 1) +
             "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[4][0].xyzw; dcl_input v[4][1].xyzw;"
             "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1; iadd r0, v[0][0], v[1][0]; iadd r0, r0, v[2][0];"
             "iadd o0, r0, v[3][0]; mov o1, v[3][1]; mov o1.y, vOutputControlPointID; ret;"
             "hs_fork_phase; " +
             TriangleFactors("1.0") +
             " ret; hs_join_phase; dcl_input vocp[1][0].xyzw; dcl_input vicp[4][1].xyzw; dcl_output o4.xyzw;"
             "iadd o4, vocp[0][0], vicp[2][1]; ret",
         DomainShader("tri", 1, Concatenated(ControlPointInputs(1, 2), {"vpc4.xyzw"}),
                      {"vicp[0][0]", "vicp[0][1]", "vpc4"}),
         [](uint32_t, uint32_t first) {
             const Words sum = Plus(Plus(In(first, 0), In(first + 1, 0)), Plus(In(first + 2, 0), In(first + 3, 0)));
             return std::vector<Words>{sum, With(In(first + 3, 1), 1, 0), Plus(sum, In(first + 2, 1))};
         }});
    // A fork phase reads the outputs of the control-point phase, of which there are more than there are inputs.
    const auto thirtyTwo = [](uint32_t point, uint32_t first, uint32_t r) {
        return r == 0 ? Plus(In(first, 0), point) : With(In(first, 1), 0, point);
    };
    rows.push_back(
        {"thirty-two control points from one", "tri", 1,
         Header("tri", 1, 32) +
             "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[1][0].xyzw; dcl_input v[1][1].xyzw;"
             "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;"
             "iadd o0, v[0][0], r0.xxxx; mov o1, v[0][1]; mov o1.x, r0.x; ret;"
             "hs_fork_phase; dcl_input vocp[32][0].xyzw; dcl_input vocp[32][1].xyzw; " +
             TriangleFactors("1.0") +
             " dcl_output o4.xyzw; dcl_output o5.xyzw; mov o4, vocp[31][1]; mov o5, vocp[5][0]; ret",
         DomainShader(
             "tri", 32, Concatenated(ControlPointInputs(32, 2), {"vpc4.xyzw", "vpc5.xyzw"}),
             {"vicp[0][0]", "vicp[0][1]", "vicp[17][0]", "vicp[17][1]", "vicp[31][0]", "vicp[31][1]", "vpc4", "vpc5"}),
         [thirtyTwo](uint32_t, uint32_t first) {
             return std::vector<Words>{thirtyTwo(0, first, 0),  thirtyTwo(0, first, 1),  thirtyTwo(17, first, 0),
                                       thirtyTwo(17, first, 1), thirtyTwo(31, first, 0), thirtyTwo(31, first, 1),
                                       thirtyTwo(31, first, 1), thirtyTwo(5, first, 0)};
         }});
    rows.push_back({"no control-point phase: the input control points are the output ones", "tri", 3,
                    Header("tri", 3, 3) + "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_input vocp[3][1].xyzw; " +
                        TriangleFactors("1.0") +
                        " dcl_output o4.xyzw; dcl_output o5.xyzw; mov o4, vocp[2][1]; mov o5, vicp[1][0]; ret",
                    DomainShader("tri", 3, Concatenated(ControlPointInputs(3, 2), {"vpc4.xyzw", "vpc5.xyzw"}),
                                 {"vicp[0][0]", "vicp[0][1]", "vicp[1][0]", "vicp[1][1]", "vicp[2][0]", "vicp[2][1]",
                                  "vpc4", "vpc5"}),
                    [](uint32_t, uint32_t first) {
                        return std::vector<Words>{In(first, 0),     In(first, 1),     In(first + 1, 0),
                                                  In(first + 1, 1), In(first + 2, 0), In(first + 2, 1),
                                                  In(first + 2, 1), In(first + 1, 0)};
                    }});
    rows.push_back({"no control-point phase: thirty-two control points of four registers pass on", "tri", 32,
                    Header("tri", 32, 32) + "hs_fork_phase; dcl_input vicp[32][3].xyzw; " + TriangleFactors("1.0") +
                        " dcl_output o4.xyzw; mov o4, vicp[30][3]; ret",
                    DomainShader("tri", 32, Concatenated(ControlPointInputs(32, 4), {"vpc4.xyzw"}),
                                 {"vicp[31][3]", "vicp[0][0]", "vicp[16][2]", "vicp[5][1]", "vpc4"}),
                    [](uint32_t, uint32_t first) {
                        return std::vector<Words>{In(first + 31, 3), In(first, 0), In(first + 16, 2), In(first + 5, 1),
                                                  In(first + 30, 3)};
                    }});
    rows.push_back(
        {"no control-point phase, and no phase that reads the control points", "quad", 4,
         Header("quad", 4, 4) + "hs_fork_phase; " + QuadFactors("1.0") + " ret",
         DomainShader("quad", 4, ControlPointInputs(4, 4), {"vicp[0][0]", "vicp[1][1]", "vicp[2][2]", "vicp[3][3]"}),
         [](uint32_t, uint32_t first) {
             return std::vector<Words>{In(first, 0), In(first + 1, 1), In(first + 2, 2), In(first + 3, 3)};
         }});
    // Fork instance i writes patch constant 4 + i from input control point i; join instance j adds constants 4 + j
    // and 5 + j and output control point j; another join takes the inside factor from an edge's.
    rows.push_back(
        {"forks of several instances, and joins that read what they wrote", "tri", 3,
         Header("tri", 3, 3) +
             "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw;"
             "dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;"
             "iadd o0, v[r0.x][0], l(7, 7, 7, 7); mov o1, v[r0.x][1]; ret;"
             "hs_fork_phase; dcl_output_siv o0.x, finaltriueq0edgetessfactor;"
             "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor;"
             "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); ret;"
             "hs_fork_phase; dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_input vicp[3][1].xyzw;"
             "dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_output o6.xyzw; dcl_indexrange o4 3; dcl_temps 1;"
             "mov r0.x, vForkInstanceID.x; imad r0.y, r0.x, l(10), l(0); iadd o[r0.x + 4], vicp[r0.x][1], r0.yyyy;"
             "ret;"
             "hs_join_phase; dcl_hs_join_phase_instance_count 2; dcl_input vJoinInstanceID; dcl_input vpc4.xyzw;"
             "dcl_input vpc5.xyzw; dcl_input vpc6.xyzw; dcl_indexrange vpc4 3; dcl_input vocp[3][0].xyzw;"
             "dcl_output o7.xyzw; dcl_output o8.xyzw; dcl_indexrange o7 2; dcl_temps 2; mov r0.x, vJoinInstanceID.x;"
             "iadd r1, vpc[r0.x + 4], vpc[r0.x + 5]; iadd o[r0.x + 7], r1, vocp[r0.x][0]; ret;"
             "hs_join_phase; dcl_input vpc1.x; dcl_output_siv o3.x, finaltriinsidetessfactor; mov o3.x, vpc1.x; ret",
         DomainShader("tri", 3, {"vpc0.x", "vpc3.x", "vpc4.xyzw", "vpc5.xyzw", "vpc6.xyzw", "vpc7.xyzw", "vpc8.xyzw"},
                      {"vpc4", "vpc5", "vpc6", "vpc7", "vpc8", "vpc3.xxxx", "vpc0.xxxx"}),
         [](uint32_t, uint32_t first) {
             const auto fork = [first](uint32_t i) { return Plus(In(first + i, 1), 10 * i); };
             const auto join = [&](uint32_t j) { return Plus(Plus(fork(j), fork(j + 1)), Plus(In(first + j, 0), 7)); };
             return std::vector<Words>{fork(0), fork(1), fork(2), join(0), join(1), Splat(1.0f), Splat(1.0f)};
         }});
    // Six fork phases, two of several instances and two that write halves of one register, and two joins that read
    // them, one of three instances.
    rows.push_back(
        {"six forks and two joins", "tri", 3,
         Header("tri", 3, 3) +
             "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw;"
             "dcl_input v[3][2].xyzw; dcl_input v[3][3].xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw;"
             "dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID;"
             "mov o0, v[r0.x][0]; mov o1, v[r0.x][1]; mov o2, v[r0.x][2]; iadd o3, v[r0.x][3], r0.xxxx; ret;"
             "hs_fork_phase; dcl_output_siv o0.x, finaltriueq0edgetessfactor;"
             "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor;"
             "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); ret;"
             "hs_fork_phase; dcl_hs_fork_phase_instance_count 2; dcl_input vForkInstanceID; dcl_input vicp[3][2].xyzw;"
             "dcl_output o4.xyzw; dcl_output o5.xyzw; dcl_indexrange o4 2; dcl_temps 1; mov r0.x, vForkInstanceID.x;"
             "mov o[r0.x + 4], vicp[r0.x][2]; ret;"
             "hs_fork_phase; dcl_input vPrim; dcl_input vocp[3][3].xyzw; dcl_output o6.xyzw; dcl_temps 1;"
             "mov r0, vPrim; iadd o6, vocp[1][3], r0; ret;"
             "hs_fork_phase; dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID; dcl_input vicp[3][1].xyzw;"
             "dcl_output o7.xyzw; dcl_output o8.xyzw; dcl_output o9.xyzw; dcl_indexrange o7 3; dcl_temps 1;"
             "mov r0.x, vForkInstanceID.x; iadd o[r0.x + 7], vicp[r0.x][1], r0.xxxx; ret;"
             "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_output o10.xy; mov o10.xy, vicp[2][0].xyxx; ret;"
             "hs_fork_phase; dcl_input vocp[3][0].xyzw; dcl_output o10.zw; mov o10.zw, vocp[0][0].xxzw; ret;"
             "hs_join_phase; dcl_hs_join_phase_instance_count 3; dcl_input vJoinInstanceID; dcl_input vpc4.xyzw;"
             "dcl_input vpc7.xyzw; dcl_input vpc8.xyzw; dcl_input vpc9.xyzw; dcl_indexrange vpc7 3;"
             "dcl_output o11.xyzw; dcl_output o12.xyzw; dcl_output o13.xyzw; dcl_indexrange o11 3; dcl_temps 1;"
             "mov r0.x, vJoinInstanceID.x; iadd o[r0.x + 11], vpc[r0.x + 7], vpc4; ret;"
             "hs_join_phase; dcl_input vpc2.x; dcl_input vpc5.xyzw; dcl_input vpc6.xyzw; dcl_input vpc10.xyzw;"
             "dcl_output_siv o3.x, finaltriinsidetessfactor; dcl_output o14.xyzw; dcl_output o15.xyzw;"
             "mov o3.x, vpc2.x; iadd o14, vpc5, vpc6; mov o15, vpc10; ret",
         DomainShader("tri", 3,
                      {"vpc3.x, finaltriinsidetessfactor", "vpc4.xyzw", "vpc5.xyzw", "vpc6.xyzw", "vpc7.xyzw",
                       "vpc8.xyzw", "vpc9.xyzw", "vpc10.xyzw", "vpc11.xyzw", "vpc12.xyzw", "vpc13.xyzw", "vpc14.xyzw",
                       "vpc15.xyzw"},
                      {"vpc3.xxxx", "vpc4", "vpc5", "vpc6", "vpc7", "vpc8", "vpc9", "vpc10", "vpc11", "vpc12", "vpc13",
                       "vpc14", "vpc15"}),
         [](uint32_t primitive, uint32_t first) {
             const Words fourth = Plus(In(first + 1, 2), Plus(In(first + 1, 3), 1 + primitive));
             const auto fork = [first](uint32_t i) { return Plus(In(first + i, 1), i); };
             const Words ends = {In(first + 2, 0)[0], In(first + 2, 0)[1], In(first, 0)[2], In(first, 0)[3]};
             return std::vector<Words>{Splat(1.0f),
                                       In(first, 2),
                                       In(first + 1, 2),
                                       Plus(In(first + 1, 3), 1 + primitive),
                                       fork(0),
                                       fork(1),
                                       fork(2),
                                       ends,
                                       Plus(fork(0), In(first, 2)),
                                       Plus(fork(1), In(first, 2)),
                                       Plus(fork(2), In(first, 2)),
                                       fourth,
                                       ends};
         }});
    // Instance i writes patch constant 4 + i: (i, 2i, 3i, i + 7), up to the last patch constant; more instances than a
    // patch has threads for its phases.
    std::string constants = Header("tri", 3, 3) +
                            "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw;"
                            "dcl_output o0.xyzw; dcl_temps 1; mov r0.x, vOutputControlPointID; mov o0, v[r0.x][0]; ret;"
                            "hs_fork_phase; " +
                            TriangleFactors("1.0") +
                            " ret; hs_fork_phase; dcl_hs_fork_phase_instance_count 28; dcl_input vForkInstanceID;";
    for (uint32_t i = 4; i < 32; ++i) {
        constants += " dcl_output o" + std::to_string(i) + ".xyzw;";
    }
    constants += " dcl_indexrange o4 28; dcl_temps 2; mov r0.x, vForkInstanceID.x; mov r1.x, r0.x;"
                 "imad r1.y, r0.x, l(2), l(0); imad r1.z, r0.x, l(3), l(0); iadd r1.w, r0.x, l(7);"
                 "mov o[r0.x + 4], r1; ret";
    rows.push_back({"twenty-eight fork instances up to the last patch constant", "tri", 3, constants,
                    DomainShader("tri", 3, {"vpc4.xyzw", "vpc5.xyzw", "vpc17.xyzw", "vpc31.xyzw", "vicp[3][0].xyzw"},
                                 {"vpc4", "vpc5", "vpc17", "vpc31", "vicp[2][0]"}),
                    [](uint32_t, uint32_t first) {
                        const auto of = [](uint32_t i) { return Words{i, 2 * i, 3 * i, i + 7}; };
                        return std::vector<Words>{of(0), of(1), of(13), of(27), In(first + 2, 0)};
                    }});
    // Instance i of a fork phase writes edge factor i, (i + 1) / 4, which the tessellator takes as 1 and the domain
    // shader reads as it was written; another writes the insides.
    rows.push_back(
        {"fork instances that write the edge factors", "quad", 4,
         Header("quad", 4, 4) +
             "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input v[4][0].xyzw; dcl_output o0.xyzw;"
             "dcl_temps 1; mov r0.x, vOutputControlPointID; mov o0, v[r0.x][0]; ret;"
             "hs_fork_phase; dcl_hs_fork_phase_instance_count 4; dcl_input vForkInstanceID;"
             "dcl_output_siv o0.x, finalquadueq0edgetessfactor; dcl_output_siv o1.x, finalquadveq0edgetessfactor;"
             "dcl_output_siv o2.x, finalquadueq1edgetessfactor; dcl_output_siv o3.x, finalquadveq1edgetessfactor;"
             "dcl_indexrange o0.x 4; dcl_temps 1; mov r0.x, vForkInstanceID.x; iadd r0.y, r0.x, l(1);"
             "utof r0.y, r0.y; mul r0.y, r0.y, l(0.25); mov o[r0.x + 0].x, r0.y; ret;"
             "hs_fork_phase; dcl_output_siv o4.x, finalquaduinsidetessfactor;"
             "dcl_output_siv o5.x, finalquadvinsidetessfactor; mov o4.x, l(1.0); mov o5.x, l(0.5); ret",
         DomainShader("quad", 4,
                      {"vpc0.x, finalquadueq0edgetessfactor", "vpc1.x, finalquadveq0edgetessfactor",
                       "vpc2.x, finalquadueq1edgetessfactor", "vpc3.x, finalquadveq1edgetessfactor",
                       "vpc5.x, finalquadvinsidetessfactor", "vicp[4][0].xyzw"},
                      {"vpc0.xxxx", "vpc1.xxxx", "vpc2.xxxx", "vpc3.xxxx", "vpc5.xxxx", "vicp[3][0]"}),
         [](uint32_t, uint32_t first) {
             return std::vector<Words>{Splat(0.25f), Splat(0.5f), Splat(0.75f),
                                       Splat(1.0f),  Splat(0.5f), In(first + 3, 0)};
         }});
    rows.push_back(
        {"the primitive ID in every phase", "tri", 3,
         Header("tri", 3, 3) +
             "hs_control_point_phase; dcl_input vPrim; dcl_input vOutputControlPointID; dcl_input v[3][0].xyzw;"
             "dcl_input v[3][1].xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1;"
             "mov r0.x, vOutputControlPointID; mov o0, v[r0.x][0]; mov o1, v[r0.x][1]; mov o1.x, vPrim;"
             "mov o1.y, r0.x; ret;"
             "hs_fork_phase; dcl_input vPrim; " +
             TriangleFactors("1.0") +
             " dcl_output o4.xyzw; mov o4, vPrim; ret;"
             "hs_join_phase; dcl_input vPrim; dcl_input vpc4.xyzw; dcl_output o5.xyzw; dcl_temps 1;"
             "iadd r0, vpc4, l(100, 200, 300, 0); iadd r0.w, vPrim, l(1000); mov o5, r0; ret",
         DomainShader("tri", 3, Concatenated(ControlPointInputs(3, 2), {"vpc4.xyzw", "vpc5.xyzw"}),
                      {"vicp[0][1]", "vicp[1][1]", "vicp[2][1]", "vpc4", "vpc5"}),
         [](uint32_t primitive, uint32_t first) {
             std::vector<Words> words;
             for (uint32_t point = 0; point < 3; ++point) {
                 words.push_back(With(With(In(first + point, 1), 0, primitive), 1, point));
             }
             const uint32_t p = primitive;
             words.push_back({p, p, p, p});
             words.push_back({p + 100, p + 200, p + 300, p + 1000});
             return words;
         }});
    return rows;
}

// How a row is drawn: patches from patch `FirstPatch` of the buffer on, in each of `Instances` instances, through
// DrawInstanced, DrawInstancedIndirect, or DrawIndexedInstanced with indices from 0 and the first patch's first
// vertex as the base.
struct SDrawShape {
    const char* Name;
    uint32_t Patches;
    uint32_t Instances;
    uint32_t FirstPatch;
    bool Indirect = false;
    bool Indexed = false;
};

constexpr SDrawShape kDrawShapes[] = {
    {"three patches", 3, 1, 0},
    {"two patches from the third", 2, 1, 2},
    {"two instances of two patches", 2, 2, 1},
    {"seventeen patches", 17, 1, 1},
    {"three instances of two patches, drawn indirectly", 2, 3, 1, true},
    {"two instances of three patches, drawn indexed", 3, 2, 2, false, true},
};
constexpr uint32_t kBufferPatches = 18;

// Control points of four registers, which the vertex shader passes on.
constexpr uint32_t kPointRegisters = 4;
constexpr char kPassingVertexShader[] =
    "vs_5_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_input v3; dcl_output o0.xyzw; dcl_output o1.xyzw;"
    "dcl_output o2.xyzw; dcl_output o3.xyzw; mov o0, v0; mov o1, v1; mov o2, v2; mov o3, v3; ret";

struct SPhaseOutcome {
    std::vector<Words> Streamed;
    D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS Statistics = {};
    D3D10_DDI_QUERY_DATA_SO_STATISTICS Counts = {};
};

// The hull shader with a control-point phase long enough that the patch's phases run on threads of their own: it adds
// 0 to a temporary seventy times after writing its outputs.
std::string OnThreadsOfTheirOwn(const std::string& hull)
{
    const size_t phase = hull.find("hs_control_point_phase;");
    const size_t end = hull.find("ret;", phase);
    std::string padding;
    for (uint32_t i = 0; i < 70; ++i) {
        padding += "iadd r0.w, r0.w, l(0); ";
    }
    return hull.substr(0, end) + padding + hull.substr(end);
}

// A geometry shader that passes on the domain shader's points of `registers` registers with its own SV_PrimitiveID
// after them.
std::string PrimitiveIdGeometryShader(uint32_t registers)
{
    std::string declarations = "gs_5_0;";
    std::string moves;
    for (uint32_t r = 0; r < registers; ++r) {
        const std::string n = std::to_string(r);
        declarations += " dcl_input v[1][" + n + "].xyzw;";
        moves += " mov o" + n + ", v[0][" + n + "];";
    }
    declarations += " dcl_input vPrim; dcl_inputprimitive point; dcl_outputtopology pointlist;";
    for (uint32_t r = 0; r <= registers; ++r) {
        declarations += " dcl_output o" + std::to_string(r) + ".xyzw;";
    }
    return declarations + " dcl_maxout 1;" + moves + " mov o" + std::to_string(registers) + ", vPrim; emit; ret";
}

// Draws the row's patches and streams out the domain shader's points, of `registers` registers; or, `throughGeometry`,
// those of the geometry shader of PrimitiveIdGeometryShader.
SPhaseOutcome DrawPhases(CDevice& device, const SPhaseRow& row, const std::string& hullText, const SDrawShape& shape,
                         uint32_t registers, uint32_t room, bool throughGeometry)
{
    std::vector<Shader::Registers> vertices(kBufferPatches * row.Inputs);
    for (uint32_t k = 0; k < vertices.size(); ++k) {
        for (uint32_t r = 0; r < kPointRegisters; ++r) {
            vertices[k][r] = In(k, r);
        }
    }
    BindRegisterVertices(device, vertices, kPointRegisters);
    device.SetTopology(static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(
        D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + row.Inputs - 1));
    device.SetShader(device.CreateShader(kPassingVertexShader));
    Shader::SShader hull = Shader::Assemble(hullText);
    if (hullText.find("hs_control_point_phase") == std::string::npos) {
        // The control points pass on whole, as a compiler's signatures say, whatever the phases read of them.
        hull.Inputs = Shader::Assemble(kPassingVertexShader).Outputs;
        hull.Outputs = hull.Inputs;
    }
    device.SetShader(device.CreateShader(hull));
    const Shader::SShader domain = Shader::Assemble(row.Domainshader);
    device.SetShader(device.CreateShader(domain));
    if (throughGeometry) {
        const Shader::SShader geometry = Shader::Assemble(PrimitiveIdGeometryShader(registers - 1));
        device.SetShader(device.CreateStreamOutputShader(geometry, WholeRegisters(registers)));
    } else {
        device.SetShader(device.CreateStreamOutputShader(domain, WholeRegisters(registers)));
    }
    const std::vector<Words> untouched(room, {kUntouched, kUntouched, kUntouched, kUntouched});
    const CResource target = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(untouched));
    const CQuery stages = device.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
    const CQuery counts = device.CreateQuery(D3D10DDI_QUERY_STREAMOUTPUTSTATS);
    device.SetStreamOutputTargets({target});
    device.Begin(stages);
    device.Begin(counts);
    if (shape.Indirect) {
        SResourceDescription description = BufferDescription(16, D3D11_DDI_BIND_UNORDERED_ACCESS);
        description.Misc = D3D11_DDI_RESOURCE_MISC_DRAWINDIRECT_ARGS;
        const std::array<uint32_t, 4> arguments = {shape.Patches * row.Inputs, shape.Instances,
                                                   shape.FirstPatch * row.Inputs, 0};
        device.DrawInstancedIndirect(device.CreateResource(description, std::as_bytes(std::span(arguments))));
    } else if (shape.Indexed) {
        std::vector<uint32_t> indices(shape.Patches * row.Inputs);
        std::iota(indices.begin(), indices.end(), 0u);
        device.SetIndexBuffer(device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, std::span(indices)),
                              DXGI_FORMAT_R32_UINT);
        device.DrawIndexedInstanced(shape.Patches * row.Inputs, shape.Instances, 0,
                                    static_cast<int32_t>(shape.FirstPatch * row.Inputs));
    } else {
        device.DrawInstanced(shape.Patches * row.Inputs, shape.Instances, shape.FirstPatch * row.Inputs);
    }
    device.End(counts);
    device.End(stages);
    device.SetStreamOutputTargets({});
    SPhaseOutcome outcome;
    outcome.Statistics = device.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(stages);
    outcome.Counts = device.GetData<D3D10_DDI_QUERY_DATA_SO_STATISTICS>(counts);
    outcome.Streamed = device.Read<Words>(target);
    return outcome;
}

class HullPhases : public testing::TestWithParam<SRun> {};

TEST_P(HullPhases, EachPhaseRunsAndReadsAsTheRulesSay)
{
    const std::unique_ptr<SKindsMachine> machine = MachineOf(GetParam());
    CDevice device(*machine->Adapter, Interface::Direct3D11);
    machine->Kernel.HoldBatches(GetParam().Lags);
    for (const SPhaseRow& row : PhaseRows()) {
        const bool hasControlPointPhase = row.Hull.find("hs_control_point_phase") != std::string::npos;
        for (const SDrawShape& shape : kDrawShapes) {
            for (const auto& [throughGeometry, ownThreads] : {std::pair(false, false), {true, false}, {false, true}}) {
                if (ownThreads && !hasControlPointPhase) {
                    continue;
                }
                SCOPED_TRACE(std::string(row.Name) + ", " + shape.Name +
                             (throughGeometry ? ", through a geometry shader" : "") +
                             (ownThreads ? ", on threads of their own" : ""));
                const std::vector<Words> points = DomainPoints(row.Domain);
                const uint32_t perPatch = static_cast<uint32_t>(points.size());
                const uint32_t registers = (throughGeometry ? 2 : 1) + static_cast<uint32_t>(row.Expected(0, 0).size());
                const uint32_t patches = shape.Patches * shape.Instances;
                const uint32_t room = (patches * perPatch + 1) * registers;
                const SPhaseOutcome outcome =
                    DrawPhases(device, row, ownThreads ? OnThreadsOfTheirOwn(row.Hull) : row.Hull, shape, registers,
                               room, throughGeometry);

                EXPECT_EQ(outcome.Statistics.HSInvocations, patches);
                EXPECT_EQ(outcome.Statistics.DSInvocations, patches * perPatch);
                EXPECT_EQ(outcome.Counts.NumPrimitivesWritten, patches * perPatch);
                ASSERT_EQ(outcome.Streamed.size(), room);
                for (uint32_t patch = 0; patch < patches; ++patch) {
                    SCOPED_TRACE("patch " + std::to_string(patch));
                    const uint32_t primitive = patch % shape.Patches;
                    std::vector<Words> expected = row.Expected(primitive, (shape.FirstPatch + primitive) * row.Inputs);
                    if (throughGeometry) {
                        // The geometry shader of a tessellated draw reads the ID of the patch.
                        expected.push_back({primitive, primitive, primitive, primitive});
                    }
                    std::vector<Words> locations;
                    for (uint32_t point = 0; point < perPatch; ++point) {
                        const auto vertex = outcome.Streamed.begin() + (patch * perPatch + point) * registers;
                        locations.push_back(With(vertex[0], 3, 0));
                        EXPECT_EQ(vertex[0][3], primitive) << "the domain shader's primitive ID";
                        EXPECT_THAT(std::vector<Words>(vertex + 1, vertex + registers),
                                    testing::ElementsAreArray(expected))
                            << "point " << point;
                    }
                    EXPECT_THAT(locations, testing::UnorderedElementsAreArray(points));
                }
                EXPECT_THAT(std::vector<Words>(outcome.Streamed.begin() + patches * perPatch * registers,
                                               outcome.Streamed.end()),
                            testing::Each(Words{kUntouched, kUntouched, kUntouched, kUntouched}));
            }
        }
    }
}

// Between draws the application rewrites the control points, the hull shader's constants (a default buffer updated,
// a dynamic one mapped with a discard) and the domain shader's: each draw reads what was written when it was issued,
// however far the processor is behind.
TEST_P(HullPhases, EachDrawReadsTheConstantsAndControlPointsOfItsIssue)
{
    const std::unique_ptr<SKindsMachine> machine = MachineOf(GetParam());
    CDevice device(*machine->Adapter, Interface::Direct3D11);
    machine->Kernel.HoldBatches(GetParam().Lags);
    const std::string hull =
        Header("tri", 3, 3) + "hs_fork_phase; dcl_constantbuffer cb0[1], immediateIndexed; dcl_input vicp[3][0].xyzw;" +
        TriangleFactors("1.0") +
        " dcl_output o4.xyzw; dcl_output o5.xyzw; mov o4, cb0[0]; mov o5, vicp[2][0]; ret;"
        "hs_join_phase; dcl_constantbuffer cb1[1], immediateIndexed; dcl_output o6.xyzw; mov o6, cb1[0]; ret";
    std::string domainText =
        DomainShader("tri", 3, {"vpc4.xyzw", "vpc5.xyzw", "vpc6.xyzw"}, {"vpc4", "vpc5", "vpc6", "cb0[0]"});
    domainText.insert(domainText.find(" dcl_input vDomain"), " dcl_constantbuffer cb0[1], immediateIndexed;");
    const Shader::SShader domain = Shader::Assemble(domainText);
    const std::array<Words, 3> zeros = {};
    const CResource hullConstants = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::span(zeros).first(1));
    const CResource mappedConstants =
        device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::span(zeros).first(1), D3D10_DDI_USAGE_DYNAMIC);
    const CResource domainConstants = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::span(zeros).first(1));
    const CResource vertices = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(zeros));
    device.SetInputLayout(
        device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    device.SetVertexBuffer(0, vertices, 16);
    device.SetTopology(
        static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 2));
    device.SetShader(device.CreateShader("vs_5_0; dcl_input v0; dcl_output o0.xyzw; mov o0, v0; ret"));
    device.SetShader(device.CreateShader(hull));
    device.SetShader(device.CreateShader(domain));
    device.SetShader(device.CreateStreamOutputShader(domain, WholeRegisters(5)));
    device.SetConstantBuffer(Stage::Hull, 0, hullConstants);
    device.SetConstantBuffer(Stage::Hull, 1, mappedConstants);
    device.SetConstantBuffer(Stage::Domain, 0, domainConstants);
    // More draws than the processor is let fall behind by.
    constexpr uint32_t kDraws = 40;
    const std::vector<Words> untouched(3 * 5 + 5, {kUntouched, kUntouched, kUntouched, kUntouched});
    std::vector<CResource> targets;
    for (uint32_t draw = 0; draw < kDraws; ++draw) {
        const std::array<Words, 3> constants = {In(draw, 5), In(draw, 6), In(draw, 7)};
        device.Update(hullConstants, std::as_bytes(std::span(constants).first(1)));
        device.Write(mappedConstants, std::as_bytes(std::span(constants).subspan(1, 1)));
        device.Update(domainConstants, std::as_bytes(std::span(constants).subspan(2, 1)));
        const std::array<Words, 3> points = {In(10 * draw, 0), In(10 * draw + 1, 0), In(10 * draw + 2, 0)};
        device.Update(vertices, std::as_bytes(std::span(points)));
        targets.push_back(device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(untouched)));
        device.SetStreamOutputTargets({targets.back()});
        device.Draw(3);
    }
    device.SetStreamOutputTargets({});
    for (uint32_t draw = 0; draw < kDraws; ++draw) {
        SCOPED_TRACE("draw " + std::to_string(draw));
        const std::vector<Words> streamed = device.Read<Words>(targets[draw]);
        for (uint32_t point = 0; point < 3; ++point) {
            const auto vertex = streamed.begin() + 5 * point;
            EXPECT_THAT(std::vector<Words>(vertex + 1, vertex + 5),
                        testing::ElementsAre(In(draw, 5), In(10 * draw + 2, 0), In(draw, 6), In(draw, 7)));
        }
        EXPECT_THAT(std::span(streamed).subspan(15),
                    testing::Each(Words{kUntouched, kUntouched, kUntouched, kUntouched}));
    }
}

// A 16 x 16 target; a row's control points are positions in clip space.
constexpr uint32_t kSize = 16;

// The centre of pixel (x, y), in clip space.
Words Centre(uint32_t x, uint32_t y)
{
    constexpr float kHalf = kSize / 2.0f;
    return {std::bit_cast<uint32_t>((x + 0.5f) / kHalf - 1), std::bit_cast<uint32_t>(1 - (y + 0.5f) / kHalf), 0,
            std::bit_cast<uint32_t>(1.0f)};
}

Words At(float x, float y, float w = 1.0f)
{
    return {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), 0, std::bit_cast<uint32_t>(w)};
}

// A triangle weights its three corners by u, v and w; a quad or an isoline places (u, v) at corner 0 plus (u, v) times
// the x and y of control point 1.
constexpr char kTriangleDomain[] =
    "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
    "dcl_input vicp[3][0].xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1; mul r0, vDomain.xxxx, vicp[0][0];"
    "mad r0, vDomain.yyyy, vicp[1][0], r0; mad o0, vDomain.zzzz, vicp[2][0], r0; ret";

std::string PlaneDomain(std::string_view domain)
{
    return "ds_5_0; dcl_tessellator_domain domain_" + std::string(domain) +
           "; dcl_input_control_point_count 2; dcl_input vDomain.xy; dcl_input vicp[2][0].xyzw;"
           "dcl_output_siv o0.xyzw, position; mov o0, vicp[0][0]; mad o0.xy, vDomain.xyxx, vicp[1][0].xyxx,"
           " vicp[0][0].xyxx; ret";
}

enum class Facing { Clockwise, CounterClockwise, None };

// The turn on the screen of the triangles of a patch whose corners, weighted by u, v and w, turn `corners`.
Facing TriangleTurn(Facing corners, std::string_view output)
{
    if (output == "triangle_cw") {
        return corners;
    }
    return corners == Facing::Clockwise ? Facing::CounterClockwise : Facing::Clockwise;
}

// The turn on the screen of the triangles of a quad, with v down the screen or up it.
Facing QuadTurn(bool vDown, std::string_view output)
{
    return TriangleTurn(vDown ? Facing::Clockwise : Facing::CounterClockwise, output);
}

struct SWindingRow {
    const char* Name;
    const char* Domain;
    const char* Output;
    const char* Partitioning;
    std::string Factors; // the fork phase's declarations and writes
    std::vector<Words> ControlPoints;
    Facing Turn;                 // of every triangle on the screen; None for points and lines
    std::vector<uint8_t> Pixels; // covered, of the kSize x kSize target
    uint64_t Primitives;         // that the tessellator makes; 0 where the row leaves the counts unjudged
    uint64_t DomainPoints;
};

std::vector<uint8_t> Everywhere()
{
    return std::vector<uint8_t>(kSize * kSize, 1);
}

std::vector<uint8_t> Only(const std::vector<std::pair<uint32_t, uint32_t>>& pixels)
{
    std::vector<uint8_t> covered(kSize * kSize, 0);
    for (const auto& [x, y] : pixels) {
        covered[y * kSize + x] = 1;
    }
    return covered;
}

std::vector<uint8_t> RowsOf(std::initializer_list<uint32_t> rows)
{
    std::vector<uint8_t> covered(kSize * kSize, 0);
    for (const uint32_t y : rows) {
        std::fill_n(covered.begin() + y * kSize, kSize, 1);
    }
    return covered;
}

// A triangle over the whole target: its corners turn clockwise on the screen in this order.
const std::vector<Words> kClockwiseCorners = {At(-1, -1), At(-1, 3), At(3, -1)};
const std::vector<Words> kCounterClockwiseCorners = {At(-1, -1), At(3, -1), At(-1, 3)};
// A quad over the whole target, with v down the screen or up it.
const std::vector<Words> kVDown = {At(-1, 1), At(2, -2, 0)};
const std::vector<Words> kVUp = {At(-1, -1), At(2, 2, 0)};

std::vector<SWindingRow> WindingRows()
{
    std::vector<SWindingRow> rows;
    // A triangle of three parts a side has 13 triangles of 12 points; a quad of two parts 8 triangles of 9 points.
    // Unequal fractional factors make rings that are stitched to edges of other parts, whose triangles turn the same
    // way as every other.
    for (const char* output : {"triangle_cw", "triangle_ccw"}) {
        rows.push_back({"clockwise corners", "tri", output, "integer", TriangleFactors("3.0"), kClockwiseCorners,
                        TriangleTurn(Facing::Clockwise, output), Everywhere(), 13, 12});
        rows.push_back({"counter-clockwise corners", "tri", output, "integer", TriangleFactors("3.0"),
                        kCounterClockwiseCorners, TriangleTurn(Facing::CounterClockwise, output), Everywhere(), 13,
                        12});
        rows.push_back({"a quad with v down", "quad", output, "integer", QuadFactors("2.0"), kVDown,
                        QuadTurn(true, output), Everywhere(), 8, 9});
        rows.push_back({"a quad with v up", "quad", output, "integer", QuadFactors("2.0"), kVUp,
                        QuadTurn(false, output), Everywhere(), 8, 9});
        rows.push_back({"unequal fractional_odd factors", "tri", output, "fractional_odd",
                        TriangleFactors("2.5", "5.2", "7.9", "3.3"), kClockwiseCorners,
                        TriangleTurn(Facing::Clockwise, output), Everywhere(), 0, 0});
        rows.push_back({"unequal fractional_even factors, v up", "quad", output, "fractional_even",
                        "dcl_output_siv o0.x, finalquadueq0edgetessfactor; dcl_output_siv o0.y, "
                        "finalquadveq0edgetessfactor; dcl_output_siv o0.z, finalquadueq1edgetessfactor;"
                        "dcl_output_siv o0.w, finalquadveq1edgetessfactor; dcl_output_siv o1.x, "
                        "finalquaduinsidetessfactor; dcl_output_siv o1.y, finalquadvinsidetessfactor;"
                        "mov o0, l(3.1, 9.7, 2.2, 5.5); mov o1.xy, l(6.3, 4.9, 0, 0);",
                        kVUp, QuadTurn(false, output), Everywhere(), 0, 0});
    }
    // The corners of a triangle as points, in either turn.
    for (const auto& corners : {std::vector<Words>{Centre(1, 1), Centre(5, 2), Centre(3, 6)},
                                std::vector<Words>{Centre(1, 1), Centre(3, 6), Centre(5, 2)}}) {
        rows.push_back({"the corners of a triangle as points", "tri", "point", "integer", TriangleFactors("1.0"),
                        corners, Facing::None, Only({{1, 1}, {5, 2}, {3, 6}}), 3, 3});
    }
    // Two lines, at v = 0 and v = 1/2, through the centres of rows 1 and 5 from past the target's left to past its
    // right; and their ends as points, at the centres of the pixels of the rows' ends.
    rows.push_back({"an isoline of two lines",
                    "isoline",
                    "line",
                    "integer",
                    IsolineFactors("2.0"),
                    {At(-1.25f, 0.8125f), At(2.5f, -1, 0)},
                    Facing::None,
                    RowsOf({1, 5}),
                    2,
                    4});
    rows.push_back({"an isoline of two lines as points",
                    "isoline",
                    "point",
                    "integer",
                    IsolineFactors("2.0"),
                    {Centre(0, 1), At(1.875f, -1, 0)},
                    Facing::None,
                    Only({{0, 1}, {15, 1}, {0, 5}, {15, 5}}),
                    4,
                    4});
    return rows;
}

struct SCullingCase {
    D3D10_DDI_CULL_MODE Cull;
    bool FrontCounterClockwise;
    bool WithGeometryShader;
};

std::vector<SCullingCase> CullingCases()
{
    std::vector<SCullingCase> cases;
    for (const D3D10_DDI_CULL_MODE cull : {D3D10_DDI_CULL_NONE, D3D10_DDI_CULL_BACK, D3D10_DDI_CULL_FRONT}) {
        for (const bool frontCounterClockwise : {false, true}) {
            for (const bool withGeometry : {false, true}) {
                cases.push_back({cull, frontCounterClockwise, withGeometry});
            }
        }
    }
    return cases;
}

constexpr char kControlPointVertexShader[] = "vs_5_0; dcl_input v0; dcl_output o0.xyzw; mov o0, v0; ret";
constexpr char kFacePixelShader[] =
    "ps_4_0; dcl_input_ps_sgv constant v1.x, is_front_face; dcl_output o0.x; mov o0.x, v1.x; ret";

// A geometry shader that emits each primitive that it reads as it is, its vertices in the order that it reads them.
std::string PassingGeometryShader(std::string_view output)
{
    const bool triangle = output.starts_with("triangle");
    const uint32_t vertices = triangle ? 3 : output == "line" ? 2 : 1;
    std::string text = "gs_5_0; dcl_input_siv v[" + std::to_string(vertices) +
                       "][0].xyzw, position; dcl_inputprimitive " +
                       (triangle           ? "triangle; dcl_outputtopology trianglestrip;"
                        : output == "line" ? "line; dcl_outputtopology linestrip;"
                                           : "point; dcl_outputtopology pointlist;") +
                       " dcl_output_siv o0.xyzw, position; dcl_maxout " + std::to_string(vertices) + ";";
    for (uint32_t v = 0; v < vertices; ++v) {
        text += " mov o0, v[" + std::to_string(v) + "][0]; emit;";
    }
    return text + " ret";
}

// With a geometry shader that passes them on, the primitives reach the rasterizer as the tessellator made them.
TEST_P(HullPhases, TessellatedPrimitivesFaceAndAreCulledAsTheyTurn)
{
    const std::unique_ptr<SKindsMachine> machine = MachineOf(GetParam());
    CDevice device(*machine->Adapter, Interface::Direct3D11);
    machine->Kernel.HoldBatches(GetParam().Lags);
    device.SetShader(device.CreateShader(kControlPointVertexShader));
    device.SetShader(device.CreateShader(kFacePixelShader));
    device.SetViewport(kSize, kSize);
    for (const SWindingRow& row : WindingRows()) {
        const std::string domain = row.Domain;
        const auto points = static_cast<uint32_t>(row.ControlPoints.size());
        // No phase reads the control points, which pass on as they are: the signatures say what they hold, as a
        // compiler writes them.
        Shader::SShader hull = Shader::Assemble(Header(domain, points, points, row.Output, row.Partitioning) +
                                                "hs_fork_phase; " + row.Factors + " ret");
        hull.Inputs = Shader::Assemble(kControlPointVertexShader).Outputs;
        hull.Outputs = hull.Inputs;
        device.SetShader(device.CreateShader(hull));
        device.SetShader(device.CreateShader(domain == "tri" ? std::string(kTriangleDomain) : PlaneDomain(domain)));
        std::vector<Shader::Registers> vertices(points);
        for (uint32_t k = 0; k < points; ++k) {
            vertices[k][0] = row.ControlPoints[k];
        }
        BindRegisterVertices(device, vertices, 1);
        device.SetTopology(static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(
            D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + points - 1));
        const CShader geometry = device.CreateShader(PassingGeometryShader(row.Output));
        for (const auto& [cull, frontCounterClockwise, withGeometry] : CullingCases()) {
            device.SetShader(Stage::Geometry, withGeometry ? geometry : CShader());
            SCOPED_TRACE(testing::Message() << row.Name << ", " << row.Output << ", cull mode " << cull
                                            << (frontCounterClockwise ? ", front counter-clockwise" : "")
                                            << (withGeometry ? ", through a geometry shader" : ""));
            D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
            rasterizer.CullMode = cull;
            rasterizer.FrontCounterClockwise = frontCounterClockwise;
            device.SetRasterizerState(device.CreateRasterizerState(rasterizer));
            const std::vector<uint32_t> untouched(kSize * kSize, kUntouched);
            const CResource target = device.CreateResource(
                {.Format = DXGI_FORMAT_R32_UINT, .Width = kSize, .Height = kSize, .Bind = D3D10_DDI_BIND_RENDER_TARGET},
                std::span(untouched));
            device.SetRenderTargets({device.CreateRenderTargetView(target)});
            const CQuery stages = device.CreateQuery(D3D11DDI_QUERY_PIPELINESTATS);
            device.Begin(stages);
            device.Draw(points);
            device.End(stages);

            const bool front = row.Turn == Facing::None || (row.Turn == Facing::Clockwise) != frontCounterClockwise;
            const bool culled = row.Turn != Facing::None &&
                                ((cull == D3D10_DDI_CULL_BACK && !front) || (cull == D3D10_DDI_CULL_FRONT && front));
            std::vector<uint32_t> expected(kSize * kSize, kUntouched);
            for (uint32_t p = 0; p < expected.size(); ++p) {
                if (row.Pixels[p] != 0 && !culled) {
                    expected[p] = front ? 0xFFFFFFFFu : 0u;
                }
            }
            EXPECT_EQ(device.Read<uint32_t>(target), expected);
            const auto statistics = device.GetData<D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS>(stages);
            EXPECT_EQ(statistics.HSInvocations, 1u);
            if (row.Primitives != 0) {
                EXPECT_EQ(statistics.DSInvocations, row.DomainPoints);
                EXPECT_EQ(statistics.CInvocations, row.Primitives);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachTessellatingGenerationKindAndPace, HullPhases, testing::ValuesIn(TessellatingRuns()),
                         NameOf);

} // namespace
} // namespace Host
