// Programs that call through interfaces, bound with their class instances as an application binds them, drawn or
// dispatched through the driver's exports and judged by the reference interpreter. On a switching device the vertex
// and geometry programs run on the software pipeline, and on Welk every dispatch of a Direct3D 11 device runs on the
// CPU compute engine, so that each path has to hand the compiled program the function table and the data of each
// instance.
#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"
#include "host/shader/tolerance.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gtest/gtest.h>

#include <bit>
#include <ostream>
#include <span>
#include <string>

namespace Host {
namespace {

using Shader::Registers;
using Shader::SClassInstance;
using Shader::Stage;
using Shader::Vector;

constexpr uint32_t kUntouched = 0xDEADBEEF;
// A vertex streams out o0 to o2 whole; a thread stores r0 and r1.
constexpr uint32_t kOutputRegisters = 3;
constexpr uint32_t kVertexWords = 4 * kOutputRegisters;
// Vertices of a draw and threads of a dispatch: more than one group of lanes, the last one partly filled.
constexpr uint32_t kVertexCount = 7;
constexpr uint32_t kThreadCount = 14;

// Four bodies in two tables; ft0 leaves its counts in r0.xy, ft1 in r0.zw, and each body but the first reads the data
// of an instance, one of them through the constant buffer and the offset that the instance names.
constexpr std::string_view kTables =
    "dcl_function_body fb0; dcl_function_body fb1; dcl_function_body fb2; dcl_function_body fb3; "
    "dcl_function_table ft0 = { fb0, fb1 }; dcl_function_table ft1 = { fb2, fb3 }";
constexpr std::string_view kBodies =
    "label fb0; iadd r0.x, r0.x, l(1); ret; "
    "label fb1; mov r3.xy, this[0].xyxx; iadd r0.y, r0.y, cb[r3.x + 0][r3.y + 1].y; ret; "
    "label fb2; imad r0.z, r0.z, l(3), this[1].y; iadd r0.w, r0.w, this[1].z; ret; "
    "label fb3; mov r3.xy, this[1].xyxx; iadd r1, r1, cb[r3.x + 0][r3.y + 0]; iadd r0.w, r0.w, l(4000); ret";

struct SInterfaceCase {
    const char* Name;
    const char* Interfaces; // declarations
    const char* Calls;      // r2 holds the index of the vertex or thread, r5.x a constant's
    std::vector<SClassInstance> Instances;
    // Where some slots are left without an instance: the calls as they run, those through an empty slot doing
    // nothing, and how many slots a binding before this one filled.
    const char* CallsThatRun = nullptr;
    uint32_t SlotsFilledBefore = 0;
    // Bound at last through the plain entry, which names no instances, rather than with `Instances`.
    bool BoundPlainly = false;
    // The earlier binding is drawn or dispatched with first, so that a switching device has it on the path it ran.
    bool RunsEarlierBinding = false;
};

// Instances: {function table, {constant buffer, offset in it, first texture, first sampler}}.
const SInterfaceCase kCases[] = {
    {"OneInstance", "dcl_interface fp0[1][2] = { ft0, ft1 }", "fcall fp0[0][1]", {{0, {1, 2, 0, 0}}}},
    {"ElementsOfAnArray",
     "dcl_interface_dynamicindexed fp0[3][2] = { ft0, ft1 }",
     "fcall fp0[2][0]; fcall fp0[1][1]; fcall fp0[0][1]",
     {{0, {1, 0, 0, 0}}, {1, {0, 2, 7, 1}}, {1, {1, 3, 2, 0}}}},
    {"ElementOfAConstant",
     "dcl_interface_dynamicindexed fp0[2][2] = { ft0, ft1 }",
     "fcall fp0[r5.x + 0][0]; fcall fp0[r5.x + 0][1]",
     {{0, {0, 0, 0, 0}}, {1, {1, 1, 6, 2}}}},
    {"EveryElementInALoop",
     "dcl_interface_dynamicindexed fp0[3][2] = { ft0, ft1 }",
     "mov r4.y, l(0); loop; uge r4.z, r4.y, l(3); breakc_nz r4.z; fcall fp0[r4.y + 0][1]; iadd r4.y, r4.y, l(1); "
     "endloop",
     {{1, {1, 0, 1, 0}}, {0, {0, 2, 0, 0}}, {1, {0, 3, 8, 0}}}},
    {"TwoInterfacesOfDifferentTables",
     "dcl_interface fp0[1][2] = { ft0, ft1 }; dcl_interface fp1[1][2] = { ft0, ft1 }",
     "fcall fp0[0][1]; fcall fp1[0][0]; fcall fp1[0][1]",
     {{0, {0, 2, 0, 0}}, {1, {1, 1, 9, 4}}}},
    // An element that each vertex or thread chooses for itself.
    {"ElementOfTheVertex",
     "dcl_interface_dynamicindexed fp0[2][2] = { ft0, ft1 }",
     "and r4.x, r2.x, l(1); fcall fp0[r4.x + 0][1]; ushr r4.x, r2.x, l(1); and r4.x, r4.x, l(1); "
     "fcall fp0[r4.x + 0][0]",
     {{0, {0, 1, 0, 3}}, {1, {1, 2, 5, 0}}}},
};

// The runtime lets an application bind fewer instances than the program has slots. Every slot was bound before, with
// instances of ft1, so that what a slot still holds of that binding shows.
const SInterfaceCase kEmptySlotCases[] = {
    {"SecondInterfaceEmpty",
     "dcl_interface fp0[1][2] = { ft0, ft1 }; dcl_interface fp1[1][2] = { ft0, ft1 }",
     "fcall fp0[0][1]; fcall fp1[0][0]; fcall fp1[0][1]",
     {{0, {0, 2, 0, 0}}},
     "fcall fp0[0][1]",
     2},
    {"LastElementsEmpty",
     "dcl_interface_dynamicindexed fp0[3][2] = { ft0, ft1 }",
     "fcall fp0[0][1]; fcall fp0[2][0]; fcall fp0[1][1]; fcall fp0[0][0]",
     {{0, {1, 0, 0, 0}}},
     "fcall fp0[0][1]; fcall fp0[0][0]",
     3},
    {"LastOfThreeEmpty",
     "dcl_interface_dynamicindexed fp0[3][2] = { ft0, ft1 }",
     "fcall fp0[2][1]; fcall fp0[1][1]; fcall fp0[2][0]",
     {{1, {0, 2, 0, 0}}, {1, {1, 3, 2, 0}}},
     "fcall fp0[1][1]",
     3},
    {"ElementOfAConstantEmpty",
     "dcl_interface_dynamicindexed fp0[2][2] = { ft0, ft1 }",
     "fcall fp0[r5.x + 0][1]; fcall fp0[0][1]",
     {{0, {1, 1, 0, 0}}},
     "fcall fp0[0][1]",
     2},
    {"NoInstances", "dcl_interface fp0[1][2] = { ft0, ft1 }", "fcall fp0[0][1]; fcall fp0[0][0]", {}, "nop", 1},
};

// The runtime binds a shader with interfaces through the plain entry too, which leaves every slot empty, and after
// instances were bound as well as without them ever being bound.
const SInterfaceCase kPlainBindingCases[] = {
    {"NeverWithInstances",
     "dcl_interface fp0[1][2] = { ft0, ft1 }",
     "fcall fp0[0][1]; fcall fp0[0][0]",
     {},
     "nop",
     0,
     true},
    {"PlainAfterInstances",
     "dcl_interface fp0[1][2] = { ft0, ft1 }; dcl_interface fp1[1][2] = { ft0, ft1 }",
     "fcall fp0[0][1]; fcall fp1[0][0]; fcall fp1[0][1]",
     {},
     "nop",
     2,
     true},
    {"PlainAfterInstancesRan",
     "dcl_interface_dynamicindexed fp0[2][2] = { ft0, ft1 }",
     "fcall fp0[1][1]; fcall fp0[r5.x + 0][0]",
     {},
     "nop",
     2,
     true,
     true},
    {"NoInstancesAfterInstancesRan",
     "dcl_interface_dynamicindexed fp0[2][2] = { ft0, ft1 }",
     "fcall fp0[1][1]; fcall fp0[r5.x + 0][0]",
     {},
     "nop",
     2,
     false,
     true},
};

// The program as its calls run.
SInterfaceCase RunningCase(const SInterfaceCase& row)
{
    SInterfaceCase running = row;
    running.Calls = row.CallsThatRun ? row.CallsThatRun : row.Calls;
    return running;
}

void PrintTo(const SInterfaceCase& row, std::ostream* out)
{
    *out << row.Name;
}

// Constant buffers 0 and 1, of integers that tell their buffer and element apart. Element 0 of cb0 picks element 1.
std::vector<Vector> Constants(uint32_t buffer)
{
    std::vector<Vector> elements;
    for (uint32_t element = 0; element < 4; ++element) {
        const uint32_t base = 1000 * (buffer + 1) + 10 * element;
        elements.push_back({base, base + 1, base + 2, base + 3});
    }
    elements[0][0] = buffer == 0 ? 1 : elements[0][0];
    return elements;
}

// What the program does around its calls: r2 from v1, r5.x from cb0[0].x, and r0 and r1 out.
std::string Program(const SInterfaceCase& row, std::string_view header, std::string_view entry, std::string_view exit)
{
    return std::string(header) +
           "; dcl_globalFlags refactoringAllowed; dcl_constantbuffer cb0[4], dynamicIndexed; "
           "dcl_constantbuffer cb1[4], dynamicIndexed; " +
           std::string(kTables) + "; " + row.Interfaces + "; " + std::string(entry) +
           "; mov r0, l(0, 0, 0, 0); mov r1, l(0, 0, 0, 0); and r5.x, cb0[0].x, l(1); " + row.Calls + "; " +
           std::string(exit) + "; ret; " + std::string(kBodies);
}

std::string VertexProgram(const SInterfaceCase& row)
{
    return Program(row, "vs_5_0; dcl_input v0; dcl_input v1; dcl_output_siv o0, position; dcl_output o1; dcl_output o2",
                   "dcl_temps 6; mov r2, v1", "mov o0, v0; mov o1, r0; mov o2, r1");
}

// One vertex a point, made by each instance of the shader from its point.
std::string GeometryProgram(const SInterfaceCase& row)
{
    return Program(row,
                   "gs_5_0; dcl_input_siv v[1][0], position; dcl_input v[1][1]; dcl_inputprimitive point; "
                   "dcl_stream m0; dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_output o1; "
                   "dcl_output o2; dcl_maxout 1",
                   "dcl_temps 6; mov r2, v[0][1]", "mov o0, v[0][0]; mov o1, r0; mov o2, r1; emit_stream m0");
}

// Each thread stores r0 and r1 at its place in u0.
std::string ComputeProgram(const SInterfaceCase& row)
{
    return Program(row, "cs_5_0; dcl_uav_structured u0, 32; dcl_input vThreadID.x; dcl_thread_group 7, 1, 1",
                   "dcl_temps 6; mov r2, vThreadID.xxxx",
                   "store_structured u0.xyzw, vThreadID.x, l(0), r0; store_structured u0.xyzw, vThreadID.x, l(16), r1");
}

// Every pixel writes the sum of r0 and r1 to an integer target.
std::string PixelProgram(const SInterfaceCase& row)
{
    return Program(row, "ps_5_0; dcl_output o0.xyzw", "dcl_temps 6; mov r2, l(5, 6, 7, 8)", "iadd o0, r0, r1");
}

// Vertex i is at (i, 0, 0, 1), with i and integers of its own in v1.
std::vector<Registers> Vertices()
{
    std::vector<Registers> vertices(kVertexCount);
    for (uint32_t i = 0; i < kVertexCount; ++i) {
        vertices[i][0] = {std::bit_cast<uint32_t>(static_cast<float>(i)), 0, 0, std::bit_cast<uint32_t>(1.0f)};
        vertices[i][1] = {i, 7 * i + 3, 0x10000 + i, ~i};
    }
    return vertices;
}

std::string Difference(const Registers& expected, std::span<const uint32_t> actual, uint32_t registers)
{
    std::string difference;
    for (uint32_t r = 0; r < registers; ++r) {
        const Vector value = {actual[4 * r], actual[4 * r + 1], actual[4 * r + 2], actual[4 * r + 3]};
        if (value != expected[r]) {
            difference += " r" + std::to_string(r) + " is " + Shader::ToString(value) + " and not " +
                          Shader::ToString(expected[r]) + ";";
        }
    }
    return difference;
}

// A profile, with " switching" after it for a switching device.
class InterfaceCalls : public testing::TestWithParam<std::tuple<const char*, SInterfaceCase>> {
protected:
    static std::string_view Parameter() { return std::get<0>(GetParam()); }
    static std::string_view Profile() { return Parameter().substr(0, Parameter().find(' ')); }
    static const SInterfaceCase& Case() { return std::get<1>(GetParam()); }

