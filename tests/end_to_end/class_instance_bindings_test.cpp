// Class instances as an application binds them and then goes on drawing, through the exports, on every generation
// that draws shader model 5, both device kinds, in step and lagging. The rules (Direct3D 11.3):
// - 7.19, 22.7.19, 22.7.20: an fcall runs the body of the function table that the instance bound at its element
//   selects, and this[] reads that instance's four words, for as long as the shader stays bound with them;
// - 22.3.49, 22.3.50: there is no bound on the function bodies of a program, so every binding of a shader with very
//   many of them selects its own bodies, whatever was bound before;
// - 22.7.19: fp# and the array index add up to the element, so that fp1[1] of an array fp0[3] is its third, and a
//   dynamic index is a register and a literal added to fp#;
// - 22.7.20: this[] may be read anywhere in a program, by a literal or a relative index, and holds the instance's
//   constant buffer, offset, first texture and first sampler in x, y, z and w;
// - 7.19.7: a body reads the words of the element that it was called through, by the call's own index, and may call
//   through an interface itself;
// - 22.3.50, 22.3.51: a body may stand at several call sites of a table and in several tables, and a table in several
//   interfaces;
// - 22.3.51: a program has up to 253 object sites, each with its own instance's words, and up to 4096 call targets;
// - 7.11.2: a constant buffer indexed past slot 13 reads as an empty slot, 0, whatever the driver keeps beyond;
// - 7.19.7, 22.7.19: a call through a dynamic index in a loop calls each iteration's element, also from a body;
// - 7.12: calls nest 32 deep, calls through interfaces among them, and a subroutine and a body may call each other;
// - 22.7.16, 22.7.17: a body that returns from inside an if or by retc goes on after its call;
// - 22.3.49: the hull stage's fork and join phases call through interfaces whose bodies follow every phase;
// - 22.3.49: there is no bound on the bodies, so every rule holds in a program of more bodies than one kernel takes;
// - 7.11.4, 7.11.5: a load and a sample through one instance's texture index both read that texture;
// - 7.5, 7.11.2: data that an instance places past its buffer or slot 13, however far, and a texture at an empty slot
//   read 0, and so does a texture or raw buffer past slot 127, however far, by every read of it;
// - 7.19.1, 7.19.6.2: the bodies and the instances hold from one binding of the shader until the next;
// - 6.3.3 to 6.3.5: a deferred context's bindings are its own, its recording leaves the immediate context's, and
//   every binding that a list recorded runs with the draws and dispatches that followed it;
// - a draw's result depends only on the state that the application set, never on the path that a device ran it on.
// - 4.1.3: a draw without a pixel shader updates no render target.
// Direct3D leaves open what a call through an element that has no instance does (22.3.51: every interface is bound
// before the shader is used), an index past the array (22.7.19) or this[] past its entries (22.7.20), and an array
// index that differs between neighbouring invocations: nothing here judges them.
// Each value below is worked out from the bodies' arithmetic and the instances' words.
#include "host/kernel/misuse.h"
#include "host/shader/assembler.h"
#include "host/shader/tolerance.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/lagging_device.h"
#include "tests/end_to_end/register_vertices.h"
#include "tests/end_to_end/removal_answers.h"
#include "tests/support/failing_allocation.h"

#include <gmock/gmock.h>

#include <bit>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Host {
namespace {

using Shader::SClassInstance;
using Shader::Stage;
using Shader::Vector;

constexpr uint32_t kUntouched = 0xDEADBEEF;
constexpr auto kThreePointPatches =
    static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 2);
constexpr uint32_t kPoints = 5;
// Every streamed vertex is o0 (its position) and o1 (what the calls left in r0).
constexpr uint32_t kVertexWords = 8;

// The words of register `element` of the constant buffer bound at `slot`: each buffer and register its own.
Vector ConstantWords(uint32_t slot, uint32_t element)
{
    const uint32_t base = 1000 * (slot + 1) + 10 * element;
    return {base, base + 1, base + 2, base + 3};
}

// The four words from `at`.
Vector VectorAt(const std::vector<uint32_t>& words, size_t at)
{
    return {words.at(at), words.at(at + 1), words.at(at + 2), words.at(at + 3)};
}

std::vector<Vector> ConstantBuffer(uint32_t slot)
{
    std::vector<Vector> registers;
    for (uint32_t element = 0; element < 4; ++element) {
        registers.push_back(ConstantWords(slot, element));
    }
    return registers;
}

// One interface of two one-body tables. fb0 leaves a mark of its own; fb1 reads the instance's words and, where it
// reads constants, the register of its constant buffer at its offset.
struct SSwitchCase {
    const char* Name;
    std::vector<uint32_t> BoundSlots; // of constant buffers, besides the instance's
    bool ReadsConstants;
    uint32_t InstanceSlot = 0;
};

void PrintTo(const SSwitchCase& row, std::ostream* out)
{
    *out << row.Name;
}

const SSwitchCase kSwitchCases[] = {
    {"NoConstantBuffers", {}, false},
    {"ConstantsInSlot0", {}, true, 0},
    {"ConstantsInEverySlot", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, true, 13},
};

constexpr uint32_t kInstanceOffset = 1, kInstanceTexture = 5, kInstanceSampler = 9;

std::vector<SClassInstance> SwitchInstances(const SSwitchCase& row)
{
    return {{1, {row.InstanceSlot, kInstanceOffset, kInstanceTexture, kInstanceSampler}}};
}

// What r0 holds after fcall fp0[0][0] through the instance of table 1.
Vector SwitchExpected(const SSwitchCase& row)
{
    const Vector read = row.ReadsConstants ? ConstantWords(row.InstanceSlot, kInstanceOffset) : Vector{0, 0, 0, 0};
    return {read[0], read[1], kInstanceTexture + 7, kInstanceSampler};
}

std::string SwitchDeclarations(const SSwitchCase& row)
{
    return "dcl_constantbuffer cb" + std::to_string(row.InstanceSlot) +
           "[4], dynamicIndexed; dcl_function_body fb0; dcl_function_body fb1; dcl_function_table ft0 = { fb0 }; "
           "dcl_function_table ft1 = { fb1 }; dcl_interface fp0[1][1] = { ft0, ft1 }; ";
}

std::string SwitchBodies(const SSwitchCase& row)
{
    return std::string("label fb0; mov r0, l(100, 200, 300, 400); ret; label fb1; ") +
           (row.ReadsConstants ? "mov r3.xy, this[0].xyxx; mov r0.xy, cb[r3.x + 0][r3.y + 0].xyxx; " : "") +
           "iadd r0.z, this[0].z, l(7); mov r0.w, this[0].w; ret";
}

constexpr std::string_view kCall = "mov r0, l(0, 0, 0, 0); fcall fp0[0][0]; ";

// The stages that a switching device runs on either path.
struct SStageCase {
    const char* Name;
    Stage CallingStage;
};

void PrintTo(const SStageCase& row, std::ostream* out)
{
    *out << row.Name;
}

constexpr SStageCase kGeometryStages[] = {
    {"Vertex", Stage::Vertex}, {"Hull", Stage::Hull}, {"Domain", Stage::Domain}, {"Geometry", Stage::Geometry}};

constexpr std::string_view kPassingVertexShader =
    "vs_4_0; dcl_input v0; dcl_output_siv o0, position; dcl_output o1; mov o0, v0; mov o1, l(0, 0, 0, 0); ret";
constexpr std::string_view kHullHeader =
    "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3; "
    "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer; "
    "dcl_tessellator_output_primitive output_triangle_cw; ";
// The factors of one triangle, whatever the control points hold.
constexpr std::string_view kUnitFactors =
    "hs_fork_phase; dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, "
    "finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor; dcl_output_siv o3.x, "
    "finaltriinsidetessfactor; mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0); ret";
constexpr std::string_view kDomainHeader = "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count "
                                           "3; dcl_input vDomain.xyz; dcl_input vicp[3][0].xyzw; "
                                           "dcl_input vicp[3][1].xyzw; dcl_output_siv o0.xyzw, position; "
                                           "dcl_output o1.xyzw; ";

// The program of the stage, whose o1 (a compute program's first four words of u0) is what its calls left in r0 (the
// hull stage's reaches the domain stage through control point 1 of each patch), given the declarations, the calls and
// the bodies.
std::string CallingProgram(Stage stage, const std::string& declarations, std::string_view calls,
                           const std::string& bodies)
{
    switch (stage) {
    case Stage::Vertex:
        return "vs_5_0; dcl_input v0; dcl_output_siv o0, position; dcl_output o1; " + declarations + "dcl_temps 4; " +
               std::string(calls) + "mov o0, v0; mov o1, r0; ret; " + bodies;
    case Stage::Hull:
        return std::string(kHullHeader) + declarations +
               "hs_control_point_phase; dcl_input v[3][0].xyzw; dcl_input vOutputControlPointID; dcl_output o0.xyzw; "
               "dcl_output o1.xyzw; dcl_temps 4; " +
               std::string(calls) + "mov o0, v[0][0]; mov o1, r0; ret; " + std::string(kUnitFactors) + "; " + bodies;
    case Stage::Domain:
        return std::string(kDomainHeader) + declarations + "dcl_temps 4; " + std::string(calls) +
               "mov o0, vicp[0][0]; mov o1, r0; ret; " + bodies;
    case Stage::Compute:
        return "cs_5_0; dcl_uav_raw u0; dcl_thread_group 1, 1, 1; " + declarations + "dcl_temps 4; " +
               std::string(calls) + "store_raw u0.xyzw, l(0), r0.xyzw; ret; " + bodies;
    default:
        return "gs_5_0; dcl_input_siv v[1][0], position; dcl_inputprimitive point; dcl_stream m0; "
               "dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_output o1; dcl_maxout 1; " +
               declarations + "dcl_temps 4; " + std::string(calls) +
               "mov o0, v[0][0]; mov o1, r0; emit_stream m0; ret; " + bodies;
    }
}

// A hull stage that hands its control points on, for a calling domain stage, and a domain stage that hands the
// second control point's o1 on as its own, for a calling hull stage.
std::string PassingHullShader()
{
    return std::string(kHullHeader) +
           "hs_control_point_phase; dcl_input v[3][0].xyzw; dcl_input vOutputControlPointID; dcl_output o0.xyzw; "
           "dcl_output o1.xyzw; mov o0, v[0][0]; mov o1, l(0, 0, 0, 0); ret; " +
           std::string(kUnitFactors);
}

std::string PassingDomainShader()
{
    return std::string(kDomainHeader) + "mov o0, vicp[0][0]; mov o1, vicp[1][1]; ret";
}

// Binds the stages around the calling one and gives back the shader to be bound with instances; the last geometry
// stage streams o0 and o1 out. A tessellated draw makes one triangle a patch.
class CCallingPipeline {
public:
    // A calling hull stage is followed by `domainShader`, or by one that hands its second control point's o1 on.
    CCallingPipeline(CDevice& device, Stage stage, const std::string& program, const std::string& domainShader = {})
        : m_Device(device), m_Tessellated(stage == Stage::Hull || stage == Stage::Domain)
    {
        const Shader::SShader calling = Shader::Assemble(program);
        if (stage != Stage::Vertex) {
            m_Around.push_back(device.CreateShader(kPassingVertexShader));
        }
        if (stage == Stage::Domain) {
            m_Around.push_back(device.CreateShader(PassingHullShader()));
        }
        const Shader::SShader streamed =
            stage == Stage::Hull ? Shader::Assemble(domainShader.empty() ? PassingDomainShader() : domainShader)
                                 : calling;
        if (stage == Stage::Geometry) {
            m_Shader = device.CreateStreamOutputShader(calling, WholeRegisters(2));
        } else {
            m_Shader = device.CreateShader(calling);
            if (stage == Stage::Hull) {
                m_Around.push_back(device.CreateShader(streamed));
            }
            m_Around.push_back(device.CreateStreamOutputShader(streamed, WholeRegisters(2)));
        }
        m_Around.push_back(device.CreateShader(kPlainPixelShader));
        m_Target = device.CreateRenderTargetView(
            device.CreateResource({.Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET}));
        m_Layout =
            device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}});
        const std::vector<Vector> points(VertexCount(), Vector{0, 0, 0, std::bit_cast<uint32_t>(1.0f)});
        m_Points = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, points);
        Bind(device);
    }

    const CShader& Shader() const { return m_Shader; }
    // A patch of three control points becomes one triangle of three vertices.
    uint32_t VertexCount() const { return m_Tessellated ? 3 * kPoints : kPoints; }

    // All but the calling shader, which the caller binds with its instances.
    void Bind(CContext& context) const
    {
        for (const CShader& shader : m_Around) {
            context.SetShader(shader);
        }
        context.SetRenderTargets({m_Target});
        context.SetViewport(1, 1);
        context.SetTopology(m_Tessellated ? kThreePointPatches : D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
        context.SetInputLayout(m_Layout);
        context.SetVertexBuffer(0, m_Points, 16);
    }

    // A buffer for the vertices of `draws` draws, and one vertex more.
    CResource StreamTarget(uint32_t draws = 1) const
    {
        return m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT,
                                     std::vector<uint32_t>((draws * VertexCount() + 1) * kVertexWords, kUntouched));
    }

    // The o1 of each vertex that the target holds.
    std::vector<Vector> Streamed(const CResource& target) const
    {
        const std::vector<uint32_t> words = m_Device.Read<uint32_t>(target);
        std::vector<Vector> outputs;
        for (size_t vertex = 0; vertex < words.size() / kVertexWords; ++vertex) {
            outputs.push_back(VectorAt(words, vertex * kVertexWords + 4));
        }
        return outputs;
    }

    // The o1 of each streamed vertex of one draw, with one vertex more than the draw makes room for.
    std::vector<Vector> DrawAndStream()
    {
        const CResource target = BindStreamTarget();
        DrawOnce();
        return ReadStreamed(target);
    }

    // The steps of DrawAndStream: a buffer bound to take one vertex more than a draw streams, the draw, and the o1 of
    // each vertex in the buffer, read once it is unbound.
    CResource BindStreamTarget()
    {
        const CResource target = StreamTarget();
        m_Device.SetStreamOutputTargets({target}, 0);
        return target;
    }

    void DrawOnce() { m_Device.Draw(VertexCount()); }

    std::vector<Vector> ReadStreamed(const CResource& target)
    {
        m_Device.SetStreamOutputTargets({});
        return Streamed(target);
    }

