// zoq-host shader --run on both device kinds: the generated programs of every stage but the pixel stage, run as the
// command runs them, print what the reference interpreter computes, and the same on a pass-through and a switching
// device; and a shader that the command cannot run gets a message.
#include "host/kernel/device_kind_setting.h"
#include "host/scenes/cpu_compiles.h"
#include "host/scenes/shader_run.h"
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "tests/end_to_end/streamed_strips.h"
#include "tests/support/seed_range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Host {
namespace {

using Shader::Registers;
using Shader::Stage;
using Shader::Vector;

// Program n of a stage in each form has the seed, model and features of the generator's own suite. A few run in every
// build; ZOQ_FUZZ_COUNT=40 walks the whole suite, and more go on with seeds of their own. Welk has no model above 4.1.
constexpr uint32_t kUsualPrograms = 3;
constexpr uint32_t kProgramSize = 40;

struct SProgramForm {
    const char* Name;
    std::vector<Stage> Stages;
    // Of program n of the stage at the given place in Stages; none where the generation cannot run it.
    std::optional<Shader::SGeneratorOptions> (*Options)(std::string_view generation, Stage stage, uint32_t place,
                                                        uint32_t index);
};

// 30 a stage, of shader model 4.0 every third where the stage has it: doubles, and calls through interfaces in two
// seeds of five.
std::optional<Shader::SGeneratorOptions> UsualProgram(std::string_view generation, Stage stage, uint32_t,
                                                      uint32_t index)
{
    const uint32_t seed = index * 6 + static_cast<uint32_t>(stage);
    const bool hasModel4 = stage != Stage::Hull && stage != Stage::Domain;
    const uint32_t model = index % 3 == 0 && hasModel4 ? 40 : generation == "welk" ? 41 : 50;
    return Shader::SGeneratorOptions{stage, model, seed, kProgramSize, {.Doubles = true, .Interfaces = seed % 5 < 2}};
}

// 40 geometry shaders of strips that cut anywhere, of model 4.0 and 5.0 by turns.
std::optional<Shader::SGeneratorOptions> StripsProgram(std::string_view generation, Stage stage, uint32_t,
                                                       uint32_t index)
{
    const uint32_t model = 40 + index % 2 * 10;
    if (model == 50 && generation == "welk") {
        return std::nullopt;
    }
    return Shader::SGeneratorOptions{stage, model, index, kProgramSize, {.Strips = true}};
}

// 16 compute shaders of thread groups of every shape, sharing memory in three of four and atomics in every other one,
// whose views are raw or structured; of shader model 5, which Welk has not.
std::optional<Shader::SGeneratorOptions> ThreadGroupsProgram(std::string_view generation, Stage stage, uint32_t,
                                                             uint32_t index)
{
    if (generation == "welk") {
        return std::nullopt;
    }
    return Shader::SGeneratorOptions{stage,
                                     50,
                                     index,
                                     kProgramSize,
                                     {.SharedMemory = index % 4 != 3, .Atomics = index % 2 == 0, .ThreadGroups = true}};
}

// 24 programs of the vertex, geometry, hull and domain stages by turns that sample views t1 to t3 through s0 and s1,
// with constant indices from every component; and as many that query the views' sizes. Welk runs them at model 4.1.
template <bool sizeQueries>
std::optional<Shader::SGeneratorOptions> SamplingProgram(std::string_view generation, Stage stage, uint32_t place,
                                                         uint32_t index)
{
    const uint32_t seed = index * 4 + place;
    const uint32_t model = generation == "welk" ? 41 : 50;
    return Shader::SGeneratorOptions{stage,
                                     model,
                                     seed,
                                     kProgramSize,
                                     {.Sampling = true, .SizeQueries = sizeQueries, .ConstantIndices = !sizeQueries}};
}

const SProgramForm kProgramForms[] = {
    {"usual", {Stage::Vertex, Stage::Hull, Stage::Domain, Stage::Geometry, Stage::Compute}, UsualProgram},
    {"strips", {Stage::Geometry}, StripsProgram},
    {"thread groups", {Stage::Compute}, ThreadGroupsProgram},
    {"sampling", {Stage::Vertex, Stage::Geometry, Stage::Hull, Stage::Domain}, SamplingProgram<false>},
    {"size queries", {Stage::Vertex, Stage::Geometry, Stage::Hull, Stage::Domain}, SamplingProgram<true>},
};

// What --run reads back as the reference computes it. The stages that feed the shader hand on zeros, a position of
// (0, 0, 0, 1) where a geometry shader reads one, and 1.0 in every patch constant that a domain shader reads; cb0
// and cb1 are bound as the program gives them, and its class instances, views and samplers.
class CReferenceRun {
public:
    // A geometry shader's strips hand on primitives of `primitiveVertices` each.
    CReferenceRun(const Shader::SShader& shader, const Shader::SGeneratedProgram& program,
                  uint32_t primitiveVertices = 3)
        : m_Shader(shader), m_PrimitiveVertices(primitiveVertices), m_Views(program)
    {
        m_Resources.Textures = &m_Views;
        m_Resources.ConstantBuffers = program.Resources.ConstantBuffers;
        m_Resources.ClassInstances = program.Resources.ClassInstances;
        // A compute shader's views are all of zeros and of u0's size, one group of it written.
        if (shader.GetStage() == Stage::Compute) {
            const size_t words = program.Resources.UnorderedBuffers.at(0).Words.size();
            for (const auto& [slot, buffer] : program.Resources.UnorderedBuffers) {
                m_Resources.UnorderedBuffers[slot].Words.assign(words, 0);
            }
            for (const auto& [slot, buffer] : program.Resources.Buffers) {
                m_Resources.Buffers[slot].Words.assign(words, 0);
            }
        }
    }

