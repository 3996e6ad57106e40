// What the compiler checks of a program's instructions against its stage before anything reads them: some
// instructions leave the generated code for a routine that only one stage's context provides.
#pragma once

#include "brisk/interface/decoded_instruction.h"

#include <cstdint>

namespace WGFShaderCompiler {

// Whether every vertex-stream instruction (emit, cut and their stream forms) lies in a geometry shader, whose
// context alone holds the pipeline's emit and cut routines; the pipeline's own shaders are not checked.
[[nodiscard]] bool InstructionsSuitTheStage(const DUDI::DecodedInstruction* records, uint32_t count, uint32_t stage);

} // namespace WGFShaderCompiler
