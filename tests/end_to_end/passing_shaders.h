// Shaders that hand their inputs on, for the programs of one stage that the end-to-end tests run behind them.
#pragma once

#include "host/shader/assembler.h"

#include <string>
#include <string_view>

namespace Host {

inline constexpr std::string_view kPlainPixelShader = "ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 1.0, 1.0, 1.0); ret";

// Hands v0 on as the position and v1 and v2 as they are, for a geometry shader.
inline constexpr std::string_view kPositionVertexShader =
    "vs_4_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_output_siv o0, position; dcl_output o1; dcl_output o2; "
    "mov o0, v0; mov o1, v1; mov o2, v2; ret";

// Hands a pixel shader its flat inputs in o0 and o1, and places the pixel with v2.
inline constexpr std::string_view kPixelFeedingVertexShader =
    "vs_4_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_output o0; dcl_output o1; dcl_output_siv o2, position; "
    "mov o0, v0; mov o1, v1; mov o2, v2; ret";

// Hands control points of registers v0 to v4 on as they are.
inline constexpr std::string_view kPassingVertexShader =
    "vs_5_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_input v3; dcl_input v4; dcl_output o0; dcl_output o1; "
    "dcl_output o2; dcl_output o3; dcl_output o4; mov o0, v0; mov o1, v1; mov o2, v2; mov o3, v3; mov o4, v4; ret";
inline constexpr uint32_t kControlPointRegisters = 5;

// Assembles a hull shader whose control points are the outputs of `vertexShader`, handed on as they are.
inline Shader::SShader AssembleHullShader(const std::string& text, std::string_view vertexShader)
{
    Shader::SShader hull = Shader::Assemble(text);
    hull.Inputs = Shader::Assemble(vertexShader).Outputs;
    hull.Outputs = hull.Inputs;
    return hull;
}

// A hull shader that passes its control points on and hands patch constants 0 and 1 from registers 2 and 3 of the
// first, with factors of 1 after them, so that each patch becomes the three corners of its triangle.
inline Shader::SShader FeedingHullShader(uint32_t controlPoints)
{
    const std::string points = std::to_string(controlPoints);
    return AssembleHullShader(
        "hs_5_0; hs_decls; dcl_input_control_point_count " + points + "; dcl_output_control_point_count " + points +
            "; dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer; "
            "dcl_tessellator_output_primitive output_point; hs_fork_phase; dcl_input vicp[" +
            points + "][2]; dcl_input vicp[" + points +
            "][3]; dcl_output o0; dcl_output o1; dcl_output_siv o2.x, finaltriueq0edgetessfactor; "
            "dcl_output_siv o3.x, finaltriveq0edgetessfactor; dcl_output_siv o4.x, finaltriweq0edgetessfactor; "
            "dcl_output_siv o5.x, finaltriinsidetessfactor; mov o0, vicp[0][2]; mov o1, vicp[0][3]; "
            "mov o2.x, l(1.0); mov o3.x, l(1.0); mov o4.x, l(1.0); mov o5.x, l(1.0); ret",
        kPassingVertexShader);
}

} // namespace Host
