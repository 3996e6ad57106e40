// The program generator's geometry shaders through the compiler's public entry in the one-lane forms that the shader
// objects compile them in, folding on and off: each primitive's emits and cuts against the reference interpreter's.
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/shader_context.h"
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "host/shader/interpreter.h"
#include "platform/process.h"
#include "tests/brisk/codegen/generated_stage_programs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace Ref = Host::Shader;

constexpr uint32_t kSeeds = 4;
// As many primitives as the widest form has lanes.
constexpr uint32_t kPrimitives = 8;
constexpr uint32_t kOutputRegisters = 3;
// The callback table: the recorder, then an emit for each of four streams, then the cuts.
constexpr uint32_t kEmitEntry = 1;
constexpr uint32_t kCutEntry = 5;
constexpr uint32_t kStreams = 4;

// Takes each emitted vertex of every lane from the output block, and notes where a strip starts, as the geometry
// unit's callbacks would hand them on. An emit or cut of a vector form is one call for all its lanes.
class CEmitRecorder {
public:
    explicit CEmitRecorder(uint32_t lanes) : m_Output(lanes), m_Lanes(lanes), m_Emitted(lanes) {}

    template <uint32_t Stream>
    static uint32_t ZOQ_MS_ABI Emit(CEmitRecorder* recorder)
    {
        for (uint32_t lane = 0; lane < recorder->m_Lanes; ++lane) {
            recorder->m_Emitted[lane].push_back({Stream, recorder->m_StripStarts, recorder->m_Output.Get(lane)});
        }
        recorder->m_StripStarts = false;
        return 1;
    }
    static uint32_t ZOQ_MS_ABI Cut(CEmitRecorder* recorder)
    {
        recorder->m_StripStarts = true;
        return 0;
    }

    void Bind(WGFShaderCompiler::IShaderContext& context)
    {
        uint64_t callbacks[WGFShaderCompiler::kGeometryCallbackCount] = {reinterpret_cast<uint64_t>(this)};
        const uint64_t emits[kStreams] = {Address(Emit<0>), Address(Emit<1>), Address(Emit<2>), Address(Emit<3>)};
        for (uint32_t s = 0; s < kStreams; ++s) {
            callbacks[kEmitEntry + s] = emits[s];
        }
        for (uint32_t k = kCutEntry; k < WGFShaderCompiler::kGeometryCallbackCount; ++k) {
            callbacks[k] = Address(Cut);
        }
        context.SetGeometryCallbacks(callbacks);
        context.SetMainOutputBuffer(m_Output.Address());
    }
    [[nodiscard]] const std::vector<Ref::SEmittedVertex>& Emitted(uint32_t lane) const { return m_Emitted[lane]; }

private:
    template <typename F>
    static uint64_t Address(F* function)
    {
        return reinterpret_cast<uint64_t>(function);
    }

    ::Test::CLaneRegisters m_Output;
    uint32_t m_Lanes;
    bool m_StripStarts = true;
    std::vector<std::vector<Ref::SEmittedVertex>> m_Emitted;
};

std::vector<Ref::Registers> PrimitiveInputs(uint32_t primitive)
{
    std::vector<Ref::Registers> vertices;
    for (uint32_t k = 0; k < Ref::kGeneratedVertices; ++k) {
        vertices.push_back(Ref::GenerateInputs(1 + primitive * Ref::kGeneratedVertices + k));
    }
    return vertices;
}

std::string EmitDifferences(const std::string& where, const std::vector<Ref::SEmittedVertex>& expected,
                            const std::vector<Ref::SEmittedVertex>& actual)
{
    if (expected.size() != actual.size()) {
        return " " + where + std::to_string(actual.size()) + " emits and not " + std::to_string(expected.size()) + ";";
    }
    std::string difference;
    for (uint32_t v = 0; v < expected.size(); ++v) {
        const std::string vertex = where + "emit " + std::to_string(v);
        if (expected[v].Stream != actual[v].Stream || expected[v].StartsStrip != actual[v].StartsStrip) {
            difference += " " + vertex + " is on stream " + std::to_string(actual[v].Stream) +
                          (actual[v].StartsStrip ? " starting" : " continuing") + " a strip;";
        }
        difference +=
            ::Test::RegisterDifferences(vertex + " o", expected[v].Outputs, actual[v].Outputs, kOutputRegisters);
    }
    return difference;
}

