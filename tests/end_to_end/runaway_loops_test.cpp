// Shaders whose loops never end, on the stages that the CPU runs: a switching device's vertex, geometry, hull and
// domain shaders, and Welk's compute shaders on either device kind. Direct3D lets a loop be ended by force (Direct3D
// 11.3, 22.7.4), and a device whose processor stops such a shader is removed; the CPU's work is bounded the same
// way. The call returns, the device answers every later call as a removed device, the test ends with the device and
// its workers released, and another device of the adapter keeps giving right results. A loop that ends below the
// bound gives what it counted.
//
// Every case runs on every generation that has the stage, on the device kinds that run it on the CPU, in step and
// with the processor lagging.
#include "host/kernel/device_kind_setting.h"
#include "host/kernel/misuse.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/passing_shaders.h"
#include "tests/end_to_end/register_vertices.h"
#include "tests/end_to_end/removal_answers.h"

#include <gmock/gmock.h>

#include <string>
#include <string_view>
#include <vector>

namespace Host {
namespace {

// The bound the machine sets: the passes of loop heads that one call of a program may make.
constexpr uint32_t kLoopPassLimit = 1u << 20;
// The passes of the loop that ends, well below the bound even for the eight threads of a compute group in one call.
constexpr uint32_t kHonestPasses = 20000;
constexpr uint32_t kComputeThreads = 8;
constexpr uint32_t kComputeGroups = 6;

// Each loop leaves its pass count in r0.x; r1 is free for it. The ones that never end are a loop without a break, a
// while loop whose condition never changes, a loop that goes round by continue, and a loop without a break in a
// subroutine. `Subroutines` follow the main program's ret.
struct SLoop {
    const char* Name;
    std::string Body;
    std::string Subroutines;
    bool Ends;
};

std::vector<SLoop> Loops()
{
    const std::string counting = "mov r0.x, l(0); loop; uge r1.x, r0.x, l(" + std::to_string(kHonestPasses) +
                                 "); breakc_nz r1.x; iadd r0.x, r0.x, l(1); endloop; ";
    return {
        {"a loop that ends", counting, "", true},
        {"a loop without a break", "mov r0.x, l(0); loop; iadd r0.x, r0.x, l(1); endloop; ", "", false},
        {"a while loop whose condition never changes",
         "mov r0.x, l(0); mov r1.x, l(1); loop; breakc_z r1.x; iadd r0.x, r0.x, l(1); endloop; ", "", false},
        {"a loop that goes round by continue", "mov r0.x, l(0); loop; iadd r0.x, r0.x, l(1); continue; endloop; ", "",
         false},
        {"a loop without a break in a subroutine", "mov r0.x, l(0); call l1; ",
         "label l1; loop; iadd r0.x, r0.x, l(1); endloop; ret; ", false},
    };
}

// A switching device draws one point, or a patch of one control point, through the stages; the loop runs in one of
// them, and the last stage's o0 is streamed out.
enum class LoopStage { Vertex, Geometry, Hull, Domain };

struct SStageCase {
    const char* Name;
    LoopStage Stage;
    bool Tessellates;
};
constexpr SStageCase kStages[] = {
    {"vertex shader", LoopStage::Vertex, false},
    {"geometry shader", LoopStage::Geometry, false},
    {"hull shader's control-point phase", LoopStage::Hull, true},
    {"domain shader", LoopStage::Domain, true},
};

// The points that the draw streams: a tessellated triangle of factors 1 has its three corners.
uint32_t StreamedPoints(const SStageCase& stage)
{
    return stage.Tessellates ? 3 : 1;
}

std::string WithLoop(const std::string& head, const SLoop& loop, const std::string& tail)
{
    return head + "dcl_temps 2; " + loop.Body + tail + "ret; " + loop.Subroutines;
}

// The stages of a case as the device binds them, the last one last.
std::vector<Shader::SShader> StageShaders(const SStageCase& stage, const SLoop& loop)
{
    const auto at = [&](LoopStage where, const std::string& head, const std::string& tail, const std::string& plain) {
        return stage.Stage == where ? WithLoop(head, loop, tail) : plain + "ret";
    };
    if (!stage.Tessellates) {
        std::vector<Shader::SShader> shaders = {
            Shader::Assemble(at(LoopStage::Vertex, "vs_4_0; dcl_output_siv o0, position; ", "mov o0, r0.xxxx; ",
                                "vs_4_0; dcl_output_siv o0, position; mov o0, l(0, 0, 0, 0); "))};
        if (stage.Stage == LoopStage::Geometry) {
            shaders.push_back(Shader::Assemble(
                WithLoop("gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_inputprimitive point; "
                         "dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_maxout 1; ",
                         loop, "mov o0, r0.xxxx; emit; ")));
        }
        return shaders;
    }
    constexpr std::string_view kVertex = "vs_5_0; dcl_output o0; mov o0, l(0, 0, 0, 0); ret";
    const std::string hullHead =
        "hs_5_0; hs_decls; dcl_input_control_point_count 1; dcl_output_control_point_count 1; "
        "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer; "
        "dcl_tessellator_output_primitive output_point; hs_control_point_phase; "
        "dcl_output o0; ";
    const std::string hullTail = "hs_fork_phase; dcl_output_siv o0.x, finaltriueq0edgetessfactor; "
                                 "dcl_output_siv o1.x, finaltriveq0edgetessfactor; "
                                 "dcl_output_siv o2.x, finaltriweq0edgetessfactor; "
                                 "dcl_output_siv o3.x, finaltriinsidetessfactor; "
                                 "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0); ret; ";
    const bool inHull = stage.Stage == LoopStage::Hull;
    const std::string hullPhase =
        inHull ? "dcl_temps 2; " + loop.Body + "mov o0, r0.xxxx; ret; " : "mov o0, l(0, 0, 0, 0); ret; ";
    Shader::SShader hull =
        AssembleHullShader(hullHead + hullPhase + hullTail + (inHull ? loop.Subroutines : ""), kVertex);
    Shader::SShader domain = Shader::Assemble(
        at(LoopStage::Domain,
           "ds_5_0; dcl_input_control_point_count 1; dcl_tessellator_domain domain_tri; dcl_input vicp[1][0]; "
           "dcl_output_siv o0, position; ",
           "mov o0, r0.xxxx; ",
           "ds_5_0; dcl_input_control_point_count 1; dcl_tessellator_domain domain_tri; dcl_input vicp[1][0]; "
           "dcl_output_siv o0, position; mov o0, vicp[0][0]; "));
    domain.Inputs = hull.Outputs;
    domain.PatchConstants = hull.PatchConstants;
    return {Shader::Assemble(kVertex), hull, domain};
}

// A machine of the run's device kind, whose driver bounds the loops of CPU-path programs at kLoopPassLimit.
std::unique_ptr<SKindsMachine> BoundingMachine(const SRun& run)
{
    auto machine = std::make_unique<SKindsMachine>(GetAdapterProfile(run.Profile));
    machine->Machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kDriverSettingsKey, kDudiModeValue,
                                        run.IsSwitching ? CDeviceKindSetting::kSwitchingMode
                                                        : CDeviceKindSetting::kPassThroughMode);
    machine->Machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kDriverSettingsKey, kLoopPassLimitValue,
                                        kLoopPassLimit);
    machine->Open();
    machine->Kernel.HoldBatches(run.Lags);
    return machine;
}

