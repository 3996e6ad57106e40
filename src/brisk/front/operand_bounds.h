// What the compiler checks of a program's literal indices before anything reads them: the generated code turns a
// literal index into a fixed address in the shader context, so an index past what the program declares would read or
// write outside the register files that the pipeline fills.
#pragma once

#include "brisk/interface/decoded_instruction.h"

#include <cstdint>

namespace WGFShaderCompiler {

// The input vertices and control points, and the registers of a vertex, that the pipeline lays out at most.
inline constexpr uint32_t kMaxInputVertices = 32;
inline constexpr uint32_t kMaxVertexRegisters = 32;

// Whether each literal vertex or control-point index of the program lies below the count that its stage declares
// (the input primitive's vertices, the patch's control points), and each literal register index of the input,
// output and control-point files below kMaxVertexRegisters. A declaration's count may equal its limit, and an
// input or output declaration names its components by a mask.
[[nodiscard]] bool IndicesStayInBounds(const DUDI::DecodedInstruction* records, uint32_t count, uint32_t stage);

} // namespace WGFShaderCompiler
