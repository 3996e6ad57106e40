/*
 * Builds shader assembly text of a chosen length by appending one instruction per loop step to a
 * fixed prologue and closing with a sum of all four temporaries.
 */
#include "bench/long_pixel_shader.h"

namespace Bench {

std::string PixelShaderOf(uint32_t instructions)
{
    std::string text = "ps_4_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_temps 4;"
                       "mov r0, v1; mov r1, v1.yzwx; mov r2, v1.zwxy; mov r3, v1.wxyz;";
    // The four moves of the prologue count as instructions 0 to 3. Index 4 gives "mul r0, r0.yzwx,
    // r1;". The closing adds come on top of the count.
    for (uint32_t index = 4; index < instructions; ++index) {
        const uint32_t target = index % 4;
        const uint32_t other = (index + 1) % 4;
        const std::string r = "r" + std::to_string(target);
        const std::string o = "r" + std::to_string(other);
        switch (index % 3) {
        case 0:
            text += "mad " + r + ", " + r + ", " + o + ", v1;";
            break;
        case 1:
            text += "mul " + r + ", " + r + ".yzwx, " + o + ";";
            break;
        default:
            text += "add " + r + ", " + r + ", " + o + ".wxyz;";
            break;
        }
    }
    return text + "add r0, r0, r1; add r2, r2, r3; add o0, r0, r2; ret";
}

} // namespace Bench
