// The size and the estimated speed of compiled kernels, with the optional compiler steps left out and taken. Each row
// compiles once: its counters are the figures, its label the hash of the kernels' code, and its time says nothing.
// A change that means only to make the compiler faster leaves every label as it was.
#include "bench/long_pixel_shader.h"
#include "d3d10/shaders/translation/translator.h"
#include "host/kernel/profiles.h"
#include "host/scenes/scenes.h"
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "orrin3d/compiler/passes/shader_compiler.h"
#include "orrin3d/kernels/kernel_programs.h"
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "plinth/hash.h"

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Orrin3D;
namespace Reference = Host::Shader;

// Compile disables all of these for the off figures and none for the on figures. A new optional
// step has to be added here, or the off compile may still take it.
constexpr CompileOption kOptionalSteps =
    CompileOption::ValueNumbering | CompileOption::DirectConstantBlocks | CompileOption::IndexedConstantBlocks |
    CompileOption::CopyPropagation | CompileOption::SaturateFolding | CompileOption::LatencyMotion |
    CompileOption::AtomicSendRuns | CompileOption::MessageRegisters | CompileOption::CoalesceCopies |
    CompileOption::CoalesceSplits | CompileOption::CoalesceJoins | CompileOption::ConstantFolding |
    CompileOption::LoopInvariantMotion | CompileOption::ScalarConversion | CompileOption::RotateRegisters |
    CompileOption::Peephole | CompileOption::RegisterBanks | CompileOption::ScalarAtomics |
    CompileOption::DoubleRoundTrips | CompileOption::AccumulatorChaining | CompileOption::SplitWideALU |
    CompileOption::SourceForwarding | CompileOption::ComputeLoadCoalescing | CompileOption::ConditionalMotion |
    CompileOption::SimplifyALU;
// The steps that no stage asks for yet are taken too.
constexpr CompileOption kUnrequestedSteps =
    CompileOption::AccumulatorChaining | CompileOption::ComputeLoadCoalescing | CompileOption::AtomicSendRuns;

// The spelling matters: kRegistered compares the name with "welk" to choose the programs, while
// Translate takes the shader level from the adapter's generation, so the two must agree.
constexpr const char* kProfiles[] = {"welk", "ryss0"};

// A transform by four rows of a constant buffer: at best its four dot products and the output write.
constexpr char kTransform[] = "vs_4_0; dcl_constantbuffer cb0[4], immediateIndexed; dcl_input v0.xyzw;"
                              "dcl_output_siv o0.xyzw, position;"
                              "dp4 o0.x, v0, cb0[0]; dp4 o0.y, v0, cb0[1]; dp4 o0.z, v0, cb0[2];"
                              "dp4 o0.w, v0, cb0[3]; ret";

constexpr uint32_t kGeneratedSeeds = 6;

// The sizes of the long pixel shaders whose compile the device benchmarks time.
constexpr uint32_t kLongShaderSizes[] = {100, 1000, 5000};

struct SProgram {
    std::string Name;
    std::string Text;
};

std::vector<SProgram> CollectPrograms(bool isWelk)
{
    std::vector<SProgram> programs = {{"transform", kTransform}};
    // Numbers the shaders within each scene: a new key starts at zero, so a scene's first shader
    // ends in .0 and its next in .1.
    std::map<std::string_view, uint32_t> counts;
    for (const auto& [scene, text] : Host::FixedSceneShaders()) {
        programs.push_back({std::string(scene) + "." + std::to_string(counts[scene]++), std::string(text)});
    }
    constexpr std::pair<Reference::Stage, const char*> kStages[] = {
        {Reference::Stage::Vertex, "vs"}, {Reference::Stage::Pixel, "ps"}, {Reference::Stage::Compute, "cs"}};
    for (const auto& [stage, prefix] : kStages) {
        // Six seeds a stage give 18 generated programs, or 12 where compute is left out here.
        if (stage == Reference::Stage::Compute && isWelk) {
            continue;
        }
        for (uint32_t seed = 0; seed < kGeneratedSeeds; ++seed) {
            // Labels of generated rows can be compared between runs only while the same stage,
            // number and seed give the same text; a change to the generator can alter them with
            // the compiler untouched.
            const auto generated = Reference::Generate({stage, isWelk ? 41u : 50u, seed});
            programs.push_back({std::string(prefix) + ".random" + std::to_string(seed), generated.Text});
        }
    }
    return programs;
}

