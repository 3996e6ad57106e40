// Vertex shaders compiled through the compiler's public entry in one code-generation form and run once on a shader
// context of the pipeline's kind: the harness of the tests that judge generated code by the reference interpreter.
#pragma once

namespace DUDI {
struct SampledTexture;
}
namespace WGFShaderCompiler {
class ICodeContainer;
class ICompilerCallbacks;
class IShaderContext;
} // namespace WGFShaderCompiler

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

// Every form, or only the one that ZOQ_FUZZ_FORM names, for a long campaign on one form.
std::span<const SCodeGenerationForm> CodeGenerationForms();
// Whether this processor has the form's level; the compiler refuses the others with -5.
bool RunsOnThisProcessor(const SCodeGenerationForm& form);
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

struct SStageRun {
    int32_t Result = 0; // of the compile
    uint32_t MxcsrAfter = 0;
    std::vector<uint8_t> Code; // the generated function and its constants, when the compile succeeded
};

struct SVertexRun : SStageRun {
    std::vector<Host::Shader::Registers> Outputs; // per lane, when the compile succeeded
};

// Shader registers of every lane as the context's register blocks hold them (inputs, outputs, control points, patch
// constants): component c of register r of lane l at word lanes x (4r + c) + l.
class CLaneRegisters {
public:
    // The words start on a boundary of the lanes' width: eight lanes are read as 32-byte vectors.
    explicit CLaneRegisters(uint32_t lanes);
    // A copy would point into its source's words; a move keeps them.
    CLaneRegisters(const CLaneRegisters&) = delete;
    CLaneRegisters& operator=(const CLaneRegisters&) = delete;
    CLaneRegisters(CLaneRegisters&&) = default;
    CLaneRegisters& operator=(CLaneRegisters&&) = default;

    void Set(uint32_t lane, const Host::Shader::Registers& registers);
    [[nodiscard]] Host::Shader::Registers Get(uint32_t lane) const;
    [[nodiscard]] uint64_t Address() { return reinterpret_cast<uint64_t>(m_Words); }

private:
    uint32_t m_Lanes;
    std::vector<uint32_t> m_Storage;
    uint32_t* m_Words;
};

// Shader-resource view records by slot.
using ViewRecords = std::map<uint32_t, const DUDI::SampledTexture*>;

// May change the parsed records before the compile, for the compiler's own instructions that no token stream holds.
using RecordEdit = std::function<void(DUDI::DecodedInstruction*, uint32_t)>;
using ContextSetup = std::function<void(WGFShaderCompiler::IShaderContext&)>;

// A shader compiled once in the form and, when that succeeded, a context of its stage and width with the constant
// buffers of `resources` bound, on which its code runs as often as asked.
class CStageShader {
public:
    CStageShader(const Host::Shader::SShader& shader, const SCodeGenerationForm& form, uint32_t featureBits,
                 const Host::Shader::SResources& resources, const RecordEdit& edit = {});
    ~CStageShader();
    CStageShader(const CStageShader&) = delete;
    CStageShader& operator=(const CStageShader&) = delete;

    [[nodiscard]] int32_t Result() const { return m_Result; }
    [[nodiscard]] const std::vector<uint8_t>& Code() const { return m_Code; }
    // Runs the code once under the pipeline's control word, after `setup` has bound what the run reads and writes;
    // gives the control word that the code left.
    uint32_t Run(const ContextSetup& setup);

private:
    int32_t m_Result = 0;
    WGFShaderCompiler::ICodeContainer* m_Container;
    WGFShaderCompiler::IShaderContext* m_Context = nullptr;
    std::map<uint32_t, std::vector<Host::Shader::Vector>> m_Constants;
    std::vector<uint8_t> m_Code;
};

// A compile and one run of a CStageShader.
SStageRun RunStageShader(const Host::Shader::SShader& shader, const SCodeGenerationForm& form, uint32_t featureBits,
                         const Host::Shader::SResources& resources, const ContextSetup& setup,
                         const RecordEdit& edit = {});

// Compiles the shader in the form and, when that succeeds, runs lane l on inputs[l] (one entry for each of the form's
// lanes) with the constant buffers of `resources` and the views bound.
SVertexRun RunVertexShader(const Host::Shader::SShader& shader, const SCodeGenerationForm& form, uint32_t featureBits,
                           const Host::Shader::SResources& resources,
                           const std::vector<Host::Shader::Registers>& inputs, const ViewRecords& views = {},
                           const RecordEdit& edit = {});

// Compiles the compute shader in the form and, when that succeeds, runs every group of the dispatch, with the
// constant buffers of `constants` and the views bound; the unordered views' words change as the shader writes them.
struct SComputeView {
    std::vector<uint32_t>* Words;
    uint32_t Stride;    // 0 for a raw view
    bool Typed = false; // one 32-bit word an element, reached by the typed atomics through the record's address routine
};
int32_t RunComputeShader(const Host::Shader::SShader& shader, const SCodeGenerationForm& form, uint32_t featureBits,
                         const Host::Shader::SResources& constants, const std::map<uint32_t, SComputeView>& resources,
                         const std::map<uint32_t, SComputeView>& unorderedViews, std::array<uint32_t, 3> groups,
                         uint32_t& mxcsrAfter);

// The compile of the shader in the form through the compiler's public entry: the result code, and the code in the
// container when it succeeded.
int32_t CompileShader(const Host::Shader::SShader& shader, const SCodeGenerationForm& form, uint32_t featureBits,
                      WGFShaderCompiler::ICodeContainer* container, const RecordEdit& edit = {});

// A compile may end with the code of a form that cannot take the shader (-4: the pipeline compiles it at width 1) or
// of a level that lacks an operation (-5).
bool IsRefusalOfTheForm(int32_t result);

// While one lives, the compiles of its thread call sampling routines through `routines`; without one they compile no
// sampling call.
class CScopedSamplingRoutines {
public:
    explicit CScopedSamplingRoutines(WGFShaderCompiler::ICompilerCallbacks& routines);
    ~CScopedSamplingRoutines();
    CScopedSamplingRoutines(const CScopedSamplingRoutines&) = delete;
    CScopedSamplingRoutines& operator=(const CScopedSamplingRoutines&) = delete;

private:
    WGFShaderCompiler::ICompilerCallbacks* m_Previous;
};

} // namespace Test
