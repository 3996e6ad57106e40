// The program generator's shaders through the compiler's public entry, in every code-generation form that exists,
// with folding on and off, each run lane by lane and judged by the reference interpreter.
#include "brisk/interface/code_container.h"
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "host/shader/interpreter.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"
#include "tests/brisk/codegen/generated_stage_programs.h"
#include "tests/brisk/codegen/instruction_set_level.h"
#include "tests/support/seed_range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace Ref = Host::Shader;

// o0 exact floats, o1 integers, o2 inexact floats.
constexpr uint32_t kOutputRegisters = 3;
// Seeds that every build runs of each stage, form and folding; the long campaign raises them.
constexpr uint32_t kSeeds = 4;
constexpr uint32_t kInvocations = 8;
// The outputs of each input's invocation in the form, run as many at a time as the form has lanes.
::Test::SVertexRun RunInvocations(const Ref::SShader& shader, const ::Test::SCodeGenerationForm& form,
                                  uint32_t featureBits, const Ref::SResources& resources,
                                  const std::vector<Ref::Registers>& inputs)
{
    ::Test::SVertexRun all;
    for (size_t first = 0; first < inputs.size(); first += form.Lanes) {
        const std::vector<Ref::Registers> group(inputs.begin() + static_cast<std::ptrdiff_t>(first),
                                                inputs.begin() + static_cast<std::ptrdiff_t>(first + form.Lanes));
        ::Test::SVertexRun run = ::Test::RunVertexShader(shader, form, featureBits, resources, group);
        all.Result = run.Result;
        all.MxcsrAfter = run.MxcsrAfter;
        if (run.Result != 0) {
            return all;
        }
        all.Outputs.insert(all.Outputs.end(), run.Outputs.begin(), run.Outputs.end());
    }
    return all;
}

// What differs between every invocation's outputs and the reference's, and the words they hold, when the form
// compiled the program.
::Test::SFormRun JudgeVertexProgram(const Ref::SGeneratedProgram& program, const ::Test::SCodeGenerationForm& form,
                                    uint32_t featureBits)
{
    const Ref::SShader shader = Ref::Assemble(program.Text);
    std::vector<Ref::Registers> inputs;
    // As many invocations as the widest form has lanes.
    for (uint32_t lane = 0; lane < kInvocations; ++lane) {
        inputs.push_back(Ref::GenerateInputs(lane + 1));
    }
    const ::Test::SVertexRun run = RunInvocations(shader, form, featureBits, program.Resources, inputs);
    if (run.Result != 0) {
        return {run.Result, {}};
    }
    ::Test::SFormRun judged{0, ::Test::MxcsrLeft(run.MxcsrAfter), {}};
    Ref::SResources resources = program.Resources;
    const Ref::CInterpreter interpreter(shader, resources);
    for (uint32_t lane = 0; lane < inputs.size(); ++lane) {
        judged.Difference +=
            ::Test::RegisterDifferences("lane " + std::to_string(lane) + " o", interpreter.RunVertex(inputs[lane]),
                                        run.Outputs[lane], kOutputRegisters);
        ::Test::AppendWords(judged, run.Outputs[lane], kOutputRegisters);
    }
    return judged;
}

// The structure stride of a view as the program declares it; 0 for a raw view.
uint32_t DeclaredStride(const std::string& text, const std::string& kind, const std::string& file, uint32_t slot)
{
    const std::regex declaration("dcl_" + kind + "_structured " + file + std::to_string(slot) + ", ([0-9]+)");
    std::smatch match;
    return std::regex_search(text, match, declaration) ? static_cast<uint32_t>(std::stoul(match[1])) : 0;
}

// Every group of the dispatch in the form, on the views of `resources`, which the shader's stores change.
int32_t RunComputeProgram(const Ref::SGeneratedProgram& program, const ::Test::SCodeGenerationForm& form,
                          uint32_t featureBits, Ref::SResources& resources, uint32_t& mxcsr)
{
    const Ref::SShader shader = Ref::Assemble(program.Text);
    std::map<uint32_t, ::Test::SComputeView> views;
    for (auto& [slot, buffer] : resources.Buffers) {
        views[slot] = {&buffer.Words, DeclaredStride(program.Text, "resource", "t", slot)};
    }
    std::map<uint32_t, ::Test::SComputeView> unorderedViews;
    for (auto& [slot, buffer] : resources.UnorderedBuffers) {
        unorderedViews[slot] = {&buffer.Words, DeclaredStride(program.Text, "uav", "u", slot)};
    }
    return ::Test::RunComputeShader(shader, form, featureBits, program.Resources, views, unorderedViews, program.Groups,
                                    mxcsr);
}

