// The CPU shader compiler's four-lane form: what a vertex shader costs to parse and compile, and what its code costs
// to run on four vertices next to the same transform written in C++.
#include "brisk/front/bytecode_parser.h"
#include "brisk/interface/code_container.h"
#include "brisk/interface/compile_options.h"
#include "brisk/interface/compiler.h"
#include "brisk/interface/shader_context.h"
#include "host/shader/assembler.h"
#include "platform/process.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace {

using namespace WGFShaderCompiler;

constexpr uint32_t kLanes = 4;
constexpr uint32_t kVertexStage = 1;
constexpr uint32_t kPipelineMxcsr = 0x9FC0;
constexpr uint32_t kRegisters = 32;
constexpr uint32_t kSse41 = 2;

// A straight-line vertex shader of about `count` arithmetic instructions over eight temporaries.
std::string LongVertexShader(uint32_t count)
{
    std::string text = "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output o0.xyzw\ndcl_temps 8\n";
    for (uint32_t r = 0; r < 8; ++r) {
        text += "mul r" + std::to_string(r) + ", v0, l(" + std::to_string(r + 1) + ".5, 0.5, 2.0, -1.0)\n";
    }
    static const char* const kForms[] = {"add r%a, r%b, r%c\n", "mul r%a, r%b, v1\n", "mad r%a, r%b, r%c, v0\n",
                                         "max r%a, r%b, r%c\n", "dp4 r%a.x, r%b, r%c\n"};
    for (uint32_t i = 0; i + 10 < count; ++i) {
        std::string line = kForms[i % 5];
        const auto put = [&](const char* key, uint32_t value) {
            line.replace(line.find(key), 2, std::to_string(value));
        };
        put("%a", i % 8);
        put("%b", (i + 3) % 8);
        if (line.find("%c") != std::string::npos) {
            put("%c", (i + 5) % 8);
        }
        text += line;
    }
    text += "add o0, r0, r1\nret\n";
    return text;
}

struct SCompiled {
    ICompiler* Compiler = nullptr;
    ICodeContainer* Container = nullptr;
    int32_t Result = 0;
};

// `packed` forces the packed form at width 1 in place of four lanes.
SCompiled Compile(const std::vector<uint32_t>& tokens, uint32_t level, bool packed = false)
{
    DUDI::CBytecodeParser parser;
    uint32_t count = 0;
    SCompiled compiled;
    if (parser.Parse(tokens.data(), static_cast<uint32_t>(tokens.size()), &count) != DUDI::kParseOk) {
        compiled.Result = -1;
        return compiled;
    }
    compiled.Compiler = CreateCompiler(nullptr);
    compiled.Container = CreateCodeContainer();
    CompileOptions options;
    options.SetSimdWidth(packed ? 1 : kLanes);
    options.SetCpuLevel(level);
    if (packed) {
        options.SetOption(OptionKey::ForcedForm, static_cast<int32_t>(CodeGenKind::Packed));
    }
    compiled.Result =
        compiled.Compiler->Compile(compiled.Container, parser.GetRecords(), count, kVertexStage, &options);
    return compiled;
}

void Release(SCompiled& compiled)
{
    if (compiled.Container) {
        compiled.Container->Release();
    }
    if (compiled.Compiler) {
        compiled.Compiler->Release();
    }
}

// Arguments: instruction count. Parsing the tokens and compiling them to four-lane SSE4.1 code.
void CompileFourLaneVertexShader(benchmark::State& state)
{
    const auto count = static_cast<uint32_t>(state.range(0));
    const Host::Shader::SShader shader = Host::Shader::Assemble(LongVertexShader(count));
    for (auto _ : state) {
        SCompiled compiled = Compile(shader.Tokens, kSse41);
        if (compiled.Result != 0) {
            state.SkipWithError("the shader does not compile");
        }
        Release(compiled);
    }
    state.counters["instructions"] = count;
}
BENCHMARK(CompileFourLaneVertexShader)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A vertex shader of about `count` instructions that store into and load from two indexable temporaries through a
// register index, with arithmetic between: each access follows the earlier accesses of its array.
std::string ArrayAccessShader(uint32_t count)
{
    std::string text = "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output o0.xyzw\ndcl_temps 8\n"
                       "dcl_indexableTemp x0[64], 4\ndcl_indexableTemp x1[64], 4\nftoi r0, v1\n";
    for (uint32_t r = 1; r < 8; ++r) {
        text += "mul r" + std::to_string(r) + ", v0, l(" + std::to_string(r) + ".5, 1.0, 2.0, 3.0)\n";
    }
    for (uint32_t i = 0; i < count; ++i) {
        const std::string a = "r" + std::to_string(1 + i % 7);
        const std::string b = "r" + std::to_string(1 + (i + 3) % 7);
        const std::string array = (i / 3) % 2 ? "x1" : "x0";
        if (i % 3 == 0) {
            text += "mov " + array + "[r0.x + " + std::to_string(i % 64) + "], " + a + "\n";
        } else if (i % 3 == 1) {
            text += "add " + a + ", " + b + ", " + array + "[r0.y + " + std::to_string(i * 7 % 64) + "]\n";
        } else {
            text += "mul " + a + ", " + a + ", " + b + "\n";
        }
    }
    return text + "add o0, r1, r2\nret\n";
}