    SShaderOutput Run() const
    {
        const Shader::CInterpreter reference(m_Shader, m_Resources);
        switch (m_Shader.GetStage()) {
        case Stage::Vertex:
            return {.Vertices = {reference.RunVertex(Registers{})[0]}};
        case Stage::Geometry:
            return Geometry(reference);
        case Stage::Hull:
            return Hull(reference);
        case Stage::Domain:
            return Domain(reference);
        case Stage::Compute:
            reference.Dispatch(1, 1, 1);
            return {.Words = m_Resources.UnorderedBuffers.at(0).Words};
        case Stage::Pixel:
            break;
        }
        throw std::invalid_argument("a stage that this test does not run");
    }

private:
    std::vector<Registers> FedVertices(uint32_t count) const
    {
        std::vector<Registers> vertices(count);
        for (const Shader::SSignatureElement& input : m_Shader.Inputs) {
            if (input.Value == Shader::SystemValue::Position) {
                for (Registers& vertex : vertices) {
                    vertex[input.Register][3] = std::bit_cast<uint32_t>(1.0f);
                }
            }
        }
        return vertices;
    }

    SShaderOutput Geometry(const Shader::CInterpreter& reference) const
    {
        std::vector<Vector> streamed;
        std::vector<Vector> strip;
        for (const Shader::SEmittedVertex& vertex : reference.RunGeometry(FedVertices(Shader::kGeneratedVertices))) {
            if (vertex.StartsStrip) {
                AppendPrimitives(strip, m_PrimitiveVertices, streamed);
                strip.clear();
            }
            strip.push_back(vertex.Outputs[0]);
        }
        AppendPrimitives(strip, m_PrimitiveVertices, streamed);
        return {.Vertices = streamed};
    }

    SShaderOutput Hull(const Shader::CInterpreter& reference) const
    {
        const Shader::SPatch patch = reference.RunHull(FedVertices(Shader::kGeneratedVertices));
        SShaderOutput output;
        for (const Registers& point : patch.ControlPoints) {
            output.Vertices.push_back(point[0]);
        }
        for (const Shader::SSignatureElement& constant : m_Shader.PatchConstants) {
            if (constant.Value != Shader::SystemValue::None) {
                output.Factors.push_back(patch.Constants[constant.Register][std::countr_zero(constant.Mask)]);
            }
        }
        return output;
    }

    // The generated domain shaders take triangles, of which a patch of unit factors makes its three corners.
    SShaderOutput Domain(const Shader::CInterpreter& reference) const
    {
        Shader::SPatch patch;
        patch.ControlPoints = FedVertices(Shader::kGeneratedVertices);
        for (const Shader::SSignatureElement& constant : m_Shader.PatchConstants) {
            for (uint32_t c = 0; c < 4; ++c) {
                if (constant.Mask >> c & 1) {
                    patch.Constants[constant.Register][c] = std::bit_cast<uint32_t>(1.0f);
                }
            }
        }
        const uint32_t one = std::bit_cast<uint32_t>(1.0f);
        SShaderOutput output;
        for (const Vector& corner : {Vector{one, 0, 0, 0}, Vector{0, one, 0, 0}, Vector{0, 0, one, 0}}) {
            output.Vertices.push_back(reference.RunDomain(patch, corner)[0]);
        }
        return output;
    }