    Shader::SResources Resources() const
    {
        Shader::SResources resources;
        resources.ConstantBuffers[0] = Constants(0);
        resources.ConstantBuffers[1] = Constants(1);
        resources.ClassInstances = Case().Instances;
        return resources;
    }

    void BindConstants(CDevice& device, Stage stage)
    {
        for (uint32_t buffer = 0; buffer < 2; ++buffer) {
            m_Kept.push_back(device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, Constants(buffer)));
            device.SetConstantBuffer(stage, buffer, m_Kept.back());
        }
    }

    // `run` draws or dispatches with the earlier binding, where the case asks for it.
    template <typename TRun>
    void BindWithInstances(CDevice& device, const CShader& shader, TRun run)
    {
        if (Case().SlotsFilledBefore != 0) {
            const std::vector<SClassInstance> every(Case().SlotsFilledBefore, {1, {1, 1, 3, 0}});
            device.SetShader(shader, every);
            if (Case().RunsEarlierBinding) {
                run();
            }
        }
        if (Case().BoundPlainly) {
            device.SetShader(shader);
        } else {
            device.SetShader(shader, Case().Instances);
        }
    }

    void BindWithInstances(CDevice& device, const CShader& shader)
    {
        BindWithInstances(device, shader, [&] { Draw(device, kVertexCount); });
    }

