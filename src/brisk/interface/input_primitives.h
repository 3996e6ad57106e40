// The input primitives that a geometry shader declares, by the format's codes.
#pragma once

#include <cstdint>

namespace WGFShaderCompiler {

inline constexpr uint32_t kFirstPatchPrimitive = 8; // a patch of one control point
inline constexpr uint32_t kLastPatchPrimitive = 39; // of 32

// The vertices of one input primitive; 0 for a code that names none.
constexpr uint32_t InputPrimitiveVertices(uint32_t primitive)
{
    switch (primitive) {
    case 1: // point
        return 1;
    case 2: // line
        return 2;
    case 3: // triangle
        return 3;
    case 6: // line with adjacency
        return 4;
    case 7: // triangle with adjacency
        return 6;
    default:
        return primitive >= kFirstPatchPrimitive && primitive <= kLastPatchPrimitive
                   ? primitive - kFirstPatchPrimitive + 1
                   : 0;
    }
}

} // namespace WGFShaderCompiler