    const Shader::SShader& m_Shader;
    uint32_t m_PrimitiveVertices;
    Shader::CGeneratedViews m_Views;
    mutable Shader::SResources m_Resources;
};

SShaderOutput RunOnDevice(const char* generation, DeviceKind kind, const Shader::SShader& shader,
                          const Shader::SGeneratedProgram& program)
{
    const CDeviceKindSetting setting(kind);
    CSystem system(generation);
    SShaderRun run = {.Run = true,
                      .Instances = program.Resources.ClassInstances,
                      .Views = program.Views,
                      .Samplers = program.Samplers};
    for (const auto& [slot, constants] : program.Resources.ConstantBuffers) {
        run.Constants.resize(std::max<size_t>(run.Constants.size(), slot + 1));
        run.Constants[slot] = constants;
    }
    if (const auto buffer = program.Resources.UnorderedBuffers.find(0);
        buffer != program.Resources.UnorderedBuffers.end()) {
        run.ComputeWords = static_cast<uint32_t>(buffer->second.Words.size());
    }
    std::optional<SShaderOutput> output = CompileShaderKernel(system, shader, run).Output;
    if (!output) {
        throw std::runtime_error("the run read nothing back");
    }
    return *output;
}

// A domain shader's points come in the order of the tessellator that made them, which differs between the two paths.
std::vector<Vector> InOrderOfValue(std::vector<Vector> vertices)
{
    std::ranges::sort(vertices);
    return vertices;
}

// Output 0 of every stage, and the words of a compute shader's u0 as the three outputs of each thread.
void ExpectAgree(const SShaderOutput& expected, const SShaderOutput& actual, bool isDomain, const char* what)
{
    const std::vector<Vector> expectedVertices = isDomain ? InOrderOfValue(expected.Vertices) : expected.Vertices;
    const std::vector<Vector> actualVertices = isDomain ? InOrderOfValue(actual.Vertices) : actual.Vertices;
    ASSERT_EQ(actualVertices.size(), expectedVertices.size()) << what;
    for (size_t vertex = 0; vertex < expectedVertices.size(); ++vertex) {
        EXPECT_TRUE(Shader::Matches(expectedVertices[vertex], actualVertices[vertex], Shader::GeneratedTolerance(0)))
            << what << ": vertex " << vertex << " is " << Shader::ToString(actualVertices[vertex]) << " and not "
            << Shader::ToString(expectedVertices[vertex]);
    }
    EXPECT_EQ(actual.Factors, expected.Factors) << what;
    EXPECT_EQ(actual.IsCulled, expected.IsCulled) << what;
    ASSERT_EQ(actual.Words.size(), expected.Words.size()) << what;
    for (size_t first = 0; first + 4 <= expected.Words.size(); first += 4) {
        Vector want;
        Vector got;
        std::memcpy(want.data(), &expected.Words[first], sizeof(want));
        std::memcpy(got.data(), &actual.Words[first], sizeof(got));
        const uint32_t output = static_cast<uint32_t>(first / 4 % 3);
        EXPECT_TRUE(Shader::Matches(want, got, Shader::GeneratedTolerance(output)))
            << what << ": u0 words " << first << " are " << Shader::ToString(got) << " and not "
            << Shader::ToString(want);
    }
}

// The vertices of each primitive that a geometry shader's strips hand on, by its declared output topology.
uint32_t StripPrimitiveVertices(const std::string& text)
{
    return text.find("dcl_outputtopology pointlist") != text.npos   ? 1
           : text.find("dcl_outputtopology linestrip") != text.npos ? 2
                                                                    : 3;
}

// Runs the program on both device kinds, and the reference, and compares the three.
void WalkProgram(const char* generation, const char* form, uint32_t index, const Shader::SGeneratedProgram& program)
{
    const Shader::SShader shader = Shader::Assemble(program.Text);
    const std::string name = std::string(form) + " program " + std::to_string(index) + " of stage " +
                             std::to_string(static_cast<int>(shader.GetStage())) + "\n" + program.Text;
    SCOPED_TRACE(name);
    // The processor model aborts on a misuse: the note names the program that led to it.
    const ::Test::CCaseNote note([&] { return name; });
    const SShaderOutput expected = CReferenceRun(shader, program, StripPrimitiveVertices(program.Text)).Run();
    const bool isDomain = shader.GetStage() == Stage::Domain;
    const SShaderOutput passThrough = RunOnDevice(generation, DeviceKind::PassThrough, shader, program);
    const SShaderOutput switching = RunOnDevice(generation, DeviceKind::Switching, shader, program);
    ExpectAgree(expected, passThrough, isDomain, "the pass-through device");
    ExpectAgree(expected, switching, isDomain, "the switching device");
    ExpectAgree(passThrough, switching, isDomain, "the switching device against the pass-through one");
}

class ShaderRuns : public testing::TestWithParam<const char*> {};

TEST_P(ShaderRuns, PrintTheReferencesOutputsOnBothDeviceKinds)
{
    const bool hasTessellation = std::string_view(GetParam()) != "welk";
    for (const SProgramForm& form : kProgramForms) {
        for (uint32_t place = 0; place < form.Stages.size(); ++place) {
            const Stage stage = form.Stages[place];
            if (!hasTessellation && (stage == Stage::Hull || stage == Stage::Domain)) {
                continue;
            }
            for (const uint32_t index : ::Test::Seeds(kUsualPrograms)) {
                const std::optional<Shader::SGeneratorOptions> options = form.Options(GetParam(), stage, place, index);
                if (options) {
                    WalkProgram(GetParam(), form.Name, index, Shader::Generate(*options));
                }
            }
        }
    }
}

// Geometry shaders whose streamed vertices the generated programs never show: strips cut before the end, each of which
// the four-lane path once bridged to the next, and instances that each emit up to the declared most (shader model 5,
// which Welk's feature level has not).
TEST_P(ShaderRuns, PrintTheStripsAndInstancesOfAGeometryShaderOnBothDeviceKinds)
{
    const std::pair<const char*, uint32_t> shaders[] = {
        {"gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_inputprimitive point; dcl_outputtopology linestrip;"
         "dcl_output_siv o0.xyzw, position; dcl_maxout 4; mov o0, l(1.0, 0, 0, 1.0); emit; mov o0, l(2.0, 0, 0, 1.0);"
         "emit; cut; mov o0, l(3.0, 0, 0, 1.0); emit; mov o0, l(4.0, 0, 0, 1.0); emit; cut; ret",
         2},
        {"gs_5_0; dcl_input_siv v[1][0].xyzw, position; dcl_input vGSInstanceID; dcl_inputprimitive point;"
         "dcl_outputtopology pointlist; dcl_gsinstances 3; dcl_output_siv o0.xyzw, position; dcl_maxout 2;"
         "dcl_temps 1; utof r0.x, vGSInstanceID; mov o0, r0.xxxx; emit; add o0, r0.xxxx, l(0.5, 0.5, 0.5, 0.5); emit;"
         "ret",
         1},
    };
    for (const auto& [text, primitiveVertices] : shaders) {
        SCOPED_TRACE(text);
        if (std::string_view(text).starts_with("gs_5_0") && std::string_view(GetParam()) == "welk") {
            continue;
        }
        const Shader::SGeneratedProgram program = {.Text = text};
        const Shader::SShader shader = Shader::Assemble(text);
        const SShaderOutput expected = CReferenceRun(shader, program, primitiveVertices).Run();
        const SShaderOutput passThrough = RunOnDevice(GetParam(), DeviceKind::PassThrough, shader, program);
        const SShaderOutput switching = RunOnDevice(GetParam(), DeviceKind::Switching, shader, program);
        ExpectAgree(expected, passThrough, false, "the pass-through device");
        ExpectAgree(expected, switching, false, "the switching device");
        EXPECT_EQ(OutputLines(switching), OutputLines(passThrough));
    }
}

// A vertex shader that writes each double of its output on its own, which the switching device once stored whole: the
// second write wiped the double that the first had left. Welk has no doubles.
TEST_P(ShaderRuns, KeepTheOtherDoubleOfAnOutputThatADoubleMoveWritesHalfOfOnBothDeviceKinds)
{
    if (std::string_view(GetParam()) == "welk") {
        GTEST_SKIP();
    }
    Shader::SGeneratedProgram program = {.Text = "vs_5_0; dcl_globalFlags enableDoublePrecisionFloatOps;"
                                                 "dcl_constantbuffer cb0[1], immediateIndexed; dcl_output o0.xyzw;"
                                                 "dmov o0.zw, cb0[0].xyxy; dmov o0.xy, cb0[0].zwzw; ret"};
    // The doubles 1.5 and 2.5.
    program.Resources.ConstantBuffers[0] = {Vector{0, 0x3FF80000, 0, 0x40040000}};
    WalkProgram(GetParam(), "double halves", 0, program);
}

// A half in the low bits of a word converts under its own modifiers: an absolute one clears the half's sign and a
// negation flips it. A float move's modifiers act on the whole word and leave its half alone, so they are not carried
// into a conversion after it. The words are normal floats, which no move may flush. Welk has no half conversions.
TEST_P(ShaderRuns, ConvertHalvesUnderTheirOwnModifiersOnBothDeviceKinds)
{
    if (std::string_view(GetParam()) == "welk") {
        GTEST_SKIP();
    }
    const Vector words = {0x3F80BC00, 0x40003C00, 0xC0008001, 0x3F807BFF}; // the halves -1, 1, -2^-24 and 65504
    const auto floats = [](float x, float y, float z, float w) {
        return Vector{std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z),
                      std::bit_cast<uint32_t>(w)};
    };
    const struct {
        const char* Body;
        Vector Expected;
    } cases[] = {
        {"f16tof32 o0, |cb0[0]|", floats(1, 1, 0x1p-24f, 65504)},
        {"f16tof32 o0, -|cb0[0]|", floats(-1, -1, -0x1p-24f, -65504)},
        {"f16tof32 o0, -cb0[0]", floats(1, -1, 0x1p-24f, -65504)},
        {"mov r0, -cb0[0]; f16tof32 o0, r0", floats(-1, 1, -0x1p-24f, 65504)},
        {"mov r0, |cb0[0]|; f16tof32 o0, r0", floats(-1, 1, -0x1p-24f, 65504)},
    };
    for (const char* stage : {"vs_5_0; dcl_output_siv o0.xyzw, position;", "ps_5_0; dcl_output o0.xyzw;"}) {
        for (const auto& each : cases) {
            Shader::SGeneratedProgram program = {.Text = std::string(stage) +
                                                         " dcl_constantbuffer cb0[1], immediateIndexed; dcl_temps 1; " +
                                                         each.Body + "; ret"};
            program.Resources.ConstantBuffers[0] = {words};
            SCOPED_TRACE(program.Text);
            const Shader::SShader shader = Shader::Assemble(program.Text);
            for (const DeviceKind kind : {DeviceKind::PassThrough, DeviceKind::Switching}) {
                const SShaderOutput output = RunOnDevice(GetParam(), kind, shader, program);
                ASSERT_FALSE(output.Vertices.empty());
                for (const Vector& vertex : output.Vertices) {
                    EXPECT_EQ(Shader::ToString(vertex), Shader::ToString(each.Expected))
                        << (kind == DeviceKind::PassThrough ? "the pass-through device" : "the switching device");
                }
            }
        }
    }
}