    // Streams the draw's points out, one vertex more than the reference gives room for.
    void ExpectStreamed(CDevice& device, const std::vector<Registers>& expected)
    {
        const CResource target = device.CreateBuffer(
            D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<uint32_t>((expected.size() + 1) * kVertexWords, kUntouched));
        device.SetStreamOutputTargets({target}, 0);
        Draw(device, kVertexCount);
        device.SetStreamOutputTargets({});
        const std::vector<uint32_t> streamed = device.Read<uint32_t>(target);
        for (size_t vertex = 0; vertex < expected.size(); ++vertex) {
            EXPECT_EQ(Difference(expected[vertex], std::span(streamed).subspan(vertex * kVertexWords), 3), "")
                << "vertex " << vertex;
        }
        EXPECT_EQ(streamed[expected.size() * kVertexWords], kUntouched) << "more vertices than the reference's";
    }

    // On a switching device the draw must have run its geometry on the software pipeline.
    void Draw(CDevice& device, uint32_t vertices)
    {
        const uint64_t samples = m_Switching ? m_Switching->Tool.CpuVertexSamples() : 0;
        device.Draw(vertices);
        if (m_Switching) {
            EXPECT_EQ(m_Switching->Tool.CpuVertexSamples(), samples + 1);
            EXPECT_EQ(m_Switching->Tool.CpuVertexValue(), 1u) << "the draw ran on the hardware path";
        }
    }

