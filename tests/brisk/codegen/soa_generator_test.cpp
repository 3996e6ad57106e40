// The structure-of-arrays generator through the compiler's public entry: programs of the assembler compiled for four
// lanes, run on a shader context of the pipeline's kind, lane by lane against the reference interpreter.
#include "host/shader/generator.h"
#include "tests/brisk/codegen/soa_runner.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace {

using namespace SoaRunner;

const char* const kStraightLine = R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_output o2.xyzw
dcl_temps 1
add r0.xyzw, v0.xyzw, v1.wzyx
mul o0.xyzw, r0.xyzw, l(2.0, 0.5, -1.0, 3.0)
mov o1.xyzw, v1.yxwz
div o2.xyzw, -r0.xyzw, |v0.xyzw|
ret
)";

// Runs the program at every level and compares the first `outputs` output registers of every lane with the
// reference.
void ExpectLanesAsTheReference(const char* text, uint32_t outputs, uint32_t featureBits = kDefaultFeatureBits)
{
    const Ref::SShader shader = Ref::Assemble(text);
    Ref::SResources resources;
    const Ref::CInterpreter interpreter(shader, resources);
    std::vector<Ref::Registers> inputs;
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        inputs.push_back(Ref::GenerateInputs(lane + 1));
    }
    for (uint32_t level : RunnableLevels()) {
        const SRun run = CompileAndRun(text, level, inputs, featureBits);
        ASSERT_EQ(run.Result, 0) << "level " << level << "\n" << text;
        EXPECT_EQ(run.MxcsrAfter & ~kMxcsrFlags, kPipelineMxcsr);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const Ref::Registers expected = interpreter.RunVertex(inputs[lane]);
            for (uint32_t r = 0; r < outputs; ++r) {
                for (uint32_t c = 0; c < 4; ++c) {
                    EXPECT_EQ(run.Outputs[lane][r][c], expected[r][c])
                        << "level " << level << ", lane " << lane << ", o" << r << "."
                        << "xyzw"[c];
                }
            }
        }
    }
}

TEST(SoaGenerator, RunsAStraightLineVertexShaderLaneByLaneAsTheReference)
{
    ExpectLanesAsTheReference(kStraightLine, 3);
}

// The lanes disagree on the branch: the store inside it merges under the lane mask, and at level 2 the mask must
// be in XMM0 before the stored value is fetched, or the blend reads the value as its mask.
const char* const kDivergentStore = R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 2
mov o0.xyzw, v1.xyzw
add r1.xyzw, v0.xyzw, v1.xyzw
mov o1.xyzw, r1.xyzw
lt r0.x, v0.x, l(1.0)
if_nz r0.x
  mul o0.xyzw, r1.xyzw, v0.xyzw
endif
ret
)";

TEST(SoaGenerator, MergesAStoreInADivergentBranchUnderTheLaneMask)
{
    // The inputs must split the lanes, or the merge would not be seen.
    uint32_t taken = 0;
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const Ref::Registers inputs = Ref::GenerateInputs(lane + 1);
        taken += std::bit_cast<float>(inputs[0][0]) < 1.0f ? 1 : 0;
    }
    ASSERT_GT(taken, 0u);
    ASSERT_LT(taken, kLanes);
    // Without the conditional-move pass the branch stays a branch.
    ExpectLanesAsTheReference(kDivergentStore, 2, kDefaultFeatureBits & ~FeatureBit::FormConditionalMoves);
}

// At level 2 the sum is made in XMM0 just before the store that merges it: the store's mask must take XMM0, and the
// value move out of it, before the blend.
const char* const kStoreOfAValueInXmm0 = R"(vs_4_0
dcl_input v0.xyzw
dcl_input v1.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 1
mov o0.xyzw, v0.xyzw
mov o1.xyzw, v0.xyzw
lt r0.x, v0.x, l(1.0)
if_nz r0.x
  add o0.xyzw, v1.xyzw, v0.xyzw
endif
ret
)";

TEST(SoaGenerator, MergesAValueMadeInXmm0UnderTheLaneMask)
{
    ExpectLanesAsTheReference(kStoreOfAValueInXmm0, 2, kDefaultFeatureBits & ~FeatureBit::FormConditionalMoves);
}

// The lanes disagree on the continue, so the loop keeps its lanes in the mask stack, and pushes the active mask when
// it is entered from the function's first block, which computes none: every lane must still run every iteration.
const char* const kLoopWithADivergentContinue = R"(vs_4_0
dcl_input v0.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 3
mov r0.x, l(0.0)
lt r2.x, v0.x, l(1.0)
loop
  lt r1.x, l(0.75), r0.x
  breakc_nz r1.x
  add r0.x, r0.x, l(0.25)
  continuec_nz r2.x
endloop
mov o0.xyzw, r1.xyzw
mov o1.xyzw, r0.xyzw
ret
)";

TEST(SoaGenerator, RunsEveryLaneThroughALoopWithADivergentContinue)
{
    ExpectLanesAsTheReference(kLoopWithADivergentContinue, 2);
}

// The lanes disagree on the branch, so the register that the taken part writes holds a different value in the lanes
// that took it, even where every lane that reads it later agrees; the division, done once for a value of all lanes,
// must not take it for one. Once in an if and else, once in a loop that the lanes that take the branch leave. The
// branch is taken in lanes 0 and 2, so that the lane whose word a computation for all lanes reads is one of them.
std::string WithDivergentBranch(const char* flow)
{
    return std::string(R"(vs_4_0
dcl_input v0.xyzw
dcl_output o0.xyzw
dcl_output o1.xyzw
dcl_temps 4
mov r1.xyzw, l(7, 7, 7, 7)
mov r2.xyzw, l(0, 0, 0, 0)
mov r3.x, l(0)
lt r0.x, l(3.0), v0.x
)") + flow +
           R"(mov o0.xyzw, r1.xyzw
mov o1.xyzw, r2.xyzw
ret
)";
}

const char* const kFlowsThatLeaveOtherLanesChanged[] = {
    R"(if_nz r0.x
  mov r1.x, l(0)
else
  udiv r2.x, null, l(100), r1.x
endif
)",
    R"(loop
  uge r0.y, r3.x, l(3)
  breakc_nz r0.y
  iadd r3.x, r3.x, l(1)
  if_nz r0.x
    mov r1.x, l(0)
    break
  else
    udiv r2.x, null, l(100), r1.x
  endif
endloop
)",
};

TEST(SoaGenerator, TakesARegisterThatOnlySomeLanesWroteForAValueOfEachLane)
{
    for (const char* flow : kFlowsThatLeaveOtherLanesChanged) {
        const std::string text = WithDivergentBranch(flow);
        ExpectLanesAsTheReference(text.c_str(), 2, kDefaultFeatureBits & ~FeatureBit::FormConditionalMoves);
        ExpectLanesAsTheReference(text.c_str(), 2);
    }
}

} // namespace