// What a device removed by its shader answers, call after call: the flush, the query issued behind the work (its
// result if it was there before, never pending), a query issued now, the map of the result, a present, a creation,
// and a flush again.
void ExpectRemoved(CDevice& device, const CQuery& issuedBehind, const CResource& result)
{
    EXPECT_EQ(Reported([&] { device.Flush(); }), D3DDDIERR_DEVICEREMOVED);
    BOOL done = 0;
    EXPECT_THAT(AwaitResult(device, issuedBehind, done), testing::AnyOf(S_OK, D3DDDIERR_DEVICEREMOVED));
    const CQuery later = device.CreateQuery(D3D10DDI_QUERY_EVENT);
    EXPECT_EQ(Reported([&] { device.End(later); }), S_OK);
    EXPECT_EQ(AwaitResult(device, later, done), D3DDDIERR_DEVICEREMOVED);
    EXPECT_EQ(Reported([&] { device.Read<uint32_t>(result); }), D3DDDIERR_DEVICEREMOVED);
    EXPECT_EQ(Reported([&] { device.Present(result); }), D3DDDIERR_DEVICEREMOVED);
    EXPECT_EQ(Reported([&] { device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<uint32_t>(4)); }),
              D3DDDIERR_DEVICEREMOVED);
    EXPECT_EQ(Reported([&] {
                  device.Flush();
                  device.Finish();
              }),
              D3DDDIERR_DEVICEREMOVED);
}

