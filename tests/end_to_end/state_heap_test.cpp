#include "host/scenes/targets.h"

#include <gtest/gtest.h>

#include <string>

namespace Host {
namespace {

// A pixel shader whose kernel is some kilobytes long: a chain of dependent multiply-adds that nothing can fold, read
// only by a discard that never happens, and then a constant colour.
std::string LongPixelShader(uint32_t seed)
{
    std::string text = "ps_4_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_temps 1; mov r0, v1; ";
    for (uint32_t i = 0; i < 100; ++i) {
        text += "mad r0, r0, l(0.5, 0.25, 0.75, 0.125), l(" + std::to_string(seed + i) + ".0, 1.0, 2.0, 3.0); ";
    }
    text += "lt r0.x, r0.x, l(-1.0e30); discard_nz r0.x; mov o0, l(0.0, 0.5, 1.0, 1.0); ret";
    return text;
}

class StateHeap : public testing::TestWithParam<const char*> {
protected:
    CSystem m_System{GetParam()};
    CDevice m_Device{m_System};
};

// The kernels outgrow the state heap's first size on the way, and no draw may be lost when it grows.
TEST_P(StateHeap, NoDrawIsLostWhileTheKernelsOutgrowTheHeap)
{
    const CTarget target = PrepareTriangle(m_Device);
    // One pixel is enough: it is the kernels that have to be many, not their threads.
    m_Device.SetViewport(1, 1);
    m_Device.Finish();
    const uint64_t before = m_System.Gpu.Counts.Draws;
    constexpr uint32_t kShaders = 150;
    for (uint32_t i = 0; i < kShaders; ++i) {
        m_Device.SetShader(m_Device.CreateShader(LongPixelShader(i)));
        m_Device.Draw(3);
    }
    m_Device.Finish();
    EXPECT_EQ(m_System.Gpu.Counts.Draws - before, kShaders);
    static_cast<void>(target);
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, StateHeap, testing::Values("ryss0"));

} // namespace
} // namespace Host
