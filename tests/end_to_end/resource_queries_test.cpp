// Resource-size queries through the driver's exports: a vertex shader asks a view of each dimension for its sizes in
// each return type, at a level inside and past the view's levels, and streams the answers out. Each path is held to
// the values that the query defines, and the CPU path of a switching device to the hardware path's words besides.
#include "host/runtime/device.h"
#include "host/scenes/shader_run.h"
#include "host/shader/assembler.h"
#include "host/shader/tolerance.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/passing_shaders.h"
#include "tests/end_to_end/register_vertices.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

namespace Host {
namespace {

using Shader::Registers;
using Shader::Stage;
using Shader::Vector;

constexpr uint32_t kOutputRegisters = 3; // float, reciprocal float, unsigned integer
constexpr uint32_t kVertexWords = 4 * kOutputRegisters;

// A view to be asked, and what it answers at one level: the sizes of that level in x, y and z (0 where the dimension
// has none), of which `Extents` are inverted by the reciprocal form, and the view's level count in w.
struct SQueryCase {
    const char* Name;
    const char* Declaration;
    SResourceDescription Resource;
    SViewDescription View;
    uint32_t Level;
    Vector Sizes;
    uint32_t Extents;
};

const SQueryCase kCases[] = {
    {"2D level 0", "texture2d", {.Width = 8, .Height = 4, .MipLevels = 3}, {}, 0, {8, 4, 0, 3}, 2},
    {"2D level 2", "texture2d", {.Width = 8, .Height = 4, .MipLevels = 3}, {}, 2, {2, 1, 0, 3}, 2},
    {"2D past the levels", "texture2d", {.Width = 8, .Height = 4, .MipLevels = 3}, {}, 3, {0, 0, 0, 3}, 2},
    {"2D from level 1", "texture2d", {.Width = 8, .Height = 4, .MipLevels = 3}, {.FirstMip = 1}, 1, {2, 1, 0, 2}, 2},
    {"2D past a view's levels",
     "texture2d",
     {.Width = 8, .Height = 4, .MipLevels = 3},
     {.FirstMip = 1, .MipCount = 1},
     1,
     {0, 0, 0, 1},
     2},
    {"1D", "texture1d", {.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Width = 16, .MipLevels = 5}, {}, 1, {8, 0, 0, 5}, 1},
    {"1D array",
     "texture1darray",
     {.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Width = 8, .MipLevels = 2, .ArraySize = 3},
     {},
     1,
     {4, 3, 0, 2},
     1},
    {"2D array",
     "texture2darray",
     {.Width = 8, .Height = 4, .MipLevels = 2, .ArraySize = 5},
     {.First = 1, .Count = 3},
     0,
     {8, 4, 3, 2},
     2},
    {"2D array past the levels",
     "texture2darray",
     {.Width = 8, .Height = 4, .MipLevels = 2, .ArraySize = 5},
     {},
     2,
     {0, 0, 0, 2},
     2},
    {"1D array past the levels",
     "texture1darray",
     {.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Width = 8, .MipLevels = 2, .ArraySize = 3},
     {.MipCount = 1},
     1,
     {0, 0, 0, 1},
     1},
    {"3D",
     "texture3d",
     {.Dimension = D3D10DDIRESOURCE_TEXTURE3D, .Width = 8, .Height = 4, .Depth = 2, .MipLevels = 2},
     {},
     1,
     {4, 2, 1, 2},
     3},
    {"cube",
     "texturecube",
     {.Dimension = D3D10DDIRESOURCE_TEXTURECUBE, .Width = 8, .Height = 8, .MipLevels = 4, .ArraySize = 6},
     {},
     2,
     {2, 2, 0, 4},
     2},
};

// The same view asked past its levels, which has no sizes but still its level count.
SQueryCase Past(SQueryCase query)
{
    query.Sizes = {0, 0, 0, query.Sizes[3]};
    return query;
}

Vector AsFloats(Vector value)
{
    for (uint32_t& word : value) {
        word = std::bit_cast<uint32_t>(static_cast<float>(word));
    }
    return value;
}

// The three answers as the query defines them: the sizes as floats, the first extents inverted, and as integers.
Registers ExpectedAnswers(const SQueryCase& query)
{
    Registers answers = {AsFloats(query.Sizes), AsFloats(query.Sizes), query.Sizes};
    for (uint32_t axis = 0; axis < query.Extents; ++axis) {
        answers[1][axis] = std::bit_cast<uint32_t>(1.0f / std::bit_cast<float>(answers[1][axis]));
    }
    return answers;
}

// The level of a vertex: the case's own, or one past the view's levels, the last as a negative number.
uint32_t LevelOf(const SQueryCase& query, uint32_t vertex)
{
    constexpr uint32_t kCycle = 3;
    const uint32_t past = query.Sizes[3] + vertex / kCycle;
    return std::array{query.Level, past, ~vertex}[vertex % kCycle];
}

// The level from a literal, or from the vertex's own input, in v0.x.
std::string QueryShader(const SQueryCase& query, const std::string& level, const char* swizzle)
{
    const std::string view = std::string(", t0.") + swizzle;
    return "vs_4_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw; "
           "dcl_resource_" +
           std::string(query.Declaration) + " (float,float,float,float) t0; resinfo o0, " + level + view +
           "; resinfo_rcpFloat o1, " + level + view + "; resinfo_uint o2, " + level + view + "; ret";
}

Registers Swizzled(const Registers& answers, const char* swizzle)
{
    Registers result = answers;
    for (uint32_t r = 0; r < kOutputRegisters; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            result[r][c] = answers[r][std::string_view("xyzw").find(swizzle[c])];
        }
    }
    return result;
}

// The case's view of a texture of four floats a texel, whose texels the queries never read.
CShaderResourceView CreateView(CDevice& device, const SQueryCase& query)
{
    SResourceDescription resource = query.Resource;
    resource.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    return device.CreateShaderResourceView(device.CreateResource(resource), query.View);
}

class ResourceQueries : public testing::TestWithParam<const char*> {
protected:
    bool IsSwitching() const { return std::string_view(GetParam()).ends_with(" switching"); }
    std::string Profile() const
    {
        const std::string_view parameter = GetParam();
        return std::string(parameter.substr(0, parameter.find(' ')));
    }

