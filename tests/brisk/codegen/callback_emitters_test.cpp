// A thread-group barrier switches to the next thread of the group on the same stack: inside a subroutine the callee's
// frame would still be on it, so such a compile is refused, while the same barrier in the main program runs. The
// threads share the context's mask words too, so after a barrier each thread must run with its own lanes.
#include "brisk/interface/brisk_exception.h"
#include "host/shader/assembler.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace Ref = Host::Shader;

constexpr const char* kBarrierInSubroutine = R"(cs_5_0
dcl_uav_raw u0
dcl_tgsm_raw g0, 16
dcl_input vThreadIDInGroupFlattened
dcl_thread_group 4, 1, 1
dcl_temps 2
ishl r0.x, vThreadIDInGroupFlattened.x, l(2)
store_raw g0.x, r0.x, r0.x
call l0
ld_raw r1.x, l(4), g0
store_raw u0.x, r0.x, r1.x
ret
label l0
sync_g_t
ret
)";

constexpr const char* kBarrierInMain = R"(cs_5_0
dcl_uav_raw u0
dcl_tgsm_raw g0, 16
dcl_input vThreadIDInGroupFlattened
dcl_thread_group 4, 1, 1
dcl_temps 2
ishl r0.x, vThreadIDInGroupFlattened.x, l(2)
store_raw g0.x, r0.x, r0.x
sync_g_t
ld_raw r1.x, l(12), g0
store_raw u0.x, r0.x, r1.x
ret
)";

// After the barrier, thread 1 alone leaves through a return in a divergent branch; every other thread stores 7.
constexpr const char* kReturnAfterBarrier = R"(cs_5_0
dcl_uav_raw u0
dcl_tgsm_raw g0, 64
dcl_input vThreadIDInGroupFlattened
dcl_thread_group 16, 1, 1
dcl_temps 3
ishl r0.x, vThreadIDInGroupFlattened.x, l(2)
store_raw g0.x, r0.x, vThreadIDInGroupFlattened.x
sync_g_t
ld_raw r1.x, r0.x, g0
and r2.x, r1.x, l(1)
ieq r2.y, r1.x, l(1)
mov r1.y, l(7)
if_z r2.x
else
retc_nz r2.y
endif
store_raw u0.x, r0.x, r1.y
ret
)";

// A barrier that only the odd threads reach.
constexpr const char* kBarrierInDivergentBranch = R"(cs_5_0
dcl_uav_raw u0
dcl_input vThreadIDInGroupFlattened
dcl_thread_group 16, 1, 1
dcl_temps 2
ishl r0.x, vThreadIDInGroupFlattened.x, l(2)
and r1.x, vThreadIDInGroupFlattened.x, l(1)
if_nz r1.x
sync_g_t
endif
store_raw u0.x, r0.x, r1.x
ret
)";

int32_t RunOneGroup(const char* text, uint32_t featureBits, std::vector<uint32_t>& words,
                    const ::Test::SCodeGenerationForm& form)
{
    uint32_t mxcsr = 0;
    return ::Test::RunComputeShader(Ref::Assemble(text), form, featureBits, {}, {}, {{0, {&words, 0}}}, {1, 1, 1},
                                    mxcsr);
}

TEST(CallbackEmitters, ABarrierInsideASubroutineRefusesAndOneInTheMainProgramRuns)
{
    const uint32_t notInlined =
        WGFShaderCompiler::kDefaultFeatureBits & ~WGFShaderCompiler::FeatureBit::InlineSubroutines;
    for (uint32_t level = 1; level <= 3; ++level) {
        const ::Test::SCodeGenerationForm& form = ::Test::WidthOneForm(level);
        std::vector<uint32_t> words(4, 0);
        EXPECT_EQ(RunOneGroup(kBarrierInSubroutine, notInlined, words, form), WGFShaderCompiler::BriskCode::Invalid)
            << form.Name;
        ASSERT_EQ(RunOneGroup(kBarrierInMain, notInlined, words, form), 0) << form.Name;
        // Every thread reads what the last thread stored before the barrier.
        EXPECT_EQ(words, (std::vector<uint32_t>{12, 12, 12, 12})) << form.Name;
    }
}

TEST(CallbackEmitters, EveryThreadKeepsItsOwnLanesAfterABarrier)
{
    constexpr uint32_t kUntouched = 0xDEAD;
    std::vector<uint32_t> expected(16, 7);
    expected[1] = kUntouched;
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        for (const ::Test::SFolding& folding : ::Test::Foldings()) {
            std::vector<uint32_t> words(16, kUntouched);
            const int32_t result = RunOneGroup(kReturnAfterBarrier, folding.FeatureBits, words, form);
            // A processor without the level's instructions.
            if (result == WGFShaderCompiler::BriskCode::CpuLevelUnsupported) {
                continue;
            }
            ASSERT_EQ(result, 0) << form.Name << ", " << folding.Name;
            EXPECT_EQ(words, expected) << form.Name << ", " << folding.Name;
        }
    }
}

TEST(CallbackEmitters, ABarrierThatLanesMayReachApartRunsAtWidthOne)
{
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        std::vector<uint32_t> words(16, 0);
        const int32_t result =
            RunOneGroup(kBarrierInDivergentBranch, WGFShaderCompiler::kDefaultFeatureBits, words, form);
        const int32_t expected = form.Lanes > 1 ? WGFShaderCompiler::BriskCode::FormUnsupported : 0;
        // A processor without the level's instructions answers -5 instead.
        if (result != WGFShaderCompiler::BriskCode::CpuLevelUnsupported) {
            EXPECT_EQ(result, expected) << form.Name;
        }
    }
}

} // namespace