private:
    CDevice& m_Device;
    bool m_Tessellated;
    CShader m_Shader;
    std::vector<CShader> m_Around;
    CRenderTargetView m_Target;
    CElementLayout m_Layout;
    CResource m_Points;
};

// Every streamed vertex holds `expected`, and nothing was streamed past them.
void ExpectEveryVertex(const std::vector<Vector>& streamed, const Vector& expected)
{
    ASSERT_FALSE(streamed.empty());
    for (size_t vertex = 0; vertex + 1 < streamed.size(); ++vertex) {
        EXPECT_EQ(Shader::ToString(streamed[vertex]), Shader::ToString(expected)) << "vertex " << vertex;
    }
    EXPECT_EQ(streamed.back()[0], kUntouched) << "more vertices than the draw makes";
}

// A run and the names of two rows.
constexpr auto kRunAndRowsName = [](const auto& info) {
    return RunName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).Name + "_" + std::get<2>(info.param).Name;
};

// A device of the run, and the fill modes that send a switching device's draws of points to either path: solid to the
// software pipeline, wireframe to the graphics processor.
class CPathsOfRun {
public:
    explicit CPathsOfRun(const SRun& run)
        : m_Run{{run.Profile, run.IsSwitching, run.Lags}}, m_IsSwitching(run.IsSwitching)
    {
    }

    CDevice& Device() { return m_Run.Device; }
    CAdapter& Adapter() { return *m_Run.Machine->Adapter; }

    void SetFill(D3D10_DDI_FILL_MODE fill)
    {
        D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
        rasterizer.FillMode = fill;
        m_Run.Device.SetRasterizerState(m_Run.Device.CreateRasterizerState(rasterizer));
    }

    // Which path the last draw took, on a switching device.
    void ExpectPath(bool onCpu, const char* draw) const
    {
        if (m_IsSwitching) {
            EXPECT_EQ(m_Run.Machine->Tool.CpuVertexValue() == 1, onCpu)
                << draw << (onCpu ? " ran on the graphics processor" : " ran on the software pipeline");
        }
    }

private:
    SModeDevice m_Run;
    bool m_IsSwitching;
};

class ClassInstancesAcrossPaths : public testing::TestWithParam<std::tuple<SRun, SStageCase, SSwitchCase>> {
protected:
    static const SRun& Run() { return std::get<0>(GetParam()); }
    static const SStageCase& StageCase() { return std::get<1>(GetParam()); }
    static const SSwitchCase& Case() { return std::get<2>(GetParam()); }

    void BindConstants(Stage stage)
    {
        std::vector<uint32_t> slots = Case().BoundSlots;
        if (Case().ReadsConstants) {
            slots.push_back(Case().InstanceSlot);
        }
        for (const uint32_t slot : slots) {
            m_Kept.push_back(m_Run.Device().CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, ConstantBuffer(slot)));
            m_Run.Device().SetConstantBuffer(stage, slot, m_Kept.back());
        }
    }

    CPathsOfRun m_Run{Run()};
    std::vector<CResource> m_Kept;
};

// Bound once with an instance, the shader is drawn solid (on a switching device, on the software pipeline), then in
// wireframe (on the graphics processor) and solid again: every draw calls the bound body with the instance's words.
TEST_P(ClassInstancesAcrossPaths, EveryDrawCallsTheBoundInstanceOnEitherPath)
{
    const Stage stage = StageCase().CallingStage;
    CCallingPipeline pipeline(m_Run.Device(), stage,
                              CallingProgram(stage, SwitchDeclarations(Case()), kCall, SwitchBodies(Case())));
    BindConstants(stage);
    m_Run.Device().SetShader(pipeline.Shader(), SwitchInstances(Case()));
    const Vector expected = SwitchExpected(Case());
    {
        SCOPED_TRACE("solid");
        ExpectEveryVertex(pipeline.DrawAndStream(), expected);
        m_Run.ExpectPath(true, "the solid draw");
    }
    m_Run.SetFill(D3D10_DDI_FILL_WIREFRAME);
    {
        SCOPED_TRACE("wireframe");
        ExpectEveryVertex(pipeline.DrawAndStream(), expected);
        m_Run.ExpectPath(false, "the wireframe draw");
    }
    m_Run.SetFill(D3D10_DDI_FILL_SOLID);
    {
        SCOPED_TRACE("solid again");
        ExpectEveryVertex(pipeline.DrawAndStream(), expected);
        m_Run.ExpectPath(true, "the second solid draw");
    }
}

// A thread stores what its calls left in r0 at the start of a raw buffer.
// A raw buffer of `places` registers, each untouched until a thread stores one, seen through one view.
class CStoredPlaces {
public:
    CStoredPlaces(CDevice& device, uint32_t places) : m_Device(device)
    {
        SResourceDescription description = BufferDescription(16 * places, D3D11_DDI_BIND_UNORDERED_ACCESS);
        description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
        m_Output = device.CreateResource(description, std::vector<uint32_t>(4 * places, kUntouched));
        m_View = device.CreateUnorderedAccessView(
            m_Output, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW});
    }

    const CUnorderedAccessView& View() const { return m_View; }

    std::vector<Vector> Read()
    {
        const std::vector<uint32_t> words = m_Device.Read<uint32_t>(m_Output);
        std::vector<Vector> places;
        for (size_t at = 0; at + 4 <= words.size(); at += 4) {
            places.push_back(VectorAt(words, at));
        }
        return places;
    }

private:
    CDevice& m_Device;
    CResource m_Output;
    CUnorderedAccessView m_View;
};

// A program of one thread that stores what its calls left in r0 at the place that r0.w names.
std::string PlacingProgram(const std::string& declarations, std::string_view calls, const std::string& bodies)
{
    return "cs_5_0; dcl_uav_raw u0; dcl_thread_group 1, 1, 1; " + declarations + "dcl_temps 4; " + std::string(calls) +
           "ishl r1.x, r0.w, l(4); store_raw u0.xyzw, r1.x, r0.xyzw; ret; " + bodies;
}

class CCallingDispatch {
public:
    CCallingDispatch(CDevice& device, const std::string& program)
        : m_Device(device), m_Shader(device.CreateShader(program)), m_Output(device, 1)
    {
        device.SetUnorderedAccessView(Stage::Compute, 0, m_Output.View());
    }

    const CShader& Shader() const { return m_Shader; }

    Vector Dispatch()
    {
        m_Device.Dispatch(1, 1, 1);
        return m_Output.Read().at(0);
    }

private:
    CDevice& m_Device;
    CShader m_Shader;
    CStoredPlaces m_Output;
};

// A pixel stage that writes what its calls left in r0 to a 1x1 target of integers, for points drawn at its centre.
class CCallingPixels {
public:
    CCallingPixels(CDevice& device, const std::string& program)
        : m_Device(device), m_Shader(device.CreateShader(program)),
          m_Vertices(device.CreateShader("vs_4_0; dcl_input v0; dcl_output_siv o0, position; mov o0, v0; ret")),
          m_Layout(device.CreateElementLayout(
              {{0, 0, DXGI_FORMAT_R32G32B32A32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}})),
          m_Points(device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER,
                                       std::vector<Vector>(kPoints, Vector{0, 0, 0, std::bit_cast<uint32_t>(1.0f)})))
    {
        Bind(device);
        device.SetViewport(1, 1);
    }

    const CShader& Shader() const { return m_Shader; }

    // The vertex stage and the points, whose draws the caller gives a target and a viewport.
    void Bind(CContext& context) const
    {
        context.SetShader(m_Vertices);
        context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
        context.SetInputLayout(m_Layout);
        context.SetVertexBuffer(0, m_Points, 16);
    }

    // Into a target of its own, so that nothing an earlier draw wrote can pass for this one's.
    Vector Draw()
    {
        const CResource target = m_Device.CreateResource(
            {.Format = DXGI_FORMAT_R32G32B32A32_UINT, .Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET},
            std::vector<uint32_t>(4, kUntouched));
        m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(target)});
        m_Device.Draw(kPoints);
        return VectorAt(m_Device.Read<uint32_t>(target), 0);
    }

private:
    CDevice& m_Device;
    CShader m_Shader;
    CShader m_Vertices;
    CElementLayout m_Layout;
    CResource m_Points;
};

// The program of any stage, the pixel stage's writing what its calls left in r0 to its target.
std::string StageProgram(Stage stage, const std::string& declarations, std::string_view calls,
                         const std::string& bodies)
{
    if (stage == Stage::Pixel) {
        return "ps_5_0; dcl_output o0.xyzw; " + declarations + "dcl_temps 4; " + std::string(calls) +
               "mov o0, r0; ret; " + bodies;
    }
    return CallingProgram(stage, declarations, calls, bodies);
}

// Instances of the same table with other words, which fb1 hands on.
constexpr SSwitchCase kWordsOnly = {"WordsOnly", {}, false};
const std::vector<SClassInstance> kImmediateInstances = {{1, {0, 0, 5, 9}}};
const std::vector<SClassInstance> kRecordedInstances = {{1, {0, 0, 20, 30}}};
constexpr Vector kImmediateResult = {0, 0, 5 + 7, 9};

// Whether the deferred context finishes its list (which nothing runs) or abandons it.
struct SRecordingEnd {
    const char* Name;
    bool Finishes;
    // The driver's own deferred context, or the runtime's recording, played through the immediate context: the
    // driver offers no command lists in its caps, so that the runtime records those of every application.
    ListRecording Recording;
};

void PrintTo(const SRecordingEnd& row, std::ostream* out)
{
    *out << row.Name;
}

constexpr SRecordingEnd kRecordingEnds[] = {{"Finished", true, ListRecording::ByDriver},
                                            {"Abandoned", false, ListRecording::ByDriver},
                                            {"FinishedByTheRuntime", true, ListRecording::AsTheCapsSay},
                                            {"AbandonedByTheRuntime", false, ListRecording::AsTheCapsSay}};

class ClassInstancesOfContexts
    : public testing::TestWithParam<std::tuple<std::tuple<SRun, SStageCase>, SRecordingEnd>> {
protected:
    static const SRun& Run() { return std::get<0>(std::get<0>(GetParam())); }
    static Stage CallingStage() { return std::get<1>(std::get<0>(GetParam())).CallingStage; }

    // A deferred context binds the shader with the recorded instances and draws or dispatches once.
    void Record(const CShader& shader, uint32_t vertices)
    {
        CDeferredContext deferred(m_Run.Device, std::get<1>(GetParam()).Recording);
        deferred.SetShader(shader, kRecordedInstances);
        if (CallingStage() == Stage::Compute) {
            deferred.Dispatch(1, 1, 1);
        } else {
            deferred.Draw(vertices);
        }
        if (std::get<1>(GetParam()).Finishes) {
            static_cast<void>(deferred.Finish());
        } else {
            deferred.Abandon();
        }
    }

    SModeDevice m_Run{{Run().Profile, Run().IsSwitching, Run().Lags}};
};