// Arguments: instruction count. Parsing the tokens and compiling them to packed SSE4.1 code.
void CompilePackedArrayAccesses(benchmark::State& state)
{
    const Host::Shader::SShader shader =
        Host::Shader::Assemble(ArrayAccessShader(static_cast<uint32_t>(state.range(0))));
    for (auto _ : state) {
        SCompiled compiled = Compile(shader.Tokens, kSse41, true);
        if (compiled.Result != 0) {
            state.SkipWithError("the shader does not compile");
        }
        Release(compiled);
    }
}
BENCHMARK(CompilePackedArrayAccesses)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The transform of four vertices by the four rows of a matrix.
const char* const kTransform = R"(vs_4_0
dcl_constantbuffer cb0[4], immediateIndexed
dcl_input v0.xyzw
dcl_output o0.xyzw
dp4 o0.x, v0, cb0[0]
dp4 o0.y, v0, cb0[1]
dp4 o0.z, v0, cb0[2]
dp4 o0.w, v0, cb0[3]
ret
)";

using Entry = void ZOQ_MS_ABI (*)(uint8_t* context);

[[gnu::noinline]] void RunEntry(const uint8_t* code, uint8_t* record)
{
    reinterpret_cast<Entry>(code)(record);
}

alignas(16) const std::array<std::array<float, 4>, 4> kMatrix = {
    {{0.5f, 1.0f, -2.0f, 0.25f}, {1.5f, 0.0f, 3.0f, -1.0f}, {2.0f, -0.5f, 1.0f, 4.0f}, {0.0f, 0.0f, 1.0f, 1.0f}}};

// Arguments: CPU level. The generated code on one group of four vertices.
void RunFourLaneTransform(benchmark::State& state)
{
    const Host::Shader::SShader shader = Host::Shader::Assemble(kTransform);
    SCompiled compiled = Compile(shader.Tokens, static_cast<uint32_t>(state.range(0)));
    if (compiled.Result != 0) {
        state.SkipWithError("the shader does not compile");
        Release(compiled);
        return;
    }
    IShaderContext* context = CreateShaderContext(kVertexStage, kLanes, 1);
    (void)context->ApplyCodeContainer(compiled.Container);
    alignas(32) std::array<std::array<float, 16>, kRegisters> in{};
    alignas(32) std::array<std::array<float, 16>, kRegisters> out{};
    for (uint32_t i = 0; i < 16; ++i) {
        in[0][i] = static_cast<float>(i) * 0.25f;
    }
    context->SetInputBuffer(0, reinterpret_cast<uint64_t>(in.data()));
    context->SetOutputBuffer(0, reinterpret_cast<uint64_t>(out.data()));
    context->SetConstantBuffer(0, reinterpret_cast<uint64_t>(kMatrix.data()), 4);
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr(kPipelineMxcsr);
    uint8_t* record = context->GetContextRecord(0);
    for (auto _ : state) {
        RunEntry(compiled.Container->GetCode(), record);
        benchmark::DoNotOptimize(out);
    }
    _mm_setcsr(saved);
    context->Release();
    Release(compiled);
}
BENCHMARK(RunFourLaneTransform)->Arg(1)->Arg(2)->Arg(3);

// The same transform in C++, four vertices laid out as the shader's four lanes, as g++ -O2 compiles it for SSE.
[[gnu::noinline]] void TransformFourVertices(const std::array<std::array<float, 4>, 4>& matrix, const float* in,
                                             float* out)
{
    for (uint32_t row = 0; row < 4; ++row) {
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            float sum = 0.0f;
            for (uint32_t c = 0; c < 4; ++c) {
                sum += in[4 * c + lane] * matrix[row][c];
            }
            out[4 * row + lane] = sum;
        }
    }
}

void RunCppTransform(benchmark::State& state)
{
    alignas(16) std::array<float, 16> in{};
    alignas(16) std::array<float, 16> out{};
    for (uint32_t i = 0; i < 16; ++i) {
        in[i] = static_cast<float>(i) * 0.25f;
    }
    for (auto _ : state) {
        TransformFourVertices(kMatrix, in.data(), out.data());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(RunCppTransform);

} // namespace
