// Interface calls whose element of an instance array differs from pixel to pixel, vertex to vertex or thread to
// thread, through the exports, on both device kinds, in step and lagging. Welk has no shader model 5 draws, and its
// dispatches run on the CPU compute engine, so only its dispatch runs here. The rules:
// - a call through fp0[i] runs the body that the instance bound at element i of the array selects, for each pixel,
//   vertex or thread with its own i, whatever the others of its group choose;
// - elements bound to the same table run the same body;
// - each call runs its body once for each caller, and a second call chooses again by its own index.
#include "host/kernel/device_kind_setting.h"
#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/register_vertices.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string>
#include <string_view>
#include <vector>

namespace Host {
namespace {

using Shader::SClassInstance;
using Shader::Vector;

// Three bodies of one method, each in a table of its own. r1.x is the caller's number (its pixel's x, its vertex id or
// its thread id); each body adds to a component of r0 of its own.
constexpr std::string_view kDeclarations =
    "dcl_function_body fb0; dcl_function_body fb1; dcl_function_body fb2; dcl_function_table ft0 = { fb0 }; "
    "dcl_function_table ft1 = { fb1 }; dcl_function_table ft2 = { fb2 }; "
    "dcl_interface_dynamicindexed fp0[4][1] = { ft0, ft1, ft2 }; dcl_temps 2; ";
constexpr std::string_view kBodies = "label fb0; iadd r0.x, r0.x, l(1); ret; "
                                     "label fb1; imad r0.y, r1.x, l(10), r0.y; ret; "
                                     "label fb2; iadd r0.z, r0.z, r1.x; iadd r0.z, r0.z, l(100); ret";

// The first call takes element n % 4, the second (n / 2) % 4; r0.w counts the calls that came back.
constexpr std::string_view kCalls = "mov r0, l(0, 0, 0, 0); and r1.y, r1.x, l(3); fcall fp0[r1.y + 0][0]; "
                                    "iadd r0.w, r0.w, l(1); ushr r1.z, r1.x, l(1); and r1.z, r1.z, l(3); "
                                    "fcall fp0[r1.z + 0][0]; iadd r0.w, r0.w, l(1); ";

// Elements 0 and 3 share ft0, so that two elements of the same body go together.
const std::vector<SClassInstance> kInstances = {{0, {}}, {1, {}}, {2, {}}, {0, {}}};
constexpr std::array<uint32_t, 4> kTableOfElement = {0, 1, 2, 0};

// What r0 holds after both calls of caller n, from the bodies' arithmetic.
Vector Expected(uint32_t n)
{
    Vector r0 = {0, 0, 0, 0};
    for (const uint32_t element : {n % 4, (n / 2) % 4}) {
        switch (kTableOfElement[element]) {
        case 0:
            r0[0] += 1;
            break;
        case 1:
            r0[1] += 10 * n;
            break;
        default:
            r0[2] += n + 100;
            break;
        }
        r0[3] += 1;
    }
    return r0;
}

class PerChannelInterfaceCalls : public testing::TestWithParam<SRun> {
protected:
    // Batches are held once the device is made: a switching device waits for a query while it is made.
    PerChannelInterfaceCalls() { m_System.Kernel.HoldBatches(GetParam().Lags); }

    bool IsWelk() const { return std::string_view(GetParam().Profile) == "welk"; }

    const CDeviceKindSetting m_Setting{GetParam().IsSwitching ? DeviceKind::Switching : DeviceKind::PassThrough};
    CSystem m_System{GetParam().Profile};
    CDevice m_Device{m_System, Interface::Direct3D11};
};

// 16 pixels of an 8 x 2 target, whose x chooses the elements, so that every thread holds pixels of every element.
TEST_P(PerChannelInterfaceCalls, EachPixelCallsTheBodyOfItsOwnElement)
{
    if (IsWelk()) {
        GTEST_SKIP() << "a Welk draws no shader model 5 shaders";
    }
    constexpr uint32_t kWidth = 8, kHeight = 2;
    D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
    rasterizer.CullMode = D3D10_DDI_CULL_NONE;
    m_Device.SetRasterizerState(m_Device.CreateRasterizerState(rasterizer));
    m_Device.SetShader(m_Device.CreateShader("vs_4_0; dcl_input v0; dcl_output_siv o0, position; mov o0, v0; ret"));
    m_Device.SetShader(m_Device.CreateShader("ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; "
                                             "dcl_output o0.xyzw; " +
                                             std::string(kDeclarations) + "ftou r1.x, v0.x; " + std::string(kCalls) +
                                             "mov o0, r0; ret; " + std::string(kBodies)),
                       kInstances);
    const auto corner = [](float x, float y) {
        return Shader::Registers{
            Vector{std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), 0, std::bit_cast<uint32_t>(1.0f)}};
    };
    const std::vector<Shader::Registers> quad = {corner(-1, -1), corner(-1, 1), corner(1, -1),
                                                 corner(1, -1),  corner(-1, 1), corner(1, 1)};
    const CResource target =
        DrawTrianglesIntoNewTarget(m_Device, quad, 1, DXGI_FORMAT_R32G32B32A32_UINT, kWidth, kHeight);
    const std::vector<uint32_t> pixels = m_Device.Read<uint32_t>(target);
    ASSERT_EQ(pixels.size(), 4 * kWidth * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint32_t at = 4 * (y * kWidth + x);
            EXPECT_EQ(Vector({pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]}), Expected(x))
                << "pixel " << x << ", " << y;
        }
    }
}

