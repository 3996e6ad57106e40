// What a compute program tells the state processor of the kernel that it chose.
#include "orrin3d/kernels/compute_kernel_program.h"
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

// Where a barrier is split, the interface descriptor names the register that the kernel keeps for it: one past the
// header, which register 0 holds. A group of one thread has no barrier to split.
TEST_P(ComputeProgram, NamesTheRegisterOfASplitBarrier)
{
    struct SCase {
        const char* Name;
        uint32_t X, Y;
        bool IsSplit;
    };
    constexpr SCase kCases[] = {
        {"a group of four threads", 8, 8, true},
        {"the largest group", 32, 32, true},
        {"a group of one thread", 4, 4, false},
    };
    for (const SCase& each : kCases) {
        for (const bool hasSplitBarriers : {false, true}) {
            SCOPED_TRACE(std::string(each.Name) + (hasSplitBarriers ? ", split" : ""));
            SKernelRig rig(GetParam());
            rig.Adapter.Set(Platform::Workaround::SplitBarrier, hasSplitBarriers);
            const Plinth::CRef<CKernelProgram> program = rig.Compile(Reduction(each.X, each.Y));
            ASSERT_TRUE(program);
            const SKernelDescription& kernel = program->Description();
            EXPECT_EQ(kernel.UsesBarrier, each.IsSplit);
            if (each.IsSplit && hasSplitBarriers) {
                EXPECT_GT(kernel.BarrierValue, 0u);
                EXPECT_LT(kernel.BarrierValue, rig.Hardware.Platform.Compiler.GeneralRegisterCount);
            } else {
                EXPECT_EQ(kernel.BarrierValue, 0u);
            }
        }
    }
}

// A program whose creator gives the group's size with each dispatch cannot know whether a group fits one thread, so
// it compiles with its barriers kept where one of a known size would lose or refuse them.
TEST_P(ComputeProgram, AProgramWithoutAGroupSizeOfItsOwnKeepsItsBarriers)
{
    SKernelRig rig(GetParam());
    const Plinth::CRef<CShader> shader = rig.Prepare(
        "cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened; dcl_tgsm_raw g0, 64; dcl_temps 1; "
        "dcl_thread_group 4, 4, 1; ishl r0.x, vThreadIDInGroupFlattened.x, l(2); store_raw g0.x, r0.x, r0.x; "
        "sync_g_t; ld_raw r0.y, l(0), g0.xxxx; store_raw u0.x, r0.x, r0.y; ret");
    SComputeShaderDescription& description = static_cast<CComputeShader&>(*shader).Description();
    description.ThreadGroupSize.reset();
    description.HasNoThreadGroup = true;
    Plinth::CRef<CKernelProgram> program;
    EXPECT_EQ(rig.Compile(*shader, program), Status::Success);
}

// Where the adapter packs the identifiers into words, a thread of w channels that reads k of them receives
// (k w / 8 + 1) / 2 registers of them, and (k w / 8 + 1) / 4 at 16 and 32 channels for the index beside one axis. That
// lone axis arrives as the index itself, so a group that extends along another axis as well has its ids as dwords.
TEST_P(ComputeProgram, CountsThePackedIdentifiersOfAThread)
{
    struct SCase {
        const char* Name;
        const char* Inputs;
        uint32_t X, Y;
        uint32_t Ids;
        bool IsLoneAxis, ArePacked;
    };
    constexpr SCase kCases[] = {
        {"the index", "dcl_input vThreadIDInGroupFlattened;", 4, 4, 1, false, true},
        {"two axes", "dcl_input vThreadIDInGroup.xy;", 8, 8, 2, false, true},
        {"the index and all axes",
         "dcl_input vThreadID.z; dcl_input vThreadIDInGroup.xy; dcl_input "
         "vThreadIDInGroupFlattened;",
         8, 8, 4, false, true},
        {"the index and the axis of a row", "dcl_input vThreadIDInGroup.x; dcl_input vThreadIDInGroupFlattened;", 64, 1,
         2, true, true},
        {"the index and an axis of a plane", "dcl_input vThreadIDInGroup.x; dcl_input vThreadIDInGroupFlattened;", 8, 8,
         2, true, false},
        {"the index and the axis of the largest group",
         "dcl_input vThreadIDInGroup.x; dcl_input vThreadIDInGroupFlattened;", 1024, 1, 2, true, true},
    };
    for (const SCase& each : kCases) {
        SCOPED_TRACE(each.Name);
        SKernelRig rig(GetParam());
        rig.Adapter.Set(Platform::Workaround::PackedLocalIds);
        const std::string text = std::string("cs_5_0; dcl_uav_raw u0; ") + each.Inputs +
                                 " dcl_temps 1; dcl_thread_group " + std::to_string(each.X) + ", " +
                                 std::to_string(each.Y) + ", 1; sync_g_t; store_raw u0.x, l(0), l(1); ret";
        const Plinth::CRef<CKernelProgram> program = rig.Compile(text);
        ASSERT_TRUE(program);
        const SKernelDescription& kernel = program->Description();
        const uint32_t registers = each.Ids * kernel.SimdWidth / 8;
        const uint32_t packed = each.IsLoneAxis && kernel.SimdWidth != 8 ? (registers + 1) / 4 : (registers + 1) / 2;
        EXPECT_EQ(kernel.ThreadIdsAre16Bit, each.ArePacked);
        EXPECT_EQ(kernel.PerThreadRegisterCount, each.ArePacked ? packed : registers);
    }
}