// A half conversion rounds toward zero, in a loop as well: it is no loop invariant that may be computed before the
// loop, where the thread rounds to nearest. The loops run a count of cb0[1].x times, so that none is unrolled. 65520
// lies halfway between the largest half and the next power of two, and 1 + 3 * 2^-11 halfway between two halves.
TEST_P(ShaderRuns, RoundAHalfConversionInALoopTowardZeroOnBothDeviceKinds)
{
    if (std::string_view(GetParam()) == "welk") {
        GTEST_SKIP() << "no half conversions on Welk";
    }
    const Vector floats = {std::bit_cast<uint32_t>(65520.0f), std::bit_cast<uint32_t>(-65520.0f),
                           std::bit_cast<uint32_t>(1.0f + 0x3p-11f), std::bit_cast<uint32_t>(1.0f)};
    const Vector halves = {0x7BFF, 0xFBFF, 0x3C01, 0x3C00};
    const std::string loop = "dcl_constantbuffer cb0[2], immediateIndexed; dcl_temps 2; mov r1, l(0, 0, 0, 0);"
                             "mov r0.x, l(0); loop; uge r0.y, r0.x, cb0[1].x; breakc_nz r0.y; f32tof16 r1, cb0[0];"
                             "iadd r0.x, r0.x, l(1); endloop;";
    const std::string shaders[] = {
        "vs_5_0; dcl_output_siv o0.xyzw, position;" + loop + "mov o0, r1; ret",
        "ps_5_0; dcl_output o0.xyzw;" + loop + "mov o0, r1; ret",
        "gs_5_0; dcl_input_siv v[1][0].xyzw, position; dcl_inputprimitive point; dcl_outputtopology pointlist;"
        "dcl_output_siv o0.xyzw, position; dcl_maxout 1;" +
            loop + "mov o0, r1; emit; ret",
        "cs_5_0; dcl_uav_raw u0; dcl_thread_group 1, 1, 1;" + loop + "store_raw u0.xyzw, l(0), r1.xyzw; ret",
        // The control points of a hull shader are computed in a loop of the kernel's own.
        "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
        "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
        "dcl_tessellator_output_primitive output_triangle_cw; dcl_constantbuffer cb0[2], immediateIndexed;"
        "hs_control_point_phase; dcl_output o0.xyzw; f32tof16 o0, cb0[0]; ret; hs_fork_phase;"
        "dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor;"
        "dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); ret;"
        "hs_join_phase; dcl_output_siv o3.x, finalTriInsideTessFactor; mov o3.x, l(1.0); ret",
    };
    for (const std::string& text : shaders) {
        SCOPED_TRACE(text);
        Shader::SGeneratedProgram program = {.Text = text};
        program.Resources.ConstantBuffers[0] = {floats, {2, 0, 0, 0}};
        if (text.starts_with("cs")) {
            program.Resources.UnorderedBuffers[0].Words.assign(4, 0);
        }
        const Shader::SShader shader = Shader::Assemble(text);
        for (const DeviceKind kind : {DeviceKind::PassThrough, DeviceKind::Switching}) {
            const SShaderOutput output = RunOnDevice(GetParam(), kind, shader, program);
            const Vector result = text.starts_with("cs")
                                      ? Vector{output.Words[0], output.Words[1], output.Words[2], output.Words[3]}
                                      : output.Vertices.at(0);
            EXPECT_EQ(Shader::ToString(result), Shader::ToString(halves))
                << (kind == DeviceKind::PassThrough ? "the pass-through device" : "the switching device");
        }
    }
}

