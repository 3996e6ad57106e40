// Base-2 logarithm and exponential on eight lanes, for the 8-wide AVX code. A branch-free main path serves ordinary
// lanes; each lane it cannot handle goes to a per-lane function that works in double precision.
#pragma once

#include <array>
#include <cstdint>

namespace WGFShaderCompilerEncoder {

// Entry points under the run-time register contract: operand and result in YMM0, YMM1 to YMM15 may change. They
// need the platform's stack alignment at the call.
extern "C" void Log2Vector8();
extern "C" void Exp2Vector8();

// The lane fallbacks, plain functions: they read `*input` and write `*output`. The status is always 0.
int Log2LaneFallback(const float* input, float* output);
int Exp2LaneFallback(const float* input, float* output);

// 11-bit approximations of 1 / (1 + (j + 0.5)/256), and -ln of each.
extern const std::array<float, 256> Log2RcpTable;
extern const std::array<double, 256> Log2LnRcpTable;

// 2^(j/64) as a double and the relative correction that completes it.
struct SExp2Pair {
    double High;
    double Low;
};
extern const std::array<SExp2Pair, 64> Exp2PairTable;

} // namespace WGFShaderCompilerEncoder