    // The streamed words of each vertex: `vertices` points whose v0.x is the level.
    std::vector<uint32_t> Query(CDevice& device, const SQueryCase& query, const std::string& shader, uint32_t vertices)
    {
        device.SetShaderResource(Stage::Vertex, 0, CreateView(device, query));
        const CResource target = BindStreamedPointShader(device, Shader::Assemble(shader), kOutputRegisters);
        std::vector<Registers> inputs;
        for (uint32_t vertex = 0; vertex < vertices; ++vertex) {
            inputs.push_back({Vector{LevelOf(query, vertex), 0, 0, 0}});
        }
        BindRegisterVertices(device, inputs, 1);
        const CResource streamed =
            device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<uint32_t>(vertices * kVertexWords, 0));
        device.SetStreamOutputTargets({streamed}, 0);
        const bool switching = &device == &m_Device && m_Switching;
        const uint64_t samples = switching ? m_Switching->Tool.CpuVertexSamples() : 0;
        device.Draw(vertices);
        device.SetStreamOutputTargets({});
        if (switching) {
            EXPECT_EQ(m_Switching->Tool.CpuVertexSamples(), samples + 1) << "the draw ran on the hardware path";
        }
        return device.Read<uint32_t>(streamed);
    }

    // The first words that a compute shader stores into u0, on each device, when the runner binds each view `words`.
    void ExpectComputedWords(const std::string& shader, uint32_t words, const std::vector<uint32_t>& expected)
    {
        for (CDevice* device : {&m_Device, m_PassThrough ? &*m_PassThrough : nullptr}) {
            if (device) {
                const SShaderOutput output =
                    RunShader(*device, Shader::Assemble(shader), {.Run = true, .ComputeWords = words}).value();
                ASSERT_GE(output.Words.size(), expected.size());
                EXPECT_EQ(std::vector(output.Words.begin(), output.Words.begin() + expected.size()), expected);
            }
        }
    }

    const std::unique_ptr<SKindsMachine> m_Switching = IsSwitching() ? SwitchingMachine(Profile()) : nullptr;
    const std::unique_ptr<CSystem> m_System = std::make_unique<CSystem>(Profile());
    CDevice m_Device{m_Switching ? *m_Switching->Adapter : m_System->Adapter, Interface::Direct3D11};
    std::optional<CDevice> m_PassThrough =
        m_Switching ? std::optional<CDevice>(std::in_place, m_System->Adapter, Interface::Direct3D11) : std::nullopt;
};