// Every phase of a hull shader calls the same site of an interface, of whose bodies one returns early where a control
// point's id is not 0: the control points and the factors show which body each phase reached.
TEST_P(ShaderRuns, ReachTheBoundInstanceFromEveryPhaseOfAHullShader)
{
    if (std::string_view(GetParam()) == "welk") {
        GTEST_SKIP() << "no tessellation on Welk";
    }
    constexpr std::string_view kCallingHullShader =
        "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
        "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
        "dcl_tessellator_output_primitive output_triangle_cw; dcl_function_body fb0; dcl_function_body fb1;"
        "dcl_function_table ft0 = { fb0 }; dcl_function_table ft1 = { fb1 }; dcl_interface fp0[1][1] = { ft0, ft1 };"
        "hs_control_point_phase; dcl_input vOutputControlPointID; dcl_output o0.xyzw; dcl_temps 2;"
        "mov r0.x, vOutputControlPointID; fcall fp0[0][0]; mov o0, r1; ret;"
        "hs_fork_phase; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, "
        "finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_temps 2; mov r0.x, l(0);"
        "fcall fp0[0][0]; mov o0.x, r1.w; mov o1.x, r1.w; mov o2.x, r1.w; ret;"
        "hs_join_phase; dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_temps 2; mov r0.x, l(1);"
        "fcall fp0[0][0]; mov o3.x, r1.w; ret;"
        "label fb0; mov r1, l(1.0, 2.0, 3.0, 1.0); if_nz r0.x; iadd r1.y, r0.x, l(5); ret; endif; ret;"
        "label fb1; mov r1, l(4.0, 5.0, 6.0, 2.0); ret";
    const Shader::SShader shader = Shader::Assemble(kCallingHullShader);
    for (const uint32_t table : {0u, 1u}) {
        SCOPED_TRACE("function table " + std::to_string(table));
        Shader::SGeneratedProgram program = {.Text = std::string(kCallingHullShader)};
        program.Resources.ClassInstances = {{table, {}}};
        const SShaderOutput expected = CReferenceRun(shader, program).Run();
        ASSERT_EQ(expected.Factors.size(), 4u);
        EXPECT_EQ(expected.Factors[0], std::bit_cast<uint32_t>(table == 0 ? 1.0f : 2.0f));
        const SShaderOutput passThrough = RunOnDevice(GetParam(), DeviceKind::PassThrough, shader, program);
        const SShaderOutput switching = RunOnDevice(GetParam(), DeviceKind::Switching, shader, program);
        EXPECT_EQ(OutputLines(passThrough), OutputLines(expected));
        EXPECT_EQ(OutputLines(switching), OutputLines(expected));
    }
}

// What the CPU compiler made of a shader is seen through the driver's developer dump: a listing of each compile, which
// names its form and width and holds the program, and the size of its code. A pass-through device compiles nothing on
// the CPU.
TEST_P(ShaderRuns, ShowWhatTheCpuCompilerMadeOfTheShader)
{
    const Shader::SShader shader =
        Shader::Assemble("vs_4_0; dcl_output_siv o0.xyzw, position; mov o0, l(1.0, 2.0, 3.0, 4.0); ret");
    for (const DeviceKind kind : {DeviceKind::PassThrough, DeviceKind::Switching}) {
        const CDeviceKindSetting setting(kind);
        const CCpuCompiles compiles;
        CSystem system(GetParam());
        const SShaderKernel result = CompileShaderKernel(system, shader, {.Run = true});
        const std::vector<CCpuCompiles::SCompile> vertex = compiles.Compiles(Stage::Vertex);
        if (kind == DeviceKind::PassThrough) {
            EXPECT_FALSE(result.Code.empty());
            EXPECT_TRUE(vertex.empty());
            continue;
        }
        EXPECT_TRUE(result.Code.empty());
        ASSERT_FALSE(vertex.empty());
        for (const CCpuCompiles::SCompile& compile : vertex) {
            EXPECT_TRUE(compile.Listing.starts_with("//(Compiler mode: ")) << compile.Listing;
            EXPECT_NE(compile.Listing.find("\nvs_4_0\n"), std::string::npos) << compile.Listing;
            EXPECT_NE(compile.Listing.find("vec4(0x3f800000,0x40000000,0x40400000,0x40800000)"), std::string::npos)
                << compile.Listing;
            EXPECT_GT(compile.CodeBytes.value_or(0), 0u);
        }
        EXPECT_TRUE(compiles.Compiles(Stage::Geometry).empty());
    }
}

