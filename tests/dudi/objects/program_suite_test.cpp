// Every program of the shader generator's suites, and hand-written programs of the stages, created through the shader
// objects' creators with the CPU compiler. The compiler does not yet produce every form: a refusal is counted and
// printed with the compiler's own result, and only a wrong width, a creation that reports success for an object
// without code, or any result but success or the compiler's refusal fails. A geometry program whose lanes could emit
// different numbers of vertices, read from its decoded text here, must have been given one lane.
#include "brisk/interface/code_container.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_compilation.h"
#include "dudi/objects/shader_creation.h"
#include "host/shader/assembler.h"
#include "host/shader/decoder.h"
#include "host/shader/generator.h"
#include "tests/dudi/support/lent_pools.h"
#include "tests/support/seed_range.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace DUDI {
namespace {

using Host::Shader::Stage;

// The pixel, vertex and geometry tests run all five generator forms and the other three stages
// only the three of model 5.0, so this number is multiplied by five or by three for each stage.
constexpr uint32_t kSeedsPerForm = 50;
// E_FAIL is the one failure accepted from a creator. Any other code, even one for a lack of
// memory, ends the stage's test.
constexpr uint32_t kRefused = 0x80004005;

// Forwards to the real compiler and keeps the result and the width of each compile.
class CRecordingCompiler final : public WGFShaderCompiler::ICompiler {
public:
    // Takes over the reference to inner, which may be null; Made tells the test whether there is a
    // compiler to forward to.
    explicit CRecordingCompiler(WGFShaderCompiler::ICompiler* inner) : m_Inner(inner) {}
    ~CRecordingCompiler() override
    {
        // The test returns early when no compiler was made, and this destructor still runs then,
        // so null must be passed over.
        if (m_Inner) {
            m_Inner->Release();
        }
    }
    // Does nothing because the recorder lives on the test's stack: a holder that releases it must
    // neither delete it nor release the inner compiler, which the destructor does once.
    void Release() override {}
    int32_t Compile(WGFShaderCompiler::ICodeContainer* container, const DecodedInstruction* records, uint32_t count,
                    uint32_t stage, WGFShaderCompiler::ICompileOptions* options) override
    {
        const int32_t result = m_Inner->Compile(container, records, count, stage, options);
        // The code is noted and passed on unchanged, so a creator behaves as it would with the
        // inner compiler. The append takes no lock, so compiles through one recorder must come one
        // at a time.
        Results.push_back(result);
        return result;
    }
    void SetDumpOption(uint8_t enable, const char* folder) override { m_Inner->SetDumpOption(enable, folder); }
    void SetEncoderFlag(uint8_t flag) override { m_Inner->SetEncoderFlag(flag); }
    void SetCallDepthCheck(uint8_t enable) override { m_Inner->SetCallDepthCheck(enable); }

