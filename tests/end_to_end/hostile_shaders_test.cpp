// Shaders that read past what they own, through the exports on both device kinds. A switching device runs their
// geometry on the software pipeline, and must give what the hardware path of a pass-through device gives, or leave
// the draw on the graphics processor.
#include "host/kernel/misuse.h"
#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/passing_shaders.h"
#include "tests/end_to_end/register_vertices.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace Host {
namespace {

using Shader::Registers;
using Shader::Stage;

constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr uint32_t kOne = 0x3F800000;

// Hands v0 on as the position and v1 as it is.
constexpr std::string_view kPointVertexShader =
    "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0, position; dcl_output o1; mov o0, v0; mov o1, v1; ret";

// A device of either kind on one profile, which draws a point whose v1 is (5, 6, 7, 8) and streams out o0 of what the
// last stage makes.
class CKindDevice {
public:
    CKindDevice(std::string_view profile, bool switching)
        : m_Switching(switching ? SwitchingMachine(profile) : nullptr),
          m_System(switching ? nullptr : std::make_unique<CSystem>(profile)),
          m_Device(switching ? *m_Switching->Adapter : m_System->Adapter, Interface::Direct3D11)
    {
        const Registers vertex = {Shader::Vector{0, 0, 0, kOne}, Shader::Vector{5, 6, 7, 8}};
        BindRegisterVertices(m_Device, std::span(&vertex, 1), 2);
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    }

    CDevice& Device() { return m_Device; }

    // Draws one vertex, and gives the words of `room` streamed vertices, register `streamed` of each, and whether
    // the draw ran on the software pipeline.
    std::pair<std::vector<uint32_t>, bool> DrawStreamed(const Shader::SShader& last, uint32_t room,
                                                        uint32_t streamed = 0)
    {
        SStreamOutputDescription output;
        output.Entries.push_back({0, 0, streamed, 0xF});
        output.Strides = {16};
        m_Device.SetShader(m_Device.CreateStreamOutputShader(last, output));
        const CResource target =
            m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<uint32_t>(4 * room, kUntouched));
        m_Device.SetStreamOutputTargets({target}, 0);
        const uint64_t samples = m_Switching ? m_Switching->Tool.CpuVertexSamples() : 0;
        m_Device.Draw(1);
        const bool onCpu = m_Switching && m_Switching->Tool.CpuVertexSamples() == samples + 1 &&
                           m_Switching->Tool.CpuVertexValue() == 1;
        m_Device.SetStreamOutputTargets({});
        return {m_Device.Read<uint32_t>(target), onCpu};
    }

private:
    const std::unique_ptr<SKindsMachine> m_Switching;
    const std::unique_ptr<CSystem> m_System;
    CDevice m_Device;
};

class HostileShaders : public testing::TestWithParam<const char*> {};

std::vector<uint32_t> StreamedWords(std::initializer_list<uint32_t> words)
{
    std::vector<uint32_t> streamed = words;
    streamed.insert(streamed.end(), 4, kUntouched);
    return streamed;
}

// Direct3D gives 0 for a constant-buffer read outside the bound buffer, whether the element lies within the largest
// buffer that a shader may declare or far past it, and whether a buffer is bound at all.
TEST_P(HostileShaders, ConstantsReadPastTheBufferAreZero)
{
    for (const bool switching : {false, true}) {
        CKindDevice kind(GetParam(), switching);
        CDevice& device = kind.Device();
        for (const bool bound : {true, false}) {
            device.SetConstantBuffer(
                Stage::Vertex, 0,
                bound ? device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::vector<uint32_t>{1, 2, 3, 4})
                      : CResource());
            for (const char* element : {"1", "4095", "4096", "65536", "4194304", "268435456", "4294967295"}) {
                SCOPED_TRACE(std::string(switching ? "switching, " : "pass-through, ") + (bound ? "bound, " : "") +
                             element);
                const Shader::SShader shader =
                    Shader::Assemble(std::string("vs_4_0; dcl_input v0; dcl_constantbuffer cb0[1], immediateIndexed; "
                                                 "dcl_output_siv o0.xyzw, position; mov o0.xyzw, cb0[") +
                                     element + "].xyzw; ret");
                device.SetShader(device.CreateShader(shader));
                const auto [words, onCpu] = kind.DrawStreamed(shader, 2);
                EXPECT_EQ(words, StreamedWords({0, 0, 0, 0}));
                EXPECT_EQ(onCpu, switching);
            }
        }
    }
}

