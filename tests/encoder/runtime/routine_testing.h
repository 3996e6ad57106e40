// Calling run-time routines from tests, and judging their results.
#pragma once

#include "encoder/runtime/routine_adapter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>

namespace ZoqTest {

using Lanes = std::array<float, 4>;

inline Lanes CallRoutine(WGFShaderCompilerEncoder::RuntimeRoutine routine, const Lanes& operand)
{
    __m128 input;
    std::memcpy(&input, operand.data(), sizeof(input));
    const __m128 result = WGFShaderCompilerEncoder::CallVectorRoutine(&input, routine);
    Lanes lanes;
    std::memcpy(lanes.data(), &result, sizeof(result));
    return lanes;
}

inline float CallScalarRoutine(WGFShaderCompilerEncoder::RuntimeRoutine routine, float x)
{
    return CallRoutine(routine, {x, 0.0f, 0.0f, 0.0f})[0];
}

constexpr float FromBits(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

constexpr uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// The distance from `reference` in units of the last place of a float of that size (denormal spacing at least).
inline double UlpError(float result, long double reference)
{
    const long double magnitude = std::fabs(reference);
    int exponent = 0;
    std::frexp(magnitude, &exponent);
    const long double ulp = std::ldexp(1.0L, std::max(exponent - 24, -149));
    return static_cast<double>(std::fabs(static_cast<long double>(result) - reference) / ulp);
}

// Sets the flush-to-zero and denormals-are-zero modes for its lifetime, as draws run.
class CFlushDenormals {
public:
    explicit CFlushDenormals(bool enable) : m_Saved(_mm_getcsr())
    {
        constexpr uint32_t kFlushToZero = 0x8000;
        constexpr uint32_t kDenormalsAreZero = 0x0040;
        if (enable) {
            _mm_setcsr(m_Saved | kFlushToZero | kDenormalsAreZero);
        }
    }
    ~CFlushDenormals() { _mm_setcsr(m_Saved); }
    CFlushDenormals(const CFlushDenormals&) = delete;
    CFlushDenormals& operator=(const CFlushDenormals&) = delete;

private:
    uint32_t m_Saved;
};

} // namespace ZoqTest
