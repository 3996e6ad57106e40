// The program generator's shaders of one stage, compiled in each form the stage is compiled to and judged by the
// reference interpreter: the driver that the differential tests of the graphics stages share.
#pragma once

#include "host/shader/generator.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include <functional>
#include <span>
#include <string>

namespace Test {

// A run of one program in one form: the compile's result and, when it succeeded, what differs from the reference
// (empty when nothing does).
struct SFormRun {
    int32_t Result = 0;
    std::string Difference;
};

using StageJudge =
    std::function<SFormRun(const Host::Shader::SGeneratedProgram&, const SCodeGenerationForm&, uint32_t featureBits)>;

// Every seed's program of the stage (generated with `features`) in every one of `forms`, folding on and off. A
// compile must succeed or end with its form's refusal: after -4 the width-1 form of the level is judged in its place,
// as the pipeline compiles it there; -5 is a level without the operation. Anything else fails, with the program.
void ExpectStageAsTheReference(Host::Shader::Stage stage, const Host::Shader::SGeneratorFeatures& features,
                               std::span<const SCodeGenerationForm> forms, uint32_t seeds, const StageJudge& judge);

// "" when the run left the control word as the pipeline set it, else what it left.
std::string MxcsrLeft(uint32_t mxcsr);

// What differs between the registers [0, count) that a run wrote and the reference's, each by its generated
// tolerance; `what` names the registers in the text ("lane 2 o", "patch 1 control point 0 o").
std::string RegisterDifferences(const std::string& what, const Host::Shader::Registers& expected,
                                const Host::Shader::Registers& actual, uint32_t count);

} // namespace Test
