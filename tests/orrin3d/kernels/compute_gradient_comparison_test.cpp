// The comparison sample with explicit gradients, which no Direct3D shader asks for: the kernel finds the level itself
// from the gradients and the size of the texture, and compares at that level. The IL is written by hand into a compute
// shader, the kernel runs on the model of the processor, and the level is read back through two comparisons.
#include "tests/orrin3d/kernels/kernel_rig.h"
#include "tests/orrin3d/kernels/kernel_runner.h"

#include <gmock/gmock.h>

#include <bit>

namespace Tests {
namespace {

using namespace Orrin3D;

constexpr uint32_t kLanes = 16;
constexpr uint32_t kWidth = 8, kHeight = 16, kLevels = 4;

// Channel n asks for level n % 4 with s = 2^(n % 4): the first eight through the gradient along x, which is s texels
// long, beside one along y of s / 2 texels; the other eight the other way round. On a texture of 8 × 16 texels a
// swapped extent or a gradient summed over the wrong axis moves the level. r5.x is the red of texel (0, 0) of the
// level asked for, and r5.y just above it: at that level the first comparison passes and the second fails.
constexpr char kProgram[] =
    "cs_5_0; dcl_resource_texture2d (float, float, float, float) t0; dcl_sampler s1, mode_comparison;"
    "dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened; dcl_temps 6; dcl_thread_group 16, 1, 1;"
    "mov r3.x, vThreadIDInGroupFlattened.x; and r3.y, r3.x, l(3); ishl r3.z, l(1), r3.y; utof r3.z, r3.z;"
    "ushr r3.w, r3.x, l(3); movc r0.zw, r3.wwww, l(0, 0, 0.0625, 0.0625), l(0, 0, 0.125, 0.03125);"
    "mov r1, l(0, 0, 0, 0); mul r1.x, r3.z, r0.z; mov r4, l(0, 0, 0, 0); mul r4.y, r3.z, r0.w;"
    "mov r0, l(0.03, 0.03, 0, 0); utof r5.z, r3.y; mad r5.x, r5.z, l(512.0), l(1.0); add r5.y, r5.x, l(1.0);"
    "mov r2, l(0, 0, 0, 0); bfrev r2.z, r3.x; ishl r3.y, r3.x, l(3); store_raw u0.xy, r3.y, r2.xyxx; ret";

SDecodedILInstruction CompareAtGradients(ComponentMask result, const SILSource& reference)
{
    return SDecodedILInstruction(ILOpcode::SampleDC, {IL::Temp(2).Masked(result)},
                                 {SILSource(IL::Temp(0)), SILSource(IL::Resource(0)), SILSource(IL::Sampler(1)),
                                  SILSource(IL::Temp(1)), SILSource(IL::Temp(4)), reference});
}

class ComputeGradientComparison : public testing::TestWithParam<const char*> {};

TEST_P(ComputeGradientComparison, ComparesAtTheLevelThatTheGradientsAskFor)
{
    const SKernelRig rig(GetParam());
    const Plinth::CRef<CKernelProgram> program =
        rig.CompileReplacingBitReversal(kProgram, {CompareAtGradients(kMaskX, IL::Temp(5).Swizzled("x")),
                                                   CompareAtGradients(kMaskY, IL::Temp(5).Swizzled("y"))});
    ASSERT_TRUE(program);
    SRunResources resources;
    resources.UnorderedBuffers[0] = std::vector<uint32_t>(2 * kLanes);
    resources.Textures[0] = {Host::Gpu::SurfaceType::Texture2D, kWidth, kHeight, 1, kLevels};
    const std::vector<uint32_t> words = RunComputeKernel(*program, rig.Adapter, resources).at(0);
    const uint32_t width = program->Description().SimdWidth;
    ASSERT_LE(width, kLanes);
    std::vector<uint32_t> expected(2 * kLanes);
    for (uint32_t lane = 0; lane < width; ++lane) {
        expected[2 * lane] = std::bit_cast<uint32_t>(1.0f);
        expected[2 * lane + 1] = std::bit_cast<uint32_t>(0.0f);
    }
    EXPECT_THAT(words, testing::ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, ComputeGradientComparison, testing::Values("ryss0", "ryss5"));

} // namespace
} // namespace Tests