// Every group of the dispatch; what the unordered views hold after it, against what the reference leaves.
::Test::SFormRun JudgeComputeProgram(const Ref::SGeneratedProgram& program, const ::Test::SCodeGenerationForm& form,
                                     uint32_t featureBits)
{
    const Ref::SShader shader = Ref::Assemble(program.Text);
    Ref::SResources resources = program.Resources;
    uint32_t mxcsr = 0;
    const int32_t result = RunComputeProgram(program, form, featureBits, resources, mxcsr);
    if (result != 0) {
        return {result, {}};
    }
    std::string difference = ::Test::MxcsrLeft(mxcsr);
    Ref::SResources expected = program.Resources;
    const Ref::CInterpreter interpreter(shader, expected);
    interpreter.Dispatch(program.Groups[0], program.Groups[1], program.Groups[2]);
    for (const auto& [slot, buffer] : expected.UnorderedBuffers) {
        const std::vector<uint32_t>& actual = resources.UnorderedBuffers[slot].Words;
        for (uint32_t vector = 0; 4 * vector + 3 < buffer.Words.size(); ++vector) {
            const Ref::Vector want = {buffer.Words[4 * vector], buffer.Words[4 * vector + 1],
                                      buffer.Words[4 * vector + 2], buffer.Words[4 * vector + 3]};
            const Ref::Vector got = {actual[4 * vector], actual[4 * vector + 1], actual[4 * vector + 2],
                                     actual[4 * vector + 3]};
            const Ref::STolerance tolerance = slot == 0 ? Ref::GeneratedTolerance(vector % 3) : Ref::STolerance{};
            if (!Ref::Matches(want, got, tolerance)) {
                difference += " u" + std::to_string(slot) + " vector " + std::to_string(vector) + " is " +
                              Ref::ToString(got) + " and not " + Ref::ToString(want) + ";";
            }
        }
    }
    return {0, difference};
}

TEST(GeneratedProgramForms, VertexProgramsComputeAsTheReferenceInEveryForm)
{
    ::Test::ExpectStageAsTheReference(Ref::Stage::Vertex, {}, ::Test::CodeGenerationForms(), kSeeds,
                                      JudgeVertexProgram);
}

// Without the approximate operations, whose routines differ between widths, each lane of a vector form writes the
// bits of the scalar form.
TEST(GeneratedProgramForms, VertexProgramsOfExactOperationsGiveEveryLaneTheScalarBits)
{
    Ref::SGeneratorFeatures features;
    features.ApproximateMath = false;
    ::Test::ExpectStageAsTheReference(Ref::Stage::Vertex, features, ::Test::CodeGenerationForms(), kSeeds,
                                      JudgeVertexProgram);
}

TEST(GeneratedProgramForms, ComputeProgramsStoreAsTheReferenceInEveryForm)
{
    ::Test::ExpectStageAsTheReference(Ref::Stage::Compute, {}, ::Test::CodeGenerationForms(), kSeeds,
                                      JudgeComputeProgram);
}