    void PrepareDraw(CDevice& device, Stage stage)
    {
        BindConstants(device, stage);
        device.SetShader(device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 1.0, 1.0, 1.0); ret"));
        const CResource target = device.CreateResource({.Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        device.SetRenderTargets({device.CreateRenderTargetView(target)});
        device.SetViewport(1, 1);
        device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
        BindRegisterVertices(device, Vertices(), 2);
    }

    const std::unique_ptr<SKindsMachine> m_Switching =
        Parameter().ends_with(" switching") ? SwitchingMachine(Profile()) : nullptr;
    const std::unique_ptr<CSystem> m_System = m_Switching ? nullptr : std::make_unique<CSystem>(Profile());
    CDevice m_Device{m_Switching ? *m_Switching->Adapter : m_System->Adapter, Interface::Direct3D11};
    std::vector<CResource> m_Kept;
};

using InterfaceCallsOfDraws = InterfaceCalls;
using InterfaceCallsOfDispatches = InterfaceCalls;
// The pixel stage runs on the graphics processor on both kinds of device, so that a switching device hands it the
// bindings that it recorded.
using InterfaceCallsOfPixels = InterfaceCalls;

TEST_P(InterfaceCallsOfDraws, VertexProgramsReachTheBoundInstances)
{
    const Shader::SShader shader = Shader::Assemble(VertexProgram(Case()));
    Shader::SResources resources = Resources();
    const Shader::CInterpreter reference(Shader::Assemble(VertexProgram(RunningCase(Case()))), resources);
    PrepareDraw(m_Device, Stage::Vertex);
    m_Device.SetShader(m_Device.CreateStreamOutputShader(shader, WholeRegisters(kOutputRegisters)));
    BindWithInstances(m_Device, m_Device.CreateShader(shader));
    std::vector<Registers> expected;
    for (const Registers& vertex : Vertices()) {
        expected.push_back(reference.RunVertex(vertex));
    }
    ExpectStreamed(m_Device, expected);
}

TEST_P(InterfaceCallsOfDraws, GeometryProgramsReachTheBoundInstances)
{
    const Shader::SShader shader = Shader::Assemble(GeometryProgram(Case()));
    Shader::SResources resources = Resources();
    const Shader::CInterpreter reference(Shader::Assemble(GeometryProgram(RunningCase(Case()))), resources);
    PrepareDraw(m_Device, Stage::Geometry);
    m_Device.SetShader(m_Device.CreateShader("vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0, position; "
                                             "dcl_output o1; mov o0, v0; mov o1, v1; ret"));
    BindWithInstances(m_Device, m_Device.CreateStreamOutputShader(shader, WholeRegisters(kOutputRegisters)));
    std::vector<Registers> expected;
    for (const Registers& vertex : Vertices()) {
        expected.push_back(reference.RunGeometry(std::span(&vertex, 1)).at(0).Outputs);
    }
    ExpectStreamed(m_Device, expected);
}

TEST_P(InterfaceCallsOfPixels, PixelProgramsReachTheBoundInstances)
{
    const Shader::SShader shader = Shader::Assemble(PixelProgram(Case()));
    Shader::SResources resources = Resources();
    const Shader::CInterpreter reference(Shader::Assemble(PixelProgram(RunningCase(Case()))), resources);
    PrepareDraw(m_Device, Stage::Pixel);
    m_Device.SetShader(m_Device.CreateShader("vs_4_0; dcl_input v0; dcl_output_siv o0, position; mov o0, v0; ret"));
    const CResource target = m_Device.CreateResource(
        {.Format = DXGI_FORMAT_R32G32B32A32_UINT, .Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET},
        std::vector<uint32_t>(4, kUntouched));
    m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(target)});
    BindWithInstances(m_Device, m_Device.CreateShader(shader));
    Draw(m_Device, kVertexCount);
    Registers expected = {};
    expected[0] = reference.RunQuad({}).at(0).Targets[0];
    EXPECT_EQ(Difference(expected, m_Device.Read<uint32_t>(target), 1), "");
}

TEST_P(InterfaceCallsOfDispatches, ComputeProgramsReachTheBoundInstances)
{
    const Shader::SShader shader = Shader::Assemble(ComputeProgram(Case()));
    Shader::SResources resources = Resources();
    resources.UnorderedBuffers[0].Words.assign(kThreadCount * 8, kUntouched);
    BindConstants(m_Device, Stage::Compute);
    SResourceDescription description = BufferDescription(kThreadCount * 32, D3D11_DDI_BIND_UNORDERED_ACCESS);
    description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED;
    description.Stride = 32;
    const CResource output = m_Device.CreateResource(description, resources.UnorderedBuffers[0].Words);
    m_Device.SetUnorderedAccessView(Stage::Compute, 0,
                                    m_Device.CreateUnorderedAccessView(output, {.Format = DXGI_FORMAT_UNKNOWN}));
    BindWithInstances(m_Device, m_Device.CreateShader(shader), [&] { m_Device.Dispatch(kThreadCount / 7, 1, 1); });
    m_Device.Dispatch(kThreadCount / 7, 1, 1);
    Shader::CInterpreter(Shader::Assemble(ComputeProgram(RunningCase(Case()))), resources)
        .Dispatch(kThreadCount / 7, 1, 1);
    const std::vector<uint32_t> actual = m_Device.Read<uint32_t>(output);
    const std::vector<uint32_t>& expected = resources.UnorderedBuffers[0].Words;
    for (uint32_t thread = 0; thread < kThreadCount; ++thread) {
        Registers stored = {};
        stored[0] = {expected[8 * thread], expected[8 * thread + 1], expected[8 * thread + 2],
                     expected[8 * thread + 3]};
        stored[1] = {expected[8 * thread + 4], expected[8 * thread + 5], expected[8 * thread + 6],
                     expected[8 * thread + 7]};
        EXPECT_EQ(Difference(stored, std::span(actual).subspan(8 * thread), 2), "") << "thread " << thread;
    }
}

std::string CaseName(const testing::TestParamInfo<InterfaceCalls::ParamType>& info)
{
    return ProfileCaseName(std::get<0>(info.param), std::get<1>(info.param).Name);
}

// Before shader model 5 there are no interfaces, so Welk draws none; its dispatches run on the CPU compute engine on
// either kind of device.
constexpr const char* kDrawingDevices[] = {"ryss0", "ryss5", "ryss0 switching", "ryss5 switching"};
constexpr const char* kDispatchingDevices[] = {"welk", "welk switching", "ryss0", "ryss5 switching"};
constexpr const char* kEveryDispatchingDevice[] = {"welk",  "welk switching",  "ryss0",
                                                   "ryss5", "ryss0 switching", "ryss5 switching"};

// The resources that an instance names by the index in its data: a raw, a structured and a typed buffer, each of
// whose first four words tell it apart, and a fourth slot that nothing declares, bound to a raw buffer. Welk runs
// them in a compute shader, on its CPU compute engine; Ryss in a pixel shader, on the graphics processor on both kinds
// of device.
class InterfaceResourceIndices : public testing::TestWithParam<const char*> {
protected:
    struct SRead {
        const char* Name;
        const char* Instruction; // reads r0 from the resource that r1.x indexes
        uint32_t Slot;           // where it reads what it declares
    };