class RunawayLoops : public testing::TestWithParam<SRun> {
protected:
    void TearDown() override
    {
        if (m_Machine) {
            m_Machine->Kernel.HoldBatches(false);
        }
    }

    std::unique_ptr<SKindsMachine> m_Machine;
};

// Draws the stages with one point (a patch), and gives the words of the streamed points' o0.
std::vector<uint32_t> DrawStreamed(CDevice& device, const SStageCase& stage,
                                   const std::vector<Shader::SShader>& shaders, const CResource& target)
{
    const Shader::Registers vertex = {};
    BindRegisterVertices(device, std::span(&vertex, 1), 1);
    SStreamOutputDescription output;
    output.Entries.push_back({0, 0, 0, 0xF});
    output.Strides = {16};
    for (const Shader::SShader& shader : shaders) {
        device.SetShader(device.CreateShader(shader));
    }
    // A geometry shader streams itself; the stream of another stage takes the geometry shader's place.
    device.SetShader(device.CreateStreamOutputShader(shaders.back(), output));
    device.SetTopology(stage.Tessellates ? D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST
                                         : D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    device.SetStreamOutputTargets({target}, 0);
    device.Draw(1);
    device.SetStreamOutputTargets({});
    return device.Read<uint32_t>(target);
}

TEST_P(RunawayLoops, ADrawWhoseShaderNeverEndsRemovesTheDevice)
{
    const SRun& run = GetParam();
    if (!run.IsSwitching) {
        GTEST_SKIP() << "a pass-through device runs the geometry stages on the graphics processor";
    }
    constexpr uint32_t kUntouched = 0xDEADBEEF;
    for (const SStageCase& stage : kStages) {
        if (stage.Tessellates && std::string_view(run.Profile) == "welk") {
            continue; // Welk does not tessellate
        }
        for (const SLoop& loop : Loops()) {
            SCOPED_TRACE(std::string(stage.Name) + ", " + loop.Name);
            const CMisuseLog misuse;
            m_Machine = BoundingMachine(run);
            {
                // The first device is the process's one switching device; the one beside it draws on the processor.
                CDevice device(*m_Machine->Adapter, Interface::Direct3D11);
                CDevice healthy(*m_Machine->Adapter, Interface::Direct3D11);
                const std::vector<Shader::SShader> shaders = StageShaders(stage, loop);
                const uint32_t points = StreamedPoints(stage);
                const std::vector<uint32_t> untouched(4 * points, kUntouched);
                const CResource target = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, untouched);
                const CQuery event = device.CreateQuery(D3D10DDI_QUERY_EVENT);
                const uint64_t samples = m_Machine->Tool.CpuVertexSamples();
                std::vector<uint32_t> streamed;
                const HRESULT drawn = Reported([&] {
                    streamed = DrawStreamed(device, stage, shaders, target);
                    device.End(event);
                });
                if (loop.Ends) {
                    EXPECT_GT(m_Machine->Tool.CpuVertexSamples(), samples) << "the draw did not run on the CPU";
                    EXPECT_EQ(drawn, S_OK);
                    EXPECT_EQ(streamed, std::vector<uint32_t>(4 * points, kHonestPasses));
                } else {
                    EXPECT_EQ(drawn, D3DDDIERR_DEVICEREMOVED);
                    ExpectRemoved(device, event, target);
                }
                // The device beside it draws the loop that ends, before and after the other is gone.
                const CResource besideTarget = healthy.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, untouched);
                EXPECT_EQ(DrawStreamed(healthy, stage, StageShaders(stage, Loops().front()), besideTarget),
                          std::vector<uint32_t>(4 * points, kHonestPasses));
            }
            m_Machine->Kernel.HoldBatches(false);
            m_Machine.reset();
            EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
        }
    }
}