// The compute programs' raw, structured and shared-memory accesses are written inline at the AVX level and call the
// run-time routines at SSE4.1. Without the approximate operations, whose routines differ between levels, each form
// leaves the views with the same bits at both levels.
TEST(GeneratedProgramForms, ComputeProgramsStoreTheSameBitsInlineAsThroughTheRoutines)
{
    const std::span<const ::Test::SCodeGenerationForm> forms = ::Test::CodeGenerationForms();
    uint32_t compared = 0;
    for (const uint32_t seed : ::Test::Seeds(kSeeds)) {
        Ref::SGeneratorOptions options;
        options.ShaderStage = Ref::Stage::Compute;
        options.Seed = seed;
        options.Features.ApproximateMath = false;
        const Ref::SGeneratedProgram program = Ref::Generate(options);
        for (const ::Test::SCodeGenerationForm& avx : forms) {
            const auto routines = std::find_if(forms.begin(), forms.end(), [&](const ::Test::SCodeGenerationForm& f) {
                return f.Kind == avx.Kind && f.Lanes == avx.Lanes && f.Level == WGFShaderCompiler::CpuLevel::Sse41;
            });
            if (avx.Level != WGFShaderCompiler::CpuLevel::Avx || routines == forms.end() ||
                !::Test::RunsOnThisProcessor(avx)) {
                continue;
            }
            for (const ::Test::SFolding& folding : ::Test::Foldings()) {
                Ref::SResources inlined = program.Resources;
                Ref::SResources called = program.Resources;
                uint32_t mxcsr = 0;
                const int32_t result = RunComputeProgram(program, avx, folding.FeatureBits, inlined, mxcsr);
                ASSERT_EQ(RunComputeProgram(program, *routines, folding.FeatureBits, called, mxcsr), result)
                    << avx.Name << ", " << folding.Name << ", seed " << seed;
                if (result != 0) {
                    continue;
                }
                ++compared;
                for (const auto& [slot, buffer] : called.UnorderedBuffers) {
                    EXPECT_EQ(inlined.UnorderedBuffers[slot].Words, buffer.Words)
                        << "u" << slot << ", " << avx.Name << ", " << folding.Name << ", seed " << seed << "\n"
                        << program.Text;
                }
            }
        }
    }
    std::cout << compared << " runs at AVX compared bit for bit with SSE4.1\n";
}

// The generator's programs of every stage compiled in every form, folding on and off: whatever compiles needs
// nothing past its level's instruction set (SSE2, SSE4.1, the first AVX set without the later integer forms on 256
// bits, fused multiplies or half-float conversions) and holds no NOP, which a selection table queues for an operation
// it has no form for.
TEST(GeneratedProgramForms, CodeOfEveryFormStaysWithinItsLevel)
{
    constexpr Ref::Stage kStages[] = {Ref::Stage::Vertex, Ref::Stage::Geometry, Ref::Stage::Hull,
                                      Ref::Stage::Domain, Ref::Stage::Pixel,    Ref::Stage::Compute};
    // Each compile is disassembled: fewer seeds than the differential.
    constexpr uint32_t kDisassembledSeeds = 2;
    for (const Ref::Stage stage : kStages) {
        for (const uint32_t seed : ::Test::Seeds(kDisassembledSeeds)) {
            Ref::SGeneratorOptions options;
            options.ShaderStage = stage;
            options.Seed = seed;
            options.Features.CompiledShapes = stage == Ref::Stage::Pixel;
            const Ref::SGeneratedProgram program = Ref::Generate(options);
            const Ref::SShader shader = Ref::Assemble(program.Text);
            for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
                for (const ::Test::SFolding& folding : ::Test::Foldings()) {
                    WGFShaderCompiler::ICodeContainer* container = WGFShaderCompiler::CreateCodeContainer();
                    ASSERT_NE(container, nullptr);
                    const int32_t result = ::Test::CompileShader(shader, form, folding.FeatureBits, container);
                    const std::vector<uint8_t> code =
                        result == 0 ? std::vector<uint8_t>(container->GetCode(),
                                                           container->GetCode() + container->GetCodeSize())
                                    : std::vector<uint8_t>();
                    container->Release();
                    if (code.empty()) {
                        continue;
                    }
                    const WGFShaderCompiler::SRequiredLevel required = WGFShaderCompiler::HighestRequiredLevel(code);
                    EXPECT_LE(required.Level, form.Level) << required.Instruction << ", " << form.Name << ", "
                                                          << folding.Name << ", seed " << seed << "\n"
                                                          << program.Text;
                    for (const SDisassembledInstruction& instruction :
                         DisassembleListing(code, EDisassemblyMode::Bits64)) {
                        EXPECT_NE(instruction.text.rfind("nop", 0), 0u)
                            << instruction.text << ", " << form.Name << ", " << folding.Name << ", seed " << seed;
                    }
                }
            }
        }
    }
}

} // namespace