// Forty vectors that stay live at once: more than the registers of a thread of 16 channels hold.
constexpr char kPressure[] =
    "cs_5_0; dcl_uav_raw u0; dcl_uav_raw u1; dcl_input vThreadID.x; dcl_temps 42;"
    " dcl_thread_group 16, 1, 1;imad r40.x, vThreadID.x, l(640), l(0);iadd r40.y, r40.x, l(0);"
    " ld_raw r0.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(16); ld_raw r1.xyzw, r40.y, u1.xyzw;"
    "iadd r40.y, r40.x, l(32); ld_raw r2.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(48);"
    " ld_raw r3.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(64); ld_raw r4.xyzw, r40.y, u1.xyzw;"
    "iadd r40.y, r40.x, l(80); ld_raw r5.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(96);"
    " ld_raw r6.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(112); ld_raw r7.xyzw, r40.y, u1.xyzw;"
    "iadd r40.y, r40.x, l(128); ld_raw r8.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(144);"
    " ld_raw r9.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(160); ld_raw r10.xyzw, r40.y, u1.xyzw;"
    "iadd r40.y, r40.x, l(176); ld_raw r11.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(192);"
    " ld_raw r12.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(208); ld_raw r13.xyzw, r40.y, u1.xyzw;"
    "iadd r40.y, r40.x, l(224); ld_raw r14.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(240);"
    " ld_raw r15.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(256); ld_raw r16.xyzw, r40.y, u1.xyzw;"
    "iadd r40.y, r40.x, l(272); ld_raw r17.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(288);"
    " ld_raw r18.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(304); ld_raw r19.xyzw, r40.y, u1.xyzw;"
    "iadd r40.y, r40.x, l(320); ld_raw r20.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(336);"
    " ld_raw r21.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(352); ld_raw r22.xyzw, r40.y, u1.xyzw;"
    "iadd r40.y, r40.x, l(368); ld_raw r23.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(384);"
    " ld_raw r24.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(400); ld_raw r25.xyzw, r40.y, u1.xyzw;"
    "iadd r40.y, r40.x, l(416); ld_raw r26.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(432);"
    " ld_raw r27.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(448); ld_raw r28.xyzw, r40.y, u1.xyzw;"
    "iadd r40.y, r40.x, l(464); ld_raw r29.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(480);"
    " ld_raw r30.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(496); ld_raw r31.xyzw, r40.y, u1.xyzw;"
    "iadd r40.y, r40.x, l(512); ld_raw r32.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(528);"
    " ld_raw r33.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(544); ld_raw r34.xyzw, r40.y, u1.xyzw;"
    "iadd r40.y, r40.x, l(560); ld_raw r35.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(576);"
    " ld_raw r36.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(592); ld_raw r37.xyzw, r40.y, u1.xyzw;"
    "iadd r40.y, r40.x, l(608); ld_raw r38.xyzw, r40.y, u1.xyzw;iadd r40.y, r40.x, l(624);"
    " ld_raw r39.xyzw, r40.y, u1.xyzw;iadd r0.xyzw, r0.xyzw, r3.wzyx;iadd r1.xyzw, r1.xyzw, r10.wzyx;"
    "iadd r2.xyzw, r2.xyzw, r17.wzyx;iadd r3.xyzw, r3.xyzw, r24.wzyx;iadd r4.xyzw, r4.xyzw, r31.wzyx;"
    "iadd r5.xyzw, r5.xyzw, r38.wzyx;iadd r6.xyzw, r6.xyzw, r5.wzyx;iadd r7.xyzw, r7.xyzw, r12.wzyx;"
    "iadd r8.xyzw, r8.xyzw, r19.wzyx;iadd r9.xyzw, r9.xyzw, r26.wzyx;iadd r10.xyzw, r10.xyzw, r33.wzyx;"
    "iadd r11.xyzw, r11.xyzw, r0.wzyx;iadd r12.xyzw, r12.xyzw, r7.wzyx;iadd r13.xyzw, r13.xyzw, r14.wzyx;"
    "iadd r14.xyzw, r14.xyzw, r21.wzyx;iadd r15.xyzw, r15.xyzw, r28.wzyx;"
    "iadd r16.xyzw, r16.xyzw, r35.wzyx;iadd r17.xyzw, r17.xyzw, r2.wzyx;iadd r18.xyzw, r18.xyzw, r9.wzyx;"
    "iadd r19.xyzw, r19.xyzw, r16.wzyx;iadd r20.xyzw, r20.xyzw, r23.wzyx;"
    "iadd r21.xyzw, r21.xyzw, r30.wzyx;iadd r22.xyzw, r22.xyzw, r37.wzyx;"
    "iadd r23.xyzw, r23.xyzw, r4.wzyx;iadd r24.xyzw, r24.xyzw, r11.wzyx;"
    "iadd r25.xyzw, r25.xyzw, r18.wzyx;iadd r26.xyzw, r26.xyzw, r25.wzyx;"
    "iadd r27.xyzw, r27.xyzw, r32.wzyx;iadd r28.xyzw, r28.xyzw, r39.wzyx;"
    "iadd r29.xyzw, r29.xyzw, r6.wzyx;iadd r30.xyzw, r30.xyzw, r13.wzyx;"
    "iadd r31.xyzw, r31.xyzw, r20.wzyx;iadd r32.xyzw, r32.xyzw, r27.wzyx;"
    "iadd r33.xyzw, r33.xyzw, r34.wzyx;iadd r34.xyzw, r34.xyzw, r1.wzyx;iadd r35.xyzw, r35.xyzw, r8.wzyx;"
    "iadd r36.xyzw, r36.xyzw, r15.wzyx;iadd r37.xyzw, r37.xyzw, r22.wzyx;"
    "iadd r38.xyzw, r38.xyzw, r29.wzyx;iadd r39.xyzw, r39.xyzw, r36.wzyx;mov r41.xyzw, l(0,0,0,0);"
    "xor r41.xyzw, r41.xyzw, r0.xyzw; iadd r41.xyzw, r41.xyzw, r0.yzwx;xor r41.xyzw, r41.xyzw, r1.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r1.yzwx;xor r41.xyzw, r41.xyzw, r2.xyzw; iadd r41.xyzw, r41.xyzw, r2.yzwx;"
    "xor r41.xyzw, r41.xyzw, r3.xyzw; iadd r41.xyzw, r41.xyzw, r3.yzwx;xor r41.xyzw, r41.xyzw, r4.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r4.yzwx;xor r41.xyzw, r41.xyzw, r5.xyzw; iadd r41.xyzw, r41.xyzw, r5.yzwx;"
    "xor r41.xyzw, r41.xyzw, r6.xyzw; iadd r41.xyzw, r41.xyzw, r6.yzwx;xor r41.xyzw, r41.xyzw, r7.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r7.yzwx;xor r41.xyzw, r41.xyzw, r8.xyzw; iadd r41.xyzw, r41.xyzw, r8.yzwx;"
    "xor r41.xyzw, r41.xyzw, r9.xyzw; iadd r41.xyzw, r41.xyzw, r9.yzwx;xor r41.xyzw, r41.xyzw, r10.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r10.yzwx;xor r41.xyzw, r41.xyzw, r11.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r11.yzwx;xor r41.xyzw, r41.xyzw, r12.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r12.yzwx;xor r41.xyzw, r41.xyzw, r13.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r13.yzwx;xor r41.xyzw, r41.xyzw, r14.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r14.yzwx;xor r41.xyzw, r41.xyzw, r15.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r15.yzwx;xor r41.xyzw, r41.xyzw, r16.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r16.yzwx;xor r41.xyzw, r41.xyzw, r17.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r17.yzwx;xor r41.xyzw, r41.xyzw, r18.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r18.yzwx;xor r41.xyzw, r41.xyzw, r19.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r19.yzwx;xor r41.xyzw, r41.xyzw, r20.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r20.yzwx;xor r41.xyzw, r41.xyzw, r21.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r21.yzwx;xor r41.xyzw, r41.xyzw, r22.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r22.yzwx;xor r41.xyzw, r41.xyzw, r23.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r23.yzwx;xor r41.xyzw, r41.xyzw, r24.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r24.yzwx;xor r41.xyzw, r41.xyzw, r25.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r25.yzwx;xor r41.xyzw, r41.xyzw, r26.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r26.yzwx;xor r41.xyzw, r41.xyzw, r27.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r27.yzwx;xor r41.xyzw, r41.xyzw, r28.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r28.yzwx;xor r41.xyzw, r41.xyzw, r29.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r29.yzwx;xor r41.xyzw, r41.xyzw, r30.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r30.yzwx;xor r41.xyzw, r41.xyzw, r31.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r31.yzwx;xor r41.xyzw, r41.xyzw, r32.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r32.yzwx;xor r41.xyzw, r41.xyzw, r33.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r33.yzwx;xor r41.xyzw, r41.xyzw, r34.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r34.yzwx;xor r41.xyzw, r41.xyzw, r35.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r35.yzwx;xor r41.xyzw, r41.xyzw, r36.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r36.yzwx;xor r41.xyzw, r41.xyzw, r37.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r37.yzwx;xor r41.xyzw, r41.xyzw, r38.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r38.yzwx;xor r41.xyzw, r41.xyzw, r39.xyzw;"
    " iadd r41.xyzw, r41.xyzw, r39.yzwx;ishl r40.z, vThreadID.x, l(4);"
    " store_raw u0.xyzw, r40.z, r41.xyzw; ret;";

