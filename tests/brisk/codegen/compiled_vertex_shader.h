// Vertex shaders compiled through the compiler's public entry in one code-generation form and run once on a shader
// context of the pipeline's kind: the harness of the tests that judge generated code by the reference interpreter.
#pragma once

namespace DUDI {
struct SampledTexture;
}

#include "brisk/interface/compile_options.h"
#include "brisk/interface/decoded_instruction.h"
#include "host/shader/interpreter.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

namespace Test {

// A form the compiler generates code in. A new generator is one row of CodeGenerationForms.
struct SCodeGenerationForm {
    const char* Name;
    WGFShaderCompiler::CodeGenKind Kind;
    uint32_t Lanes;
    uint32_t Level;
};

std::span<const SCodeGenerationForm> CodeGenerationForms();
// The width-1 form of a level, which the pipeline compiles a shader in when a vector form refuses it with -4.
const SCodeGenerationForm& WidthOneForm(uint32_t level);

struct SFolding {
    const char* Name;
    uint32_t FeatureBits;
};

// Constant folding on and off.
std::span<const SFolding> Foldings();

// The control word that the pipeline runs generated code under.
inline constexpr uint32_t kPipelineMxcsr = 0x9FC0;
// The sticky exception flags that arithmetic raises; the rest of the word is the control the code must leave.
inline constexpr uint32_t kMxcsrFlags = 0x3F;

struct SVertexRun {
    int32_t Result = 0;                           // of the compile
    std::vector<Host::Shader::Registers> Outputs; // per lane, when the compile succeeded
    uint32_t MxcsrAfter = 0;
    std::vector<uint8_t> Code; // the generated function and its constants, when the compile succeeded
};

// Shader-resource view records by slot.
using ViewRecords = std::map<uint32_t, const DUDI::SampledTexture*>;

// Compiles the shader in the form and, when that succeeds, runs lane l on inputs[l] (one entry for each of the form's
// lanes) with the constant buffers of `resources` and the views bound.
// `edit` may change the parsed records before the compile, for the compiler's own instructions that no token stream
// holds.
using RecordEdit = std::function<void(DUDI::DecodedInstruction*, uint32_t)>;
SVertexRun RunVertexShader(const Host::Shader::SShader& shader, const SCodeGenerationForm& form, uint32_t featureBits,
                           const Host::Shader::SResources& resources,
                           const std::vector<Host::Shader::Registers>& inputs, const ViewRecords& views = {},
                           const RecordEdit& edit = {});

// Compiles the compute shader in the form and, when that succeeds, runs every group of the dispatch, with the
// constant buffers of `constants` and the views bound; the unordered views' words change as the shader writes them.
struct SComputeView {
    std::vector<uint32_t>* Words;
    uint32_t Stride; // 0 for a raw view
};
int32_t RunComputeShader(const Host::Shader::SShader& shader, const SCodeGenerationForm& form, uint32_t featureBits,
                         const Host::Shader::SResources& constants, const std::map<uint32_t, SComputeView>& resources,
                         const std::map<uint32_t, SComputeView>& unorderedViews, std::array<uint32_t, 3> groups,
                         uint32_t& mxcsrAfter);

// A compile may end with the code of a form that cannot take the shader (-4: the pipeline compiles it at width 1) or
// of a level that lacks an operation (-5).
bool IsRefusalOfTheForm(int32_t result);

} // namespace Test