    static constexpr std::string_view kDeclarations =
        "dcl_globalFlags refactoringAllowed; dcl_resource_raw t0; dcl_resource_structured t1, 16; "
        "dcl_resource_buffer (uint,uint,uint,uint) t2; dcl_temps 2; dcl_function_body fb0; "
        "dcl_function_table ft0 = { fb0 }; dcl_interface fp0[1][1] = { ft0 }; ";

    bool IsWelk() const { return std::string_view(GetParam()).starts_with("welk"); }
    Stage ShaderStage() const { return IsWelk() ? Stage::Compute : Stage::Pixel; }

    void BindResources()
    {
        struct SBuffer {
            uint32_t Misc, Stride;
            SViewDescription View;
        };
        const SViewDescription raw = {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW};
        const SBuffer buffers[] = {
            {D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, 0, raw},
            {D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED, 16, {.Format = DXGI_FORMAT_UNKNOWN}},
            {0, 0, {.Format = DXGI_FORMAT_R32G32B32A32_UINT}},
            {D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, 0, raw},
        };
        for (uint32_t slot = 0; slot < std::size(buffers); ++slot) {
            std::vector<uint32_t> words(16);
            for (uint32_t i = 0; i < words.size(); ++i) {
                words[i] = 100 * (slot + 1) + i;
            }
            SResourceDescription description = BufferDescription(words.size() * 4, D3D10_DDI_BIND_SHADER_RESOURCE);
            description.Misc = buffers[slot].Misc;
            description.Stride = buffers[slot].Stride;
            m_Kept.push_back(m_Device.CreateResource(description, std::as_bytes(std::span(words))));
            m_Views.push_back(m_Device.CreateShaderResourceView(m_Kept.back(), buffers[slot].View));
            m_Device.SetShaderResource(ShaderStage(), slot, m_Views.back());
        }
        if (!IsWelk()) {
            m_Device.SetShader(
                m_Device.CreateShader("vs_4_0; dcl_input v0; dcl_output_siv o0, position; mov o0, v0; ret"));
            m_Device.SetViewport(1, 1);
            m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
            const Registers point = {Vector{0, 0, 0, std::bit_cast<uint32_t>(1.0f)}};
            BindRegisterVertices(m_Device, std::span(&point, 1), 1);
        }
    }

