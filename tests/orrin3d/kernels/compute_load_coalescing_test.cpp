// The merging of a compute kernel's loads of one 16-byte block into one load: small programs that the pass must or must
// not change, each compiled with and without it and run on the model of the processor against what the program
// computes.
#include "tests/orrin3d/kernels/kernel_rig.h"
#include "tests/orrin3d/kernels/kernel_runner.h"

#include <gmock/gmock.h>

namespace Tests {
namespace {

using namespace Orrin3D;

constexpr uint32_t kLanes = 16;
constexpr uint32_t kLaneDwords = 8; // of u0 that a lane reads: its base address is lane x 32
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kStored = 0x5EED;

// r1.x is the lane's base address in u0; what r0 holds at the end goes to the lane's four dwords of u1. Where u0 is a
// structured view, each lane's part is its element.
std::string Program(std::string_view body, bool structured)
{
    return std::string("cs_5_0; ") + (structured ? "dcl_uav_structured u0, 32;" : "dcl_uav_raw u0;") +
           "dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened;"
           "dcl_temps 4; dcl_thread_group 16, 1, 1; mov r0, l(0, 0, 0, 0);"
           "ishl r1.x, vThreadIDInGroupFlattened.x, l(5);" +
           std::string(body) + "ishl r3.x, vThreadIDInGroupFlattened.x, l(4); store_raw u1.xyzw, r3.x, r0.xyzw; ret";
}

struct SCoalescingCase {
    const char* Name;
    std::string Body;
    bool Merges;
    // The dword of the lane's part of u0 that each component of r0 ends with, kNone for 0, or kStored.
    std::array<uint32_t, 4> Expected;
    bool Structured = false; // u0 is a structured view of kLaneDwords dwords an element
};

const SCoalescingCase kCases[] = {
    {"three dwords of one block",
     "iadd r2.x, r1.x, l(4); ld_raw r0.x, r2.x, u0.xxxx; iadd r2.y, r1.x, l(8); ld_raw r0.y, r2.y, u0.xxxx;"
     "iadd r2.z, r1.x, l(12); ld_raw r0.z, r2.z, u0.xxxx;",
     true,
     {1, 2, 3, kNone}},
    {"the base and two components of a later dword",
     "ld_raw r0.x, r1.x, u0.xxxx; iadd r2.x, r1.x, l(8); ld_raw r0.yz, r2.x, u0.xxyx;",
     true,
     {0, 2, 3, kNone}},
    {"additions after a copy",
     "mov r2.x, r1.x; iadd r2.y, r2.x, l(16); iadd r2.z, r2.y, l(4); ld_raw r0.x, r2.z, u0.xxxx;"
     "iadd r2.w, r1.x, l(28); ld_raw r0.w, r2.w, u0.xxxx;",
     true,
     {5, kNone, kNone, 7}},
    {"multiply-adds of one index",
     "imad r2.x, vThreadIDInGroupFlattened.x, l(32), l(4); ld_raw r0.x, r2.x, u0.xxxx;"
     "imad r2.y, vThreadIDInGroupFlattened.x, l(32), l(8); iadd r2.z, r2.y, l(4); ld_raw r0.y, r2.z, u0.xxxx;",
     true,
     {1, 3, kNone, kNone}},
    {"a store between the loads", // the second load reads what the store wrote
     "iadd r2.x, r1.x, l(4); ld_raw r0.x, r2.x, u0.xxxx; iadd r2.y, r1.x, l(8);"
     "store_raw u0.x, r2.y, l(0x5eed); ld_raw r0.y, r2.y, u0.xxxx;",
     false,
     {1, kStored, kNone, kNone}},
    {"dwords of two blocks",
     "iadd r2.x, r1.x, l(12); ld_raw r0.x, r2.x, u0.xxxx; iadd r2.y, r1.x, l(16); ld_raw r0.y, r2.y, u0.xxxx;",
     false,
     {3, 4, kNone, kNone}},
    {"a load that reads past its block",
     "iadd r2.x, r1.x, l(12); ld_raw r0.xy, r2.x, u0.xyxx; iadd r2.y, r1.x, l(8); ld_raw r0.z, r2.y, u0.xxxx;",
     false,
     {3, 4, 2, kNone}},
    {"two views",
     "ld_raw r0.x, r1.x, u0.xxxx; iadd r2.x, r1.x, l(4); ld_raw r0.y, r2.x, u1.xxxx;",
     false,
     {0, kNone, kNone, kNone}},
    {"two bases",
     "ld_raw r0.x, r1.x, u0.xxxx; iadd r2.x, r1.x, l(4); umax r2.y, r2.x, r1.x; iadd r2.z, r2.y, l(4);"
     "ld_raw r0.y, r2.z, u0.xxxx;",
     false,
     {0, 2, kNone, kNone}},
    {"two dwords of a structure's second block",
     "ld_structured r0.x, vThreadIDInGroupFlattened.x, l(20), u0.xxxx;"
     "ld_structured r0.z, vThreadIDInGroupFlattened.x, l(24), u0.xxxx;",
     true,
     {5, kNone, 6, kNone},
     true},
    {"an element whose index is copied",
     "mov r2.x, vThreadIDInGroupFlattened.x; ld_structured r0.x, r2.x, l(20), u0.xxxx;"
     "ld_structured r0.z, vThreadIDInGroupFlattened.x, l(24), u0.xxxx;",
     true,
     {5, kNone, 6, kNone},
     true},
    {"dwords of two elements", // the second lane's element follows the first's
     "ld_structured r0.x, vThreadIDInGroupFlattened.x, l(4), u0.xxxx; iadd r2.x, vThreadIDInGroupFlattened.x, l(1);"
     "ld_structured r0.y, r2.x, l(8), u0.xxxx;",
     false,
     {1, kLaneDwords + 2, kNone, kNone},
     true},
};

uint32_t InputWord(uint32_t index)
{
    return index * 0x9E3779B1u + 0x1234567;
}

// What u1 holds after the channels of a kernel of the width have run the case.
std::vector<uint32_t> Expected(const SCoalescingCase& each, uint32_t width)
{
    std::vector<uint32_t> expected(4 * kLanes);
    for (uint32_t lane = 0; lane < width; ++lane) {
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t dword = each.Expected[c];
            expected[4 * lane + c] = dword == kNone     ? 0
                                     : dword == kStored ? kStored
                                                        : InputWord(kLaneDwords * lane + dword);
        }
    }
    return expected;
}

class ComputeLoadCoalescing : public testing::TestWithParam<const char*> {
protected:
    Plinth::CRef<CKernelProgram> Compile(const std::string& text, bool coalesces) const
    {
        SKernelRig rig(GetParam());
        rig.Tuning = {.Enabled = coalesces ? CompileOption::ComputeLoadCoalescing : CompileOption::None,
                      .Disabled = coalesces ? CompileOption::None : CompileOption::ComputeLoadCoalescing};
        return rig.Compile(text);
    }

