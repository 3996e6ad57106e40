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

// Keeps the colour in an array of scratch space for a moment, at an element that the pixel's column chooses. Its
// threads take 8 KiB each, so that the space of all of them is larger than the heap's first size.
constexpr std::string_view kScratchPixelShader =
    "ps_4_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_input_ps linear v1.xyzw;"
    "dcl_output o0.xyzw; dcl_temps 1; dcl_indexableTemp x0[40], 4; ftou r0.x, v0.x; and r0.x, r0.x, l(31);"
    "mov x0[r0.x + 0], v1; mov o0, x0[r0.x + 0]; ret";

// The scratch space's entry is made while the heap has no room for it, and stays without memory while the heap grows.
// The draw that is tried again in the new batch finds the entry and has to take memory for it; the hardware would put
// the threads' scratch over the start of the heap, where kernels lie, if it pointed the stage at none.
TEST_P(StateHeap, AScratchSpaceWithoutMemoryTakesItWhenFoundAgain)
{
    CSystem referenceSystem{GetParam()};
    CDevice reference{referenceSystem};
    const SPicture expected = RenderTriangle(reference);

    const CTarget target = PrepareTriangle(m_Device);
    const CShader scratch = m_Device.CreateShader(kScratchPixelShader);
    m_Device.SetShader(scratch);
    for (int draw = 0; draw < 2; ++draw) {
        m_Device.Draw(3);
        EXPECT_EQ(target.Read(m_Device).Pixels, expected.Pixels) << "draw " << draw;
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, StateHeap, testing::Values("ryss0"));

} // namespace
} // namespace Host