    // The four words that the shader read through the instance: those that each of eight threads stored, or the
    // pixel's.
    std::vector<uint32_t> Run(const SRead& read, uint32_t index)
    {
        const std::string body = std::string("label fb0; mov r1.x, this[0].z; ") + read.Instruction + "; ret";
        const std::vector<SClassInstance> instances = {{0, {0, 0, index, 0}}};
        if (!IsWelk()) {
            const CResource target = m_Device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                                              .Width = 1,
                                                              .Height = 1,
                                                              .Bind = D3D10_DDI_BIND_RENDER_TARGET},
                                                             std::vector<uint32_t>(4, kUntouched));
            m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(target)});
            m_Device.SetShader(m_Device.CreateShader("ps_5_0; dcl_output o0.xyzw; " + std::string(kDeclarations) +
                                                     "mov r0, l(0, 0, 0, 0); fcall fp0[0][0]; mov o0, r0; ret; " +
                                                     body),
                               instances);
            m_Device.Draw(1);
            return m_Device.Read<uint32_t>(target);
        }
        const std::vector<uint32_t> untouched(32, kUntouched);
        SResourceDescription description = BufferDescription(128, D3D11_DDI_BIND_UNORDERED_ACCESS);
        description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
        const CResource output = m_Device.CreateResource(description, std::as_bytes(std::span(untouched)));
        m_Device.SetUnorderedAccessView(
            Stage::Compute, 0,
            m_Device.CreateUnorderedAccessView(
                output, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW}));
        m_Device.SetShader(
            m_Device.CreateShader("cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.x; "
                                  "dcl_thread_group 8, 1, 1; " +
                                  std::string(kDeclarations) +
                                  "mov r0, l(0, 0, 0, 0); fcall fp0[0][0]; ishl r1.x, vThreadID.x, l(4); "
                                  "store_raw u0.xyzw, r1.x, r0.xyzw; ret; " +
                                  body),
            instances);
        m_Device.Dispatch(1, 1, 1);
        return m_Device.Read<uint32_t>(output);
    }

    const std::unique_ptr<SKindsMachine> m_Switching =
        std::string_view(GetParam()).ends_with(" switching")
            ? SwitchingMachine(std::string_view(GetParam()).substr(0, std::string_view(GetParam()).find(' ')))
            : nullptr;
    const std::unique_ptr<CSystem> m_System = m_Switching ? nullptr : std::make_unique<CSystem>(GetParam());
    CDevice m_Device{m_Switching ? *m_Switching->Adapter : m_System->Adapter, Interface::Direct3D11};
    std::vector<CResource> m_Kept;
    std::vector<CShaderResourceView> m_Views;
};