// The word of each element of a typed view, from its flat index, as the format of its return type holds it.
uint32_t FloatWord(uint32_t index)
{
    return std::bit_cast<uint32_t>(static_cast<float>(index));
}

uint32_t NegatedWord(uint32_t index)
{
    return static_cast<uint32_t>(-static_cast<int32_t>(index));
}

uint32_t ShiftedWord(uint32_t index)
{
    return index + 100;
}

// index / 63 in each of four unsigned normalised bytes.
uint32_t UnormBytesWord(uint32_t index)
{
    return static_cast<uint32_t>(std::lround(index * 255.0 / 63.0)) * 0x01010101u;
}

// Each thread of one group writes its flat index, in the form of u0's return type, at its own element, so that every
// element of a view of 64 (8 by 8, or 4 by 4 by 4) elements is written. A view bound raw or of another dimension
// stops the run or leaves elements at zero.
constexpr char kFlatIndex4x4x4[] = "imad r0.x, vThreadID.z, l(16), vThreadID.x; imad r0.x, vThreadID.y, l(4), r0.x;";
constexpr char kFlatIndex8x8[] = "imad r0.x, vThreadID.y, l(8), vThreadID.x;";

struct STypedRun {
    const char* Declaration;
    const char* Group;
    const char* Index;
    const char* Value; // of r0.x into r1.x
    const char* Coordinates;
    uint32_t (*Expected)(uint32_t index);
};

const STypedRun kTypedRuns[] = {
    {"dcl_uav_typed_buffer (uint,uint,uint,uint) u0", "64, 1, 1", "mov r0.x, vThreadID.x;",
     "imul null, r1.x, r0.x, l(3);", "r0.xxxx", [](uint32_t index) { return index * 3; }},
    {"dcl_uav_typed_texture2d (float,float,float,float) u0", "8, 8, 1", kFlatIndex8x8, "utof r1.x, r0.x;",
     "vThreadID.xyyy", FloatWord},
    {"dcl_uav_typed_texture1darray (unorm,unorm,unorm,unorm) u0", "8, 8, 1", kFlatIndex8x8,
     "utof r1.x, r0.x; div r1.x, r1.x, l(63.0);", "vThreadID.xyyy", UnormBytesWord},
    {"dcl_uav_typed_texture3d (sint,sint,sint,sint) u0", "4, 4, 4", kFlatIndex4x4x4, "ineg r1.x, r0.x;",
     "vThreadID.xyzz", NegatedWord},
    {"dcl_uav_typed_texture2darray (uint,uint,uint,uint) u0", "4, 4, 4", kFlatIndex4x4x4, "iadd r1.x, r0.x, l(100);",
     "vThreadID.xyzz", ShiftedWord},
};

// u0 declared a typed buffer or texture is bound as declared, of 64 words, and read back whole; and a view of the
// shader's resources of a texture dimension is a texture of that dimension, as its size shows. Typed unordered views
// come with shader model 5, which Welk's adapter does not offer, but its compute engine runs them all the same.
TEST_P(ShaderRuns, BindTypedViewsAsTheComputeShaderDeclaresThem)
{
    std::vector<std::pair<std::string, std::vector<uint32_t>>> cases;
    for (const STypedRun& typed : kTypedRuns) {
        std::vector<uint32_t> expected(64);
        for (uint32_t index = 0; index < expected.size(); ++index) {
            expected[index] = typed.Expected(index);
        }
        cases.emplace_back(std::string("cs_5_0; ") + typed.Declaration +
                               "; dcl_input vThreadID.xyz; dcl_temps 2; dcl_thread_group " + typed.Group + ";" +
                               typed.Index + typed.Value + "store_uav_typed u0.xyzw, " + typed.Coordinates +
                               ", r1.xxxx; ret",
                           expected);
    }
    // The sizes of two views `first` and `second`, stored raw in the first eight words.
    const auto addSizes = [&](const std::string& declarations, const std::string& first, const std::string& second,
                              std::initializer_list<uint32_t> words) {
        std::vector<uint32_t> sizes(64);
        std::ranges::copy(words, sizes.begin());
        cases.emplace_back(declarations +
                               " dcl_uav_raw u0; dcl_temps 2; dcl_thread_group 1, 1, 1; resinfo_uint r0, l(0), " +
                               first + ".xyzw; resinfo_uint r1, l(0), " + second +
                               ".xyzw; store_raw u0.xyzw, l(0), r0; store_raw u0.xyzw, l(16), r1; ret",
                           sizes);
    };
    addSizes("cs_4_0; dcl_resource_texture3d (float,float,float,float) t0;"
             "dcl_resource_texture2darray (uint,uint,uint,uint) t1;",
             "t0", "t1", {4, 4, 4, 1, 4, 4, 4, 1});
    // A view that is no array has no array size, whether it is read by a sampler or written.
    addSizes("cs_5_0; dcl_uav_typed_texture2d (float,float,float,float) u1;"
             "dcl_uav_typed_texture2darray (float,float,float,float) u2;",
             "u1", "u2", {8, 8, 0, 1, 4, 4, 4, 1});
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const Shader::SShader shader = Shader::Assemble(text);
        for (const DeviceKind kind : {DeviceKind::PassThrough, DeviceKind::Switching}) {
            const CDeviceKindSetting setting(kind);
            CSystem system(GetParam());
            const std::optional<SShaderOutput> output = CompileShaderKernel(system, shader, {.Run = true}).Output;
            ASSERT_TRUE(output);
            EXPECT_EQ(output->Words, expected) << (kind == DeviceKind::PassThrough ? "pass-through" : "switching");
        }
    }
}

