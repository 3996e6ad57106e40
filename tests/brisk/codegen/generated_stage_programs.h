// The program generator's shaders of one stage, compiled in each form the stage is compiled to and judged by the
// reference interpreter: the driver that the differential tests of the graphics stages share.
#pragma once

#include "host/shader/generator.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace Test {

// A run of one program in one form: the compile's result and, when it succeeded, what differs from the reference
// (empty when nothing does) and every word that the invocations wrote, in the order the judge ran them, the same in
// every form.
struct SFormRun {
    int32_t Result = 0;
    std::string Difference;
    std::vector<uint32_t> Words;
};

using StageJudge =
    std::function<SFormRun(const Host::Shader::SGeneratedProgram&, const SCodeGenerationForm&, uint32_t featureBits)>;

// Every seed's program of the stage (generated with `features`) in every one of `forms`, folding on and off. A
// compile must succeed or end with its form's refusal: after -4 the width-1 form of the level is judged in its place,
// as the pipeline compiles it there; -5 is a level without the operation. Anything else fails, with the program.
// Where the program holds no operation whose result a form may compute otherwise (see LanesMayDifferFromWidthOne),
// every lane of a vector form writes the bits that the scalar form of its level writes.
void ExpectStageAsTheReference(Host::Shader::Stage stage, const Host::Shader::SGeneratorFeatures& features,
                               std::span<const SCodeGenerationForm> forms, uint32_t seeds, const StageJudge& judge);

// Whether the program holds an operation whose bits the vector forms may compute otherwise than the one-lane forms,
// as their code is specified to: the reciprocal square root's estimate, the logarithm, exponential, sine and cosine,
// whose routines for one, four and eight lanes are different approximations within the same tolerance, resource
// queries at levels outside the view and the screen-space derivatives.
bool LanesMayDifferFromWidthOne(const std::string& text);

// Appends registers [0, count) to the run's words.
void AppendWords(SFormRun& run, const Host::Shader::Registers& registers, uint32_t count);

// What differs between the words of a vector form's run and those of the scalar form of its level; "" when none.
std::string LaneDifferences(const SFormRun& lanes, const SFormRun& widthOne);

// "" when the run left the control word as the pipeline set it, else what it left.
std::string MxcsrLeft(uint32_t mxcsr);

// What differs between the registers [0, count) that a run wrote and the reference's, each by its generated
// tolerance; `what` names the registers in the text ("lane 2 o", "patch 1 control point 0 o").
std::string RegisterDifferences(const std::string& what, const Host::Shader::Registers& expected,
                                const Host::Shader::Registers& actual, uint32_t count);

} // namespace Test
