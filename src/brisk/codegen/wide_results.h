// The two results of a widening multiply or a division: which of them the quad's users read.
#pragma once

#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"

namespace WGFShaderCompiler {

// The low half or quotient, and the high half or remainder.
struct SWantedHalves {
    bool Low = false;
    bool High = false;
};

inline SWantedHalves WantedHalves(const ExpressionQuad* quad)
{
    SWantedHalves wanted;
    for (uint32_t i = 0; i < quad->m_Users.Count(); ++i) {
        switch (quad->m_Users[i]->m_Opcode) {
        case QOP_IMUL_LO:
        case QOP_UMUL_LO:
        case QOP_UDIV_QUOT:
        case QOP_IDIV_QUOT:
            wanted.Low = true;
            break;
        case QOP_IMUL_HI:
        case QOP_UMUL_HI:
        case QOP_UDIV_REM:
        case QOP_IDIV_REM:
            wanted.High = true;
            break;
        default:
            break;
        }
    }
    return wanted;
}

} // namespace WGFShaderCompiler