// A deferred context's bindings are its own, and its recording leaves the immediate context's state as it was
// (Direct3D 11.3, 6.3.5): the immediate context goes on calling through the instance that it bound.
TEST_P(ClassInstancesOfContexts, ARecordingLeavesTheImmediateContextsInstances)
{
    const std::string program =
        StageProgram(CallingStage(), SwitchDeclarations(kWordsOnly), kCall, SwitchBodies(kWordsOnly));
    const auto expectAround = [&](const CShader& shader, uint32_t vertices, auto run) {
        m_Run.Device.SetShader(shader, kImmediateInstances);
        EXPECT_EQ(Shader::ToString(run()), Shader::ToString(kImmediateResult)) << "before the recording";
        Record(shader, vertices);
        EXPECT_EQ(Shader::ToString(run()), Shader::ToString(kImmediateResult)) << "after the recording";
    };
    if (CallingStage() == Stage::Compute) {
        CCallingDispatch dispatch(m_Run.Device, program);
        expectAround(dispatch.Shader(), 0, [&] { return dispatch.Dispatch(); });
        return;
    }
    if (CallingStage() == Stage::Pixel) {
        CCallingPixels pixels(m_Run.Device, program);
        expectAround(pixels.Shader(), kPoints, [&] { return pixels.Draw(); });
        return;
    }
    CCallingPipeline pipeline(m_Run.Device, CallingStage(), program);
    m_Run.Device.SetShader(pipeline.Shader(), kImmediateInstances);
    {
        SCOPED_TRACE("before the recording");
        ExpectEveryVertex(pipeline.DrawAndStream(), kImmediateResult);
    }
    Record(pipeline.Shader(), pipeline.VertexCount());
    SCOPED_TRACE("after the recording");
    ExpectEveryVertex(pipeline.DrawAndStream(), kImmediateResult);
}

// Every binding that the lists recorded shows where it ran: three in one list, one in another, run in the other
// order, and the immediate context's own after both, which executing a list cleared (Direct3D 11.3, 6.3.4). Each
// dispatch stores what its call left in r0 at the place that its instance's sampler index names (which the pointer
// data holds in four bits); each draw streams it after the draws before it in the list.
TEST_P(ClassInstancesOfContexts, EveryBindingThatAListRecordedRunsWithIt)
{
    if (!std::get<1>(GetParam()).Finishes) {
        GTEST_SKIP() << "one case a stage: the lists' draws or dispatches";
    }
    CDevice& device = m_Run.Device;
    // The instance of place i: fb1 leaves {0, 0, 100 + i + 7, i}.
    const auto instance = [](uint32_t place) { return std::vector<SClassInstance>{{1, {0, 0, 100 + place, place}}}; };
    const auto left = [](uint32_t place) { return Vector{0, 0, 100 + place + 7, place}; };
    if (CallingStage() == Stage::Pixel) {
        // Place i is pixel i of a row, which a viewport of that pixel alone draws.
        constexpr uint32_t kPlaces = 5;
        CCallingPixels pixels(
            device, StageProgram(Stage::Pixel, SwitchDeclarations(kWordsOnly), kCall, SwitchBodies(kWordsOnly)));
        const CResource row = device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                                     .Width = kPlaces,
                                                     .Height = 1,
                                                     .Bind = D3D10_DDI_BIND_RENDER_TARGET},
                                                    std::vector<uint32_t>(4 * kPlaces, kUntouched));
        const CRenderTargetView view = device.CreateRenderTargetView(row);
        const auto draw = [&](CContext& context, uint32_t place) {
            context.SetViewports({{static_cast<float>(place), 0, 1, 1, 0, 1}});
            context.SetShader(pixels.Shader(), instance(place));
            context.Draw(kPoints);
        };
        const auto record = [&](std::initializer_list<uint32_t> places) {
            CDeferredContext deferred(device, std::get<1>(GetParam()).Recording);
            pixels.Bind(deferred);
            deferred.SetRenderTargets({view});
            for (const uint32_t place : places) {
                draw(deferred, place);
            }
            return deferred.Finish();
        };
        const CCommandList three = record({0, 1, 2});
        const CCommandList one = record({3});
        device.SetShader(pixels.Shader(), instance(4));
        device.Execute(one);
        device.Execute(three);
        pixels.Bind(device);
        device.SetRenderTargets({view});
        draw(device, 4);
        const std::vector<uint32_t> words = device.Read<uint32_t>(row);
        for (uint32_t place = 0; place < kPlaces; ++place) {
            EXPECT_EQ(Shader::ToString(VectorAt(words, 4 * place)), Shader::ToString(left(place))) << "place " << place;
        }
        return;
    }
    if (CallingStage() != Stage::Compute) {
        // Each list streams its draws into a buffer of its own, one after the other.
        CCallingPipeline pipeline(
            device, CallingStage(),
            CallingProgram(CallingStage(), SwitchDeclarations(kWordsOnly), kCall, SwitchBodies(kWordsOnly)));
        const auto record = [&](std::initializer_list<uint32_t> places, const CResource& target) {
            CDeferredContext deferred(device, std::get<1>(GetParam()).Recording);
            pipeline.Bind(deferred);
            deferred.SetStreamOutputTargets({target}, 0);
            for (const uint32_t place : places) {
                deferred.SetShader(pipeline.Shader(), instance(place));
                deferred.Draw(pipeline.VertexCount());
            }
            return deferred.Finish();
        };
        const CResource threeDraws = pipeline.StreamTarget(3), oneDraw = pipeline.StreamTarget(),
                        own = pipeline.StreamTarget();
        const CCommandList three = record({0, 1, 2}, threeDraws);
        const CCommandList one = record({3}, oneDraw);
        device.SetShader(pipeline.Shader(), instance(4));
        device.Execute(one);
        device.Execute(three);
        pipeline.Bind(device);
        device.SetStreamOutputTargets({own}, 0);
        device.SetShader(pipeline.Shader(), instance(4));
        device.Draw(pipeline.VertexCount());
        device.SetStreamOutputTargets({});
        const uint32_t vertices = pipeline.VertexCount();
        const std::vector<Vector> streamed = pipeline.Streamed(threeDraws);
        for (uint32_t vertex = 0; vertex < 3 * vertices; ++vertex) {
            EXPECT_EQ(Shader::ToString(streamed.at(vertex)), Shader::ToString(left(vertex / vertices)))
                << "vertex " << vertex << " of the list of three draws";
        }
        EXPECT_EQ(streamed.at(3 * vertices)[0], kUntouched) << "more vertices than the list of three draws makes";
        {
            SCOPED_TRACE("the list of one draw");
            ExpectEveryVertex(pipeline.Streamed(oneDraw), left(3));
        }
        SCOPED_TRACE("the immediate context's draw");
        ExpectEveryVertex(pipeline.Streamed(own), left(4));
        return;
    }
    constexpr uint32_t kPlaces = 5;
    const CShader shader =
        device.CreateShader(PlacingProgram(SwitchDeclarations(kWordsOnly), kCall, SwitchBodies(kWordsOnly)));
    // The thread stores what fb1 left at 16 i.
    CStoredPlaces output(device, kPlaces);
    const CUnorderedAccessView& view = output.View();
    const auto record = [&](std::initializer_list<uint32_t> places) {
        CDeferredContext deferred(device, std::get<1>(GetParam()).Recording);
        deferred.SetUnorderedAccessView(Stage::Compute, 0, view);
        for (const uint32_t place : places) {
            deferred.SetShader(shader, instance(place));
            deferred.Dispatch(1, 1, 1);
        }
        return deferred.Finish();
    };
    const CCommandList three = record({0, 1, 2});
    const CCommandList one = record({3});
    device.SetUnorderedAccessView(Stage::Compute, 0, view);
    device.SetShader(shader, instance(4));
    device.Execute(one);
    device.Execute(three);
    device.SetUnorderedAccessView(Stage::Compute, 0, view);
    device.SetShader(shader, instance(4));
    device.Dispatch(1, 1, 1);
    const std::vector<Vector> stored = output.Read();
    for (uint32_t place = 0; place < kPlaces; ++place) {
        EXPECT_EQ(Shader::ToString(stored[place]), Shader::ToString(left(place))) << "place " << place;
    }
}

// A program of `count` one-body tables, which interface fp0 lists in order and fp1 the first four of. It calls fp0,
// which the compile may resolve for the bound instance, then fp1 through an index read from cb0, which stays a call
// through the class-instance data, and lies where the kernel of each binding puts it. Body b shifts the tally in r0.x
// by 12 bits and adds b, counts the calls in r0.y, and leaves fp1's texture and sampler words in r0.zw.
std::string ManyTablesDeclarations(uint32_t count)
{
    std::string bodies, tables, listed;
    for (uint32_t body = 0; body < count; ++body) {
        const std::string number = std::to_string(body);
        bodies += "dcl_function_body fb" + number + "; ";
        tables += "dcl_function_table ft" + number + " = { fb" + number + " }; ";
        listed += (body == 0 ? "ft" : ", ft") + number;
    }
    return "dcl_constantbuffer cb0[1], immediateIndexed; " + bodies + tables + "dcl_interface fp0[1][1] = { " + listed +
           " }; dcl_interface_dynamicindexed fp1[1][1] = { ft0, ft1, ft2, ft3 }; ";
}

constexpr std::string_view kManyTablesCalls =
    "mov r0, l(0, 0, 0, 0); mov r1.x, cb0[0].x; fcall fp0[0][0]; fcall fp1[r1.x + 0][0]; ";

std::string ManyTablesBodies(uint32_t count)
{
    std::string bodies;
    for (uint32_t body = 0; body < count; ++body) {
        const std::string number = std::to_string(body);
        bodies += (body == 0 ? "label fb" : "; label fb") + number + "; imad r0.x, r0.x, l(4096), l(" + number +
                  "); iadd r0.y, r0.y, l(1); mov r0.zw, this[1].xxzw; ret";
    }
    return bodies;
}

// fp0 gets the instance of table `table` and fp1 that of one of its own four, with words that tell them from the
// instances of other tables; the runtime hands on texture indices below 128 and sampler indices below 16.
std::vector<SClassInstance> InstancesFromTable(uint32_t table, uint32_t sampler = 0)
{
    return {{table, {0, 0, table % 128, sampler}}, {table % 4, {0, 0, table % 4, sampler}}};
}

// What r0 holds after both calls through InstancesFromTable(table, sampler).
Vector CallsFromTable(uint32_t table, uint32_t sampler = 0)
{
    return {table * 4096 + table % 4, 2, table % 4, sampler};
}

// What the calls of one draw or dispatch through the stage left, against `expected`.
template <typename TCalling>
void ExpectOneCall(TCalling& calling, const Vector& expected)
{
    if constexpr (requires { calling.DrawAndStream(); }) {
        ExpectEveryVertex(calling.DrawAndStream(), expected);
    } else if constexpr (requires { calling.Dispatch(); }) {
        EXPECT_EQ(Shader::ToString(calling.Dispatch()), Shader::ToString(expected));
    } else {
        EXPECT_EQ(Shader::ToString(calling.Draw()), Shader::ToString(expected));
    }
}

// Every draw or dispatch of the bound shader leaves `expected` in r0: a switching device's draws of points solid, on
// the software pipeline, and in wireframe, on the graphics processor.
template <typename TCalling>
void ExpectCalls(CPathsOfRun& run, TCalling& calling, const Vector& expected)
{
    if constexpr (requires { calling.DrawAndStream(); }) {
        for (const D3D10_DDI_FILL_MODE fill : {D3D10_DDI_FILL_SOLID, D3D10_DDI_FILL_WIREFRAME}) {
            SCOPED_TRACE(fill == D3D10_DDI_FILL_SOLID ? "solid" : "wireframe");
            run.SetFill(fill);
            ExpectOneCall(calling, expected);
            run.ExpectPath(fill == D3D10_DDI_FILL_SOLID, "the draw");
        }
    } else {
        ExpectOneCall(calling, expected);
    }
}

// The program of `stage` that calls `calls` and hands on what they left in r0, and the draw or dispatch that runs it,
// given to `run`.
template <typename TRun>
void WithCallingStage(CDevice& device, Stage stage, const std::string& declarations, std::string_view calls,
                      const std::string& bodies, TRun&& run)
{
    const std::string program = StageProgram(stage, declarations, calls, bodies);
    if (stage == Stage::Compute) {
        CCallingDispatch dispatch(device, program);
        run(dispatch);
    } else if (stage == Stage::Pixel) {
        CCallingPixels pixels(device, program);
        run(pixels);
    } else {
        CCallingPipeline pipeline(device, stage, program);
        run(pipeline);
    }
}

constexpr SStageCase kEveryStage[] = {{"Vertex", Stage::Vertex}, {"Hull", Stage::Hull},
                                      {"Domain", Stage::Domain}, {"Geometry", Stage::Geometry},
                                      {"Pixel", Stage::Pixel},   {"Compute", Stage::Compute}};

// The most bodies that one kernel of the hardware path is built with, and one more; either interface lists more tables
// than the length field of a declaration's opcode token counts.
constexpr uint32_t kTableCounts[] = {512, 513};

// A shader of many tables is bound with the instances from its last table, from table 3, plainly (every slot then
// empty, so that the calls do nothing), and from the last table again. Each binding selects its own body, however many
// the program holds and whatever was bound before (Direct3D 11.3, 22.3.49, 22.3.50, 22.7.19). A switching device draws
// each binding solid and in wireframe, on the software pipeline where it made the program's twin and on the graphics
// processor.
class ClassInstancesOfManyBodies : public testing::TestWithParam<std::tuple<std::tuple<SRun, SStageCase>, uint32_t>> {
protected:
    static const SRun& Run() { return std::get<0>(std::get<0>(GetParam())); }
    static Stage CallingStage() { return std::get<1>(std::get<0>(GetParam())).CallingStage; }
    static uint32_t TableCount() { return std::get<1>(GetParam()); }

