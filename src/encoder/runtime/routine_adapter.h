// Lets native code evaluate a run-time routine: the operands go into XMM0 and XMM1, the result comes from XMM0.
#pragma once

#include "platform/process.h"

#include <xmmintrin.h>

namespace WGFShaderCompilerEncoder {

// The entry point of a routine that keeps the run-time register contract; only its address is used.
using RuntimeRoutine = void (*)();

extern "C" ZOQ_MS_ABI __m128 CallVectorRoutine(const __m128* operand, RuntimeRoutine routine);
// Keeps the caller's XMM1.
extern "C" ZOQ_MS_ABI __m128 CallVectorRoutine2(const __m128* first, const __m128* second, RuntimeRoutine routine);

} // namespace WGFShaderCompilerEncoder