    [[nodiscard]] bool Made() const { return m_Inner != nullptr; }
    // Holds the codes of one creation in call order, since the test clears it before each program.
    std::vector<int32_t> Results;

private:
    WGFShaderCompiler::ICompiler* m_Inner;
};

// Text is assembler source that the test assembles just before the creation; Name serves only the
// failure messages.
struct SProgram {
    std::string Name;
    Stage ShaderStage;
    std::string Text;
};

const char* StageName(Stage stage)
{
    // The names stand in the order of the Stage values, which index the table without a bounds
    // check. A new or moved stage must change both together.
    static const char* const kNames[] = {"pixel", "vertex", "geometry", "hull", "domain", "compute"};
    return kNames[static_cast<uint32_t>(stage)];
}

// The hand-written programs and the generated ones of each form, of one stage.
std::vector<SProgram> SuitePrograms(Stage stage)
{
    // All stages' hand-written programs are listed here and filtered below. Three geometry
    // programs are there for EmitsDivergently: one declares instances, one emits in a loop and one
    // returns conditionally before its emit. No pixel program is written by hand, so that stage
    // runs generated ones alone.
    std::vector<SProgram> programs = {
        {"pass-through vertex", Stage::Vertex, "vs_4_0; dcl_input v0; dcl_output_siv o0, position; mov o0, v0; ret"},
        {"empty geometry", Stage::Geometry, "gs_5_0; ret"},
        {"one-point hull", Stage::Hull,
         "hs_5_0; hs_decls; dcl_input_control_point_count 1; dcl_output_control_point_count 1; "
         "dcl_tessellator_domain domain_isoline; dcl_tessellator_partitioning partitioning_integer; "
         "dcl_tessellator_output_primitive output_line; ret"},
        {"quad compute", Stage::Compute, "cs_5_0; dcl_thread_group 4, 1, 1; ret"},
        {"two geometry instances", Stage::Geometry,
         "gs_5_0; dcl_input v[1][0]; dcl_inputprimitive point; dcl_outputtopology pointlist; dcl_output o0; "
         "dcl_temps 1; dcl_gsinstances 2; dcl_maxout 4; mov r0.x, vGSInstanceID; iadd o0.x, v[0][0].x, r0.x; "
         "emit; ret"},
        {"emits in a loop", Stage::Geometry,
         "gs_4_0; dcl_input_siv v[3][0], position; dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; "
         "dcl_output_siv o0, position; dcl_temps 1; dcl_maxout 3; mov r0.x, l(0); loop; uge r0.y, r0.x, l(3); "
         "breakc_nz r0.y; mov o0, v[0][0]; emit; iadd r0.x, r0.x, l(1); endloop; ret"},
        {"a conditional return before an emit", Stage::Geometry,
         "gs_4_0; dcl_input_siv v[3][0], position; dcl_inputprimitive triangle; dcl_outputtopology trianglestrip; "
         "dcl_output_siv o0, position; dcl_temps 1; dcl_maxout 1; mov r0.x, v[0][0].x; retc_z r0.x; "
         "mov o0, v[0][0]; emit; ret"},
        {"two output control points", Stage::Hull,
         "hs_5_0; hs_decls; dcl_input_control_point_count 2; dcl_output_control_point_count 2; "
         "dcl_tessellator_domain domain_isoline; dcl_tessellator_partitioning partitioning_integer; "
         "dcl_tessellator_output_primitive output_line; hs_control_point_phase; dcl_input vicp[2][0]; "
         "dcl_output o0; dcl_input vOutputControlPointID; mov o0, vicp[vOutputControlPointID][0]; ret"},
        {"a domain of control points", Stage::Domain,
         "ds_5_0; dcl_tessellator_domain domain_isoline; dcl_input_control_point_count 2; dcl_input vDomain.xy; "
         "dcl_input vicp[2][0]; dcl_output o0; mov o0.xy, vDomain.xy; mov o0.z, vicp[1][0].x; mov o0.w, l(1.0); "
         "ret"},
    };
    Host::Shader::SGeneratorFeatures extended;
    // The flags not named in these assignments keep the defaults of SGeneratorFeatures, as do all
    // flags of the forms that pass empty braces.
    extended.InputPrimitives = extended.Instances = extended.ControlPoints = extended.ThreadGroups = true;
    extended.FallThroughBodies = extended.CompiledShapes = extended.EqualFactors = true;
    Host::Shader::SGeneratorFeatures interfaces;
    interfaces.Doubles = interfaces.Interfaces = true;
    const std::tuple<const char*, uint32_t, Host::Shader::SGeneratorFeatures> forms[] = {
        {"model 4.0", 40, {}},
        {"model 4.1", 41, {}},
        {"model 5.0", 50, {}},
        {"model 5.0 extended", 50, extended},
        {"model 5.0 with doubles and interfaces", 50, interfaces}};
    // Runs before the generated programs are added; those need no filter, because they are
    // generated for the requested stage.
    std::erase_if(programs, [stage](const SProgram& program) { return program.ShaderStage != stage; });
    // Hull and domain shaders exist only from shader model 5.0 on, and compute programs are
    // generated only at that model here too, so the 4.0 and 4.1 forms are skipped for them.
    const bool fiveOnly = stage == Stage::Hull || stage == Stage::Domain || stage == Stage::Compute;
    for (const auto& [form, model, features] : forms) {
        if (fiveOnly && model != 50) {
            continue;
        }
        for (const uint32_t seed : Test::Seeds(kSeedsPerForm)) {
            const Host::Shader::SGeneratedProgram generated =
                Host::Shader::Generate({stage, model, seed, 40, features});
            // The name carries stage, form and seed, for example "hull model 5.0 seed 7", which is
            // enough to generate a failing program again.
            programs.push_back(
                {std::string(StageName(stage)) + " " + form + " seed " + std::to_string(seed), stage, generated.Text});
        }
    }
    return programs;
}

// The object a creator made, judged: its programs at the width the object chose, with code.
std::string Broken(const CShader& shader, Stage stage)
{
    // An empty string means that the object passed. A pixel shader must hold neither program after
    // its creation, so it is judged here, before the checks that demand one.
    if (stage == Stage::Pixel) {
        return shader.m_LaneProgram || shader.m_OneLaneProgram ? "a pixel shader with a program" : "";
    }
    if (!shader.m_Compiled) {
        return "not marked compiled";
    }
    const uint32_t width = shader.GetLaneWidth();
    const WGFShaderCompiler::ICodeContainer* lanes = shader.m_LaneProgram;
    const WGFShaderCompiler::ICodeContainer* one = shader.m_OneLaneProgram;
    if (!lanes && !one) {
        return "no program";
    }
    // A width of 1 is left to the next check, which allows no lane-parallel program at all. At
    // width 8, a program of width 4 would be reported here.
    if (width != 1 && lanes && lanes->GetVectorSize() != width) {
        return "a lane-parallel program of width " + std::to_string(lanes->GetVectorSize());
    }
    if (width == 1 && lanes) {
        return "a lane-parallel program for a one-lane shader";
    }
    if (one && one->GetVectorSize() != 1) {
        return "a one-lane program of width " + std::to_string(one->GetVectorSize());
    }
    // These two stages need the one-lane program even beside a lane-parallel one; the others may
    // have either alone.
    if ((stage == Stage::Hull || stage == Stage::Domain) && !one) {
        return "no one-lane program";
    }
    // One of the two may still be null here, but not both, as that case has already returned.
    for (const WGFShaderCompiler::ICodeContainer* program : {lanes, one}) {
        if (program && !program->GetCode()) {
            return "a program without code";
        }
    }
    // The cast gives null for an object of another class. The result is dereferenced only for a
    // vertex, domain or geometry shader with a lane-parallel program, so the shaders of those
    // stages must derive from CSWGPShader.
    const auto* staged = dynamic_cast<const CSWGPShader*>(&shader);
    if (lanes && (stage == Stage::Vertex || stage == Stage::Domain || stage == Stage::Geometry) &&
        !staged->m_OutputLinkage.Entry()) {
        return "no output linkage";
    }
    return "";
}

// Whether the program's lanes could emit different numbers of vertices, from its decoded main body: it declares an
// instance count, emits or cuts inside a loop, or returns conditionally before an emit.
bool EmitsDivergently(const std::vector<uint32_t>& tokens)
{
    using Host::Shader::Opcode;
    // This is the nesting depth, not a count of loops seen: after the outermost loop closes it is
    // 0 again, and an emit that follows is not held against the program.
    int32_t loops = 0;
    bool returned = false;
    for (const Host::Shader::SInstruction& instruction : Host::Shader::Decode(tokens)) {
        const Opcode code = instruction.Code;
        // A label opens a subroutine's body, so the main body ends here and emits inside
        // subroutines are not looked at.
        if (code == Opcode::Label) {
            break;
        }
        const bool emits = code == Opcode::Emit || code == Opcode::EmitThenCut || code == Opcode::EmitStream ||
                           code == Opcode::EmitThenCutStream;
        const bool cuts = code == Opcode::Cut || code == Opcode::CutStream;
        // After a conditional return only an emit counts, while inside a loop a cut counts too. In
        // "emits in a loop" the loop raises the depth to 1 and the emit then returns true. An
        // instance declaration is enough whatever number it gives.
        if (code == Opcode::DclGsInstances || (loops > 0 && (emits || cuts)) || (returned && emits)) {
            return true;
        }
        loops += code == Opcode::Loop ? 1 : code == Opcode::EndLoop ? -1 : 0;
        // Never cleared: the scan follows the order of the text, not the flow, so one conditional
        // return affects every later emit.
        returned = returned || code == Opcode::RetC;
    }
    return false;
}

// 0 and the made object, or the creator's result.
std::pair<uint32_t, std::unique_ptr<CShader>> Create(Stage stage, const uint32_t* tokens)
{
    uint32_t result = 0;
    // Starts null, so a creator that fails without writing it yields an empty pointer.
    CShader* made = nullptr;
    switch (stage) {
    case Stage::Vertex:
        result = CreateVertexShader(tokens, reinterpret_cast<CVertexShader**>(&made));
        break;
    case Stage::Hull:
        result = CreateHullShader(tokens, reinterpret_cast<CHullShader**>(&made));
        break;
    case Stage::Domain:
        result = CreateDomainShader(tokens, reinterpret_cast<CDomainShader**>(&made));
        break;
    case Stage::Geometry: {
        // The creator writes a pointer of its own type, and the assignment below converts it to
        // the base class.
        CShaderWithStreamOutput* geometry = nullptr;
        result = CreateGeometryShader(tokens, &geometry);
        made = geometry;
        break;
    }
    case Stage::Pixel:
        result = CreatePixelShader(tokens, reinterpret_cast<CSWGPShader**>(&made));
        break;
    case Stage::Compute:
        result = CreateComputeShader(tokens, reinterpret_cast<CSWCSShader**>(&made));
        break;
    }
    // The caller owns the object, even one that came with a failing result.
    return {result, std::unique_ptr<CShader>(made)};
}

// One stage a test, so that the stages' programs compile side by side.
class ProgramSuite : public testing::TestWithParam<Stage> {};

TEST_P(ProgramSuite, EveryProgramCompilesOrIsRefusedAtTheChosenWidth)
{
    CRecordingCompiler compiler(CreatePooledCompiler());
    ASSERT_TRUE(compiler.Made());
    // Declared after the recorder and so destroyed before it, which keeps the compiler's address
    // valid for as long as the pools exist.
    Testing::CLentPools pools(&compiler);
    ASSERT_TRUE(pools.Ready());

    std::map<std::string, uint32_t> tally;
    uint32_t made = 0, divergent = 0;
    const std::vector<SProgram> programs = SuitePrograms(GetParam());
    for (const SProgram& program : programs) {
        const std::vector<uint32_t> tokens = Host::Shader::Assemble(program.Text).Tokens;
        compiler.Results.clear();
        // The tokens are declared before the object and outlive it within each turn of the loop.
        auto [result, shader] = Create(program.ShaderStage, tokens.data());
        if (result == 0) {
            ASSERT_NE(shader, nullptr) << program.Name;
            const std::string broken = Broken(*shader, program.ShaderStage);
            EXPECT_EQ(broken, "") << program.Name << "\n" << program.Text;
            if (program.ShaderStage == Stage::Geometry && EmitsDivergently(tokens)) {
                EXPECT_EQ(shader->GetLaneWidth(), 1u) << program.Name << "\n" << program.Text;
                EXPECT_EQ(shader->m_LaneProgram, nullptr) << program.Name;
                // Counts only programs whose objects were made; a refused one does not help to
                // reach the minimum checked at the end.
                ++divergent;
            }
            ++made;
            continue;
        }
        // A refusal must leave no object behind.
        EXPECT_EQ(shader, nullptr) << program.Name;
        ASSERT_EQ(result, kRefused) << program.Name << "\n" << program.Text;
        // Refusals are grouped by stage and list of codes. The codes print as signed numbers, so
        // 0x80004005 would read -2147467259, and an empty list means that the creator refused
        // without any compile.
        std::string why = std::string(StageName(program.ShaderStage)) + ": compiler results";
        for (const int32_t code : compiler.Results) {
            why += " " + std::to_string(code);
        }
        ++tally[why];
    }
    std::printf("%u of %zu programs made their objects, %u of them geometry programs that emit divergently\n", made,
                programs.size(), divergent);
    if (GetParam() == Stage::Geometry) {
        // The three hand-written programs cannot satisfy this alone: at least one generated
        // program must emit divergently and be made, or the one-lane rule would go untested on
        // generated code.
        EXPECT_GT(divergent, 3u);
    }
    for (const auto& [why, count] : tally) {
        std::printf("  refused %4u x %s\n", count, why.c_str());
    }
}

// The stage's name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Stages, ProgramSuite,
                         testing::Values(Stage::Vertex, Stage::Geometry, Stage::Hull, Stage::Domain, Stage::Pixel,
                                         Stage::Compute),
                         [](const testing::TestParamInfo<Stage>& info) { return std::string(StageName(info.param)); });

} // namespace
} // namespace DUDI