    // The index of the second call, 0 in cb0[0].x.
    void BindIndexConstants()
    {
        m_Kept.push_back(m_Run.Device().CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::vector<Vector>(1)));
        m_Run.Device().SetConstantBuffer(CallingStage(), 0, m_Kept.back());
    }

    // `bind(shader)` binds the shader; every later draw or dispatch calls as `expected` says.
    template <typename TCalling, typename TBind>
    void ExpectBinding(TCalling& calling, TBind bind, const Vector& expected, const char* binding)
    {
        SCOPED_TRACE(binding);
        bind(calling.Shader());
        ExpectCalls(m_Run, calling, expected);
    }

    template <typename TCalling>
    void ExpectEveryBinding(TCalling& calling)
    {
        CDevice& device = m_Run.Device();
        const uint32_t last = TableCount() - 1;
        const auto fromTable = [&](uint32_t table) {
            return [&device, table](const CShader& shader) { device.SetShader(shader, InstancesFromTable(table)); };
        };
        ExpectBinding(calling, fromTable(last), CallsFromTable(last), "from the last table");
        ExpectBinding(calling, fromTable(3), CallsFromTable(3), "from table 3");
        ExpectBinding(
            calling, [&](const CShader& shader) { device.SetShader(shader); }, Vector{0, 0, 0, 0}, "plainly");
        ExpectBinding(calling, fromTable(last), CallsFromTable(last), "from the last table again");
    }

    CPathsOfRun m_Run{Run()};
    std::vector<CResource> m_Kept;
};

TEST_P(ClassInstancesOfManyBodies, EveryBindingCallsItsOwnBody)
{
    BindIndexConstants();
    WithCallingStage(m_Run.Device(), CallingStage(), ManyTablesDeclarations(TableCount()), kManyTablesCalls,
                     ManyTablesBodies(TableCount()), [&](auto& calling) { ExpectEveryBinding(calling); });
}

// Every binding of a shader of many tables that one list recorded runs with its own body, and so does the immediate
// context's: each dispatch stores what its call left in r0 at the place that its instance's sampler index names.
TEST_P(ClassInstancesOfManyBodies, EveryBindingThatAListRecordedCallsItsOwnBody)
{
    if (CallingStage() != Stage::Compute || Run().IsSwitching) {
        GTEST_SKIP() << "the driver's own lists, of dispatches";
    }
    const uint32_t last = TableCount() - 1;
    // The first table of each place: the list's three, then the immediate context's.
    const uint32_t tables[] = {last, 3, last - 1, 7};
    constexpr uint32_t kPlaces = std::size(tables);
    CDevice& device = m_Run.Device();
    const CShader shader = device.CreateShader(
        PlacingProgram(ManyTablesDeclarations(TableCount()), kManyTablesCalls, ManyTablesBodies(TableCount())));
    CStoredPlaces output(device, kPlaces);
    const CUnorderedAccessView& view = output.View();
    const CResource index = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::vector<Vector>(1));
    CDeferredContext deferred(device, ListRecording::ByDriver);
    deferred.SetUnorderedAccessView(Stage::Compute, 0, view);
    deferred.SetConstantBuffer(Stage::Compute, 0, index);
    for (uint32_t place = 0; place + 1 < kPlaces; ++place) {
        deferred.SetShader(shader, InstancesFromTable(tables[place], place));
        deferred.Dispatch(1, 1, 1);
    }
    const CCommandList list = deferred.Finish();
    device.Execute(list);
    // Executing a list leaves the immediate context's state cleared (Direct3D 11.3, 6.3.4).
    device.SetUnorderedAccessView(Stage::Compute, 0, view);
    device.SetConstantBuffer(Stage::Compute, 0, index);
    device.SetShader(shader, InstancesFromTable(tables[kPlaces - 1], kPlaces - 1));
    device.Dispatch(1, 1, 1);
    const std::vector<Vector> stored = output.Read();
    for (uint32_t place = 0; place < kPlaces; ++place) {
        EXPECT_EQ(Shader::ToString(stored[place]), Shader::ToString(CallsFromTable(tables[place], place)))
            << "place " << place;
    }
}

// The rules of selecting a body and reading an instance's words, a row each. Every program reads r1 from cb0[0]:
// r1.x 1, r1.y 0, r1.z 14 and r1.w 15, so that its indices are dynamic. A marking body shifts the tally in r0.x by
// four bits and adds its mark, and counts its call in r0.y, so that r0.x lists the bodies called in order.
struct SRuleCase {
    std::string Name;
    std::string Declarations;
    std::string Calls;
    std::string Bodies;
    std::vector<SClassInstance> Instances;
    Vector Expected;
    // Textures t0, t1 and t127, a raw buffer t3 and samplers s0 and s1 are bound to the stage (see
    // ClassInstanceRules::BindResources).
    bool Samples = false;
};

void PrintTo(const SRuleCase& row, std::ostream* out)
{
    *out << row.Name;
}

const Vector kIndexRegister = {1, 0, 14, 15};

std::string MarkingBody(uint32_t body, uint32_t mark)
{
    return "label fb" + std::to_string(body) + "; imad r0.x, r0.x, l(16), l(" + std::to_string(mark) +
           "); iadd r0.y, r0.y, l(1); ret; ";
}

// Bodies fb0 to fb(count - 1), body b marking b + 1, and table ft_b of body b alone.
std::string OneBodyTables(uint32_t count)
{
    std::string declarations;
    for (uint32_t body = 0; body < count; ++body) {
        declarations += "dcl_function_body fb" + std::to_string(body) + "; ";
    }
    for (uint32_t body = 0; body < count; ++body) {
        declarations += "dcl_function_table ft" + std::to_string(body) + " = { fb" + std::to_string(body) + " }; ";
    }
    return declarations;
}

std::string MarkingBodies(uint32_t count)
{
    std::string bodies;
    for (uint32_t body = 0; body < count; ++body) {
        bodies += MarkingBody(body, body + 1);
    }
    return bodies;
}

// Element i of an array of 253 takes table (i + 1) % 2, and words that are its own within the runtime's ranges.
std::vector<SClassInstance> EveryObjectSite()
{
    std::vector<SClassInstance> instances;
    for (uint32_t element = 0; element < 253; ++element) {
        instances.push_back({(element + 1) % 2, {element % 14, element, element % 128, element % 16}});
    }
    return instances;
}

// Tables ft0 and ft1 of `sites` bodies each, ft_t holding fb(t x sites) to fb(t x sites + sites - 1), and the bodies,
// body b adding b + 1 to r0.x and counting its call in r0.y.
std::string TablesOfSites(uint32_t sites, std::string& bodies)
{
    std::string declarations, tables;
    for (uint32_t table = 0; table < 2; ++table) {
        tables += "dcl_function_table ft" + std::to_string(table) + " = { ";
        for (uint32_t site = 0; site < sites; ++site) {
            const std::string body = std::to_string(table * sites + site);
            declarations += "dcl_function_body fb" + body + "; ";
            tables += (site == 0 ? "fb" : ", fb") + body;
            bodies += "label fb" + body + "; iadd r0.x, r0.x, l(" + std::to_string(table * sites + site + 1) +
                      "); iadd r0.y, r0.y, l(1); ret; ";
        }
        tables += " }; ";
    }
    return declarations + tables;
}

// The most call targets that a program may have: 16 call sites of an array of 253, each called through a dynamic
// index (16 x 253 = 4048 of at most 4096). Element 252 takes table 1: bodies 17 to 32.
SRuleCase MostCallTargets()
{
    std::string calls, bodies;
    const std::string declarations =
        TablesOfSites(16, bodies) + "dcl_interface_dynamicindexed fp0[253][16] = { ft0, ft1 }; ";
    for (uint32_t site = 0; site < 16; ++site) {
        calls += "fcall fp0[r1.y + 252][" + std::to_string(site) + "]; ";
    }
    return {"MostCallTargets",
            declarations,
            calls + "mov r0.z, this[r1.y + 252].z; ",
            bodies,
            EveryObjectSite(),
            {(17 + 32) * 16 / 2, 16, 252 % 128, 0}};
}

// 22.3.50: a table may list any number of bodies, more than the length field of a declaration's opcode token counts.
// The instance takes table 1, whose first and last call sites run bodies 130 and 259.
SRuleCase LongFunctionTables()
{
    std::string bodies;
    const std::string declarations = TablesOfSites(130, bodies) + "dcl_interface fp0[1][130] = { ft0, ft1 }; ";
    return {"LongFunctionTables", declarations, "fcall fp0[0][0]; fcall fp0[0][129]; ", bodies, {{1, {}}},
            {131 + 260, 2, 0, 0}};
}

// Samples the texture and with the sampler whose numbers r2.x and r2.y hold, at (2, 2), into r3.
constexpr std::string_view kSampleOfInstance = "sample_l_indexable(texture2d)(float,float,float,float) r3, l(2.0, 2.0, "
                                               "0, 0), t[r2.x + 0].xyzw, s[r2.y + 0], l(0.0)";

// What a read leaves in r3, every bit of its four words or'ed into r0.z.
std::string OrIntoZ(const std::string& read)
{
    return read + "; or r3.xy, r3.xyxx, r3.zwzz; or r3.x, r3.x, r3.y; or r0.z, r0.z, r3.x; ";
}

// The texture declarations of the rows that read the instances' textures: t1 holds (5, 6, 7, 8), t2 nothing.
constexpr std::string_view kInstanceTextures =
    "dcl_resource_texture2d (float,float,float,float) t0; dcl_resource_texture2d (float,float,float,float) t1; "
    "dcl_resource_texture2d (float,float,float,float) t2; dcl_sampler s0, mode_default; dcl_sampler s1, "
    "mode_default; ";

// Loads r3 from the texture that r2.x indexes, plus `base`.
std::string LoadOfInstance(std::string_view base = "0")
{
    return "ld_indexable(texture2d)(float,float,float,float) r3, l(0, 0, 0, 0), t[r2.x + " + std::string(base) +
           "].xyzw";
}

// Direct3D 11.3, 7.11.4, 7.11.5, 22.7.20: a load and then a sample through one instance's first texture both read
// it: t1's texel, whose y is 6.0, by the load into r0.z and by the sample (clamped) into r0.w. The texture of the
// second instance, t2, holds nothing: its load and its sample read 0 (7.18.17, 22.4), which leaves r0.z as it is.
SRuleCase TexturesOfTheInstance()
{
    return {"TexturesOfTheInstance",
            OneBodyTables(2) + std::string(kInstanceTextures) + "dcl_interface fp0[2][1] = { ft0, ft1 }; ",
            "fcall fp0[0][0]; mov r2.xy, this[0].zwzz; " + LoadOfInstance() + "; mov r0.z, r3.y; " +
                std::string(kSampleOfInstance) + "; mov r0.w, r3.y; mov r2.xy, this[1].zwzz; " +
                OrIntoZ(LoadOfInstance()) + OrIntoZ(std::string(kSampleOfInstance)),
            MarkingBodies(2),
            {{0, {0, 0, 1, 0}}, {0, {0, 0, 2, 0}}},
            {1, 1, std::bit_cast<uint32_t>(6.0f), std::bit_cast<uint32_t>(6.0f)},
            true};
}