std::vector<SProgram> CollectLongShaders()
{
    std::vector<SProgram> programs;
    for (const uint32_t size : kLongShaderSizes) {
        programs.push_back({"ps.long" + std::to_string(size), Bench::PixelShaderOf(size)});
    }
    return programs;
}

// Assembles the text to tokens, makes the shader object for its stage, fills it from the tokens
// and runs the compiler's passes over it, ready for both calls of Compile. Returns null if the
// translation or the passes fail, and CompileFigures then skips the row.
Plinth::CRef<CShader> Translate(const std::string& text, const Platform::SAdapterInfo& adapter,
                                const SHardwareDescription& hardware)
{
    const Reference::SShader source = Reference::Assemble(text);
    const ShaderLevel level =
        adapter.Platform.Generation == Platform::Generation::Welk ? ShaderLevel::Model4_1 : ShaderLevel::Model5_0;
    Plinth::CRef<CShader> shader;
    switch (source.GetStage()) {
    case Reference::Stage::Vertex:
        shader = Plinth::MakeRef<CVertexShader>(level);
        break;
    case Reference::Stage::Geometry:
        shader = Plinth::MakeRef<CGeometryShader>(level);
        break;
    case Reference::Stage::Compute:
        shader = Plinth::MakeRef<CComputeShader>(level);
        break;
    // Whatever is not vertex, geometry or compute is built as a pixel shader, so a further stage
    // needs its own case.
    default:
        shader = Plinth::MakeRef<CPixelShader>(level);
        break;
    }
    D3D10::STranslatedBuffers buffers;
    if (D3D10::TranslateShader(source.Tokens, *shader, buffers) != Status::Success ||
        CreateShaderCompiler(adapter, hardware)->RunPasses(*shader, {}) != Status::Success) {
        return nullptr;
    }
    return shader;
}

// The zero defaults are relied on: entries of g_Totals start from them. There CodeHash stays zero,
// as only instructions and cycles are summed.
struct SFigures {
    uint32_t Instructions = 0; // of all kernels of the program
    uint32_t Cycles = 0;       // the scheduler's estimate for one pass over every block
    uint64_t CodeHash = 0;     // of all kernels of the program, as they are uploaded
};

uint64_t HashCode(std::span<const std::byte> code)
{
    // Rounds up to whole dwords, with zeros filling the tail: 5 bytes take (5 + 3) / 4 = 2 words.
    // An 8-byte code with the same 5 bytes and three zeros gives equal words, so the size is mixed
    // in below to tell them apart.
    std::vector<uint32_t> words((code.size() + sizeof(uint32_t) - 1) / sizeof(uint32_t));
    std::memcpy(words.data(), code.data(), code.size());
    return HashDwords(words) ^ code.size();
}

// Builds one shader's kernels with the optional steps off or on, and returns nothing on failure.
// CompileFigures passes the same shader object twice, off first, so any change a compile made to
// it would carry over into the on figures.
std::optional<SFigures> Compile(CShader& shader, const Platform::SAdapterInfo& adapter,
                                const SHardwareDescription& hardware, bool optimises)
{
    // Dividing by this gives a count only while each instruction takes the full 16 bytes, hence
    // Compacts is false in both modes: 320 bytes count as 20 instructions.
    constexpr uint32_t kNativeSize = 16;
    SKernelTuning tuning = {.Enabled = optimises ? kUnrequestedSteps : CompileOption::None,
                            .Disabled = optimises ? CompileOption::None : kOptionalSteps,
                            .GroupsConstants = optimises,
                            .Compacts = false};
    Plinth::CRef<CKernelProgram> program;
    if (CreateKernelProgram({adapter, hardware, tuning}, {shader.GetStage(), &shader}, program) != Status::Success) {
        return std::nullopt;
    }
    SFigures figures;
    for (uint32_t variant = 0; variant < CKernelProgram::kVariantCount; ++variant) {
        figures.Instructions += static_cast<uint32_t>(program->GetKernel(variant).size() / kNativeSize);
    }
    figures.Cycles = program->GetScheduledCycles();
    figures.CodeHash = HashCode(program->GetCode());
    return figures;
}