std::string Difference(const Registers& expected, const std::vector<uint32_t>& words, uint32_t vertex)
{
    std::string difference;
    for (uint32_t r = 0; r < kOutputRegisters; ++r) {
        const uint32_t at = vertex * kVertexWords + 4 * r;
        const Vector actual = {words[at], words[at + 1], words[at + 2], words[at + 3]};
        if (actual != expected[r]) {
            difference += " o" + std::to_string(r) + " is " + Shader::ToString(actual) + " and not " +
                          Shader::ToString(expected[r]) + ";";
        }
    }
    return difference;
}

// Each case with its level as a literal, and as each lane's own input, where the lanes of a thread ask at the case's
// level and at levels past the view's; in the query's own order and swizzled; of 13 points, so that several threads of
// vertices run.
TEST_P(ResourceQueries, AnswerAsDefined)
{
    constexpr uint32_t kVertices = 13;
    for (const SQueryCase& query : kCases) {
        for (const char* swizzle : {"xyzw", "wzyx"}) {
            for (const std::string& level : {"l(" + std::to_string(query.Level) + ")", std::string("v0.x")}) {
                SCOPED_TRACE(std::string(query.Name) + ", level " + level + ", t0." + swizzle);
                const std::string shader = QueryShader(query, level, swizzle);
                const std::vector<uint32_t> words = Query(m_Device, query, shader, kVertices);
                for (uint32_t vertex = 0; vertex < kVertices; ++vertex) {
                    const bool atItsLevel = level.starts_with("l(") || LevelOf(query, vertex) == query.Level;
                    const Registers expected = Swizzled(ExpectedAnswers(atItsLevel ? query : Past(query)), swizzle);
                    EXPECT_EQ(Difference(expected, words, vertex), "") << "vertex " << vertex;
                }
                if (m_PassThrough) {
                    EXPECT_EQ(words, Query(*m_PassThrough, query, shader, kVertices)) << "the two paths differ";
                }
            }
        }
    }
}

// The other stages, each with one query in o0 (or a compute shader's first four words of u0): its view bound at the
// stage, the rest as the shader runner sets it up. The hull and domain stages come with shader model 5.
struct SStageQuery {
    Stage QueryStage;
    const char* Text; // "QUERY" and "VIEW" stand for the query and the view's declaration
    const char* Destination;
    bool NeedsModel5;
};

const SStageQuery kStageQueries[] = {
    {Stage::Geometry,
     "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_inputprimitive point; dcl_outputtopology pointlist; "
     "dcl_output o0.xyzw; dcl_maxout 1; VIEW; QUERY; emit; ret",
     "o0", false},
    {Stage::Domain,
     "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; VIEW; "
     "dcl_output_siv o0.xyzw, position; QUERY; ret",
     "o0", true},
    {Stage::Hull,
     "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3; "
     "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer; "
     "dcl_tessellator_output_primitive output_triangle_cw; VIEW; hs_control_point_phase; dcl_output o0.xyzw; "
     "QUERY; ret; hs_fork_phase; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, "
     "finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; mov o0.x, l(1.0); "
     "mov o1.x, l(1.0); mov o2.x, l(1.0); ret; hs_join_phase; dcl_output_siv o3.x, finalTriInsideTessFactor; "
     "mov o3.x, l(1.0); ret",
     "o0", true},
    {Stage::Compute,
     "cs_4_1; VIEW; dcl_uav_raw u0; dcl_temps 1; dcl_thread_group 1, 1, 1; QUERY; store_raw u0.xyzw, l(0), r0; ret",
     "r0", false},
};

std::string Replaced(std::string text, std::string_view name, const std::string& by)
{
    return text.replace(text.find(name), name.size(), by);
}

