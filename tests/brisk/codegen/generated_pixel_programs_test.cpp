// The program generator's pixel shaders through the compiler's own interface in every form, folding on and off: the
// outputs and discards of each pixel of a quad against the reference interpreter's. Four lanes run one quad, eight
// lanes two, one lane a pixel alone.
#include "brisk/interface/shader_context.h"
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "host/shader/interpreter.h"
#include "tests/brisk/codegen/generated_stage_programs.h"

#include <gtest/gtest.h>

#include <bit>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace Ref = Host::Shader;

constexpr uint32_t kSeeds = 4;
constexpr uint32_t kQuads = 2;
constexpr uint32_t kQuadPixels = 4;
constexpr uint32_t kOutputRegisters = 3;
// The input that holds the pixel's position.
constexpr uint32_t kPositionInput = 2;

// Pixel k of quad q: the quad's flat inputs and the position of the pixel's centre, upper left first.
Ref::Registers PixelInputs(uint32_t quad, uint32_t k)
{
    Ref::Registers inputs = Ref::GenerateInputs(1 + quad);
    const float x = static_cast<float>(2 * quad + k % 2) + 0.5f;
    const float y = static_cast<float>(k / 2) + 0.5f;
    inputs[kPositionInput] = {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), 0, 0};
    return inputs;
}

struct SPixelRun {
    Ref::Registers Outputs;
    bool Discarded = false;
};

// Pixels [first, first + lanes) as the pipeline hands them to the code: their inputs a register block of the lanes,
// the outputs another, and every lane set in the quad mask.
std::string RunPixels(::Test::CStageShader& compiled, const ::Test::SCodeGenerationForm& form, uint32_t first,
                      std::vector<SPixelRun>& results)
{
    ::Test::CLaneRegisters in(form.Lanes);
    ::Test::CLaneRegisters out(form.Lanes);
    for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
        in.Set(lane, PixelInputs((first + lane) / kQuadPixels, (first + lane) % kQuadPixels));
    }
    uint32_t* mask = nullptr;
    auto bind = [&](WGFShaderCompiler::IShaderContext& context) {
        context.SetInputBuffer(0, in.Address());
        context.SetOutputBuffer(0, out.Address());
        mask = reinterpret_cast<uint32_t*>(context.GetQuadMaskField());
        *mask = (1u << form.Lanes) - 1;
    };
    const uint32_t mxcsr = compiled.Run(bind);
    for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
        results.push_back({out.Get(lane), (*mask & (1u << lane)) == 0});
    }
    return ::Test::MxcsrLeft(mxcsr);
}

// The program as the reference interpreter runs it to judge the code generators' derivatives, which take within each
// row (x) or column (y) of the quad the first pixel's value less the second's in the fine, coarse and plain forms
// alike: the fine derivative of the negated source.
std::string WithDerivativesAsGenerated(const std::string& text)
{
    static const std::regex kDerivative("deriv_(rt[xy])(_coarse|_fine)? ([^,\\n]+), (-?)([^\\n]+)");
    std::string rewritten;
    auto last = text.cbegin();
    for (std::sregex_iterator match(text.begin(), text.end(), kDerivative), end; match != end; ++match) {
        const std::smatch& m = *match;
        rewritten.append(last, m[0].first);
        rewritten += "deriv_" + m[1].str() + "_fine " + m[3].str() + ", " + (m[4].length() ? "" : "-") + m[5].str();
        last = m[0].second;
    }
    rewritten.append(last, text.cend());
    return rewritten;
}

// The outputs and discards of every pixel against the reference's run of `referenceText`.
::Test::SFormRun JudgePixels(const Ref::SGeneratedProgram& program, const std::string& referenceText,
                             const ::Test::SCodeGenerationForm& form, uint32_t featureBits)
{
    const Ref::SShader shader = Ref::Assemble(program.Text);
    ::Test::CStageShader compiled(shader, form, featureBits, program.Resources);
    if (compiled.Result() != 0) {
        return {compiled.Result(), {}};
    }
    std::vector<SPixelRun> pixels;
    ::Test::SFormRun judged;
    for (uint32_t first = 0; first < kQuads * kQuadPixels; first += form.Lanes) {
        judged.Difference += RunPixels(compiled, form, first, pixels);
    }
    Ref::SResources resources = program.Resources;
    const Ref::SShader reference = Ref::Assemble(referenceText);
    const Ref::CInterpreter interpreter(reference, resources);
    for (uint32_t q = 0; q < kQuads; ++q) {
        std::array<Ref::SPixelInput, kQuadPixels> quad;
        for (uint32_t k = 0; k < kQuadPixels; ++k) {
            quad[k].Inputs = PixelInputs(q, k);
        }
        const std::array<Ref::SPixelOutput, kQuadPixels> expected = interpreter.RunQuad(quad);
        for (uint32_t k = 0; k < kQuadPixels; ++k) {
            const SPixelRun& pixel = pixels[q * kQuadPixels + k];
            const std::string where = "quad " + std::to_string(q) + " pixel " + std::to_string(k) + " ";
            if (pixel.Discarded != expected[k].Discarded) {
                judged.Difference += " " + where + (pixel.Discarded ? "is" : "is not") + " discarded;";
            } else if (!pixel.Discarded) {
                judged.Difference +=
                    ::Test::RegisterDifferences(where + "o", expected[k].Targets, pixel.Outputs, kOutputRegisters);
            }
        }
    }
    return judged;
}