// Direct3D 11.3, 7.11.1, 7.11.2, 7.18.17, 22.4.6, 22.4.14: a resource that an instance's first texture and an index
// name past slot 127, however far (the index is read unsigned: 4294967295 is past the last, not below the first), reads
// as an empty slot, 0, by a load, a sample, a gather and a size query of a texture and by a raw buffer read alike. The
// runtime hands first textures below 128 on. Slots 0, 3 and 127, to which the indices 128, 2147483648, 131 (read raw
// alone) and 255, 4294967295 would come by their low seven bits, hold resources. Slot 127 itself, through element 1,
// reads its texel (9, 10, 11, 12) by each of the four texture reads, and slot 3 its first word, 100.0, by a raw read:
// r0.w adds the y of the load and of the sample, the x of the gather, the level count of the size query and that word,
// 10 + 10 + 9 + 1 + 100.
SRuleCase TexturesPastTheLastSlot()
{
    const auto reads = [](const std::string& slot, const auto& each) {
        const std::string at = "t[r2.x + " + slot + "].xyzw";
        each("ld_indexable(texture2d)(float,float,float,float) r3, l(0, 0, 0, 0), " + at);
        each("sample_l_indexable(texture2d)(float,float,float,float) r3, l(0.5, 0.5, 0, 0), " + at +
             ", s[r2.y + 0], l(0.0)");
        each("gather4_indexable(texture2d)(float,float,float,float) r3, l(0.5, 0.5, 0, 0), " + at + ", s[r2.y + 0].x");
        each("resinfo_indexable(texture2d)(float,float,float,float) r3, l(0), " + at);
    };
    std::string calls = "fcall fp0[0][0]; mov r2.xy, this[1].zwzz; ";
    const char* const control[] = {"add r0.w, r0.w, r3.y; ", "add r0.w, r0.w, r3.y; ", "add r0.w, r0.w, r3.x; ",
                                   "add r0.w, r0.w, r3.w; "};
    uint32_t next = 0;
    reads("0", [&](const std::string& read) { calls += read + "; " + control[next++]; });
    const auto raw = [](std::string_view slot) {
        return "ld_raw_indexable(raw_buffer)(mixed,mixed,mixed,mixed) r3.xyzw, l(0), t[r2.x + " + std::string(slot) +
               "].xyzw";
    };
    calls += "mov r2.xy, this[2].zwzz; " + raw("3") + "; add r0.w, r0.w, r3.x; ";
    calls += OrIntoZ(raw("131"));
    const std::pair<uint32_t, const char*> past[] = {{1, "1"},    {2, "200"},        {2, "255"},
                                                     {2, "1000"}, {2, "2147483648"}, {2, "4294967295"}};
    for (const auto& [element, base] : past) {
        calls += "mov r2.xy, this[" + std::to_string(element) + "].zwzz; ";
        reads(base, [&](const std::string& read) { calls += OrIntoZ(read); });
        calls += OrIntoZ(raw(base));
    }
    return {"TexturesPastTheLastSlot",
            OneBodyTables(2) + std::string(kInstanceTextures) +
                "dcl_resource_raw t3; dcl_resource_texture2d (float,float,float,float) t127; "
                "dcl_interface fp0[3][1] = { ft0, ft1 }; ",
            calls,
            MarkingBodies(2),
            {{0, {0, 0, 1, 0}}, {0, {0, 0, 127, 0}}, {0, {0, 0, 0, 1}}},
            {1, 1, 0, std::bit_cast<uint32_t>(130.0f)},
            true};
}

// Direct3D 11.3, 7.5 and 7.11.2: an instance whose data lies past the end of the buffer bound at its slot, or at a
// slot past 13, however far, reads 0, as does slot 7, which holds nothing. cb0 holds two registers; the runtime hands
// slots below 16 and offsets below 4096 on. Element 3 reads cb0[0] as a control, whose z is 14.
SRuleCase ConstantsPastTheBuffer()
{
    std::string calls = "fcall fp0[0][0]; ";
    const std::pair<uint32_t, const char*> reads[] = {
        {0, "cb[r2.x + 0][r2.y + 0]"},         {1, "cb[r2.x + 0][r2.y + 0]"},         {2, "cb[r2.x + 0][r2.y + 0]"},
        {4, "cb[r2.x + 0][r2.y + 0]"},         {3, "cb[r2.x + 1000][r2.y + 0]"},      {3, "cb[r2.x + 14][r2.y + 0]"},
        {3, "cb[r2.x + 0][r2.y + 268435456]"}, {3, "cb[r2.x + 0][r2.y + 4294967295]"}};
    for (const auto& [element, read] : reads) {
        calls += "mov r2.xy, this[" + std::to_string(element) + "].xyxx; " + OrIntoZ(std::string("mov r3, ") + read);
    }
    return {"ConstantsPastTheBuffer",
            OneBodyTables(2) + "dcl_interface fp0[5][1] = { ft0, ft1 }; ",
            calls + "mov r2.xy, this[3].xyxx; mov r3, cb[r2.x + 0][r2.y + 0]; mov r0.w, r3.z; ",
            MarkingBodies(2),
            {{0, {0, 2, 0, 0}}, {0, {0, 4095, 0, 0}}, {0, {15, 0, 0, 0}}, {0, {0, 0, 0, 0}}, {0, {7, 1, 0, 0}}},
            {1, 1, 0, 14}};
}

// Direct3D 11.3, 7.19.7: a material whose second call site walks an array of lights in a loop, calling each through
// its index, and each light reading its own words by that index plus the array's first number (this[r + 1]). The
// material is the textured one (ft3): its bodies mark 2 and 8; a directional light's body at the textured site marks
// 6 and adds its w, an ambient one's marks 5 and adds its z; the material then adds its own z.
SRuleCase LightsOfAMaterial()
{
    const std::string lights = "mov r2.x, r1.y; loop; uge r3.x, r2.x, l(3); breakc_nz r3.x; ";
    const std::string next = "iadd r2.x, r2.x, l(1); endloop; ";
    const auto light = [](uint32_t body, uint32_t mark, char word) {
        return "label fb" + std::to_string(body) + "; imad r0.x, r0.x, l(16), l(" + std::to_string(mark) +
               "); iadd r0.y, r0.y, l(1); iadd r0.w, r0.w, this[r2.x + 1]." + word + "; ret; ";
    };
    return {"LightsOfAMaterial",
            "dcl_function_body fb0; dcl_function_body fb1; dcl_function_body fb2; dcl_function_body fb3; "
            "dcl_function_body fb4; dcl_function_body fb5; dcl_function_body fb6; dcl_function_body fb7; "
            "dcl_function_table ft0 = { fb2, fb4 }; dcl_function_table ft1 = { fb3, fb5 }; "
            "dcl_function_table ft2 = { fb0, fb6 }; dcl_function_table ft3 = { fb1, fb7 }; "
            "dcl_interface fp0[1][2] = { ft2, ft3 }; dcl_interface_dynamicindexed fp1[3][2] = { ft0, ft1 }; ",
            "fcall fp0[0][0]; fcall fp0[0][1]; ",
            MarkingBody(0, 1) + MarkingBody(1, 2) + light(2, 3, 'z') + light(3, 4, 'w') + light(4, 5, 'z') +
                light(5, 6, 'w') + "label fb6; imad r0.x, r0.x, l(16), l(7); iadd r0.y, r0.y, l(1); " + lights +
                "fcall fp1[r2.x + 0][0]; " + next + "iadd r0.z, r0.z, this[0].z; ret; " +
                "label fb7; imad r0.x, r0.x, l(16), l(8); iadd r0.y, r0.y, l(1); " + lights +
                "fcall fp1[r2.x + 0][1]; " + next + "iadd r0.z, r0.z, this[0].z; ret; ",
            {{3, {0, 0, 50, 0}}, {1, {0, 0, 0, 7}}, {0, {0, 0, 11, 0}}, {1, {0, 0, 0, 13}}},
            {0x28656, 5, 50, 7 + 11 + 13}};
}

// Direct3D 11.3, 7.12: calls nest 32 deep. fp_k calls fb_k, which counts itself in r0.y, calls through fp_(k+1) and,
// once that returns, counts the return in r0.x; the deepest leaves its depth in r0.z. Each interface also lists ft32,
// whose body leaves a mark of its own in r0.w.
SRuleCase ThirtyTwoNestedCalls()
{
    constexpr uint32_t kDepth = 32;
    std::string declarations, tables, interfaces, bodies;
    std::vector<SClassInstance> instances;
    for (uint32_t level = 0; level <= kDepth; ++level) {
        const std::string number = std::to_string(level);
        declarations += "dcl_function_body fb" + number + "; ";
        tables += "dcl_function_table ft" + number + " = { fb" + number + " }; ";
    }
    for (uint32_t level = 0; level < kDepth; ++level) {
        const std::string number = std::to_string(level);
        interfaces += "dcl_interface fp" + number + "[1][1] = { ft" + number + ", ft32 }; ";
        instances.push_back({level, {}});
        bodies += "label fb" + number + "; iadd r0.y, r0.y, l(1); " +
                  (level + 1 < kDepth ? "fcall fp" + std::to_string(level + 1) + "[0][0]; "
                                      : "mov r0.z, l(" + std::to_string(kDepth) + "); ") +
                  "iadd r0.x, r0.x, l(1); ret; ";
    }
    bodies += "label fb32; mov r0.w, l(99); ret; ";
    return {"ThirtyTwoNestedCalls",     declarations + tables + interfaces, "fcall fp0[0][0]; ", bodies, instances,
            {kDepth, kDepth, kDepth, 0}};
}

// The bits of every word of registers 0 and 1 of the buffer that r1.`index` names, or'ed into r0.`into`.
std::string OrOfBuffer(char index, char into)
{
    std::string reads;
    for (const char* element : {"0", "1"}) {
        reads += std::string("mov r2, cb[r1.") + index + " + 0][" + element +
                 "]; or r2.xy, r2.xyxx, r2.zwzz; or r2.x, "
                 "r2.x, r2.y; or r0." +
                 into + ", r0." + into + ", r2.x; ";
    }
    return reads;
}

