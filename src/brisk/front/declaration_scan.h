// What the compile driver learns of a shader before the rewriting passes: its leading declarations, whether it uses
// doubles and float-producing instructions, whether it only copies inputs to outputs; and the encoder's set-up for
// a compile.
#pragma once

#include "brisk/interface/decoded_instruction.h"

#include <cstdint>

namespace WGFShaderCompilerEncoder {
class CEncoder;
}

namespace WGFShaderCompiler {

class CShaderCompiler;
using DUDI::DecodedInstruction;

// The customdata class of an immediate constant buffer (the value at byte 976 of a customdata record).
inline constexpr uint32_t kCustomDataImmediateConstantBuffer = 3;

// Registers the leading declaration records with the compiler's declarations and returns the index of the first
// instruction; count becomes the number of records from there to the end. The records are only read.
[[nodiscard]] uint32_t ScanDeclarations(CShaderCompiler& compiler, const DecodedInstruction* records, uint32_t& count);
// Tells the declarations whether the program computes in double precision and in single-precision floats.
void ScanPrecisionMode(CShaderCompiler& compiler, const DecodedInstruction* records, uint32_t count);
// Whether the program only moves each input register, component for component, to the output of the same number.
[[nodiscard]] bool IsPassThroughShader(const DecodedInstruction* records, uint32_t count);
// The encoder's code-writer kind of a stage; 0 for a stage without one.
[[nodiscard]] uint32_t EncoderKindCode(uint32_t stage);
// Readies the encoder for one compile of the stage at the width, with the compiler's encoder flag and the jump
// switches of the feature bits.
void ConfigureEncoder(CShaderCompiler& compiler, WGFShaderCompilerEncoder::CEncoder& encoder, uint32_t stage,
                      uint32_t width, uint32_t featureBits);

} // namespace WGFShaderCompiler