// A switching device streams what a pass-through device streams for each of the shaders, from the same point; the
// first reads inside what it declares, and runs on the software pipeline. Output register `streamed` is streamed.
void ExpectBothKindsAlike(const char* profile, const std::vector<Shader::SShader>& shaders,
                          const std::function<void(CDevice&)>& prepare, uint32_t room, uint32_t streamed = 0)
{
    std::vector<std::vector<uint32_t>> expected;
    {
        CKindDevice kind(profile, false);
        prepare(kind.Device());
        for (const Shader::SShader& shader : shaders) {
            kind.Device().SetShader(kind.Device().CreateShader(shader));
            expected.push_back(kind.DrawStreamed(shader, room, streamed).first);
        }
    }
    CKindDevice kind(profile, true);
    prepare(kind.Device());
    for (size_t i = 0; i < shaders.size(); ++i) {
        SCOPED_TRACE("shader " + std::to_string(i));
        kind.Device().SetShader(kind.Device().CreateShader(shaders[i]));
        const auto [words, onCpu] = kind.DrawStreamed(shaders[i], room, streamed);
        EXPECT_EQ(words, expected[i]);
        EXPECT_TRUE(onCpu || i != 0) << "the first shader, which reads inside its input, ran on the hardware path";
    }
}

// The hardware path accepts a vertex index past the primitive's vertices and reads a value of its own there; a
// switching device gives the same, and reads inside the primitive as the reference does.
TEST_P(HostileShaders, GeometryShadersReadingPastTheirPrimitiveAgreeOnBothKinds)
{
    std::vector<Shader::SShader> shaders;
    for (const char* vertex : {"0", "1", "5", "31", "32", "16384", "65536", "4294967295"}) {
        shaders.push_back(Shader::Assemble(
            std::string("gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_input v[1][1].xyzw; "
                        "dcl_inputprimitive point; dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; "
                        "dcl_maxout 1; mov o0.xyzw, v[") +
            vertex + "][1].xyzw; emit; ret"));
    }
    ExpectBothKindsAlike(
        GetParam(), shaders, [](CDevice& device) { device.SetShader(device.CreateShader(kPointVertexShader)); }, 2);
}

// The same with the vertex chosen at run time: the hardware path reads the last vertex of the primitive for any index
// past it, rather than registers that nothing wrote, far as the index may point; a switching device reads the same,
// not what lies past the pipeline's vertices.
TEST_P(HostileShaders, GeometryShadersReadingPastTheirPrimitiveAtARelativeIndexReadItsLastVertex)
{
    for (const bool switching : {false, true}) {
        SCOPED_TRACE(switching ? "switching device" : "pass-through device");
        CKindDevice kind(GetParam(), switching);
        kind.Device().SetShader(kind.Device().CreateShader(kPointVertexShader));
        for (const char* vertex : {"0", "1", "5", "1000", "65536", "4294967295"}) {
            SCOPED_TRACE(vertex);
            const Shader::SShader shader = Shader::Assemble(
                std::string("gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_input v[1][1].xyzw; "
                            "dcl_inputprimitive point; dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; "
                            "dcl_temps 1; dcl_maxout 1; mov r0.x, l(") +
                vertex + "); mov o0.xyzw, v[r0.x][1].xyzw; emit; ret");
            kind.Device().SetShader(kind.Device().CreateShader(shader));
            const auto [words, onCpu] = kind.DrawStreamed(shader, 2);
            EXPECT_EQ(words, StreamedWords({5, 6, 7, 8}));
            EXPECT_EQ(onCpu, switching) << "the switching device is to run the shader on its software pipeline";
        }
    }
}

constexpr std::string_view kTwoRegisterVertexShader =
    "vs_5_0; dcl_input v0; dcl_input v1; dcl_output o0; dcl_output o1; mov o0, v0; mov o1, v1; ret";

// A hull shader of one control point that it hands on, with factors of 1 and `declarations` after its own.
Shader::SShader HullShader(std::string_view declarations = "dcl_tessellator_domain domain_tri; "
                                                           "dcl_tessellator_partitioning partitioning_integer; "
                                                           "dcl_tessellator_output_primitive output_point; ")
{
    return AssembleHullShader(
        "hs_5_0; hs_decls; dcl_input_control_point_count 1; dcl_output_control_point_count 1; " +
            std::string(declarations) +
            "hs_fork_phase; dcl_output_siv o0.x, finaltriueq0edgetessfactor; "
            "dcl_output_siv o1.x, finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor; "
            "dcl_output_siv o3.x, finaltriinsidetessfactor; "
            "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0); ret",
        kTwoRegisterVertexShader);
}

