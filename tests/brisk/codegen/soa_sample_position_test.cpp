// The sample-position call of the four-lane form: the routine of the view record's four-lane entry is called with the
// scratch entries for its result and its operand, and it may use the whole 32-byte home area of its register
// arguments, as every routine of the Windows convention may.
#include "brisk/interface/sampled_texture.h"
#include "tests/brisk/codegen/soa_runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace SoaRunner;

// Writes all ones over its four home slots, then a result of 2.0 in every word of the 64-byte scratch entry.
extern "C" void ZOQ_MS_ABI FillHomeAreaAndAnswerTwo();
asm(R"(
    .text
    .p2align 4
FillHomeAreaAndAnswerTwo:
    movq $-1, %rax
    movq %rax, 8(%rsp)
    movq %rax, 16(%rsp)
    movq %rax, 24(%rsp)
    movq %rax, 32(%rsp)
    movl $0x40000000, %eax
    movd %eax, %xmm0
    pshufd $0, %xmm0, %xmm0
    movups %xmm0, (%rcx)
    movups %xmm0, 16(%rcx)
    movups %xmm0, 32(%rcx)
    movups %xmm0, 48(%rcx)
    ret
)");

// r0 lives across the call and is kept in a spill slot meanwhile; the routine must not reach it.
const char* const kAcrossTheCall = R"(vs_4_1
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_resource_texture2dms(4) (float,float,float,float) t0
dcl_temps 2
add r0.xyzw, v0.xyzw, v1.xyzw
samplepos r1.xyzw, t0.xyzw, v0.x
add o0.xyzw, r0.xyzw, r1.xyzw
mov o1.xyzw, r1.xyzw
ret
)";

TEST(SoaSamplePosition, CallsTheFourLaneRoutineAndKeepsTheCallersFrameOutOfItsHomeArea)
{
    const auto view = std::make_unique<DUDI::SampledTexture>();
    std::memset(view.get(), 0, sizeof(DUDI::SampledTexture));
    view->SamplePosition.FourLanes = reinterpret_cast<DUDI::ViewRoutine>(&FillHomeAreaAndAnswerTwo);
    std::vector<Ref::Registers> inputs(kLanes);
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        for (uint32_t c = 0; c < 4; ++c) {
            inputs[lane][0][c] = std::bit_cast<uint32_t>(static_cast<float>(lane + c));
            inputs[lane][1][c] = std::bit_cast<uint32_t>(0.5f);
        }
    }
    for (uint32_t level : RunnableLevels()) {
        const SRun run =
            CompileAndRun(kAcrossTheCall, level, inputs, kDefaultFeatureBits,
                          [&](IShaderContext& context) { context.SetShaderResource(0, view.get(), nullptr); });
        ASSERT_EQ(run.Result, 0) << "level " << level;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_EQ(std::bit_cast<float>(run.Outputs[lane][0][c]), static_cast<float>(lane + c) + 2.5f)
                    << "level " << level << ", lane " << lane << ", o0."
                    << "xyzw"[c];
                EXPECT_EQ(std::bit_cast<float>(run.Outputs[lane][1][c]), 2.0f)
                    << "level " << level << ", lane " << lane << ", o1."
                    << "xyzw"[c];
            }
        }
    }
}

} // namespace