// 11 points, whose vertex id chooses the elements: two threads of one instance each and the last one half full.
TEST_P(PerChannelInterfaceCalls, EachVertexCallsTheBodyOfItsOwnElement)
{
    if (IsWelk()) {
        GTEST_SKIP() << "a Welk draws no shader model 5 shaders";
    }
    constexpr uint32_t kPoints = 11;
    const Shader::SShader shader = Shader::Assemble(
        "vs_5_0; dcl_input v0; dcl_input_sgv v1.x, vertex_id; dcl_output_siv o0, position; dcl_output o1; " +
        std::string(kDeclarations) + "mov r1.x, v1.x; " + std::string(kCalls) + "mov o0, v0; mov o1, r0; ret; " +
        std::string(kBodies));
    m_Device.SetShader(m_Device.CreateShader(shader), kInstances);
    m_Device.SetShader(m_Device.CreateStreamOutputShader(shader, WholeRegisters(2)));
    m_Device.SetShader(m_Device.CreateShader(kPlainPixelShader));
    const CResource target = m_Device.CreateResource({.Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    m_Device.SetRenderTargets({m_Device.CreateRenderTargetView(target)});
    m_Device.SetViewport(1, 1);
    m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    const std::vector<Shader::Registers> points(kPoints,
                                                Shader::Registers{Vector{0, 0, 0, std::bit_cast<uint32_t>(1.0f)}});
    BindRegisterVertices(m_Device, points, 1);
    const CResource streamed = m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<uint32_t>(8 * kPoints));
    m_Device.SetStreamOutputTargets({streamed}, 0);
    m_Device.Draw(kPoints);
    m_Device.SetStreamOutputTargets({});
    const std::vector<uint32_t> words = m_Device.Read<uint32_t>(streamed);
    for (uint32_t n = 0; n < kPoints; ++n) {
        EXPECT_EQ(Vector({words[8 * n + 4], words[8 * n + 5], words[8 * n + 6], words[8 * n + 7]}), Expected(n))
            << "vertex " << n;
    }
}

// Two groups of 20 threads, whose id within the dispatch chooses the elements.
TEST_P(PerChannelInterfaceCalls, EachThreadCallsTheBodyOfItsOwnElement)
{
    constexpr uint32_t kGroupSize = 20, kGroups = 2;
    m_Device.SetShader(
        m_Device.CreateShader("cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_thread_group 20, 1, "
                              "1; " +
                              std::string(kDeclarations) + "mov r1.x, vThreadID.x; " + std::string(kCalls) +
                              "ishl r1.w, r1.x, l(4); store_raw u0.xyzw, r1.w, r0; ret; " + std::string(kBodies)),
        kInstances);
    SResourceDescription description = BufferDescription(16 * kGroupSize * kGroups, D3D11_DDI_BIND_UNORDERED_ACCESS);
    description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    const CResource output = m_Device.CreateResource(description, std::vector<uint32_t>(4 * kGroupSize * kGroups));
    m_Device.SetUnorderedAccessView(
        Shader::Stage::Compute, 0,
        m_Device.CreateUnorderedAccessView(
            output, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW}));
    m_Device.Dispatch(kGroups, 1, 1);
    const std::vector<uint32_t> words = m_Device.Read<uint32_t>(output);
    for (uint32_t n = 0; n < kGroupSize * kGroups; ++n) {
        EXPECT_EQ(Vector({words[4 * n], words[4 * n + 1], words[4 * n + 2], words[4 * n + 3]}), Expected(n))
            << "thread " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRun, PerChannelInterfaceCalls, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