// A domain shader of the hull shader's patches whose position is `source`.
Shader::SShader DomainShader(const Shader::SShader& hull, const std::string& source)
{
    Shader::SShader domain =
        Shader::Assemble("ds_5_0; dcl_input_control_point_count 1; dcl_tessellator_domain domain_tri; "
                         "dcl_input vicp[1][1]; dcl_output_siv o0, position; mov o0, " +
                         source + "; ret");
    domain.Inputs = hull.Outputs;
    domain.PatchConstants = hull.PatchConstants;
    return domain;
}

// Binds the stages before the domain shader, and patches of one control point.
void PrepareTessellation(CDevice& device, const Shader::SShader& hull)
{
    device.SetShader(device.CreateShader(kTwoRegisterVertexShader));
    device.SetShader(device.CreateShader(hull));
    device.SetTopology(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST);
}

// The same of a domain shader that reads a control point past its patch.
TEST_P(HostileShaders, DomainShadersReadingPastTheirPatchAgreeOnBothKinds)
{
    if (std::string_view(GetParam()) == "welk") {
        GTEST_SKIP() << "Welk does not tessellate";
    }
    const Shader::SShader hull = HullShader();
    std::vector<Shader::SShader> shaders;
    for (const char* point : {"0", "1", "31", "32", "16384", "65536", "4294967295"}) {
        shaders.push_back(DomainShader(hull, std::string("vicp[") + point + "][1]"));
    }
    ExpectBothKindsAlike(
        GetParam(), shaders, [&](CDevice& device) { PrepareTessellation(device, hull); }, 8);
}

// The hardware path takes a hull shader that declares no tessellator as one of quads, cut into integers and points.
// The software pipeline sets its tessellator up from those declarations alone, so a switching device leaves the draws
// of such a shader on the graphics processor, and both kinds draw the same.
TEST_P(HostileShaders, AHullShaderWithoutATessellatorDrawsAlikeOnBothKinds)
{
    if (std::string_view(GetParam()) == "welk") {
        GTEST_SKIP() << "Welk does not tessellate";
    }
    const Shader::SShader hull = AssembleHullShader(
        "hs_5_0; hs_decls; dcl_input_control_point_count 1; dcl_output_control_point_count 1; hs_fork_phase; "
        "dcl_output_siv o0.x, finalquadueq0edgetessfactor; dcl_output_siv o1.x, finalquadveq0edgetessfactor; "
        "dcl_output_siv o2.x, finalquadueq1edgetessfactor; dcl_output_siv o3.x, finalquadveq1edgetessfactor; "
        "dcl_output_siv o4.x, finalquaduinsidetessfactor; dcl_output_siv o5.x, finalquadvinsidetessfactor; "
        "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0); mov o4.x, l(1.0); mov o5.x, l(1.0); "
        "ret",
        kTwoRegisterVertexShader);
    Shader::SShader domain = Shader::Assemble(
        "ds_5_0; dcl_input_control_point_count 1; dcl_tessellator_domain domain_quad; dcl_input vicp[1][1]; "
        "dcl_output_siv o0, position; mov o0, vicp[0][1]; ret");
    domain.Inputs = hull.Outputs;
    domain.PatchConstants = hull.PatchConstants;
    std::vector<std::vector<uint32_t>> streamed;
    for (const bool switching : {false, true}) {
        CKindDevice kind(GetParam(), switching);
        PrepareTessellation(kind.Device(), hull);
        kind.Device().SetShader(kind.Device().CreateShader(domain));
        const auto [words, onCpu] = kind.DrawStreamed(domain, 8);
        EXPECT_FALSE(onCpu);
        streamed.push_back(words);
    }
    EXPECT_EQ(streamed[0], streamed[1]);
    EXPECT_EQ(streamed[0][0], 5u) << "the patch was not drawn";
}

// The geometry shader of one point, with its output topology, bits 11 to 17 of its declaration, set to `topology`.
Shader::SShader WithOutputTopology(Shader::SShader shader, uint32_t topology)
{
    constexpr uint32_t kOpcodeMask = 0x7FF;
    constexpr uint32_t kDclOutputTopology = 92;
    constexpr uint32_t kLengthShift = 24;
    constexpr uint32_t kTopologyShift = 11;
    constexpr uint32_t kTopologyMask = 0x7Fu << kTopologyShift;
    for (size_t at = 2; at < shader.Tokens.size(); at += shader.Tokens[at] >> kLengthShift) {
        if ((shader.Tokens[at] & kOpcodeMask) == kDclOutputTopology) {
            shader.Tokens[at] = (shader.Tokens[at] & ~kTopologyMask) | topology << kTopologyShift;
        }
    }
    return shader;
}