// The words of the emitted vertices, their streams and strip starts among them.
void AppendEmits(::Test::SFormRun& run, const std::vector<Ref::SEmittedVertex>& emitted)
{
    for (const Ref::SEmittedVertex& vertex : emitted) {
        run.Words.push_back(vertex.Stream);
        run.Words.push_back(vertex.StartsStrip ? 1 : 0);
        ::Test::AppendWords(run, vertex.Outputs, kOutputRegisters);
    }
}

// Primitives [first, first + lanes) as the geometry unit runs them: each input vertex a register block of the lanes in
// the context's input slots, the primitive IDs in its field, and the emit and cut callbacks.
std::string RunPrimitives(::Test::CStageShader& compiled, const ::Test::SCodeGenerationForm& form, uint32_t first,
                          std::vector<std::vector<Ref::SEmittedVertex>>& emitted)
{
    std::vector<::Test::CLaneRegisters> inputs;
    for (uint32_t k = 0; k < Ref::kGeneratedVertices; ++k) {
        inputs.emplace_back(form.Lanes);
    }
    for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
        const std::vector<Ref::Registers> vertices = PrimitiveInputs(first + lane);
        for (uint32_t k = 0; k < inputs.size(); ++k) {
            inputs[k].Set(lane, vertices[k]);
        }
    }
    CEmitRecorder recorder(form.Lanes);
    auto bind = [&](WGFShaderCompiler::IShaderContext& context) {
        recorder.Bind(context);
        auto* slots = reinterpret_cast<uint64_t*>(context.GetInputBufferField());
        for (uint32_t k = 0; k < inputs.size(); ++k) {
            slots[k] = inputs[k].Address();
        }
        auto* primitiveIds = reinterpret_cast<uint32_t*>(context.GetPrimitiveIdField());
        for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
            primitiveIds[lane] = first + lane;
        }
    };
    const std::string mxcsr = ::Test::MxcsrLeft(compiled.Run(bind));
    for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
        emitted.push_back(recorder.Emitted(lane));
    }
    return mxcsr;
}

::Test::SFormRun JudgeGeometryProgram(const Ref::SGeneratedProgram& program, const ::Test::SCodeGenerationForm& form,
                                      uint32_t featureBits)
{
    const Ref::SShader shader = Ref::Assemble(program.Text);
    ::Test::CStageShader compiled(shader, form, featureBits, program.Resources);
    if (compiled.Result() != 0) {
        return {compiled.Result(), {}, {}};
    }
    ::Test::SFormRun judged;
    std::vector<std::vector<Ref::SEmittedVertex>> emitted;
    for (uint32_t first = 0; first < kPrimitives; first += form.Lanes) {
        judged.Difference += RunPrimitives(compiled, form, first, emitted);
    }
    Ref::SResources resources = program.Resources;
    const Ref::CInterpreter interpreter(shader, resources);
    for (uint32_t p = 0; p < kPrimitives; ++p) {
        judged.Difference += EmitDifferences("primitive " + std::to_string(p) + " ",
                                             interpreter.RunGeometry(PrimitiveInputs(p), p), emitted[p]);
        AppendEmits(judged, emitted[p]);
    }
    return judged;
}

std::vector<::Test::SCodeGenerationForm> OneLaneForms()
{
    std::vector<::Test::SCodeGenerationForm> forms;
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        if (form.Lanes == 1) {
            forms.push_back(form);
        }
    }
    return forms;
}

// The components y and z of v[1][1] share the address of vertex 1: the first block reads one of them in place and
// leaves the other to be loaded in the loop, which still needs that address.
constexpr const char* kAddressSharedByTwoReads = R"(gs_5_0
dcl_input_siv v[3][0], position
dcl_input v[3][1]
dcl_inputprimitive triangle
dcl_stream m0
dcl_outputtopology trianglestrip
dcl_output_siv o0, position
dcl_output o1
dcl_output o2
dcl_maxout 56
dcl_temps 20
dcl_indexableTemp x1[4], 4
bfi r1.z, r2.xzzy, l(0), r2.xyzw, r0.wyzz
mov r0.z, x1[r14.y + 0].ywyy
mov r15.x, l(0)
loop
ilt r12.x, r15.x, l(3)
breakc_z r12.x
iadd r15.x, r15.x, l(1)
imad r2.yz, r2.zwxw, v[1][1].xyzw, r0.xyzw
endloop
callc_nz r12.x, l2
mov r12, r0
imad r12, r12, l(31), r1
imad r12, r12, l(31), r2
mov o0, r12
mov o1, r2
mov o2, r1
emit
ret
label l2
ret
)";

