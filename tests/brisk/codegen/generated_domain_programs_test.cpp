// The program generator's domain shaders through the compiler's public entry in every form, folding on and off: the
// outputs of each domain point against the reference interpreter's.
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
constexpr uint32_t kPatches = 2;
// Domain points of each patch: as many as the widest form has lanes.
constexpr uint32_t kPoints = 8;
constexpr uint32_t kOutputRegisters = 3;

uint32_t ControlPointCount(const std::string& text)
{
    std::smatch match;
    const bool found = std::regex_search(text, match, std::regex("dcl_input_control_point_count ([0-9]+)"));
    return found ? static_cast<uint32_t>(std::stoul(match[1])) : 0;
}

// A patch as the hull stage hands it on: control points and patch constants from the patch's number.
Ref::SPatch MakePatch(uint32_t patch, uint32_t controlPoints)
{
    Ref::SPatch made;
    for (uint32_t k = 0; k < controlPoints; ++k) {
        made.ControlPoints.push_back(Ref::GenerateInputs(100 + patch * controlPoints + k));
    }
    made.Constants = Ref::GenerateInputs(50 + patch);
    return made;
}

// Multiples of 1/16 whose sum is 1, as exact values that may steer the flow.
Ref::Vector DomainPoint(uint32_t point)
{
    const float u = static_cast<float>(point) / 16;
    const float v = static_cast<float>(kPoints - 1 - point) / 16;
    return {std::bit_cast<uint32_t>(u), std::bit_cast<uint32_t>(v), std::bit_cast<uint32_t>(1.0f - u - v), 0};
}

// Points [first, first + lanes) of the patch as the domain unit binds them: each control point a register block with
// the patch in every lane, the patch constants another, the domain points and primitive IDs in the context's fields,
// the outputs a block of the lanes.
std::string RunPoints(const Ref::SGeneratedProgram& program, ::Test::CStageShader& compiled,
                      const ::Test::SCodeGenerationForm& form, uint32_t patchNumber, uint32_t first,
                      std::vector<Ref::Registers>& results)
{
    const Ref::SPatch patch = MakePatch(patchNumber, ControlPointCount(program.Text));
    std::vector<::Test::CLaneRegisters> points;
    for (const Ref::Registers& controlPoint : patch.ControlPoints) {
        points.emplace_back(form.Lanes);
        for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
            points.back().Set(lane, controlPoint);
        }
    }
    ::Test::CLaneRegisters constants(form.Lanes);
    ::Test::CLaneRegisters out(form.Lanes);
    for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
        constants.Set(lane, patch.Constants);
    }
    auto bind = [&](WGFShaderCompiler::IShaderContext& context) {
        for (uint32_t k = 0; k < points.size(); ++k) {
            context.SetInputBuffer(k, points[k].Address());
        }
        context.SetAuxBuffer(constants.Address());
        context.SetMainOutputBuffer(out.Address());
        // u, v and w each a vector of the lanes.
        auto* domain = reinterpret_cast<uint32_t*>(context.GetDomainField());
        auto* primitiveIds = reinterpret_cast<uint32_t*>(context.GetPrimitiveIdField());
        for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
            const Ref::Vector point = DomainPoint(first + lane);
            for (uint32_t c = 0; c < 3; ++c) {
                domain[c * form.Lanes + lane] = point[c];
            }
            primitiveIds[lane] = patchNumber;
        }
    };
    const uint32_t mxcsr = compiled.Run(bind);
    for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
        results.push_back(out.Get(lane));
    }
    return ::Test::MxcsrLeft(mxcsr);
}

::Test::SFormRun JudgeDomainProgram(const Ref::SGeneratedProgram& program, const ::Test::SCodeGenerationForm& form,
                                    uint32_t featureBits)
{
    const Ref::SShader shader = Ref::Assemble(program.Text);
    ::Test::CStageShader compiled(shader, form, featureBits, program.Resources);
    if (compiled.Result() != 0) {
        return {compiled.Result(), {}};
    }
    Ref::SResources resources = program.Resources;
    const Ref::CInterpreter interpreter(shader, resources);
    ::Test::SFormRun judged;
    for (uint32_t p = 0; p < kPatches; ++p) {
        std::vector<Ref::Registers> outputs;
        for (uint32_t first = 0; first < kPoints; first += form.Lanes) {
            judged.Difference += RunPoints(program, compiled, form, p, first, outputs);
        }
        const Ref::SPatch patch = MakePatch(p, ControlPointCount(program.Text));
        for (uint32_t point = 0; point < kPoints; ++point) {
            const Ref::Registers expected = interpreter.RunDomain(patch, DomainPoint(point), p);
            judged.Difference +=
                ::Test::RegisterDifferences("patch " + std::to_string(p) + " point " + std::to_string(point) + " o",
                                            expected, outputs[point], kOutputRegisters);
            ::Test::AppendWords(judged, outputs[point], kOutputRegisters);
        }
    }
    return judged;
}

TEST(GeneratedProgramForms, DomainProgramsComputeAsTheReferenceInEveryForm)
{
    ::Test::ExpectStageAsTheReference(Ref::Stage::Domain, {}, ::Test::CodeGenerationForms(), kSeeds,
                                      JudgeDomainProgram);
}

// Without the approximate operations, whose routines differ between widths, each lane of a vector form writes the
// bits of the scalar form.
TEST(GeneratedProgramForms, DomainProgramsOfExactOperationsGiveEveryLaneTheScalarBits)
{
    Ref::SGeneratorFeatures features;
    features.ApproximateMath = false;
    ::Test::ExpectStageAsTheReference(Ref::Stage::Domain, features, ::Test::CodeGenerationForms(), kSeeds,
                                      JudgeDomainProgram);
}

} // namespace