// A temporary that the program reads before it writes it reads 0 in every stage and on both device kinds, as in the
// reference: never written, written in some components, written on a path that some channels or every channel skip,
// and an element of an indexable array that nothing wrote, indexed by a literal or, where the array is kept in
// registers, by a register. cb0 is all zeros, so
// that each branch and loop of a graphics stage is skipped; a compute shader's threads take them by their
// identifiers. The pixel stage has no reference here and reads what the vertex stage reads.
TEST_P(ShaderRuns, ReadZeroFromATemporaryThatNothingWroteOnBothDeviceKinds)
{
    const bool isWelk = std::string_view(GetParam()) == "welk";
    const std::string declarations =
        "dcl_constantbuffer cb0[1], immediateIndexed; dcl_temps 4; dcl_indexableTemp x0[4], 4;";
    const struct {
        Stage Kind;
        std::string Text;
        uint32_t PrimitiveVertices = 3;
    } stages[] = {
        {Stage::Vertex, "vs_4_0; dcl_output_siv o0.xyzw, position; " + declarations + " BODY; ret"},
        {Stage::Pixel, "ps_4_0; dcl_output o0.xyzw; " + declarations + " BODY; ret"},
        {Stage::Geometry,
         "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_inputprimitive point; dcl_outputtopology pointlist; "
         "dcl_output_siv o0.xyzw, position; dcl_maxout 1; " +
             declarations + " BODY; emit; ret",
         1},
        {Stage::Hull,
         "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3; "
         "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer; "
         "dcl_tessellator_output_primitive output_triangle_cw; dcl_constantbuffer cb0[1], immediateIndexed; "
         "hs_control_point_phase; dcl_output o0.xyzw; dcl_temps 4; dcl_indexableTemp x0[4], 4; BODY; ret; "
         "hs_fork_phase; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; "
         "dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; "
         "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); ret; hs_join_phase; "
         "dcl_output_siv o3.x, finalTriInsideTessFactor; mov o3.x, l(1.0); ret"},
        {Stage::Domain, "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; "
                        "dcl_output_siv o0.xyzw, position; " +
                            declarations + " BODY; ret"},
    };
    const char* const graphicsBodies[] = {
        "mov o0, r3",
        "mov r3.xz, l(1.0, 0, 2.0, 0); mov o0, r3",
        "if_nz cb0[0].x; mov r1, l(1.0, 1.0, 1.0, 1.0); endif; mov o0, r1",
        "mov r2.x, l(0); loop; uge r2.y, r2.x, cb0[0].x; breakc_nz r2.y; mov r1.yw, l(0, 5.0, 0, 5.0); "
        "iadd r2.x, r2.x, l(1); endloop; mov o0, r1",
        "mov x0[1], l(3.0, 3.0, 3.0, 3.0); mov o0, x0[2]",
        "mov x0[1], l(3.0, 3.0, 3.0, 3.0); ftou r2.x, cb0[0].x; mov o0, x0[r2.x + 0]",
    };
    // An array indexed by a register lives in scratch memory in a pixel program and on Welk, where nothing sets what
    // an unwritten element reads; after Welk the other stages keep a small one in registers.
    const auto isInScratch = [&](Stage stage, std::string_view body) {
        return body.find("x0[r") != body.npos && (isWelk || stage == Stage::Pixel);
    };
    const auto withBody = [](std::string text, std::string_view body) {
        return text.replace(text.find("BODY"), 4, body);
    };
    for (const auto& stage : stages) {
        if (isWelk && (stage.Kind == Stage::Hull || stage.Kind == Stage::Domain)) {
            continue;
        }
        for (const char* body : graphicsBodies) {
            if (isInScratch(stage.Kind, body)) {
                continue;
            }
            Shader::SGeneratedProgram program = {.Text = withBody(stage.Text, body)};
            program.Resources.ConstantBuffers[0] = {Vector{}};
            SCOPED_TRACE(program.Text);
            const ::Test::CCaseNote note([&] { return program.Text; });
            const Shader::SShader shader = Shader::Assemble(program.Text);
            SShaderOutput expected;
            if (stage.Kind == Stage::Pixel) {
                const std::string asVertex = withBody(stages[0].Text, body);
                expected = CReferenceRun(Shader::Assemble(asVertex), {.Text = asVertex}).Run();
                expected.Vertices.resize(1);
            } else {
                expected = CReferenceRun(shader, program, stage.PrimitiveVertices).Run();
            }
            const bool isDomain = stage.Kind == Stage::Domain;
            ExpectAgree(expected, RunOnDevice(GetParam(), DeviceKind::PassThrough, shader, program), isDomain,
                        "the pass-through device");
            ExpectAgree(expected, RunOnDevice(GetParam(), DeviceKind::Switching, shader, program), isDomain,
                        "the switching device");
        }
    }
    // Thread n stores four words at 16n.
    const char* const computeBodies[] = {
        "store_raw u0.xyzw, r0.x, r3.xyzw",
        "mov r3.yw, l(0, 1, 0, 2); store_raw u0.xyzw, r0.x, r3.xyzw",
        "and r2.x, vThreadID.x, l(1); if_nz r2.x; mov r1.x, l(7); endif; store_raw u0.xyzw, r0.x, r1.xxxx",
        "mov r2.x, l(0); loop; uge r2.y, r2.x, vThreadID.x; breakc_nz r2.y; mov r1.x, l(5); "
        "iadd r2.x, r2.x, l(1); endloop; store_raw u0.xyzw, r0.x, r1.xxxx",
        "mov x0[1].x, l(3); store_raw u0.xyzw, r0.x, x0[2].xxxx",
    };
    for (const char* body : computeBodies) {
        Shader::SGeneratedProgram program = {
            .Text = "cs_4_1; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_temps 4; dcl_indexableTemp x0[4], 4; "
                    "dcl_thread_group 4, 1, 1; ishl r0.x, vThreadID.x, l(4); " +
                    std::string(body) + "; ret"};
        program.Resources.UnorderedBuffers[0].Words.assign(kDefaultComputeWords, 0);
        SCOPED_TRACE(program.Text);
        const ::Test::CCaseNote note([&] { return program.Text; });
        const Shader::SShader shader = Shader::Assemble(program.Text);
        const SShaderOutput expected = CReferenceRun(shader, program).Run();
        for (const DeviceKind kind : {DeviceKind::PassThrough, DeviceKind::Switching}) {
            EXPECT_EQ(RunOnDevice(GetParam(), kind, shader, program).Words, expected.Words)
                << (kind == DeviceKind::PassThrough ? "the pass-through device" : "the switching device");
        }
    }
}

