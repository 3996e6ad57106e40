// What a compute program tells the state processor of the kernel that it chose.
#include "tests/orrin3d/kernels/kernel_rig.h"

namespace Tests {
namespace {

using namespace Orrin3D;

// A group of the given size that sums a value over shared memory with barriers in between, and reads all four kinds of
// identifier.
std::string Reduction(uint32_t x, uint32_t y)
{
    return "cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.xy; dcl_input vThreadGroupID.x; dcl_input "
           "vThreadIDInGroupFlattened; dcl_tgsm_raw g0, 4096; dcl_temps 2; dcl_thread_group " +
           std::to_string(x) + ", " + std::to_string(y) +
           ", 1; ishl r0.x, vThreadIDInGroupFlattened.x, l(2); iadd r0.y, vThreadID.x, vThreadID.y;"
           "iadd r0.y, r0.y, vThreadGroupID.x; store_raw g0.x, r0.x, r0.y; sync_g_t; ld_raw r1.x, l(0), g0.xxxx;"
           "store_raw u0.x, r0.x, r1.x; ret";
}

struct SWidthCase {
    const char* Name;
    uint32_t X, Y;
    uint32_t UnitsPerGroup, ThreadsPerUnit; // of the hardware limits
    uint32_t Width;
};

class ComputeProgram : public testing::TestWithParam<const char*> {};

// The flattened index and x and y each take one register of the thread's payload for every eight channels, after the
// pushed constants, of which this shader has none.
TEST_P(ComputeProgram, DescribesTheChosenWidthAndItsThreads)
{
    constexpr SWidthCase kCases[] = {
        {"a group of one thread", 4, 4, 8, 8, 16},
        {"a group of four threads", 8, 8, 8, 8, 16},
        {"the largest group, which fills the threads", 32, 32, 8, 8, 32},
        {"a group that the threads of few units must hold wide", 8, 8, 1, 3, 32},
    };
    for (const SWidthCase& each : kCases) {
        SCOPED_TRACE(each.Name);
        SKernelRig rig(GetParam());
        rig.Hardware.Platform.Compiler.ExecutionUnitsPerThreadGroup = each.UnitsPerGroup;
        rig.Hardware.Platform.Compiler.ThreadsPerExecutionUnit = each.ThreadsPerUnit;
        const Plinth::CRef<CKernelProgram> program = rig.Compile(Reduction(each.X, each.Y));
        ASSERT_TRUE(program);
        const SKernelDescription& kernel = program->Description();
        const uint32_t threads = each.X * each.Y / each.Width;
        EXPECT_EQ(kernel.SimdWidth, each.Width);
        EXPECT_EQ(kernel.ThreadsPerGroup, threads);
        EXPECT_EQ(kernel.UsesBarrier, threads > 1);
        EXPECT_EQ(kernel.ThreadCounters, (std::array<uint32_t, 3>{0, 0, threads - 1}));
        EXPECT_EQ(kernel.PerThreadRegisterCount, 3 * each.Width / 8);
        EXPECT_FALSE(program->GetKernel(each.Width / 16).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(AfterWelk, ComputeProgram, testing::Values("ryss0", "ryss5"));

} // namespace
} // namespace Tests