// Welk runs compute shaders on the CPU on both device kinds. Each of the groups' threads writes its loop's count to
// its word of a raw view.
TEST_P(RunawayLoops, ADispatchWhoseShaderNeverEndsRemovesTheDevice)
{
    const SRun& run = GetParam();
    if (std::string_view(run.Profile) != "welk") {
        GTEST_SKIP() << "only Welk runs compute shaders on the CPU";
    }
    constexpr uint32_t kWords = kComputeThreads * kComputeGroups;
    constexpr uint32_t kUntouched = 0xDEADBEEF;
    for (const SLoop& loop : Loops()) {
        SCOPED_TRACE(loop.Name);
        const CMisuseLog misuse;
        m_Machine = BoundingMachine(run);
        {
            CDevice device(*m_Machine->Adapter, Interface::Direct3D11);
            CDevice healthy(*m_Machine->Adapter, Interface::Direct3D11);
            const auto shaderOf = [](const SLoop& of) {
                return Shader::Assemble(WithLoop("cs_5_0; dcl_uav_raw u0; "
                                                 "dcl_input vThreadID.x; dcl_thread_group " +
                                                     std::to_string(kComputeThreads) + ", 1, 1; ",
                                                 of, "ishl r1.x, vThreadID.x, l(2); store_raw u0.x, r1.x, r0.x; "));
            };
            // The buffer is kept in `buffer` before the dispatch, which may itself report the removal.
            const auto dispatch = [&](CDevice& on, const SLoop& of,
                                      std::optional<CResource>& buffer) -> const CResource& {
                SResourceDescription description = BufferDescription(4 * kWords, D3D11_DDI_BIND_UNORDERED_ACCESS);
                description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
                const std::vector<uint32_t> untouched(kWords, kUntouched);
                buffer = on.CreateResource(description, std::as_bytes(std::span(untouched)));
                const CUnorderedAccessView view = on.CreateUnorderedAccessView(
                    *buffer, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW});
                on.SetUnorderedAccessView(Stage::Compute, 0, view, kKeepCounter);
                on.SetShader(on.CreateShader(shaderOf(of)));
                on.Dispatch(kComputeGroups);
                return *buffer;
            };
            const CQuery event = device.CreateQuery(D3D10DDI_QUERY_EVENT);
            std::optional<CResource> buffer;
            std::vector<uint32_t> words;
            const HRESULT dispatched = Reported([&] {
                dispatch(device, loop, buffer);
                device.End(event);
                words = device.Read<uint32_t>(*buffer);
            });
            if (loop.Ends) {
                EXPECT_EQ(dispatched, S_OK);
                EXPECT_EQ(words, std::vector<uint32_t>(kWords, kHonestPasses));
            } else {
                EXPECT_EQ(dispatched, D3DDDIERR_DEVICEREMOVED);
                ASSERT_TRUE(buffer);
                ExpectRemoved(device, event, *buffer);
            }
            std::optional<CResource> healthyBuffer;
            EXPECT_EQ(healthy.Read<uint32_t>(dispatch(healthy, Loops().front(), healthyBuffer)),
                      std::vector<uint32_t>(kWords, kHonestPasses));
        }
        m_Machine->Kernel.HoldBatches(false);
        m_Machine.reset();
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, RunawayLoops, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
