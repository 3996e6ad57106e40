// Further stages for the triangle scene of `PrepareTriangle`: a tessellation that cuts it evenly, and a geometry
// shader that draws it twice.
#pragma once

#include <string>
#include <string_view>

namespace Host {

// The control points pass on unchanged, and each edge and the inside are cut into as many parts as the factor says.
inline std::string PassingHullShader(const char* factor)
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
inline constexpr std::string_view kInterpolatingDomainShader =
    "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
    "dcl_input_siv vpc0.x, finaltriueq0edgetessfactor; dcl_input_siv vpc1.x, finaltriveq0edgetessfactor;"
    "dcl_input_siv vpc2.x, finaltriweq0edgetessfactor; dcl_input_siv vpc3.x, finaltriinsidetessfactor;"
    "dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
    "dcl_temps 1; mul r0, vDomain.xxxx, vicp[0][0]; mad r0, vDomain.yyyy, vicp[1][0], r0;"
    "mad o0, vDomain.zzzz, vicp[2][0], r0; mul r0, vDomain.xxxx, vicp[0][1]; mad r0, vDomain.yyyy, vicp[1][1], r0;"
    "mad o1, vDomain.zzzz, vicp[2][1], r0; ret";

// The triangle with red and blue swapped, then, after a cut, turned half round about the picture's centre in its
// own colours.
inline constexpr std::string_view kTwoTriangles =
    "gs_4_0; dcl_temps 1; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_inputprimitive triangle; "
    "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_maxout 6; "
    "mov r0.x, l(0); loop; uge r0.y, r0.x, l(3); breakc_nz r0.y; "
    "mov o0, v[r0.x + 0][0]; mov o1, v[r0.x + 0][1].zyxw; emit; iadd r0.x, r0.x, l(1); endloop; cut; "
    "mul o0, v[0][0], l(-1.0, -1.0, 1.0, 1.0); mov o1, v[0][1]; emit; "
    "mul o0, v[1][0], l(-1.0, -1.0, 1.0, 1.0); mov o1, v[1][1]; emit; "
    "mul o0, v[2][0], l(-1.0, -1.0, 1.0, 1.0); mov o1, v[2][1]; emit; ret";

} // namespace Host