// The command's message names what is missing: a geometry shader's input primitive, the tessellation before one that
// takes patches, a function table that a class instance takes, a view or sampler of the slot bound and the texels of a
// view's levels, a compute shader's view that no resource of zeros can be as declared, and on Welk the feature level of
// the tessellation stages.
TEST_P(ShaderRuns, RefuseWhatTheyCannotRunWithAMessage)
{
    struct SRefusal {
        const char* Text;
        const char* Message;
        std::vector<Shader::SClassInstance> Instances = {};
        std::vector<Shader::SGeneratedView> Views = {};
        std::vector<Shader::SGeneratedSampler> Samplers = {};
        uint32_t Words = kDefaultComputeWords;
    };
    constexpr const char* kSamplingShader =
        "vs_4_0; dcl_resource_texture2d (float,float,float,float) t1; dcl_resource_buffer (float,float,float,float) t2;"
        "dcl_sampler s0, mode_default; dcl_output_siv o0.xyzw, position; sample_l o0, l(0, 0, 0, 0), t1.xyzw, s0, l(0);"
        "ret";
    const std::vector<Vector> fourTexels(4);
    std::vector<SRefusal> cases = {
        {"gs_5_0; ret", "declares no input primitive"},
        {"gs_5_0; dcl_inputprimitive patch3; dcl_outputtopology pointlist; dcl_maxout 1; ret", "patches"},
        {"vs_5_0; dcl_function_body fb0; dcl_function_table ft0 = { fb0 }; dcl_interface fp0[1][1] = { ft0 };"
         "dcl_output_siv o0.xyzw, position; fcall fp0[0][0]; mov o0, l(0, 0, 0, 1.0); ret; label fb0; ret",
         "declares no function table 1",
         {{1, {}}}},
        {kSamplingShader, "declares no view t0", {}, {{0, 2, 2, 1, fourTexels}}},
        {kSamplingShader, "declares t2 a view of another dimension", {}, {{2, 2, 2, 1, fourTexels}}},
        {kSamplingShader, "is given 4 texels, where its levels have 5", {}, {{1, 2, 2, 2, fourTexels}}},
        {kSamplingShader, "cannot have 3 levels", {}, {{1, 2, 2, 3, fourTexels}}},
        {kSamplingShader, "declares no sampler s1", {}, {}, {{1, true}}},
        {"cs_5_0; dcl_uav_typed_texture2d (mixed,mixed,mixed,mixed) u0; dcl_thread_group 1, 1, 1; ret",
         "declares u0 of return type mixed"},
        {"cs_5_0; dcl_uav_raw u0; dcl_uav_typed_buffer (float,uint,float,float) u1; dcl_thread_group 1, 1, 1; ret",
         "declares u1 of a return type that differs between its components"},
        {"cs_5_0; dcl_uav_typed_texturecube (float,float,float,float) u0; dcl_thread_group 1, 1, 1; ret",
         "declares u0 a cube, which an unordered view cannot be"},
        {"cs_5_0; dcl_resource_texture2dms (4) (float,float,float,float) t0; dcl_uav_raw u0;"
         "dcl_thread_group 1, 1, 1; ret",
         "declares t0 a multisampled texture"},
        {"cs_5_0; dcl_uav_typed_texture1d (uint,uint,uint,uint) u0; dcl_thread_group 1, 1, 1; ret",
         "need sides of 8193, longer than 8192",
         {},
         {},
         {},
         8193},
    };
    if (std::string_view(GetParam()) == "welk") {
        cases.push_back({"ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3;"
                         "dcl_output_siv o0.xyzw, position; mov o0, l(0, 0, 0, 1.0); ret",
                         "feature level 11.0"});
    }
    for (const SRefusal& refusal : cases) {
        for (const DeviceKind kind : {DeviceKind::PassThrough, DeviceKind::Switching}) {
            const CDeviceKindSetting setting(kind);
            CSystem system(GetParam());
            EXPECT_THROW(
                {
                    try {
                        CompileShaderKernel(system, Shader::Assemble(refusal.Text),
                                            {.Run = true,
                                             .Instances = refusal.Instances,
                                             .ComputeWords = refusal.Words,
                                             .Views = refusal.Views,
                                             .Samplers = refusal.Samplers});
                    } catch (const std::invalid_argument& error) {
                        EXPECT_NE(std::string(error.what()).find(refusal.Message), std::string::npos) << error.what();
                        throw;
                    }
                },
                std::invalid_argument)
                << refusal.Text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, ShaderRuns, testing::Values("welk", "ryss0", "ryss5"));

} // namespace
} // namespace Host
