// Base-2 logarithm and exponential for the shader operations "log" and "exp", one lane or four.
#pragma once

#include "encoder/runtime/routine_adapter.h"

#include <array>
#include <cstdint>

namespace WGFShaderCompilerEncoder {

// Entry points under the run-time register contract: operand and result in XMM0 (lane 0 for the scalar ones).
extern "C" void Log2Scalar();
extern "C" void Log2Vector4();
extern "C" void Exp2Scalar();
extern "C" void Exp2Vector4();

// The scalar logarithm for native callers, in the platform's convention.
float Log2Float(float x);

// -log2(0.5 + i/512) for i below 256, and -0.0 last.
extern const std::array<double, 257> Log2Table;
// 2^(j/256).
extern const std::array<double, 256> Exp2Table;
// (ln 2)^2 / 2 * 2^(j/64), each float padded to 8 bytes.
struct SExp2FloatEntry {
    float Value;
    uint32_t Padding;
};
extern const std::array<SExp2FloatEntry, 64> Exp2FloatTable;

} // namespace WGFShaderCompilerEncoder