// An index from the data of an instance that lands on a resource of another kind than the instruction reads, on a
// slot that nothing declares, past every slot or below 0 reads a value that Direct3D leaves open; the shader must end,
// and the next run, whose index lands on the resource that it declares, must read that resource.
TEST_P(InterfaceResourceIndices, IndicesPastWhatTheyIndexLeaveTheDeviceWorking)
{
    const SRead reads[] = {
        {"raw", "ld_raw_indexable(raw_buffer)(mixed,mixed,mixed,mixed) r0.xyzw, l(0), t[r1.x + 0].xyzw", 0},
        {"structured",
         "ld_structured_indexable(structured_buffer, stride=16)(mixed,mixed,mixed,mixed) r0.xyzw, l(0), l(0), "
         "t[r1.x + 1].xyzw",
         1},
        {"typed", "ld_indexable(buffer)(uint,uint,uint,uint) r0.xyzw, l(0, 0, 0, 0), t[r1.x + 2].xyzw", 2},
    };
    BindResources();
    for (const SRead& read : reads) {
        for (const uint32_t index : {0u, 1u, 2u, 3u, 4u, 127u, 128u, 1000u, 0xFFFFFFFFu, 0x80000000u}) {
            SCOPED_TRACE(std::string(read.Name) + " at index " + std::to_string(index));
            EXPECT_NO_THROW(Run(read, index));
            std::vector<uint32_t> words;
            ASSERT_NO_THROW(words = Run(read, 0));
            for (size_t i = 0; i < words.size(); ++i) {
                EXPECT_EQ(words[i], 100 * (read.Slot + 1) + i % 4) << "word " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachKind, InterfaceResourceIndices,
                         testing::Values("welk", "welk switching", "ryss0", "ryss5", "ryss0 switching",
                                         "ryss5 switching"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return ProfileCaseName(info.param, "");
                         });

// Every case on every device of a list.
template <size_t Devices, typename Case, size_t Cases>
auto OnEachDevice(const char* const (&devices)[Devices], const Case (&cases)[Cases])
{
    return testing::Combine(testing::ValuesIn(devices), testing::ValuesIn(cases));
}

INSTANTIATE_TEST_SUITE_P(EachKind, InterfaceCallsOfDraws, OnEachDevice(kDrawingDevices, kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(EachKind, InterfaceCallsOfDispatches, OnEachDevice(kDispatchingDevices, kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(EmptySlots, InterfaceCallsOfDraws, OnEachDevice(kDrawingDevices, kEmptySlotCases), CaseName);
INSTANTIATE_TEST_SUITE_P(EmptySlots, InterfaceCallsOfDispatches, OnEachDevice(kEveryDispatchingDevice, kEmptySlotCases),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(PlainBindings, InterfaceCallsOfDraws, OnEachDevice(kDrawingDevices, kPlainBindingCases),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(PlainBindings, InterfaceCallsOfDispatches,
                         OnEachDevice(kEveryDispatchingDevice, kPlainBindingCases), CaseName);
INSTANTIATE_TEST_SUITE_P(EmptySlots, InterfaceCallsOfPixels, OnEachDevice(kDrawingDevices, kEmptySlotCases), CaseName);
INSTANTIATE_TEST_SUITE_P(PlainBindings, InterfaceCallsOfPixels, OnEachDevice(kDrawingDevices, kPlainBindingCases),
                         CaseName);

} // namespace
} // namespace Host
