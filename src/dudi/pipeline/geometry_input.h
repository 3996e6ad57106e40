// What reaches the geometry shader of a draw: the input assembler's primitives, or the tessellator's when the draw
// tessellates.
#pragma once

#include "dudi/objects/draw_state.h"

#include <cstdint>

namespace DUDI {

// The tessellator's output primitive as a topology: point 1, line 2, either triangle winding 4, else 0.
[[nodiscard]] uint32_t TessellatorOutputTopology(const SDrawState& state);

// Whether the bound geometry shader, if any, declares primitives of as many vertices as the draw hands it. Its
// routines gather the vertices that it declares, so a draw of other primitives must not reach it.
[[nodiscard]] bool GeometryShaderTakesTheDrawnPrimitives(const SDrawState& state);

} // namespace DUDI
