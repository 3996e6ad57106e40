// Runs a program of the assembler as four-lane code: compiled through the compiler's public entry, run on a shader
// context of the pipeline's kind, its outputs taken apart lane by lane.
#pragma once

#include "brisk/front/bytecode_parser.h"
#include "brisk/interface/code_container.h"
#include "brisk/interface/compile_options.h"
#include "brisk/interface/compiler.h"
#include "brisk/interface/shader_context.h"
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace SoaRunner {

using namespace WGFShaderCompiler;
namespace Ref = Host::Shader;

constexpr uint32_t kPipelineMxcsr = 0x9FC0;
// The sticky exception flags that arithmetic raises; the rest of the word is the control the code must leave.
constexpr uint32_t kMxcsrFlags = 0x3F;
constexpr uint32_t kLanes = 4;
constexpr uint32_t kRegisters = 32;
constexpr uint32_t kVertexStage = 1;

using Entry = void ZOQ_MS_ABI (*)(uint8_t* context);

// The CPU levels whose code this processor runs: SSE2 always, SSE4.1 and AVX when it has them, so that the same tests
// run under emulated processors that lack the later sets.
inline std::vector<uint32_t> RunnableLevels()
{
    std::vector<uint32_t> levels = {1};
    if (__builtin_cpu_supports("sse4.1")) {
        levels.push_back(2);
    }
    if (__builtin_cpu_supports("avx")) {
        levels.push_back(3);
    }
    return levels;
}

// One register of four lanes: component c of lane l at word 4c + l.
using LaneRegister = std::array<uint32_t, 16>;

// Runs the generated function on a context record; kept out of line so that nothing of the caller's frame is held
// across the call of a function of the other convention.
[[gnu::noinline]] inline void RunEntry(const uint8_t* code, uint8_t* record)
{
    reinterpret_cast<Entry>(code)(record);
}

struct SRun {
    int32_t Result = 0;
    std::vector<Ref::Registers> Outputs; // per lane
    uint32_t MxcsrAfter = 0;
    std::vector<uint8_t> Code; // the generated function
};

// `prepare` binds what the program needs beyond its input and output registers; `edit` may change the parsed
// records before the compile, for the compiler's own instructions that no token stream holds.
inline SRun CompileAndRun(const std::string& text, uint32_t level, const std::vector<Ref::Registers>& inputs,
                          uint32_t featureBits = kDefaultFeatureBits,
                          const std::function<void(IShaderContext&)>& prepare = {},
                          const std::function<void(DUDI::DecodedInstruction*, uint32_t)>& edit = {})
{
    SRun run;
    const Ref::SShader shader = Ref::Assemble(text);
    DUDI::CBytecodeParser parser;
    uint32_t count = 0;
    EXPECT_EQ(parser.Parse(shader.Tokens.data(), static_cast<uint32_t>(shader.Tokens.size()), &count), DUDI::kParseOk);
    if (edit) {
        edit(parser.GetRecords(), count);
    }
    ICompiler* compiler = CreateCompiler(nullptr);
    CompileOptions options;
    ICodeContainer* container = CreateCodeContainer();
    options.SetSimdWidth(kLanes);
    options.SetCpuLevel(level);
    options.SetOption(OptionKey::FeatureBits, static_cast<int32_t>(featureBits));
    // Doubles would send the shader to another form; the four-lane form is asked for by name.
    options.SetOption(OptionKey::ForcedForm, static_cast<int32_t>(ToNumber(CodeGenKind::StructureOfArrays)));
    run.Result = compiler->Compile(container, parser.GetRecords(), count, kVertexStage, &options);
    if (run.Result == 0) {
        run.Code.assign(container->GetCode(), container->GetCode() + container->GetCodeSize());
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
        if (prepare) {
            prepare(*context);
        }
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

} // namespace SoaRunner
