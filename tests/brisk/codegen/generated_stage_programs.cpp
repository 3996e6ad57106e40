/*
 * Generates one program per seed and hands it to the caller's judge once for each form and
 * folding, then turns each run into a test expectation. A form that refuses a program is judged
 * through the one-lane form of its level instead. Successful one-lane runs are kept while a
 * program is worked on, and later vector runs of the same level and folding are compared with them
 * word for word. The text helpers return an empty string for agreement, so judges can append their
 * results and the driver has one string to test.
 */
#include "tests/brisk/codegen/generated_stage_programs.h"

#include "brisk/interface/brisk_exception.h"
#include "tests/support/seed_range.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <regex>
#include <utility>

namespace Test {

namespace Ref = Host::Shader;
using WGFShaderCompiler::BriskCode;

namespace {

std::string ResultName(int32_t result)
{
    return result == BriskCode::FormUnsupported ? "-4 (judged at width 1)" : std::to_string(result);
}

// The run of the form, or of the width-1 form that the pipeline falls back to after -4.
SFormRun RunInFormOrFallBack(const StageJudge& judge, const Ref::SGeneratedProgram& program,
                             const SCodeGenerationForm& form, uint32_t featureBits)
{
    SFormRun run = judge(program, form, featureBits);
    // A one-lane form has nothing narrower to fall back to, so its refusal is returned as it came.
    if (run.Result == BriskCode::FormUnsupported && form.Lanes != 1) {
        SFormRun fallback = judge(program, WidthOneForm(form.Level), featureBits);
        // When the one-lane compile succeeds, the judge's difference stands; when it fails, even
        // with -5, the text makes the test fail.
        fallback.Difference = fallback.Result == 0 ? fallback.Difference
                                                   : "width 1 after -4 failed with " + std::to_string(fallback.Result);
        // The refusal is put back as the result, so the run is counted under -4 and stays out of
        // the lane comparison.
        fallback.Result = BriskCode::FormUnsupported;
        return fallback;
    }
    return run;
}

} // namespace

bool LanesMayDifferFromWidthOne(const std::string& text)
{
    // An underscore is a word character, so the suffix is matched explicitly: rsq_sat is found,
    // while a longer word such as export is not taken for exp.
    static const std::regex kOperations("\\b(rsq|exp|log|sincos|resinfo|deriv_[a-z_]+)(_sat|\\b)");
    return std::regex_search(text, kOperations);
}

void AppendWords(SFormRun& run, const Ref::Registers& registers, uint32_t count)
{
    for (uint32_t r = 0; r < count; ++r) {
        // The order of the calls fixes each word's index. With three registers per lane, word 17
        // is lane 1 (17 / 12), register 1, component y.
        run.Words.insert(run.Words.end(), registers[r].begin(), registers[r].end());
    }
}

std::string LaneDifferences(const SFormRun& lanes, const SFormRun& widthOne)
{
    // Equal sizes are settled first because the loop below indexes both runs by the length of one.
    if (lanes.Words.size() != widthOne.Words.size()) {
        return " the lanes wrote " + std::to_string(lanes.Words.size()) + " words and width 1 " +
               std::to_string(widthOne.Words.size()) + ";";
    }
    std::string difference;
    uint32_t shown = 0;
    // At most four differing words are reported.
    for (size_t w = 0; w < lanes.Words.size() && shown < 4; ++w) {
        if (lanes.Words[w] != widthOne.Words[w]) {
            difference += " word " + std::to_string(w) + " is " + std::to_string(lanes.Words[w]) +
                          " in the lanes and " + std::to_string(widthOne.Words[w]) + " at width 1;";
            ++shown;
        }
    }
    return difference;
}

void ExpectStageAsTheReference(Ref::Stage stage, const Ref::SGeneratorFeatures& features,
                               std::span<const SCodeGenerationForm> forms, uint32_t seeds, const StageJudge& judge)
{
    std::map<std::string, uint32_t> results;
    uint32_t lanesCompared = 0;
    for (const uint32_t seed : Seeds(seeds)) {
        Ref::SGeneratorOptions options;
        options.ShaderStage = stage;
        options.Seed = seed;
        options.Features = features;
        const Ref::SGeneratedProgram program = Ref::Generate(options);
        const CCaseNote note([&] { return "seed " + std::to_string(seed) + "\n" + program.Text; });
        const bool compareLanes = !LanesMayDifferFromWidthOne(program.Text);
        // The scalar form's run of each level and folding, which the vector forms' lanes are compared with.
        std::map<std::pair<uint32_t, uint32_t>, SFormRun> widthOne;
        for (const SCodeGenerationForm& form : forms) {
            for (const SFolding& folding : Foldings()) {
                const SFormRun run = RunInFormOrFallBack(judge, program, form, folding.FeatureBits);
                const std::pair<uint32_t, uint32_t> key = {form.Level, folding.FeatureBits};
                // Only the kind that WidthOneForm names is the baseline, and it must precede the
                // vector forms of its level in `forms`, or those are not compared.
                if (form.Kind == WidthOneForm(form.Level).Kind && form.Lanes == 1 && run.Result == 0) {
                    widthOne[key] = run;
                }
                // Judges that leave Words empty, as the pixel and compute ones do, take no part
                // here.
                if (compareLanes && form.Lanes > 1 && run.Result == 0 && widthOne.contains(key) &&
                    !widthOne[key].Words.empty()) {
                    ++lanesCompared;
                    EXPECT_EQ(LaneDifferences(run, widthOne[key]), "")
                        << form.Name << ", " << folding.Name << ", seed " << seed << "\n"
                        << program.Text;
                }
                ++results[ResultName(run.Result)];
                const bool ran = run.Result == 0 || run.Result == BriskCode::FormUnsupported;
                const bool excused = run.Result == BriskCode::CpuLevelUnsupported;
                const std::string failure = ran       ? run.Difference
                                            : excused ? std::string()
                                                      : "the compile failed with " + std::to_string(run.Result);
                EXPECT_EQ(failure, "") << form.Name << ", " << folding.Name << ", seed " << seed << "\n"
                                       << program.Text;
            }
        }
    }
    for (const auto& [result, count] : results) {
        std::cout << count << " compiles ended with " << result << "\n";
    }
    std::cout << lanesCompared << " vector runs compared bit for bit with the scalar form\n";
}

std::string MxcsrLeft(uint32_t mxcsr)
{
    // A run that differs only in the masked flag bits passes, though the message prints the whole
    // value.
    return (mxcsr & ~kMxcsrFlags) == kPipelineMxcsr ? std::string() : " MXCSR is left " + std::to_string(mxcsr) + ";";
}

std::string RegisterDifferences(const std::string& what, const Ref::Registers& expected, const Ref::Registers& actual,
                                uint32_t count)
{
    std::string difference;
    for (uint32_t r = 0; r < count; ++r) {
        // The register's index selects its tolerance, so registers must keep the generator's
        // numbering.
        if (!Ref::Matches(expected[r], actual[r], Ref::GeneratedTolerance(r))) {
            difference += " " + what + std::to_string(r) + " is " + Ref::ToString(actual[r]) + " and not " +
                          Ref::ToString(expected[r]) + ";";
        }
    }
    return difference;
}

} // namespace Test
