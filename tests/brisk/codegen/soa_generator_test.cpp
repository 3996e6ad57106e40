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

SRun CompileAndRun(const std::string& text, uint32_t level, const std::vector<Ref::Registers>& inputs)
{
    SRun run;
    const Ref::SShader shader = Ref::Assemble(text);
    DUDI::CBytecodeParser parser;
    uint32_t count = 0;
    EXPECT_EQ(parser.Parse(shader.Tokens.data(), static_cast<uint32_t>(shader.Tokens.size()), &count), DUDI::kParseOk);
    ICompiler* compiler = CreateCompiler(nullptr);
    ICompileOptions* options = CreateCompileOptions();
    ICodeContainer* container = CreateCodeContainer();
    options->SetSimdWidth(kLanes);
    options->SetCpuLevel(level);
    run.Result = compiler->Compile(container, parser.GetRecords(), count, kVertexStage, options);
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
    delete options;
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

TEST(SoaGenerator, RunsAStraightLineVertexShaderLaneByLaneAsTheReference)
{
    const Ref::SShader shader = Ref::Assemble(kStraightLine);
    Ref::SResources resources;
    const Ref::CInterpreter interpreter(shader, resources);
    std::vector<Ref::Registers> inputs;
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        inputs.push_back(Ref::GenerateInputs(lane + 1));
    }
    for (uint32_t level : {1u, 2u, 3u}) {
        const SRun run = CompileAndRun(kStraightLine, level, inputs);
        ASSERT_EQ(run.Result, 0) << "level " << level << "\n" << kStraightLine;
        EXPECT_EQ(run.MxcsrAfter & ~kMxcsrFlags, kPipelineMxcsr);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const Ref::Registers expected = interpreter.RunVertex(inputs[lane]);
            for (uint32_t r = 0; r < 3; ++r) {
                for (uint32_t c = 0; c < 4; ++c) {
                    EXPECT_EQ(run.Outputs[lane][r][c], expected[r][c])
                        << "level " << level << ", lane " << lane << ", o" << r << "."
                        << "xyzw"[c];
                }
            }
        }
    }
}

} // namespace