std::vector<SRuleCase> RuleCases()
{
    const std::string four = OneBodyTables(4);
    return {
        // Direct3D 11.3, 22.7.19: fp# and arrayIndex add up to the element, so that fp1[1] of fp0[3] is its third.
        {"CallNamesAnElementInsideItsArray",
         four + "dcl_interface fp0[3][1] = { ft0, ft1, ft2 }; ",
         "fcall fp1[1][0]; fcall fp2[0][0]; fcall fp0[1][0]; fcall fp0[0][0]; ",
         MarkingBodies(4),
         {{0, {}}, {1, {}}, {2, {}}},
         {0x3321, 4, 0, 0}},
        // 22.7.19: a dynamic index is a register plus a literal base, added to fp#. Element e takes table 3 - e.
        {"DynamicIndexWithABase",
         four + "dcl_interface_dynamicindexed fp0[4][1] = { ft0, ft1, ft2, ft3 }; ",
         "fcall fp0[r1.x + 2][0]; fcall fp1[r1.x + 0][0]; fcall fp0[r1.y + 0][0]; fcall fp1[r1.y + 0][0]; ",
         MarkingBodies(4),
         {{3, {}}, {2, {}}, {1, {}}, {0, {}}},
         {0x1243, 4, 0, 0}},
        // 22.7.20: this[] may be read anywhere in the program, with a literal or a relative index, and holds the
        // instance's constant buffer, offset, first texture and first sampler in x, y, z and w.
        {"ThisReadOutsideTheBodies",
         four + "dcl_interface fp0[2][1] = { ft0, ft1 }; ",
         "fcall fp0[1][0]; imad r0.z, this[r1.x + 0].x, l(1000), this[r1.x + 0].z; imad r0.w, this[0].y, l(1000), "
         "this[0].w; ",
         MarkingBodies(4),
         {{0, {3, 4, 5, 6}}, {1, {7, 8, 9, 10}}},
         {2, 1, 7009, 4006}},
        // 7.19.7: a body reads the words of the element that it was called through, by the call's own index.
        {"ThisOfTheCalledElement",
         four + "dcl_interface_dynamicindexed fp0[3][1] = { ft0, ft1 }; ",
         "iadd r2.x, r1.x, l(1); fcall fp0[r2.x + 0][0]; mov r2.x, r1.y; fcall fp0[r2.x + 0][0]; ",
         "label fb0; imad r0.x, r0.x, l(16), l(1); iadd r0.y, r0.y, l(1); iadd r0.z, r0.z, this[r2.x + 0].z; ret; "
         "label fb1; imad r0.x, r0.x, l(16), l(2); iadd r0.y, r0.y, l(1); iadd r0.w, r0.w, this[r2.x + 0].w; ret; " +
             MarkingBody(2, 3) + MarkingBody(3, 4),
         {{1, {0, 0, 20, 1}}, {0, {0, 0, 30, 2}}, {0, {0, 0, 40, 3}}},
         {0x12, 2, 40, 1}},
        // 7.19.7: a body calls through another interface, and goes on after that call returns.
        {"CallFromABody",
         four + "dcl_interface fp0[1][1] = { ft0 }; dcl_interface fp1[1][1] = { ft1, ft2 }; ",
         "fcall fp0[0][0]; ",
         "label fb0; imad r0.x, r0.x, l(16), l(1); fcall fp1[0][0]; imad r0.x, r0.x, l(16), l(5); iadd r0.y, r0.y, "
         "l(1); ret; " +
             MarkingBody(1, 2) + MarkingBody(2, 3) + MarkingBody(3, 4),
         {{0, {}}, {2, {}}},
         {0x135, 2, 0, 0}},
        // 22.3.50, 22.3.51: a body may stand at several call sites of one table and in several tables, and a table in
        // several interfaces.
        {"SharedBodiesAndTables",
         "dcl_function_body fb0; dcl_function_body fb1; dcl_function_table ft0 = { fb0, fb0 }; "
         "dcl_function_table ft1 = { fb1, fb0 }; dcl_interface fp0[1][2] = { ft0, ft1 }; "
         "dcl_interface fp1[1][2] = { ft0, ft1 }; ",
         "fcall fp0[0][0]; fcall fp0[0][1]; fcall fp1[0][0]; fcall fp1[0][1]; ",
         MarkingBodies(2),
         {{0, {}}, {1, {}}},
         {0x1121, 4, 0, 0}},
        // 7.11.2: a constant buffer indexed past slot 13 reads as an empty slot, 0, in a program whose instances and
        // immediate constants the driver keeps in constant buffers of its own.
        {"ConstantBuffersPastTheLastSlot",
         four + "dcl_immediateConstantBuffer { {1, 2, 3, 4}, {5, 6, 7, 8} }; dcl_interface fp0[1][1] = { ft0 }; ",
         "fcall fp0[0][0]; " + OrOfBuffer('z', 'z') + OrOfBuffer('w', 'w') +
             "mov r2.x, icb[r1.x + 0].y; iadd r0.x, "
             "r0.x, r2.x; ",
         MarkingBodies(4),
         {{0, {2, 3, 5, 6}}},
         {1 + 6, 1, 0, 0}},
        // 22.3.51, 22.7.20: at most 253 object sites, each with the words of its own instance.
        {"MostObjectSites",
         four + "dcl_interface_dynamicindexed fp0[253][1] = { ft0, ft1 }; ",
         "fcall fp0[r1.y + 252][0]; fcall fp0[251][0]; fcall fp0[r1.x + 0][0]; mov r0.zw, this[r1.y + 252].zzzw; ",
         MarkingBodies(4),
         EveryObjectSite(),
         {0x211, 3, 252 % 128, 252 % 16}},
        MostCallTargets(),
        LongFunctionTables(),
        // 22.7.19: a call through a dynamic index in a loop calls each iteration's element. Element e takes
        // tables 3, 1, 0 and 2.
        {"CallsInALoop",
         four + "dcl_interface_dynamicindexed fp0[4][1] = { ft0, ft1, ft2, ft3 }; ",
         "mov r2.x, r1.y; loop; uge r3.x, r2.x, l(4); breakc_nz r3.x; fcall fp0[r2.x + 0][0]; iadd r2.x, r2.x, "
         "l(1); endloop; ",
         MarkingBodies(4),
         {{3, {}}, {1, {}}, {0, {}}, {2, {}}},
         {0x4213, 4, 0, 0}},
        LightsOfAMaterial(),
        // 22.7.16, 22.7.17: a body that returns from inside an if or by retc goes on after its call; one whose
        // condition fails goes on to its end. fb0 returns after its first mark, fb1 marks twice.
        {"ReturnsFromInsideABody",
         four + "dcl_interface fp0[1][1] = { ft0, ft1 }; dcl_interface fp1[1][1] = { ft0, ft1 }; ",
         "fcall fp0[0][0]; fcall fp1[0][0]; fcall fp0[0][0]; ",
         "label fb0; imad r0.x, r0.x, l(16), l(1); iadd r0.y, r0.y, l(1); ieq r2.x, r1.x, l(1); if_nz r2.x; ret; "
         "endif; imad r0.x, r0.x, l(16), l(9); ret; label fb1; imad r0.x, r0.x, l(16), l(2); iadd r0.y, r0.y, "
         "l(1); ieq r2.x, r1.y, l(1); retc_nz r2.x; imad r0.x, r0.x, l(16), l(3); ret; " +
             MarkingBody(2, 4) + MarkingBody(3, 5),
         {{0, {}}, {1, {}}},
         {0x1231, 3, 0, 0}},
        // 7.19.2, 22.7.19: a subroutine calls through an interface, and a body calls a subroutine that calls through
        // another.
        {"CallsBetweenSubroutinesAndBodies",
         four + "dcl_interface fp0[1][1] = { ft0, ft1 }; dcl_interface fp1[1][1] = { ft2, ft3 }; ",
         "call l0; ",
         "label l0; fcall fp0[0][0]; ret; label l1; imad r0.x, r0.x, l(16), l(2); iadd r0.y, r0.y, l(1); fcall "
         "fp1[0][0]; ret; label fb0; imad r0.x, r0.x, l(16), l(1); iadd r0.y, r0.y, l(1); call l1; imad r0.x, "
         "r0.x, l(16), l(3); iadd r0.y, r0.y, l(1); ret; " +
             MarkingBody(1, 6) + MarkingBody(2, 7) + MarkingBody(3, 4),
         {{0, {}}, {3, {}}},
         {0x1243, 4, 0, 0}},
        ThirtyTwoNestedCalls(),
        TexturesOfTheInstance(),
        TexturesPastTheLastSlot(),
        ConstantsPastTheBuffer(),
        // 7.19.7, 7.11.4, 7.11.5: a body samples the texture and with the sampler that its instance's first texture
        // and first sampler name, at (2, 2): t1 through s1 gives s1's border, (0.25, 0.5), and through s0 clamps to
        // t1's texel, (5, 6).
        {"ResourcesOfTheInstance",
         "dcl_resource_texture2d (float,float,float,float) t0; dcl_resource_texture2d (float,float,float,float) t1; "
         "dcl_sampler s0, mode_default; dcl_sampler s1, mode_default; dcl_function_body fb0; dcl_function_body fb1; "
         "dcl_function_table ft0 = { fb0 }; dcl_function_table ft1 = { fb1 }; dcl_interface fp0[2][1] = { ft0, ft1 }; ",
         "fcall fp0[0][0]; fcall fp0[1][0]; ",
         "label fb0; mov r2.xy, this[0].zwzz; " + std::string(kSampleOfInstance) +
             "; mov r0.xy, r3.xyxx; ret; label fb1; mov r2.xy, this[1].zwzz; " + std::string(kSampleOfInstance) +
             "; mov r0.zw, r3.xxxy; ret",
         {{0, {0, 0, 1, 1}}, {1, {0, 0, 1, 0}}},
         {std::bit_cast<uint32_t>(0.25f), std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(5.0f),
          std::bit_cast<uint32_t>(6.0f)},
         true},
    };
}

// Each rule again in a program of more bodies than one kernel of the graphics processor is built with, which is
// compiled for the bound instances alone (Direct3D 11.3, 22.3.49: there is no bound on the bodies). The bodies added
// stand in no table and are never called.
std::vector<SRuleCase> RuleCasesAmongManyBodies()
{
    std::string declarations, bodies;
    for (uint32_t body = 1000; body < 1513; ++body) {
        declarations += "dcl_function_body fb" + std::to_string(body) + "; ";
        bodies += "label fb" + std::to_string(body) + "; mov r0, l(0, 0, 0, 0); ret; ";
    }
    std::vector<SRuleCase> rows = RuleCases();
    for (SRuleCase& row : rows) {
        row.Name += "AmongManyBodies";
        row.Declarations = declarations + row.Declarations;
        while (!row.Bodies.empty() && (row.Bodies.back() == ' ' || row.Bodies.back() == ';')) {
            row.Bodies.pop_back();
        }
        row.Bodies += "; " + bodies;
    }
    return rows;
}

// Each stage on the generations that draw shader model 5, and the compute stage on Welk too, whose CPU engine runs it.
std::vector<std::tuple<SRun, SStageCase>> EveryStageRun(std::span<const SStageCase> stages = kEveryStage)
{
    std::vector<std::tuple<SRun, SStageCase>> runs;
    for (const SRun& run : EveryGenerationKindAndPace()) {
        for (const SStageCase& stage : stages) {
            if (HasShaderModel5(run) || stage.CallingStage == Stage::Compute) {
                runs.emplace_back(run, stage);
            }
        }
    }
    return runs;
}

class ClassInstanceRules : public testing::TestWithParam<std::tuple<std::tuple<SRun, SStageCase>, SRuleCase>> {
protected:
    static const SRun& Run() { return std::get<0>(std::get<0>(GetParam())); }
    static Stage CallingStage() { return std::get<1>(std::get<0>(GetParam())).CallingStage; }
    static const SRuleCase& Case() { return std::get<1>(GetParam()); }

    // 1 x 1 textures of (1, 2, 3, 4), (5, 6, 7, 8) and, at the last slot, (9, 10, 11, 12), and at slot 3 a raw buffer
    // of the floats 100 to 103; s0 clamps, s1 gives the border (0.25, 0.5, 0.75, 1) off the texture; both take the
    // nearest texel.
    void BindResources()
    {
        CDevice& device = m_Run.Device();
        const uint32_t slots[] = {0, 1, 127};
        for (uint32_t k = 0; k < std::size(slots); ++k) {
            const uint32_t slot = slots[k];
            const float base = 4.0f * static_cast<float>(k);
            const std::vector<float> texel = {base + 1, base + 2, base + 3, base + 4};
            m_Kept.push_back(device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_FLOAT,
                                                    .Width = 1,
                                                    .Height = 1,
                                                    .Bind = D3D10_DDI_BIND_SHADER_RESOURCE},
                                                   texel));
            m_Views.push_back(device.CreateShaderResourceView(m_Kept.back()));
            device.SetShaderResource(CallingStage(), slot, m_Views.back());
        }
        const std::vector<float> words = {100, 101, 102, 103};
        SResourceDescription buffer = BufferDescription(sizeof(float) * words.size(), D3D10_DDI_BIND_SHADER_RESOURCE);
        buffer.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
        m_Kept.push_back(device.CreateResource(buffer, std::as_bytes(std::span(words))));
        m_Views.push_back(device.CreateShaderResourceView(
            m_Kept.back(), {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFEREX_SRV_FLAG_RAW}));
        device.SetShaderResource(CallingStage(), 3, m_Views.back());
        D3D10_DDI_SAMPLER_DESC border =
            SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT, D3D10_DDI_TEXTURE_ADDRESS_BORDER);
        border.BorderColor[0] = 0.25f;
        border.BorderColor[1] = 0.5f;
        border.BorderColor[2] = 0.75f;
        border.BorderColor[3] = 1.0f;
        device.SetSampler(CallingStage(), 0,
                          device.CreateSampler(SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT)));
        device.SetSampler(CallingStage(), 1, device.CreateSampler(border));
    }

    CPathsOfRun m_Run{Run()};
    std::vector<CResource> m_Kept;
    std::vector<CShaderResourceView> m_Views;
};

TEST_P(ClassInstanceRules, EveryCallRunsTheBodyThatTheRulesSelect)
{
    CDevice& device = m_Run.Device();
    if (Case().Samples) {
        BindResources();
    }
    const CResource index =
        device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::vector<Vector>{kIndexRegister, Vector{}});
    device.SetConstantBuffer(CallingStage(), 0, index);
    const std::string program =
        StageProgram(CallingStage(), "dcl_constantbuffer cb0[2], dynamicIndexed; " + Case().Declarations,
                     "mov r0, l(0, 0, 0, 0); mov r1, cb0[0]; " + Case().Calls, Case().Bodies);
    const auto expect = [&](auto& calling) {
        device.SetShader(calling.Shader(), Case().Instances);
        ExpectCalls(m_Run, calling, Case().Expected);
    };
    if (CallingStage() == Stage::Compute) {
        CCallingDispatch dispatch(device, program);
        expect(dispatch);
    } else if (CallingStage() == Stage::Pixel) {
        CCallingPixels pixels(device, program);
        expect(pixels);
    } else {
        CCallingPipeline pipeline(device, CallingStage(), program);
        expect(pipeline);
    }
}

// Hundreds of bindings of one shader, each with an instance of its own and followed by one draw or dispatch, with
// nothing read until all were issued: every draw or dispatch calls with its own binding's words (Direct3D 11.3,
// 7.19.1), whatever the processor still has to run when the next binding comes. The instance of binding b holds
// b % 128 as its first texture and b / 128 as its first sampler, and fb1 leaves {0, 0, b % 128 + 7, b / 128}.
class ClassInstancesOfManyBindings : public testing::TestWithParam<std::tuple<SRun, SStageCase>> {
protected:
    static constexpr uint32_t kBindings = 300;

    static Stage CallingStage() { return std::get<1>(GetParam()).CallingStage; }
    static std::vector<SClassInstance> Binding(uint32_t binding) { return {{1, {0, 0, binding % 128, binding / 128}}}; }
    static Vector Left(uint32_t binding) { return {0, 0, binding % 128 + 7, binding / 128}; }

    CPathsOfRun m_Run{std::get<0>(GetParam())};
};