// The group prefers 8 channels, so the attempt at 16 is not forced, and is kept although it spills.
TEST_P(ComputeProgram, KeepsAnUnforcedWidthOf16ThatSpills)
{
    const SKernelRig rig(GetParam());
    const Plinth::CRef<CKernelProgram> program = rig.Compile(kPressure);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->Description().SimdWidth, 16u);
    EXPECT_GT(program->Description().ScratchSize, 0u);
    EXPECT_EQ(static_cast<const CRyssComputeShaderKernelProgram&>(*program).GetWidthChoice().MiddleFallback,
              ComputeFallback::None);
}

// The tuning reaches the compile of a compute program: the kernel changes size with constant folding left out, and
// grows without compaction.
TEST_P(ComputeProgram, CompilesWithoutTheStepsThatItsTuningLeavesOut)
{
    const auto size = [&](const std::string& text, const SKernelTuning& tuning) {
        SKernelRig rig(GetParam());
        rig.Tuning = tuning;
        const Plinth::CRef<CKernelProgram> program = rig.Compile(text);
        return program ? program->GetCode().size() : 0;
    };
    const size_t full = size(kPressure, {});
    ASSERT_NE(full, 0u);
    EXPECT_NE(size(kPressure, {.Disabled = CompileOption::ConstantFolding}), full);
    EXPECT_GT(size(Reduction(8, 8), {.Compacts = false}), size(Reduction(8, 8), {}));
}

