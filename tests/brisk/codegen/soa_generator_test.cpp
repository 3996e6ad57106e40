// The structure-of-arrays generator through the compiler's public entry: programs of the assembler compiled for four
// lanes, run on a shader context of the pipeline's kind, lane by lane against the reference interpreter.
#include "brisk/front/bytecode_parser.h"
#include "brisk/interface/code_container.h"
#include "brisk/interface/compile_options.h"
#include "brisk/interface/compiler.h"
#include "brisk/interface/shader_context.h"
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "host/shader/interpreter.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace {

using namespace WGFShaderCompiler;
namespace Ref = Host::Shader;

constexpr uint32_t kPipelineMxcsr = 0x9FC0;
// The sticky exception flags that arithmetic raises; the rest of the word is the control the code must leave.
constexpr uint32_t kMxcsrFlags = 0x3F;
constexpr uint32_t kLanes = 4;
constexpr uint32_t kRegisters = 32;
constexpr uint32_t kVertexStage = 1;

using Entry = void ZOQ_MS_ABI (*)(uint8_t* context);

// One register of four lanes: component c of lane l at word 4c + l.
using LaneRegister = std::array<uint32_t, 16>;

// Runs the generated function on a context record; kept out of line so that nothing of the caller's frame is held
// across the call of a function of the other convention.
[[gnu::noinline]] void RunEntry(const uint8_t* code, uint8_t* record)
{
    reinterpret_cast<Entry>(code)(record);
}

struct SRun {
    int32_t Result = 0;
    std::vector<Ref::Registers> Outputs; // per lane
    uint32_t MxcsrAfter = 0;
};

SRun CompileAndRun(const std::string& text, uint32_t level, const std::vector<Ref::Registers>& inputs,
                   uint32_t featureBits = kDefaultFeatureBits)
{
    SRun run;
    const Ref::SShader shader = Ref::Assemble(text);
    DUDI::CBytecodeParser parser;
    uint32_t count = 0;
    EXPECT_EQ(parser.Parse(shader.Tokens.data(), static_cast<uint32_t>(shader.Tokens.size()), &count), DUDI::kParseOk);
    ICompiler* compiler = CreateCompiler(nullptr);
    CompileOptions options;
    ICodeContainer* container = CreateCodeContainer();
    options.SetSimdWidth(kLanes);
    options.SetCpuLevel(level);
    options.SetOption(OptionKey::FeatureBits, static_cast<int32_t>(featureBits));
    run.Result = compiler->Compile(container, parser.GetRecords(), count, kVertexStage, &options);
    if (run.Result == 0) {
        IShaderContext* context = CreateShaderContext(kVertexStage, kLanes, 1);
        EXPECT_EQ(context->ApplyCodeContainer(container), 0);
        alignas(32) std::array<LaneRegister, kRegisters> in{};
        alignas(32) std::array<LaneRegister, kRegisters> out{};
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            for (uint32_t r = 0; r < kRegisters; ++r) {
                for (uint32_t c = 0; c < 4; ++c) {
                    in[r][4 * c + lane] = inputs[lane][r][c];
                }
            }
        }
        context->SetInputBuffer(0, reinterpret_cast<uint64_t>(in.data()));
        context->SetOutputBuffer(0, reinterpret_cast<uint64_t>(out.data()));
        const uint32_t saved = _mm_getcsr();
        _mm_setcsr(kPipelineMxcsr);
        RunEntry(container->GetCode(), context->GetContextRecord(0));
        run.MxcsrAfter = _mm_getcsr();
        _mm_setcsr(saved);
        run.Outputs.resize(kLanes);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            for (uint32_t r = 0; r < kRegisters; ++r) {
                for (uint32_t c = 0; c < 4; ++c) {
                    run.Outputs[lane][r][c] = out[r][4 * c + lane];
                }
            }
        }
        context->Release();
    }
    container->Release();
    compiler->Release();
    return run;
}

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
    for (uint32_t level : {1u, 2u, 3u}) {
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

} // namespace
