// What the double-precision emitters of every form read the same way: a double's NaN test and the ROUNDPD immediate
// of each directed rounding.
#pragma once

#include "brisk/dag/quad_opcodes.h"

#include <cstdint>

namespace WGFShaderCompiler {

inline bool IsNaNDoubleBits(uint64_t bits)
{
    constexpr uint64_t kExponentMask = 0x7FF0000000000000;
    constexpr uint64_t kMantissaMask = 0x000FFFFFFFFFFFFF;
    return (bits & kExponentMask) == kExponentMask && (bits & kMantissaMask) != 0;
}

// Toward +infinity 2, toward zero 3, toward -infinity 1, to nearest even 0.
inline uint8_t DoubleRoundingImmediate(uint32_t opcode)
{
    switch (opcode) {
    case QOP_DROUND_PI:
        return 2;
    case QOP_DROUND_Z:
        return 3;
    case QOP_DROUND_NI:
        return 1;
    default:
        return 0;
    }
}

} // namespace WGFShaderCompiler
