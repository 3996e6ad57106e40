// The program generator's shaders through the compiler's public entry, in every code-generation form that exists,
// with folding on and off, each run lane by lane and judged by the reference interpreter.
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "host/shader/interpreter.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"
#include "tests/support/seed_range.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

namespace Ref = Host::Shader;

// o0 exact floats, o1 integers, o2 inexact floats.
constexpr uint32_t kOutputRegisters = 3;
// Seeds that every build runs of each stage, form and folding; the long campaign raises them.
constexpr uint32_t kSeeds = 12;
// While some operations of the forms are not written, their compiles refuse with -1: such a compile is counted and
// reported, and what compiles must compute as the reference. Once every operation is written, every compile must
// succeed or end with its form's refusal.
constexpr bool kEveryOperationWritten = false;
constexpr int32_t kUnwrittenOperation = -1;

struct SJudgement {
    bool Unwritten = false;
    std::string Difference;
};

// What differs between every lane's outputs and the reference's; empty when they agree or the form refused.
SJudgement JudgeVertexProgram(const Ref::SGeneratedProgram& program, const ::Test::SCodeGenerationForm& form,
                              const ::Test::SFolding& folding)
{
    const Ref::SShader shader = Ref::Assemble(program.Text);
    std::vector<Ref::Registers> inputs;
    for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
        inputs.push_back(Ref::GenerateInputs(lane + 1));
    }
    const ::Test::SVertexRun run =
        ::Test::RunVertexShader(shader, form, folding.FeatureBits, program.Resources, inputs);
    if (run.Result == kUnwrittenOperation && !kEveryOperationWritten) {
        return {true, {}};
    }
    if (run.Result != 0) {
        return {false, ::Test::IsRefusalOfTheForm(run.Result)
                           ? std::string()
                           : "the compile failed with " + std::to_string(run.Result)};
    }
    std::string difference;
    if ((run.MxcsrAfter & ~::Test::kMxcsrFlags) != ::Test::kPipelineMxcsr) {
        difference += " MXCSR is left " + std::to_string(run.MxcsrAfter) + ";";
    }
    Ref::SResources resources = program.Resources;
    const Ref::CInterpreter interpreter(shader, resources);
    for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
        const Ref::Registers expected = interpreter.RunVertex(inputs[lane]);
        for (uint32_t r = 0; r < kOutputRegisters; ++r) {
            if (!Ref::Matches(expected[r], run.Outputs[lane][r], Ref::GeneratedTolerance(r))) {
                difference += " lane " + std::to_string(lane) + " o" + std::to_string(r) + " is " +
                              Ref::ToString(run.Outputs[lane][r]) + " and not " + Ref::ToString(expected[r]) + ";";
            }
        }
    }
    return {false, difference};
}

TEST(GeneratedProgramForms, VertexProgramsComputeAsTheReferenceInEveryForm)
{
    uint32_t compiles = 0;
    uint32_t unwritten = 0;
    for (const uint32_t seed : ::Test::Seeds(kSeeds)) {
        Ref::SGeneratorOptions options;
        options.ShaderStage = Ref::Stage::Vertex;
        options.Seed = seed;
        const Ref::SGeneratedProgram program = Ref::Generate(options);
        const ::Test::CCaseNote note([&] { return "seed " + std::to_string(seed) + "\n" + program.Text; });
        for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
            for (const ::Test::SFolding& folding : ::Test::Foldings()) {
                const SJudgement judgement = JudgeVertexProgram(program, form, folding);
                ++compiles;
                unwritten += judgement.Unwritten ? 1 : 0;
                EXPECT_EQ(judgement.Difference, "") << form.Name << ", " << folding.Name << ", seed " << seed << "\n"
                                                    << program.Text;
            }
        }
    }
    std::cout << unwritten << " of " << compiles << " compiles reached an operation that is not written yet\n";
}

} // namespace