class ResourceQueriesOfEachStage : public ResourceQueries {
protected:
    // The answer of each vertex or control point that the stage hands on, or the compute shader's.
    std::vector<Vector> Run(CDevice& device, const SQueryCase& query, Stage stage, const Shader::SShader& shader)
    {
        const CShaderResourceView view = CreateView(device, query);
        const SShaderRun run = {.Run = true, .BeforeDraw = [&] { device.SetShaderResource(stage, 0, view); }};
        const bool switching = &device == &m_Device && m_Switching && stage != Stage::Compute;
        const uint64_t samples = switching ? m_Switching->Tool.CpuVertexSamples() : 0;
        const SShaderOutput output = RunShader(device, shader, run).value();
        if (switching) {
            EXPECT_GT(m_Switching->Tool.CpuVertexSamples(), samples) << "the draw ran on the hardware path";
        }
        if (stage != Stage::Compute) {
            return output.Vertices;
        }
        return {{output.Words.at(0), output.Words.at(1), output.Words.at(2), output.Words.at(3)}};
    }
};

TEST_P(ResourceQueriesOfEachStage, AnswerAsDefined)
{
    const bool hasModel5 = Profile() != "welk";
    for (const SStageQuery& stageQuery : kStageQueries) {
        if (stageQuery.NeedsModel5 && !hasModel5) {
            continue;
        }
        for (const SQueryCase& query : kCases) {
            const Registers answers = ExpectedAnswers(query);
            for (uint32_t form = 0; form < kOutputRegisters; ++form) {
                const std::string instruction =
                    std::string(std::array{"resinfo", "resinfo_rcpFloat", "resinfo_uint"}[form]);
                const std::string shader = Replaced(
                    Replaced(stageQuery.Text, "VIEW",
                             "dcl_resource_" + std::string(query.Declaration) + " (float,float,float,float) t0"),
                    "QUERY",
                    instruction + " " + stageQuery.Destination + ", l(" + std::to_string(query.Level) + "), t0.xyzw");
                SCOPED_TRACE(std::string(query.Name) + ": " + shader);
                const std::vector<Vector> answered =
                    Run(m_Device, query, stageQuery.QueryStage, Shader::Assemble(shader));
                ASSERT_FALSE(answered.empty());
                for (const Vector& answer : answered) {
                    EXPECT_EQ(answer, answers[form])
                        << Shader::ToString(answer) << " and not " << Shader::ToString(answers[form]);
                }
                if (m_PassThrough) {
                    EXPECT_EQ(answered, Run(*m_PassThrough, query, stageQuery.QueryStage, Shader::Assemble(shader)))
                        << "the two paths differ";
                }
            }
        }
    }
}

// The queries beside the sizes in the hull and domain stages, which the table of reads of each stage does not reach:
// sampleinfo and samplepos of a view of four samples of the standard pattern, through the view's swizzle and past the
// count, and bufinfo of a typed view from its fourth element (Direct3D 11.3, 22.4.21, 22.4.22, 22.4.1).
TEST_P(ResourceQueriesOfEachStage, SampleAndElementQueriesAnswerInTheTessellationStages)
{
    if (Profile() == "welk") {
        GTEST_SKIP() << "the hull and domain stages come with shader model 5";
    }
    const SResourceDescription samples = {.Width = 4,
                                          .Height = 4,
                                          .SampleCount = 4,
                                          .SampleQuality = D3D10_1_DDIARG_STANDARD_MULTISAMPLE_PATTERN,
                                          .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET};
    SResourceDescription buffer = BufferDescription(256, D3D10_DDI_BIND_SHADER_RESOURCE);
    const auto position = [](int32_t x, int32_t y) {
        return Vector{std::bit_cast<uint32_t>(x / 16.0f), std::bit_cast<uint32_t>(y / 16.0f), 0, 0};
    };
    struct SCase {
        SQueryCase View;
        const char* Query;
        Vector Answer;
    };
    const SCase kCases[] = {
        {{"4 samples", "texture2dms(4)", samples, {}, 0, {}, 0}, "sampleinfo_uint DEST, t0.yxxw", {0, 4, 4, 0}},
        {{"4 samples", "texture2dms(4)", samples, {}, 0, {}, 0}, "samplepos DEST, t0.xyzw, l(2)", position(-6, 2)},
        {{"4 samples", "texture2dms(4)", samples, {}, 0, {}, 0}, "samplepos DEST, t0.yxzw, l(1)", position(-2, 6)},
        {{"4 samples", "texture2dms(4)", samples, {}, 0, {}, 0}, "samplepos DEST, t0.xyzw, l(4)", {0, 0, 0, 0}},
        {{"typed buffer", "buffer", buffer, {.First = 3, .Count = 5}, 0, {}, 0}, "bufinfo DEST, t0.xyzw", {5, 5, 5, 5}},
    };
    for (const SStageQuery& stageQuery : kStageQueries) {
        if (!stageQuery.NeedsModel5) {
            continue;
        }
        for (const SCase& c : kCases) {
            const std::string shader =
                Replaced(Replaced(stageQuery.Text, "VIEW",
                                  "dcl_resource_" + std::string(c.View.Declaration) + " (float,float,float,float) t0"),
                         "QUERY", Replaced(c.Query, "DEST", stageQuery.Destination));
            SCOPED_TRACE(shader);
            const std::vector<Vector> answered = Run(m_Device, c.View, stageQuery.QueryStage, Shader::Assemble(shader));
            ASSERT_FALSE(answered.empty());
            for (const Vector& answer : answered) {
                EXPECT_EQ(answer, c.Answer) << Shader::ToString(answer) << " and not " << Shader::ToString(c.Answer);
            }
        }
    }
}