::Test::SFormRun JudgePixelProgram(const Ref::SGeneratedProgram& program, const ::Test::SCodeGenerationForm& form,
                                   uint32_t featureBits)
{
    return JudgePixels(program, program.Text, form, featureBits);
}

// The compiler translates the plain and coarse derivatives and refuses the fine ones, so the program is compiled with
// its fine derivatives written as coarse ones. A pixel alone has no quad to derive over, so the width-1 form that a
// refusal of the four-lane form falls back to has nothing to be judged by.
::Test::SFormRun JudgeDerivatives(const Ref::SGeneratedProgram& program, const ::Test::SCodeGenerationForm& form,
                                  uint32_t featureBits)
{
    if (form.Lanes != 4) {
        return {0, "the four-lane form refused a program with derivatives"};
    }
    Ref::SGeneratedProgram coarse = program;
    coarse.Text = std::regex_replace(program.Text, std::regex("deriv_(rt[xy])_fine"), "deriv_$1_coarse");
    return JudgePixels(coarse, WithDerivativesAsGenerated(coarse.Text), form, featureBits);
}

TEST(GeneratedProgramForms, PixelProgramsComputeAsTheReferenceInEveryForm)
{
    Ref::SGeneratorFeatures features;
    features.Derivatives = false;
    features.CompiledShapes = true; // for the discards
    ::Test::ExpectStageAsTheReference(Ref::Stage::Pixel, features, ::Test::CodeGenerationForms(), kSeeds,
                                      JudgePixelProgram);
}

// Derivatives run on the lanes of a quad, so they are judged in the four-lane forms, which refuse subroutines: the
// programs here call none (those with calls are judged at width 1 above, without derivatives).
TEST(GeneratedProgramForms, PixelProgramsWithDerivativesComputeAsTheCodeGeneratorsDerive)
{
    Ref::SGeneratorFeatures features;
    features.CompiledShapes = true;
    features.Calls = false;
    std::vector<::Test::SCodeGenerationForm> forms;
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        if (form.Lanes == 4) {
            forms.push_back(form);
        }
    }
    ::Test::ExpectStageAsTheReference(Ref::Stage::Pixel, features, forms, kSeeds, JudgeDerivatives);
}

// A discard inside a subroutine that has an early return, so that no pass inlines it: the discarded pixels are those
// whose test holds, and the subroutine goes on after it.
TEST(PixelDiscards, ADiscardInASubroutineDropsThePixelsWhoseTestHolds)
{
    const char* const tests[] = {"discard_nz r3.x", "discard_z r3.x"};
    for (const char* test : tests) {
        Ref::SGeneratedProgram program;
        program.Text = std::string("ps_5_0\ndcl_input_ps constant v0\ndcl_input_ps constant v1\n"
                                   "dcl_input_ps_siv linear noperspective v2.xy, position\n"
                                   "dcl_output o0\ndcl_output o1\ndcl_output o2\ndcl_temps 4\n"
                                   "mov o0, v0\nmov o1, v1\nmov o2, l(0, 0, 0, 0)\nmov r1.y, l(1)\ncall l0\nret\n"
                                   "label l0\nif_z r1.y\nret\nendif\nlt r3.x, v2.x, l(1.0)\n") +
                       test + "\nmov o2, l(1.0, 2.0, 3.0, 4.0)\nret\n";
        for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
            if (form.Lanes == 1) {
                EXPECT_EQ(JudgePixelProgram(program, form, WGFShaderCompiler::kDefaultFeatureBits).Difference, "")
                    << test << ", " << form.Name;
            }
        }
    }
}

} // namespace