// The hardware path takes a geometry shader that declares a patch list, or no topology at all, as its output; the
// software pipeline, which chooses its units by the topology, leaves the draws of such a shader on the graphics
// processor.
TEST_P(HostileShaders, GeometryShadersOfAnOutputTopologyThatNoneHasAgreeOnBothKinds)
{
    const Shader::SShader shader = Shader::Assemble(
        "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_input v[1][1].xyzw; dcl_inputprimitive point; "
        "dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_maxout 1; mov o0.xyzw, v[0][1].xyzw; "
        "emit; ret");
    constexpr uint32_t kFirstPatchList = 33;
    constexpr uint32_t kUndefined = 0;
    ExpectBothKindsAlike(
        GetParam(), {shader, WithOutputTopology(shader, kFirstPatchList), WithOutputTopology(shader, kUndefined)},
        [](CDevice& device) { device.SetShader(device.CreateShader(kPointVertexShader)); }, 2);
}

// The hardware path runs a geometry shader on the points of a draw whatever primitive it declares; the software
// pipeline gathers the vertices that the shader declares, so a switching device leaves such draws on the graphics
// processor.
TEST_P(HostileShaders, GeometryShadersOfAnotherPrimitiveThanTheDrawnAgreeOnBothKinds)
{
    std::vector<Shader::SShader> shaders;
    for (const char* primitive : {"point", "line", "triangle", "lineadj", "triangleadj"}) {
        shaders.push_back(Shader::Assemble(
            std::string("gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_input v[1][1].xyzw; dcl_inputprimitive ") +
            primitive +
            "; dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_maxout 1; "
            "mov o0.xyzw, v[0][1].xyzw; emit; ret"));
    }
    ExpectBothKindsAlike(
        GetParam(), shaders, [](CDevice& device) { device.SetShader(device.CreateShader(kPointVertexShader)); }, 2);
}

// The stream instructions belong to the geometry shader, whose context alone holds the routines that take its
// vertices; the hardware path takes them in other stages, and a switching device leaves such draws on the graphics
// processor.
TEST_P(HostileShaders, StreamInstructionsOutsideAGeometryShaderAgreeOnBothKinds)
{
    const bool tessellates = std::string_view(GetParam()) != "welk";
    std::vector<std::string_view> instructions = {"emit", "cut", "emitthencut"};
    if (tessellates) {
        instructions.insert(instructions.end(), {"emit_stream m0", "cut_stream m0", "emitthencut_stream m0"});
    }
    std::vector<Shader::SShader> vertexShaders = {Shader::Assemble(kPointVertexShader)};
    for (const std::string_view instruction : instructions) {
        vertexShaders.push_back(
            Shader::Assemble(std::string(tessellates ? "vs_5_0" : "vs_4_0") +
                             "; dcl_input v0; dcl_input v1; dcl_output_siv o0, position; dcl_output o1; mov o0, v0; " +
                             std::string(instruction) + "; mov o1, v1; ret"));
    }
    ExpectBothKindsAlike(
        GetParam(), vertexShaders, [](CDevice&) {}, 2, 1);
    if (!tessellates) {
        return;
    }
    const Shader::SShader hull = HullShader();
    std::vector<Shader::SShader> domainShaders = {DomainShader(hull, "vicp[0][1]")};
    for (const std::string_view instruction : instructions) {
        domainShaders.push_back(DomainShader(hull, "vicp[0][1]; " + std::string(instruction)));
    }
    ExpectBothKindsAlike(
        GetParam(), domainShaders, [&](CDevice& device) { PrepareTessellation(device, hull); }, 8);
}