TEST_P(ClassInstancesOfManyBindings, EachDrawOrDispatchCallsWithItsOwnBinding)
{
    CDevice& device = m_Run.Device();
    const std::string declarations = SwitchDeclarations(kWordsOnly), bodies = SwitchBodies(kWordsOnly);
    if (CallingStage() == Stage::Compute) {
        // Each thread stores r0 at the place of its binding, (z - 7) + 128 w.
        CStoredPlaces output(device, kBindings);
        device.SetUnorderedAccessView(Stage::Compute, 0, output.View());
        const CShader shader = device.CreateShader(
            "cs_5_0; dcl_uav_raw u0; dcl_thread_group 1, 1, 1; " + declarations + "dcl_temps 4; " + std::string(kCall) +
            "iadd r1.x, r0.z, l(-7); imad r1.x, r0.w, l(128), r1.x; ishl r1.x, r1.x, l(4); store_raw u0.xyzw, r1.x, "
            "r0.xyzw; ret; " +
            bodies);
        for (uint32_t binding = 0; binding < kBindings; ++binding) {
            device.SetShader(shader, Binding(binding));
            device.Dispatch(1, 1, 1);
        }
        const std::vector<Vector> stored = output.Read();
        for (uint32_t binding = 0; binding < kBindings; ++binding) {
            EXPECT_EQ(Shader::ToString(stored[binding]), Shader::ToString(Left(binding))) << "binding " << binding;
        }
        return;
    }
    if (CallingStage() == Stage::Pixel) {
        // Binding b draws its points into pixel b of a row, through a viewport of that pixel alone.
        CCallingPixels pixels(device, StageProgram(Stage::Pixel, declarations, kCall, bodies));
        const CResource target = device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                                        .Width = kBindings,
                                                        .Height = 1,
                                                        .Bind = D3D10_DDI_BIND_RENDER_TARGET},
                                                       std::vector<uint32_t>(4 * kBindings, kUntouched));
        device.SetRenderTargets({device.CreateRenderTargetView(target)});
        for (uint32_t binding = 0; binding < kBindings; ++binding) {
            device.SetViewports({{static_cast<float>(binding), 0, 1, 1, 0, 1}});
            device.SetShader(pixels.Shader(), Binding(binding));
            device.Draw(kPoints);
        }
        const std::vector<uint32_t> words = device.Read<uint32_t>(target);
        for (uint32_t binding = 0; binding < kBindings; ++binding) {
            EXPECT_EQ(Shader::ToString(VectorAt(words, 4 * binding)), Shader::ToString(Left(binding)))
                << "binding " << binding;
        }
        return;
    }
    // Every draw streams its vertices after those of the draws before it.
    CCallingPipeline pipeline(device, CallingStage(), CallingProgram(CallingStage(), declarations, kCall, bodies));
    const CResource target = pipeline.StreamTarget(kBindings);
    device.SetStreamOutputTargets({target}, 0);
    for (uint32_t binding = 0; binding < kBindings; ++binding) {
        // On a switching device, every tenth draw runs on the graphics processor and the others on the software
        // pipeline, so that the bindings cross from one path to the other.
        if (binding % 10 == 0 || binding % 10 == 1) {
            m_Run.SetFill(binding % 10 == 0 ? D3D10_DDI_FILL_WIREFRAME : D3D10_DDI_FILL_SOLID);
        }
        device.SetShader(pipeline.Shader(), Binding(binding));
        device.Draw(pipeline.VertexCount());
    }
    device.SetStreamOutputTargets({});
    const std::vector<Vector> streamed = pipeline.Streamed(target);
    const uint32_t vertices = pipeline.VertexCount();
    for (uint32_t vertex = 0; vertex < kBindings * vertices; ++vertex) {
        EXPECT_EQ(Shader::ToString(streamed.at(vertex)), Shader::ToString(Left(vertex / vertices)))
            << "vertex " << vertex;
    }
    EXPECT_EQ(streamed.at(kBindings * vertices)[0], kUntouched) << "more vertices than the draws make";
}

// One class instance bound with a vertex and a pixel shader names a constant buffer slot and an offset: each stage
// reads the buffer bound at that slot of its own (Direct3D 11.3, 7.19.7: cb[this.x][this.y + member]), as bound and
// written when the draw was issued, on either path of a switching device.
class ClassInstancesOfStages : public testing::TestWithParam<SRun> {
protected:
    CPathsOfRun m_Run{GetParam()};
};

TEST_P(ClassInstancesOfStages, OneInstanceReadsEachStagesOwnBuffer)
{
    CDevice& device = m_Run.Device();
    const std::string declarations =
        "dcl_constantbuffer cb2[4], dynamicIndexed; dcl_function_body fb0; dcl_function_table ft0 = { fb0 }; "
        "dcl_interface fp0[1][1] = { ft0 }; dcl_temps 4; ";
    const std::string body = "label fb0; mov r3.xy, this[0].xyxx; mov r0, cb[r3.x + 0][r3.y + 0]; ret";
    const CShader vertex = device.CreateShader("vs_5_0; dcl_input v0; dcl_output_siv o0, position; dcl_output o1; " +
                                               declarations + "fcall fp0[0][0]; mov o0, v0; mov o1, r0; ret; " + body);
    const CShader pixel =
        device.CreateShader("ps_5_0; dcl_input_ps constant v1.xyzw; dcl_output o0.xyzw; " + declarations +
                            "fcall fp0[0][0]; mov o0.xy, v1.xyxx; mov o0.zw, "
                            "r0.xxxy; ret; " +
                            body);
    const std::vector<SClassInstance> instance = {{0, {2, 1, 0, 0}}};
    device.SetShader(vertex, instance);
    device.SetShader(pixel, instance);
    // Buffers whose words tell them apart: those of ConstantBuffer(n) for n = 2, 4, 9 and 11.
    const CResource vertexFirst = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, ConstantBuffer(2));
    const CResource vertexSecond = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, ConstantBuffer(4));
    const CResource pixels = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, ConstantBuffer(9));
    device.SetConstantBuffer(Stage::Vertex, 2, vertexFirst);
    device.SetConstantBuffer(Stage::Pixel, 2, pixels);
    device.SetViewport(1, 1);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    const std::vector<Shader::Registers> points(kPoints,
                                                Shader::Registers{Vector{0, 0, 0, std::bit_cast<uint32_t>(1.0f)}});
    BindRegisterVertices(device, points, 1);
    // The first two words of register 1 of the vertex stage's buffer, then of the pixel stage's.
    const auto expected = [](uint32_t vertexBuffer, uint32_t pixelBuffer) {
        const Vector v = ConstantWords(vertexBuffer, 1), p = ConstantWords(pixelBuffer, 1);
        return Vector{v[0], v[1], p[0], p[1]};
    };
    const auto draw = [&] {
        const CResource target = device.CreateResource(
            {.Format = DXGI_FORMAT_R32G32B32A32_UINT, .Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET},
            std::vector<uint32_t>(4, kUntouched));
        device.SetRenderTargets({device.CreateRenderTargetView(target)});
        device.Draw(kPoints);
        return target;
    };
    for (const D3D10_DDI_FILL_MODE fill : {D3D10_DDI_FILL_SOLID, D3D10_DDI_FILL_WIREFRAME}) {
        SCOPED_TRACE(fill == D3D10_DDI_FILL_SOLID ? "solid" : "wireframe");
        m_Run.SetFill(fill);
        device.SetConstantBuffer(Stage::Vertex, 2, vertexFirst);
        device.Update(pixels, ConstantBuffer(9));
        const CResource first = draw();
        // Another buffer in the vertex stage's slot, and other words in the pixel stage's buffer.
        device.SetConstantBuffer(Stage::Vertex, 2, vertexSecond);
        device.Update(pixels, ConstantBuffer(11));
        const CResource second = draw();
        EXPECT_EQ(Shader::ToString(VectorAt(device.Read<uint32_t>(first), 0)), Shader::ToString(expected(2, 9)));
        EXPECT_EQ(Shader::ToString(VectorAt(device.Read<uint32_t>(second), 0)), Shader::ToString(expected(4, 11)));
    }
}

// The hull stage's fork and join phases call through interfaces whose bodies follow every phase (Direct3D 11.3,
// 22.3.49), and may share a body; what they leave reaches the domain stage as patch constants 4 and 5, of which it
// hands x and y of the first and z and w of the second on. Each binding calls its own bodies with its own words, the
// first again after the second (7.19.1).
class ClassInstancesOfHullPhases : public testing::TestWithParam<SRun> {
protected:
    CPathsOfRun m_Run{GetParam()};
};

TEST_P(ClassInstancesOfHullPhases, EachPhaseCallsTheBoundBody)
{
    const std::string hull =
        std::string(kHullHeader) +
        "dcl_function_body fb0; dcl_function_body fb1; dcl_function_body fb2; dcl_function_table ft0 = { fb0 }; "
        "dcl_function_table ft1 = { fb1 }; dcl_function_table ft2 = { fb2 }; dcl_interface fp0[1][1] = { ft0, ft1 "
        "}; dcl_interface fp1[1][1] = { ft1, ft2 }; hs_control_point_phase; dcl_input v[3][0].xyzw; dcl_input "
        "vOutputControlPointID; dcl_output o0.xyzw; dcl_output o1.xyzw; mov o0, v[0][0]; mov o1, l(0, 0, 0, 0); "
        "ret; " +
        std::string(kUnitFactors) +
        "; hs_fork_phase; dcl_output o4.xyzw; dcl_temps 1; mov r0, l(0, 0, 0, 0); fcall fp0[0][0]; mov o4, r0; "
        "ret; hs_join_phase; dcl_output o5.xyzw; dcl_temps 1; mov r0, l(0, 0, 0, 0); fcall fp1[0][0]; mov o5, r0; "
        "ret; label fb0; iadd r0.x, this[0].z, l(100); iadd r0.y, this[1].w, l(200); ret; label fb1; iadd r0.x, "
        "this[0].z, l(1); mov r0.y, this[1].w; iadd r0.z, this[1].z, l(3); iadd r0.w, this[0].w, l(4); ret; label "
        "fb2; iadd r0.z, this[0].z, l(300); iadd r0.w, this[1].w, l(400); ret";
    const std::string domain = std::string(kDomainHeader) +
                               "dcl_input vpc4.xyzw; dcl_input vpc5.xyzw; mov o0, vicp[0][0]; mov o1.xy, vpc4.xyxx; "
                               "mov o1.zw, vpc5.zzzw; ret";
    CCallingPipeline pipeline(m_Run.Device(), Stage::Hull, hull, domain);
    // Both phases call fb1: x and y from the fork phase, z and w from the join phase.
    const std::vector<SClassInstance> shared = {{1, {0, 0, 20, 3}}, {1, {0, 0, 40, 5}}};
    // The fork phase calls fb0 and the join phase fb2.
    const std::vector<SClassInstance> apart = {{0, {0, 0, 5, 6}}, {2, {0, 0, 7, 8}}};
    for (const auto& [instances, expected] :
         {std::pair{shared, Vector{21, 5, 43, 7}}, std::pair{apart, Vector{105, 208, 305, 408}},
          std::pair{shared, Vector{21, 5, 43, 7}}}) {
        m_Run.Device().SetShader(pipeline.Shader(), instances);
        ExpectCalls(m_Run, pipeline, expected);
    }
}

class ClassInstancesRefused : public testing::TestWithParam<std::tuple<SRun, SStageCase>> {};

// Binds `shader` with `instances` while the allocation or runtime callback numbered `refused` of the binding is
// refused: what the binding reported, or nothing when it made fewer requests than that, and then it must have reported
// no failure.
std::optional<HRESULT> BindRefused(CDevice& device, const CShader& shader, std::span<const SClassInstance> instances,
                                   size_t refused)
{
    HRESULT bound = S_OK;
    bool struck = false;
    {
        const ::Test::CFailingAllocation refusal(refused, ::Test::Reach::HeapAndRuntime);
        bound = Reported([&] { device.SetShader(shader, instances); });
        struck = refusal.Struck();
    }
    if (!struck) {
        EXPECT_EQ(bound, S_OK);
        return std::nullopt;
    }
    return bound;
}

// A shader bound with the instance of table 0, then bound again with that of table 1 while one of the allocations and
// runtime callbacks that the binding makes is refused, each in turn. A binding that has no memory reports E_OUTOFMEMORY
// at that call, the one failure that it may report besides a removal, and the stage keeps what it had; one that reports
// nothing calls the new body. Either way the same binding made again afterwards holds.
TEST_P(ClassInstancesRefused, ABindingWithoutMemoryIsReportedAndTheStageKeepsItsBinding)
{
    const Stage stage = std::get<1>(GetParam()).CallingStage;
    const SSwitchCase& row = kSwitchCases[0];
    const std::vector<SClassInstance> first = {{0, {0, 0, 0, 0}}};
    const Vector marked = {100, 200, 300, 400};
    size_t refusals = 0;
    for (size_t refused = 0;; ++refused) {
        SCOPED_TRACE("refusal " + std::to_string(refused));
        CPathsOfRun run(std::get<0>(GetParam()));
        CDevice& device = run.Device();
        bool struck = false;
        WithCallingStage(device, stage, SwitchDeclarations(row), kCall, SwitchBodies(row), [&](auto& calling) {
            device.SetShader(calling.Shader(), first);
            ExpectOneCall(calling, marked);
            const std::optional<HRESULT> bound = BindRefused(device, calling.Shader(), SwitchInstances(row), refused);
            struck = bound.has_value();
            if (!struck) {
                return;
            }
            ++refusals;
            if (*bound == S_OK) {
                ExpectOneCall(calling, SwitchExpected(row));
            } else {
                EXPECT_EQ(*bound, E_OUTOFMEMORY);
                ExpectOneCall(calling, marked);
            }
            device.SetShader(calling.Shader(), SwitchInstances(row));
            ExpectOneCall(calling, SwitchExpected(row));
        });
        if (!struck || HasFatalFailure()) {
            break;
        }
    }
    EXPECT_GT(refusals, 0u);
}