// A group of one thread whose `live` temporaries are all live at once, so that its kernel spills.
std::string SpillingGroup(uint32_t live)
{
    const std::string address = "r" + std::to_string(live);
    return "cs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_temps " +
           std::to_string(live + 1) + "; dcl_thread_group 1, 1, 1;" +
           ManyLiveTemporaries(live, [](uint32_t) { return std::string("cb0[0]"); }) + "ishl " + address +
           ".x, vThreadID.x, l(4); store_raw u0.xyzw, " + address + ".x, r0.xyzw; ret";
}

// Unless compute scratch is large, the hardware gives a thread at most 12 KB of it, counted in kilobytes: an unforced
// width of 16 that spills past that gives way to 8, and a kernel that spills past it at 8 is refused rather than run
// over the scratch of the next thread.
TEST_P(ComputeProgram, SpillsNoFurtherThanTheScratchOfAThread)
{
    struct SCase {
        uint32_t Live;
        bool IsLarge;
        uint32_t Width; // 0: refused
        ComputeFallback MiddleFallback;
    };
    constexpr SCase kCases[] = {
        {60, false, 16, ComputeFallback::None}, {80, false, 8, ComputeFallback::Refused},
        {80, true, 16, ComputeFallback::None},  {200, false, 0, ComputeFallback::None},
        {200, true, 16, ComputeFallback::None},
    };
    for (const SCase& each : kCases) {
        SCOPED_TRACE(std::to_string(each.Live) + " live temporaries, " + (each.IsLarge ? "large" : "small") +
                     " compute scratch");
        SKernelRig rig(GetParam());
        rig.Adapter.Set(Platform::Workaround::LargeComputeScratch, each.IsLarge);
        rig.Hardware = LoadHardwareDescription(rig.Adapter);
        const Plinth::CRef<CKernelProgram> program = rig.Compile(SpillingGroup(each.Live));
        ASSERT_EQ(program != nullptr, each.Width != 0);
        if (!program) {
            continue;
        }
        const SKernelDescription& kernel = program->Description();
        EXPECT_EQ(kernel.SimdWidth, each.Width);
        EXPECT_GT(kernel.ScratchSize, 0u);
        if (!each.IsLarge) {
            EXPECT_LE(kernel.ScratchSize, 12u * 1024);
        }
        EXPECT_EQ(static_cast<const CRyssComputeShaderKernelProgram&>(*program).GetWidthChoice().MiddleFallback,
                  each.MiddleFallback);
    }
}

INSTANTIATE_TEST_SUITE_P(AfterWelk, ComputeProgram, testing::Values("ryss0", "ryss5"));

} // namespace
} // namespace Tests
