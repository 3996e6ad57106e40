// The program generator's hull shaders through the compiler's public entry in every form, folding on and off: the
// control points and patch constants of each patch against the reference interpreter's.
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "host/shader/interpreter.h"
#include "tests/brisk/codegen/generated_stage_programs.h"

#include "brisk/interface/shader_context.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

namespace Ref = Host::Shader;

constexpr uint32_t kSeeds = 4;
// As many patches as the widest form has lanes.
constexpr uint32_t kPatches = 8;
// The patch constants that the generator's hull shaders write: o0 to o2, the join phase's o3 and the factors in o4 to
// o7.
constexpr uint32_t kPatchConstantRegisters = 8;
constexpr uint32_t kControlPointRegisters = 3;

uint32_t DeclaredCount(const std::string& text, const std::string& declaration)
{
    std::smatch match;
    const bool found = std::regex_search(text, match, std::regex(declaration + " ([0-9]+)"));
    return found ? static_cast<uint32_t>(std::stoul(match[1])) : 0;
}

// The input control points of a patch, from its number.
std::vector<Ref::Registers> PatchInputs(uint32_t patch, uint32_t controlPoints)
{
    std::vector<Ref::Registers> points;
    for (uint32_t k = 0; k < controlPoints; ++k) {
        points.push_back(Ref::GenerateInputs(1 + patch * controlPoints + k));
    }
    return points;
}

std::vector<::Test::CLaneRegisters> LaneBlocks(uint32_t count, uint32_t lanes)
{
    std::vector<::Test::CLaneRegisters> blocks;
    for (uint32_t k = 0; k < count; ++k) {
        blocks.emplace_back(lanes);
    }
    return blocks;
}

// Runs patches [first, first + lanes) as the hull unit binds them: each input control point a register block of the
// lanes, each output control point another, the patch constants a third and the primitive IDs in the context's field.
// Without a control-point phase the unit copies the input control points into the output ones before the run.
std::string RunPatches(const Ref::SGeneratedProgram& program, ::Test::CStageShader& compiled,
                       const ::Test::SCodeGenerationForm& form, uint32_t first, std::vector<Ref::SPatch>& results)
{
    const uint32_t inputs = DeclaredCount(program.Text, "dcl_input_control_point_count");
    const uint32_t outputs = DeclaredCount(program.Text, "dcl_output_control_point_count");
    const bool controlPointPhase = program.Text.find("hs_control_point_phase") != std::string::npos;
    std::vector<::Test::CLaneRegisters> in = LaneBlocks(inputs, form.Lanes);
    std::vector<::Test::CLaneRegisters> out = LaneBlocks(outputs, form.Lanes);
    ::Test::CLaneRegisters constants(form.Lanes);
    for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
        const std::vector<Ref::Registers> points = PatchInputs(first + lane, inputs);
        for (uint32_t k = 0; k < inputs; ++k) {
            in[k].Set(lane, points[k]);
        }
        for (uint32_t k = 0; k < outputs; ++k) {
            out[k].Set(lane, controlPointPhase || k >= inputs ? Ref::Registers{} : points[k]);
        }
    }
    auto bind = [&](WGFShaderCompiler::IShaderContext& context) {
        for (uint32_t k = 0; k < inputs; ++k) {
            context.SetInputBuffer(k, in[k].Address());
        }
        for (uint32_t k = 0; k < outputs; ++k) {
            context.SetOutputBuffer(k, out[k].Address());
        }
        context.SetAuxBuffer2(constants.Address());
        auto* primitiveIds = reinterpret_cast<uint32_t*>(context.GetPrimitiveIdField());
        for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
            primitiveIds[lane] = first + lane;
        }
    };
    const uint32_t mxcsr = compiled.Run(bind);
    for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
        Ref::SPatch patch;
        for (uint32_t k = 0; k < outputs; ++k) {
            patch.ControlPoints.push_back(out[k].Get(lane));
        }
        patch.Constants = constants.Get(lane);
        results.push_back(patch);
    }
    return ::Test::MxcsrLeft(mxcsr);
}

::Test::SFormRun JudgeHullProgram(const Ref::SGeneratedProgram& program, const ::Test::SCodeGenerationForm& form,
                                  uint32_t featureBits)
{
    const Ref::SShader shader = Ref::Assemble(program.Text);
    ::Test::CStageShader compiled(shader, form, featureBits, program.Resources);
    if (compiled.Result() != 0) {
        return {compiled.Result(), {}};
    }
    std::vector<Ref::SPatch> patches;
    ::Test::SFormRun judged;
    for (uint32_t first = 0; first < kPatches; first += form.Lanes) {
        judged.Difference += RunPatches(program, compiled, form, first, patches);
    }
    Ref::SResources resources = program.Resources;
    const Ref::CInterpreter interpreter(shader, resources);
    const uint32_t inputs = DeclaredCount(program.Text, "dcl_input_control_point_count");
    for (uint32_t p = 0; p < kPatches; ++p) {
        const Ref::SPatch expected = interpreter.RunHull(PatchInputs(p, inputs), p);
        const std::string patch = "patch " + std::to_string(p) + " ";
        for (uint32_t k = 0; k < expected.ControlPoints.size(); ++k) {
            judged.Difference += ::Test::RegisterDifferences(patch + "control point " + std::to_string(k) + " o",
                                                             expected.ControlPoints[k], patches[p].ControlPoints.at(k),
                                                             kControlPointRegisters);
        }
        for (const Ref::Registers& controlPoint : patches[p].ControlPoints) {
            ::Test::AppendWords(judged, controlPoint, kControlPointRegisters);
        }
        judged.Difference += ::Test::RegisterDifferences(patch + "patch constant o", expected.Constants,
                                                         patches[p].Constants, kPatchConstantRegisters);
        ::Test::AppendWords(judged, patches[p].Constants, kPatchConstantRegisters);
    }
    return judged;
}

TEST(GeneratedProgramForms, HullProgramsComputeAsTheReferenceInEveryForm)
{
    ::Test::ExpectStageAsTheReference(Ref::Stage::Hull, {}, ::Test::CodeGenerationForms(), kSeeds, JudgeHullProgram);
}

// Without the approximate operations, whose routines differ between widths, each lane of a vector form writes the
// bits of the scalar form.
TEST(GeneratedProgramForms, HullProgramsOfExactOperationsGiveEveryLaneTheScalarBits)
{
    Ref::SGeneratorFeatures features;
    features.ApproximateMath = false;
    ::Test::ExpectStageAsTheReference(Ref::Stage::Hull, features, ::Test::CodeGenerationForms(), kSeeds,
                                      JudgeHullProgram);
}

} // namespace
