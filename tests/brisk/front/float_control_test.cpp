// The compile's floating-point control word: denormals kept inside, the caller's word back on every way out.
#include "brisk/front/float_control.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <xmmintrin.h>

using namespace WGFShaderCompiler;

namespace {

// The software pipeline runs with flush-to-zero and denormals-are-zero.
constexpr uint32_t kPipelineMxcsr = 0x9FC0;

class CPipelineMxcsr {
public:
    CPipelineMxcsr() : m_Saved(_mm_getcsr()) { _mm_setcsr(kPipelineMxcsr); }
    ~CPipelineMxcsr() { _mm_setcsr(m_Saved); }

private:
    uint32_t m_Saved;
};

TEST(FloatControl, KeepsDenormalsInsideAndRestoresOnEveryWayOut)
{
    CPipelineMxcsr pipeline;
    {
        CFloatControlGuard guard;
        EXPECT_EQ(_mm_getcsr(), 0x1F80u);
        // A denormal survives an operation now.
        volatile float tiny = 1e-39f;
        volatile float doubled = tiny * 2.0f;
        EXPECT_NE(doubled, 0.0f);
    }
    EXPECT_EQ(_mm_getcsr(), kPipelineMxcsr);
    try {
        CFloatControlGuard guard;
        throw std::runtime_error("compile failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(_mm_getcsr(), kPipelineMxcsr);
}

} // namespace
