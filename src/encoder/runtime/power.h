// x^y for four single-precision lanes, as 2^(y log2 x) with the logarithm and the product in double precision.
#pragma once

#include <xmmintrin.h>

namespace WGFShaderCompilerEncoder {

// Native code calls this directly (the sRGB decoding raises to the power 2.4). Zeros, infinities, NaNs, a base of 1
// and an exponent of 0 give the IEEE results; a negative finite non-zero base with a finite non-zero exponent gives
// the NaN pattern 0x7FFFFFFF.
__m128 PowVector4(__m128 x, __m128 y);

} // namespace WGFShaderCompilerEncoder