// Each vertex asks a view of four samples, and on Ryss one of eight, for the position of a sample of its own, from two
// components of its input: the standard position of each index below the count, through the view's swizzle, and a
// zero vector from the count on, 2^32 - 1 too (Direct3D 11.3, 22.4.22), however the vertices are batched.
TEST_P(ResourceQueries, EachVertexAsksForThePositionOfItsOwnSample)
{
    constexpr uint32_t kVertices = 19;
    const std::vector<std::vector<std::array<int32_t, 2>>> patterns = {
        {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}},
        {{1, -3}, {-1, 3}, {5, 1}, {-3, -5}, {-5, 5}, {-7, -1}, {3, 7}, {7, -7}},
    };
    const std::string shader = "vs_4_1; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; "
                               "dcl_output o2.xyzw; dcl_resource_texture2dms(0) (float,float,float,float) t0; "
                               "samplepos o0, t0.xyzw, v0.x; samplepos o1, t0.yxzw, v0.z; "
                               "sampleinfo_uint o2, t0.xyzw; ret";
    for (const auto& pattern : patterns) {
        const auto count = static_cast<uint32_t>(pattern.size());
        const auto position = [&](uint32_t index, bool swapped) {
            if (index >= count) {
                return Vector{0, 0, 0, 0};
            }
            const uint32_t x = std::bit_cast<uint32_t>(static_cast<float>(pattern[index][0]) / 16);
            const uint32_t y = std::bit_cast<uint32_t>(static_cast<float>(pattern[index][1]) / 16);
            return swapped ? Vector{y, x, 0, 0} : Vector{x, y, 0, 0};
        };
        for (CDevice* device : {&m_Device, m_PassThrough ? &*m_PassThrough : nullptr}) {
            if (device == nullptr || device->QualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, count) == 0) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << count << " samples" << (device == &m_Device ? "" : ", pass-through"));
            device->SetShaderResource(Stage::Vertex, 0,
                                      device->CreateShaderResourceView(device->CreateResource(
                                          {.Width = 4,
                                           .Height = 4,
                                           .SampleCount = count,
                                           .SampleQuality = D3D10_1_DDIARG_STANDARD_MULTISAMPLE_PATTERN,
                                           .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET})));
            const CResource target = BindStreamedPointShader(*device, Shader::Assemble(shader), kOutputRegisters);
            std::vector<Registers> inputs;
            std::vector<uint32_t> expected;
            for (uint32_t vertex = 0; vertex < kVertices; ++vertex) {
                // The second index runs down from past the count through 0 to 2^32 - 1 and on below it.
                const uint32_t first = vertex % (count + 1);
                const uint32_t second = count + 1 - vertex;
                inputs.push_back({Vector{first, 5, second, 5}});
                for (const Vector& answer : {position(first, false), position(second, true), Vector{count, 0, 0, 0}}) {
                    expected.insert(expected.end(), answer.begin(), answer.end());
                }
            }
            BindRegisterVertices(*device, inputs, 1);
            const CResource streamed =
                device->CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<uint32_t>(kVertices * kVertexWords, 0));
            device->SetStreamOutputTargets({streamed}, 0);
            const bool switching = device == &m_Device && m_Switching;
            const uint64_t samples = switching ? m_Switching->Tool.CpuVertexSamples() : 0;
            device->Draw(kVertices);
            device->SetStreamOutputTargets({});
            if (switching) {
                EXPECT_GT(m_Switching->Tool.CpuVertexSamples(), samples) << "the draw ran on the hardware path";
            }
            EXPECT_EQ(device->Read<uint32_t>(streamed), expected);
        }
    }
}