// The load of x1 through the second r14.y reads back the store into x1 through the first. The walk that gives the
// packed quads their components meets that load, through the readers of an earlier store, before it meets the store
// into x1; the store still writes the components the load reads.
constexpr const char* kStoreThatALoadReadsBack = R"(gs_5_0
dcl_immediateConstantBuffer { { 1, 1870767718, 1, 3425805350 } }
dcl_input_siv v[3][0], position
dcl_input v[3][1]
dcl_inputprimitive triangle
dcl_stream m0
dcl_outputtopology trianglestrip
dcl_output_siv o0, position
dcl_output o1
dcl_output o2
dcl_maxout 4
dcl_temps 15
dcl_indexableTemp x0[4], 4
dcl_indexableTemp x1[4], 4
mov r0, l(0)
mov r3, l(31, 1416384244, 246386634, 2052185992)
mov r6, l(0)
mov r7, l(-4.25, -0.5, 7.25, -6.0)
mov r14, l(0)
mov x1[1], l(0)
mov r1, v[1][1].yzxy
and r14.y, l(-1), l(1)
mov x0[r14.y + 2].yw, -r7.xyzw
swapc r0.xz, r0.yw, r1.xxxw, v[2][1].xyzw, r0.wyxw
and r14.y, r0.y, l(3)
mov x1[r14.y + 0].xyzw, l(1, 32, 1750599679, 196296536)
and r14.y, icb[r14.x + 0].y, l(1)
mov r2.xw, x1[r14.y + 1].wxzy
swapc r0.xz, r0.yw, r2.xwzx, r3.xyzw, icb[r14.x + 0].zzzw
and r14.y, r2.x, l(1)
mov r6.xy, x0[r14.y + 2].yyyw
mov x0[3].xw, -r6.zwyx
mov r7.z, x0[r14.y + 0].xzyx
mov o0, r0
mov o1, r6
mov o2, r7
emit_stream m0
)";

// A fixture in the one-lane forms, folding on and off, against the reference.
void ExpectOneLaneFormsAsTheReference(const char* text)
{
    Ref::SGeneratedProgram program;
    program.Text = text;
    for (const ::Test::SCodeGenerationForm& form : OneLaneForms()) {
        for (const ::Test::SFolding& folding : ::Test::Foldings()) {
            const ::Test::SFormRun run = JudgeGeometryProgram(program, form, folding.FeatureBits);
            // A processor without the level's instructions.
            if (run.Result == WGFShaderCompiler::BriskCode::CpuLevelUnsupported) {
                continue;
            }
            EXPECT_EQ(run.Result, 0) << form.Name << ", " << folding.Name;
            EXPECT_EQ(run.Difference, "") << form.Name << ", " << folding.Name;
        }
    }
}

TEST(GeneratedProgramForms, AnInputReadInPlaceKeepsItsAddressForItsOtherReaders)
{
    ExpectOneLaneFormsAsTheReference(kAddressSharedByTwoReads);
}

TEST(GeneratedProgramForms, AStoreKeepsTheComponentsThatALaterLoadReadsWhereverTheWalkMeetsTheLoad)
{
    ExpectOneLaneFormsAsTheReference(kStoreThatALoadReadsBack);
}

TEST(GeneratedProgramForms, GeometryProgramsEmitAsTheReferenceInTheOneLaneForms)
{
    ::Test::ExpectStageAsTheReference(Ref::Stage::Geometry, {}, OneLaneForms(), kSeeds, JudgeGeometryProgram);
}

// A vector form's emit hands on the vertex of every lane, so its programs are those whose every invocation emits at
// the same places: without branches, loops, switches, subroutines or early returns.
Ref::SGeneratorFeatures OneEmitSequence()
{
    Ref::SGeneratorFeatures features;
    features.Branches = false;
    features.Loops = false;
    features.Switches = false;
    features.Calls = false;
    features.EarlyReturns = false;
    return features;
}

TEST(GeneratedProgramForms, GeometryProgramsOfOneEmitSequenceEmitAsTheReferenceInEveryForm)
{
    ::Test::ExpectStageAsTheReference(Ref::Stage::Geometry, OneEmitSequence(), ::Test::CodeGenerationForms(), kSeeds,
                                      JudgeGeometryProgram);
}

// Without the approximate operations, whose routines differ between widths, each lane of a vector form writes the
// bits of the scalar form.
TEST(GeneratedProgramForms, GeometryProgramsOfExactOperationsGiveEveryLaneTheScalarBits)
{
    Ref::SGeneratorFeatures features = OneEmitSequence();
    features.ApproximateMath = false;
    ::Test::ExpectStageAsTheReference(Ref::Stage::Geometry, features, ::Test::CodeGenerationForms(), kSeeds,
                                      JudgeGeometryProgram);
}

} // namespace