// Of the rows that ran before, for each profile.
std::map<std::string, std::pair<SFigures, SFigures>> g_Totals;

void SetCounters(benchmark::State& state, const SFigures& off, const SFigures& on)
{
    state.counters["insts_off"] = off.Instructions;
    state.counters["insts_on"] = on.Instructions;
    state.counters["cycles_off"] = off.Cycles;
    state.counters["cycles_on"] = on.Cycles;
}

// The long shaders are hashed but left out of the totals, which stand for ordinary programs.
void CompileFigures(benchmark::State& state, const std::string& profile, const SProgram& program, bool isCounted)
{
    const Platform::SAdapterInfo adapter = Host::GetAdapterProfile(profile).Info;
    const SHardwareDescription hardware = LoadHardwareDescription(adapter);
    std::optional<SFigures> off;
    std::optional<SFigures> on;
    for (auto _ : state) {
        const Plinth::CRef<CShader> shader = Translate(program.Text, adapter, hardware);
        if (!shader) {
            state.SkipWithError("does not translate");
            return;
        }
        off = Compile(*shader, adapter, hardware, false);
        on = Compile(*shader, adapter, hardware, true);
    }
    // Leaving here keeps the program out of both totals, so the off and on sums cover the same
    // programs.
    if (!off || !on) {
        state.SkipWithError("does not compile");
        return;
    }
    SetCounters(state, *off, *on);
    char label[48];
    // The text takes 5 + 16 + 1 + 16 characters and a terminator, 39 of the 48 bytes.
    std::snprintf(label, sizeof(label), "code %016" PRIx64 " %016" PRIx64, off->CodeHash, on->CodeHash);
    state.SetLabel(label);
    if (!isCounted) {
        return;
    }
    auto& [totalOff, totalOn] = g_Totals[profile];
    totalOff.Instructions += off->Instructions;
    totalOff.Cycles += off->Cycles;
    totalOn.Instructions += on->Instructions;
    totalOn.Cycles += on->Cycles;
}

void TotalFigures(benchmark::State& state, const std::string& profile)
{
    // The library expects a benchmark to run its loop to the end, even with nothing to measure.
    for (auto _ : state) {
    }
    // If no counted row ran before, the lookup creates a zeroed pair, and the test for zero below
    // avoids dividing by it.
    const auto& [off, on] = g_Totals[profile];
    SetCounters(state, off, on);
    state.counters["insts_saved_%"] =
        off.Instructions == 0 ? 0.0 : 100.0 * (off.Instructions - on.Instructions) / off.Instructions;
}

// Registers the rows during static initialisation, before main runs them. The lambdas copy the
// program, as the vectors are gone by then; profile may stay a pointer because it points to a
// string literal.
const bool kRegistered = [] {
    for (const char* profile : kProfiles) {
        for (const SProgram& program : CollectPrograms(std::string_view(profile) == "welk")) {
            // The fixed count also protects the totals: without it the library may call the
            // function several times to find an iteration count, and each call would add the same
            // figures to g_Totals again.
            benchmark::RegisterBenchmark(
                ("Compile/" + std::string(profile) + "/" + program.Name).c_str(),
                [profile, program](benchmark::State& state) { CompileFigures(state, profile, program, true); })
                ->Iterations(1);
        }
        for (const SProgram& program : CollectLongShaders()) {
            benchmark::RegisterBenchmark(
                ("Compile/" + std::string(profile) + "/" + program.Name).c_str(),
                [profile, program](benchmark::State& state) { CompileFigures(state, profile, program, false); })
                ->Iterations(1);
        }
        // Registered after the profile's counted rows because it reads what they left in g_Totals;
        // if a filter leaves rows out, it covers only those that ran.
        benchmark::RegisterBenchmark(("Compile/" + std::string(profile) + "/total").c_str(),
                                     [profile](benchmark::State& state) { TotalFigures(state, profile); })
            ->Iterations(1);
    }
    return true;
}();

} // namespace