    // u0 has one lane's part more than the lanes read from their own.
    std::vector<uint32_t> Run(const CKernelProgram& program, bool structured) const
    {
        SRunResources resources;
        std::vector<uint32_t>& input = resources.UnorderedBuffers[0];
        for (uint32_t i = 0; i < kLaneDwords * (kLanes + 1); ++i) {
            input.push_back(InputWord(i));
        }
        if (structured) {
            resources.UnorderedStrides[0] = kLaneDwords * kDwordBytes;
        }
        resources.UnorderedBuffers[1] = std::vector<uint32_t>(4 * kLanes);
        return RunComputeKernel(program, SKernelRig(GetParam()).Adapter, resources).at(1);
    }
};

TEST_P(ComputeLoadCoalescing, MergesOnlyTheLoadsThatOneBlockServesAndComputesTheSame)
{
    for (const SCoalescingCase& each : kCases) {
        SCOPED_TRACE(each.Name);
        const std::string text = Program(each.Body, each.Structured);
        const Plinth::CRef<CKernelProgram> merged = Compile(text, true);
        const Plinth::CRef<CKernelProgram> apart = Compile(text, false);
        ASSERT_TRUE(merged && apart);
        const uint32_t width = merged->Description().SimdWidth;
        bool changed = false;
        for (uint32_t variant = 0; variant < CKernelProgram::kVariantCount; ++variant) {
            changed |= !std::ranges::equal(merged->GetKernel(variant), apart->GetKernel(variant));
        }
        EXPECT_EQ(changed, each.Merges);
        EXPECT_THAT(Run(*merged, each.Structured), testing::ElementsAreArray(Expected(each, width)));
    }
}

// With the merging on, as every tuning but the one that leaves it out has it.
TEST_P(ComputeLoadCoalescing, ComputesTheSameWithEachOptionalStepLeftOut)
{
    ForEachOptionalTuning(GetParam(), [this](const SKernelRig& rig) {
        for (const SCoalescingCase& each : kCases) {
            SCOPED_TRACE(each.Name);
            const Plinth::CRef<CKernelProgram> program = rig.Compile(Program(each.Body, each.Structured));
            ASSERT_TRUE(program);
            EXPECT_THAT(Run(*program, each.Structured),
                        testing::ElementsAreArray(Expected(each, program->Description().SimdWidth)));
        }
    });
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, ComputeLoadCoalescing, testing::Values("ryss0", "ryss5"));

} // namespace
} // namespace Tests