// The pixel stage has a twin of the calling shader, which the runtime holds through that binding alone and destroys
// once the calling shader replaces it, while one of the allocations and runtime callbacks of that binding is refused,
// each in turn. A binding that reports E_OUTOFMEMORY may leave the stage with the calling shader or with none, whose
// draw writes nothing (Direct3D 11.3, 4.1.3), but never with the twin that is gone. The same binding made again
// afterwards holds.
TEST_P(ClassInstancesRefused, ABindingWithoutMemoryLeavesNothingOfTheShaderItReplaced)
{
    const Stage stage = std::get<1>(GetParam()).CallingStage;
    if (stage != Stage::Pixel) {
        GTEST_SKIP() << "only the pixel stage draws without a shader";
    }
    const SSwitchCase& row = kSwitchCases[0];
    const std::string program = StageProgram(stage, SwitchDeclarations(row), kCall, SwitchBodies(row));
    const std::string expected = Shader::ToString(SwitchExpected(row));
    const std::string untouched = Shader::ToString(Vector{kUntouched, kUntouched, kUntouched, kUntouched});
    const std::vector<SClassInstance> first = {{0, {0, 0, 0, 0}}};
    size_t refusals = 0;
    for (size_t refused = 0;; ++refused) {
        SCOPED_TRACE("refusal " + std::to_string(refused));
        const CMisuseLog misuse;
        CPathsOfRun run(std::get<0>(GetParam()));
        CDevice& device = run.Device();
        CCallingPixels calling(device, program);
        device.SetShader(device.CreateShader(program), first);
        ExpectOneCall(calling, {100, 200, 300, 400});
        const std::optional<HRESULT> bound = BindRefused(device, calling.Shader(), SwitchInstances(row), refused);
        if (!bound) {
            break;
        }
        ++refusals;
        EXPECT_THAT(*bound, testing::AnyOf(S_OK, E_OUTOFMEMORY));
        const std::string drawn = Shader::ToString(calling.Draw());
        if (*bound == S_OK) {
            EXPECT_EQ(drawn, expected);
        } else {
            EXPECT_THAT(drawn, testing::AnyOf(expected, untouched));
        }
        device.SetShader(calling.Shader(), SwitchInstances(row));
        ExpectOneCall(calling, SwitchExpected(row));
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
        if (HasFatalFailure()) {
            break;
        }
    }
    EXPECT_GT(refusals, 0u);
}

// A switching device binds a geometry stage's shader with its instances on the graphics processor only at a draw that
// runs there, here a wireframe draw after a solid one on the software pipeline; a pass-through device bound it at the
// call, and this draw still writes the stage's state. Each of the allocations and runtime callbacks that the
// draw makes is refused in turn, or the kernel loses the device at each of the calls that the draw and the read of
// what it streamed make of it. A draw may report no other failure than a removed device: the draw reports nothing and
// calls the bound body, or reports the removal, as every later call that needs the kernel does then. Another device
// of the adapter draws right all the while.
class ClassInstancesRefusedAtTheProcessorDraw : public testing::TestWithParam<std::tuple<SRun, SStageCase>> {
protected:
    // One case: `refuse(device, draw, read)` makes the wireframe draw and reads what it streamed, with what it refuses
    // or loses armed around them, and says whether a refusal struck.
    template <typename TRefuse>
    bool RunCase(TRefuse&& refuse)
    {
        const Stage stage = std::get<1>(GetParam()).CallingStage;
        const SSwitchCase& row = kSwitchCases[0];
        const Vector expected = SwitchExpected(row);
        const CMisuseLog misuse;
        CPathsOfRun run(std::get<0>(GetParam()));
        CDevice& device = run.Device();
        CDevice healthy(run.Adapter(), Interface::Direct3D11);
        const CResource beside = healthy.CreateResource(
            {.Format = DXGI_FORMAT_R8G8B8A8_UNORM, .Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        CCallingPipeline pipeline(device, stage,
                                  CallingProgram(stage, SwitchDeclarations(row), kCall, SwitchBodies(row)));
        device.SetShader(pipeline.Shader(), SwitchInstances(row));
        // Drawn on the processor first, so that the program for these instances is built before, and then on the
        // software pipeline, so that the draw that comes back binds them again.
        for (const D3D10_DDI_FILL_MODE fill : {D3D10_DDI_FILL_WIREFRAME, D3D10_DDI_FILL_SOLID}) {
            const bool solid = fill == D3D10_DDI_FILL_SOLID;
            SCOPED_TRACE(solid ? "solid, before" : "wireframe, before");
            run.SetFill(fill);
            ExpectEveryVertex(pipeline.DrawAndStream(), expected);
            run.ExpectPath(solid, solid ? "the solid draw" : "the first wireframe draw");
        }
        run.SetFill(D3D10_DDI_FILL_WIREFRAME);
        const CResource target = pipeline.BindStreamTarget();
        HRESULT drawn = S_OK;
        HRESULT read = S_OK;
        std::vector<Vector> streamed;
        const bool struck = refuse(
            device, [&] { drawn = Reported([&] { pipeline.DrawOnce(); }); },
            [&] { read = Reported([&] { streamed = pipeline.ReadStreamed(target); }); });
        EXPECT_TRUE(drawn == S_OK || drawn == D3DDDIERR_DEVICEREMOVED) << drawn;
        if (drawn == D3DDDIERR_DEVICEREMOVED || read == D3DDDIERR_DEVICEREMOVED) {
            EXPECT_EQ(read, D3DDDIERR_DEVICEREMOVED);
            EXPECT_EQ(Reported([&] { device.Finish(); }), D3DDDIERR_DEVICEREMOVED);
        } else {
            EXPECT_EQ(read, S_OK);
            SCOPED_TRACE("wireframe");
            ExpectEveryVertex(streamed, expected);
            run.ExpectPath(false, "the wireframe draw");
            SCOPED_TRACE("wireframe again");
            ExpectEveryVertex(pipeline.DrawAndStream(), expected);
        }
        healthy.Clear(healthy.CreateRenderTargetView(beside), {0.0f, 0.0f, 1.0f, 1.0f});
        EXPECT_THAT(healthy.Read<uint32_t>(beside), testing::Each(0xFFFF0000u));
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
        return struck;
    }
};

TEST_P(ClassInstancesRefusedAtTheProcessorDraw, EachRefusalOfTheDrawThatBindsIsReportedAsADrawMay)
{
    size_t refused = 0;
    for (; !HasFatalFailure(); ++refused) {
        SCOPED_TRACE("refusal " + std::to_string(refused));
        const bool struck = RunCase([&](CDevice&, auto&& draw, auto&& read) {
            bool struck = false;
            {
                const ::Test::CFailingAllocation refusal(refused, ::Test::Reach::HeapAndRuntime);
                draw();
                struck = refusal.Struck();
            }
            read();
            return struck;
        });
        if (!struck) {
            break;
        }
    }
    EXPECT_GT(refused, 0u);
}

TEST_P(ClassInstancesRefusedAtTheProcessorDraw, ARemovalAtEachCallOfTheDrawThatBindsOrItsReadIsReported)
{
    constexpr uint32_t kCounting = 1'000'000;
    uint32_t calls = 0;
    RunCase([&](CDevice& device, auto&& draw, auto&& read) {
        device.Session().CallsUntilRemoval = kCounting;
        draw();
        read();
        calls = kCounting - *device.Session().CallsUntilRemoval;
        device.Session().CallsUntilRemoval.reset();
        return true;
    });
    ASSERT_GT(calls, 0u) << "the draw and the read ask nothing of the kernel";
    for (uint32_t removal = 0; removal < calls && !HasFatalFailure(); ++removal) {
        SCOPED_TRACE("removed at call " + std::to_string(removal) + " of " + std::to_string(calls));
        RunCase([&](CDevice& device, auto&& draw, auto&& read) {
            device.Session().CallsUntilRemoval = removal;
            draw();
            read();
            return true;
        });
    }
}

// A switching device binds its geometry stages' shaders with their instances on the inner device only when it next
// draws on the processor, so the call itself asks for nothing that can be refused: the pass-through runs bind at the
// call.
std::vector<SRun> BindingRuns()
{
    std::vector<SRun> runs;
    for (const SRun& run : EveryGenerationKindAndPace()) {
        if (HasShaderModel5(run) && !run.IsSwitching) {
            runs.push_back(run);
        }
    }
    return runs;
}

// The switching runs of the generations that draw shader model 5.
std::vector<SRun> SwitchingRuns()
{
    std::vector<SRun> runs;
    for (const SRun& run : EveryGenerationKindAndPace()) {
        if (HasShaderModel5(run) && run.IsSwitching) {
            runs.push_back(run);
        }
    }
    return runs;
}

// The stages whose shader a switching device binds with its instances at the call, as a pass-through device does.
constexpr SStageCase kBoundAtTheCall[] = {{"Pixel", Stage::Pixel}, {"Compute", Stage::Compute}};

// A run and a stage, and the name of a row.
constexpr auto kStageRunAndRowName = [](const auto& info) {
    const auto& run = std::get<0>(info.param);
    return RunName(std::get<0>(run)) + "_" + std::get<1>(run).Name + "_" + std::get<1>(info.param).Name;
};

// Every run with the runtime's recording, and those of a pass-through device with the driver's too: the switching
// device offers no deferred contexts of the driver's own.
std::vector<std::tuple<std::tuple<SRun, SStageCase>, SRecordingEnd>> RecordingRuns()
{
    std::vector<std::tuple<std::tuple<SRun, SStageCase>, SRecordingEnd>> runs;
    for (const auto& run : EveryStageRun()) {
        for (const SRecordingEnd& end : kRecordingEnds) {
            if (!std::get<0>(run).IsSwitching || end.Recording != ListRecording::ByDriver) {
                runs.emplace_back(run, end);
            }
        }
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(EveryRun, ClassInstancesOfContexts, testing::ValuesIn(RecordingRuns()), kStageRunAndRowName);

// Welk draws no shader model 5 shaders.
std::vector<SRun> DrawingRuns()
{
    std::vector<SRun> runs;
    for (const SRun& run : EveryGenerationKindAndPace()) {
        if (HasShaderModel5(run)) {
            runs.push_back(run);
        }
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(EveryRun, ClassInstancesAcrossPaths,
                         testing::Combine(testing::ValuesIn(DrawingRuns()), testing::ValuesIn(kGeometryStages),
                                          testing::ValuesIn(kSwitchCases)),
                         kRunAndRowsName);

constexpr auto kRunAndStageName = [](const auto& info) {
    return RunName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).Name;
};

INSTANTIATE_TEST_SUITE_P(EveryRun, ClassInstancesRefused,
                         testing::Combine(testing::ValuesIn(BindingRuns()), testing::ValuesIn(kEveryStage)),
                         kRunAndStageName);

INSTANTIATE_TEST_SUITE_P(SwitchingRuns, ClassInstancesRefused,
                         testing::Combine(testing::ValuesIn(SwitchingRuns()), testing::ValuesIn(kBoundAtTheCall)),
                         kRunAndStageName);

INSTANTIATE_TEST_SUITE_P(EveryRun, ClassInstancesRefusedAtTheProcessorDraw,
                         testing::Combine(testing::ValuesIn(DrawingRuns()), testing::ValuesIn(kGeometryStages)),
                         kRunAndStageName);

INSTANTIATE_TEST_SUITE_P(EveryRun, ClassInstanceRules,
                         testing::Combine(testing::ValuesIn(EveryStageRun()), testing::ValuesIn(RuleCases())),
                         kStageRunAndRowName);

INSTANTIATE_TEST_SUITE_P(ManyBodies, ClassInstanceRules,
                         testing::Combine(testing::ValuesIn(EveryStageRun()),
                                          testing::ValuesIn(RuleCasesAmongManyBodies())),
                         kStageRunAndRowName);

INSTANTIATE_TEST_SUITE_P(EveryRun, ClassInstancesOfManyBindings, testing::ValuesIn(EveryStageRun()),
                         [](const auto& info) {
                             return RunName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).Name;
                         });

INSTANTIATE_TEST_SUITE_P(EveryRun, ClassInstancesOfStages, testing::ValuesIn(DrawingRuns()), NameOf);

INSTANTIATE_TEST_SUITE_P(EveryRun, ClassInstancesOfHullPhases, testing::ValuesIn(DrawingRuns()), NameOf);

INSTANTIATE_TEST_SUITE_P(EveryRun, ClassInstancesOfManyBodies,
                         testing::Combine(testing::ValuesIn(EveryStageRun()), testing::ValuesIn(kTableCounts)),
                         [](const auto& info) {
                             const auto& run = std::get<0>(info.param);
                             return RunName(std::get<0>(run)) + "_" + std::get<1>(run).Name + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
} // namespace Host