// A typed unordered-access view answers the size query as a texture view of the same declaration does: no slices
// where it is declared without any. The runner binds each view a texture of sides as equal as they can be, of nine
// words here, and a single level.
TEST_P(ResourceQueries, UnorderedAccessViewsWithoutSlicesReportNone)
{
    if (Profile() == "welk") {
        GTEST_SKIP() << "typed unordered-access views come with shader model 5";
    }
    constexpr uint32_t kWords = 9;
    const std::string shader =
        "cs_5_0; dcl_uav_raw u0; dcl_uav_typed_texture2d (uint,uint,uint,uint) u1; "
        "dcl_uav_typed_texture1d (uint,uint,uint,uint) u2; dcl_temps 2; dcl_thread_group 1, 1, 1; "
        "resinfo_uint r0, l(0), u1.xyzw; resinfo_uint r1, l(0), u2.xyzw; "
        "store_raw u0.xyzw, l(0), r0; store_raw u0.xyzw, l(16), r1; ret";
    const std::vector<uint32_t> expected = {3, 3, 0, 1, kWords, 0, 0, 1};
    ExpectComputedWords(shader, kWords, expected);
}

// The float and reciprocal forms of the size query of typed unordered-access views, of sixteen words here: the
// sizes as floats, the reciprocals of the width and height alone, and one level (Direct3D 11.3, 22.4.14).
TEST_P(ResourceQueries, UnorderedAccessViewsAnswerInFloatsAndReciprocals)
{
    if (Profile() == "welk") {
        GTEST_SKIP() << "typed unordered-access views come with shader model 5";
    }
    constexpr uint32_t kWords = 16;
    const std::string shader =
        "cs_5_0; dcl_uav_raw u0; dcl_uav_typed_texture2d (uint,uint,uint,uint) u1; "
        "dcl_uav_typed_texture1d (uint,uint,uint,uint) u2; dcl_temps 2; dcl_thread_group 1, 1, 1; "
        "resinfo_rcpFloat r0, l(0), u1.xyzw; resinfo r1, l(0), u2.xyzw; store_raw u0.xyzw, l(0), r0; "
        "store_raw u0.xyzw, l(16), r1; resinfo_rcpFloat r0, l(0), u2.wzyx; store_raw u0.xyzw, l(32), r0; ret";
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    const std::vector<uint32_t> expected = {bits(0.25f), bits(0.25f), 0,       bits(1), bits(16), 0,
                                            0,           bits(1),     bits(1), 0,       0,        bits(1.0f / 16)};
    ExpectComputedWords(shader, kWords, expected);
}

// bufinfo of unordered-access views of buffers counts a raw view in bytes and a structured one in structures
// (Direct3D 11.3, 22.4.1): the runner binds each view nine words, three structures of twelve bytes.
TEST_P(ResourceQueries, UnorderedAccessBuffersCountTheirElements)
{
    if (Profile() == "welk") {
        GTEST_SKIP() << "bufinfo comes with shader model 5";
    }
    constexpr uint32_t kWords = 9;
    const std::string shader = "cs_5_0; dcl_uav_raw u0; dcl_uav_raw u1; dcl_uav_structured u2, 12; dcl_temps 2; "
                               "dcl_thread_group 1, 1, 1; bufinfo r0, u1; mov r1, l(7, 7, 7, 7); bufinfo r1.yz, u2; "
                               "store_raw u0.xyzw, l(0), r0; store_raw u0.xyzw, l(16), r1; ret";
    const std::vector<uint32_t> expected = {36, 36, 36, 36, 7, 3, 3, 7};
    ExpectComputedWords(shader, kWords, expected);
}

const auto kProfiles =
    testing::Values("welk", "ryss0", "ryss5", "welk switching", "ryss0 switching", "ryss5 switching");
const auto kProfileName = [](const auto& info) { return ProfileCaseName(info.param, "device"); };
INSTANTIATE_TEST_SUITE_P(EachGeneration, ResourceQueries, kProfiles, kProfileName);
INSTANTIATE_TEST_SUITE_P(EachGeneration, ResourceQueriesOfEachStage, kProfiles, kProfileName);

} // namespace
} // namespace Host
