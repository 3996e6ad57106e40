// The floating-point mode that generated shader code runs in: round to nearest, every exception masked, denormal
// results flushed and denormal inputs read as zero, so that the code never takes the slow path for denormals.
#pragma once

#include <cstdint>
#include <xmmintrin.h>

namespace DUDI {

constexpr uint32_t kRoundingControlBits = 0x6000;
constexpr uint32_t kShaderFloatMode = 0x9FC0;

// Sets the shader mode on this thread for its lifetime and gives the caller's mode back.
class CShaderFloatMode {
public:
    CShaderFloatMode() : m_saved(_mm_getcsr()) { _mm_setcsr((m_saved & ~kRoundingControlBits) | kShaderFloatMode); }
    ~CShaderFloatMode() { _mm_setcsr(m_saved); }
    CShaderFloatMode(const CShaderFloatMode&) = delete;
    CShaderFloatMode& operator=(const CShaderFloatMode&) = delete;

private:
    uint32_t m_saved;
};

} // namespace DUDI
