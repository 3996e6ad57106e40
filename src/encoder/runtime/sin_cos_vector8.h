// Sine and cosine on eight lanes for the 8-wide AVX code, accurate over the
// whole float range (absolute error about 1.2e-7). Vectors up to 10000 in
// magnitude take a short reduction by pi in four parts; a larger or infinite
// lane sends all eight lanes through an exact reduction with the bits of 1/pi
// and a table of a 256th of a turn.
#pragma once

#include <array>
#include <cstdint>

namespace WGFShaderCompilerEncoder {

// Entry points under the run-time register contract: operand and result in
// YMM0, YMM1 to YMM15 may change.
extern "C" void SinVector8();
extern "C" void CosVector8();

// The lane fallbacks for infinite and NaN lanes of the long path; they write
// `*output` and return 0.
int SinLaneFallback(const float* input, float* output);
int CosLaneFallback(const float* input, float* output);

// Entry E: floor(2^(E - 55) / pi) mod 2^96, most significant word first.
extern const std::array<std::array<uint32_t, 3>, 256> InvPiWindowTable;

// For the angle 2 pi j / 256: the low part of its cosine, its sine in two
// parts, and the power of two nearest its cosine (with its sign), so that a
// product with the high cosine is exact.
struct SSinCosEntry {
    float CosLow;
    float SinHigh;
    float SinLow;
    float CosHigh;
};
extern const std::array<SSinCosEntry, 256> SinCosTable;

} // namespace WGFShaderCompilerEncoder