// Direct3D lets one geometry invocation declare at most 1,024 output components over all the vertices it may emit;
// both kinds refuse a shader that declares more, and draw one at the limit, clip distances in its vertices' headers
// too, without a misuse. Each shader streams (5, 6, 7, 8), the point's v1, in o0.
TEST_P(HostileShaders, GeometryShadersDeclaringMoreOutputThanDirect3DAllowsAreRefusedOnBothKinds)
{
    struct SCase {
        const char* Outputs;
        uint32_t MaxVertices;
        bool Accepted;
    };
    constexpr SCase kCases[] = {
        {"dcl_output_siv o0.xyzw, position", 256, true},
        {"dcl_output_siv o0.xyzw, position", 257, false},
        {"dcl_output_siv o0.xyzw, position", 513, false},
        {"dcl_output_siv o0.xyzw, position; dcl_output o1.xy", 170, true},
        {"dcl_output_siv o0.xyzw, position; dcl_output o1.xy", 171, false},
        {"dcl_output o0.x", 1024, true},
        {"dcl_output o0.x", 1025, false},
        {"dcl_output_siv o0.x, clip_distance", 1024, true},
        {"dcl_output o0.x; dcl_output o1.x", 512, true},
        {"dcl_output_siv o0.xyzw, position; dcl_output_siv o1.x, clip_distance", 204, true},
    };
    CMisuseLog misuses;
    for (const bool switching : {false, true}) {
        CKindDevice kind(GetParam(), switching);
        CDevice& device = kind.Device();
        device.SetShader(device.CreateShader(kPointVertexShader));
        for (const SCase& test : kCases) {
            const std::string text = std::string("gs_4_0; dcl_input v[1][1].xyzw; dcl_inputprimitive point; "
                                                 "dcl_outputtopology pointlist; ") +
                                     test.Outputs + "; dcl_maxout " + std::to_string(test.MaxVertices) +
                                     "; mov o0, v[0][1]; emit; ret";
            SCOPED_TRACE(std::string(switching ? "switching: " : "pass-through: ") + text);
            const Shader::SShader shader = Shader::Assemble(text);
            std::optional<CShader> created;
            try {
                created = device.CreateShader(shader);
            } catch (const CDriverError& error) {
                EXPECT_EQ(error.Result, E_FAIL);
            }
            ASSERT_EQ(created.has_value(), test.Accepted);
            if (created) {
                device.SetShader(*created);
                EXPECT_EQ(kind.DrawStreamed(shader, 2).first.front(), 5u);
            }
            EXPECT_EQ(misuses.Complaints, std::vector<std::string>());
            misuses.Complaints.clear();
        }
    }
}

// A temporary that the program never writes starts as (0, 0, 0, 1) on the hardware path; as the index of a constant
// read it names the element of its start value, here element 1, of an immediate or a bound constant buffer.
TEST_P(HostileShaders, ConstantsIndexedByATemporaryNeverWrittenReadItsStartElement)
{
    CKindDevice kind(GetParam(), false);
    CDevice& device = kind.Device();
    device.SetConstantBuffer(
        Stage::Vertex, 0,
        device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    for (const char* read : {"icb[r0.y + 1]", "cb0[r0.x + 1]"}) {
        SCOPED_TRACE(read);
        const Shader::SShader shader =
            Shader::Assemble(std::string("vs_4_0; dcl_immediateConstantBuffer { {1, 2, 3, 4}, {5, 6, 7, 8} }; "
                                         "dcl_constantbuffer cb0[2], dynamicIndexed; dcl_input v0; dcl_temps 1; "
                                         "dcl_output_siv o0.xyzw, position; mov o0.xyzw, ") +
                             read + ".xyzw; ret");
        device.SetShader(device.CreateShader(shader));
        EXPECT_EQ(kind.DrawStreamed(shader, 2).first, StreamedWords({5, 6, 7, 8}));
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, HostileShaders, testing::Values("welk", "ryss0", "ryss5"));

// The immediate constants of a shader stay in their slot when another shader, without them, replaces it; they go
// with the shader when it is destroyed, and a draw after that reads nothing of them.
TEST(ShaderConstants, TheImmediateConstantsOfADestroyedShaderLeaveTheirSlot)
{
    for (const std::string_view profile : {"welk", "ryss0"}) {
        SCOPED_TRACE(profile);
        CKindDevice kind(profile, false);
        CDevice& device = kind.Device();
        const Shader::SShader plain = Shader::Assemble(kPointVertexShader);
        std::optional<CShader> immediate = device.CreateShader(
            "vs_4_0; dcl_immediateConstantBuffer { {1, 2, 3, 4} }; dcl_input v0; dcl_output_siv o0, position; "
            "dcl_output o1; mov o0, v0; mov o1, icb[0]; ret");
        device.SetShader(*immediate);
        device.Draw(1);
        device.SetShader(device.CreateShader(plain));
        immediate.reset();
        EXPECT_EQ(kind.DrawStreamed(plain, 2).first, StreamedWords({0, 0, 0, kOne}));
    }
}

} // namespace
} // namespace Host
