// Fields of the processor's floating-point control word (MXCSR) that the compiler sets for a compile and for the
// folds that must compute as generated code does.
#pragma once

#include <cstdint>

namespace WGFShaderCompiler {

inline constexpr uint32_t kFlushToZeroBit = 0x8000;
inline constexpr uint32_t kRoundingControlBits = 0x6000; // clear: round to nearest
inline constexpr uint32_t kDenormalsAreZeroBit = 0x0040;

} // namespace WGFShaderCompiler
