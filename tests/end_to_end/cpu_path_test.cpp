#include "host/kernel/misuse.h"
#include "host/kernel/profiles.h"
#include "host/runtime/refusal.h"
#include "host/scenes/targets.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/reference_picture.h"
#include "tests/end_to_end/register_vertices.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Host {
namespace {

constexpr char kSettingsKey[] = "SOFTWARE\\NORVANE\\VEXA\\D3d10";

// A machine whose devices are switching devices, with a worker for each of its processors, or with `dudiMode` 0
// pass-through devices.
struct SSwitchingMachine : SKindsMachine {
    explicit SSwitchingMachine(uint32_t processors = 4, uint32_t dudiMode = 2)
        : SKindsMachine(GetAdapterProfile("ryss5"))
    {
        Machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kSettingsKey, "DUDIMode", dudiMode);
        Machine.ProcessorCount = processors;
        Open();
    }
};

bool RefuseLocks(const char* callback)
{
    return std::strcmp(callback, "Lock") == 0;
}

// The triangle scene drawn through an indirect draw of its three vertices.
SPicture DrawTriangleIndirectly(CDevice& device, bool refuseLocks)
{
    const CTarget target = PrepareTriangle(device);
    SResourceDescription description = BufferDescription(16, D3D11_DDI_BIND_UNORDERED_ACCESS);
    description.Misc = D3D11_DDI_RESOURCE_MISC_DRAWINDIRECT_ARGS;
    const std::array<uint32_t, 4> arguments = {3, 1, 0, 0};
    const CResource argumentBuffer = device.CreateResource(description, std::as_bytes(std::span(arguments)));
    if (refuseLocks) {
        SetCallbackRefusal(RefuseLocks);
    }
    device.DrawInstancedIndirect(argumentBuffer);
    SetCallbackRefusal(nullptr);
    return target.Read(device);
}

// The software path reads an indirect draw's arguments through a map. When that map fails the draw goes back to the
// graphics processor, which reads them itself, with the device brought back onto the hardware path first: the
// hardware path's shaders and clipping draw it, rather than the switches set for vertices already transformed.
TEST(SwitchingDevice, AnIndirectDrawWhoseArgumentsCannotBeMappedDrawsOnTheHardwarePath)
{
    for (const bool refuseLocks : {false, true}) {
        SCOPED_TRACE(refuseLocks ? "map refused" : "map served");
        const SSwitchingMachine machine;
        CDevice device(*machine.Adapter, Interface::Direct3D11);
        ExpectPicture(DrawTriangleIndirectly(device, refuseLocks), ExpectedTriangle());
        EXPECT_EQ(machine.Tool.CpuVertexSamples(), 1u);
    }
}

// A vertex shader whose outputs hold no position, as compiled code may leave its first output undeclared as one,
// gives the software pipeline nothing to place: it rasterizes nothing, and the device draws on afterwards.
TEST(SwitchingDevice, AVertexShaderWithoutAPositionRasterizesNothing)
{
    const SSwitchingMachine machine;
    CDevice device(*machine.Adapter, Interface::Direct3D11);
    const std::vector<uint32_t> untouched(4 * 4, 0xDEADBEEF);
    const CResource target = device.CreateResource(
        {.Format = DXGI_FORMAT_R32G32B32A32_UINT, .Width = 2, .Height = 2, .Bind = D3D10_DDI_BIND_RENDER_TARGET},
        std::span(untouched));
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(2, 2);
    device.SetShader(device.CreateShader("vs_4_0; dcl_input v0; dcl_output o0; mov o0, v0; ret"));
    device.SetShader(device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(1, 2, 3, 4); ret"));
    const Shader::Vector corner = {0, 0, 0, std::bit_cast<uint32_t>(1.0f)};
    BindRegisterVertices(device, std::vector<Shader::Registers>(3, {corner}), 1);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    device.Draw(3);
    EXPECT_EQ(machine.Tool.CpuVertexValue(), 1u);
    EXPECT_EQ(device.Read<uint32_t>(target), untouched);
}

// An 8 x 8 target of 32-bit words, its view bound, cleared to 0xDEADBEEF, with a viewport of the whole target.
CResource PrepareWordTarget(CDevice& device)
{
    const std::vector<uint32_t> untouched(8 * 8, 0xDEADBEEF);
    const CResource target = device.CreateResource(
        {.Format = DXGI_FORMAT_R32_UINT, .Width = 8, .Height = 8, .Bind = D3D10_DDI_BIND_RENDER_TARGET},
        std::span(untouched));
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(8, 8);
    return target;
}

// A 3 x 3 grid of corners over the whole target, cut into eight triangles that all begin with the centre, so that the
// triangles share their first vertex; before them `culled` triangles far outside the view, which nothing draws but
// which have primitive IDs, and after them one that reaches past the guard band, which is clipped. The pixel shader
// writes each pixel's primitive ID. With `streamed` the vertices are streamed out as well, and a switching device
// cuts a draw that streams so many among its workers.
std::vector<uint32_t> DrawPrimitiveIds(CDevice& device, uint32_t culled, bool streamed)
{
    const CResource target = PrepareWordTarget(device);
    constexpr std::string_view kVertexShader = "vs_4_0; dcl_input v0.xy; dcl_output_siv o0.xyzw, position; "
                                               "mov o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 1.0); ret";
    device.SetShader(device.CreateShader(kVertexShader));
    device.SetShader(device.CreateShader("ps_4_0; dcl_input_ps_sgv constant v1.x, primitive_id; "
                                         "dcl_output o0.xyzw; mov o0, v1.xxxx; ret"));
    std::vector<float> corners;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            corners.insert(corners.end(), {static_cast<float>(column - 1), static_cast<float>(1 - row)});
        }
    }
    corners.insert(corners.end(), {5000, 0, 5001, 0, 5000, -1, 5000, -5000});
    device.SetInputLayout(
        device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(corners)), 8);
    std::vector<uint16_t> indices;
    for (uint32_t triangle = 0; triangle < culled; ++triangle) {
        indices.insert(indices.end(), {9, 10, 11});
    }
    indices.insert(indices.end(), {4, 0, 1, 4, 1, 2, 4, 2, 5, 4, 5, 8, 4, 8, 7, 4, 7, 6, 4, 6, 3, 4, 3, 0, 4, 2, 12});
    device.SetIndexBuffer(device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, std::span(indices)));
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    if (streamed) {
        device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(kVertexShader),
                                                         {.Entries = {{0, 0, 0, 0xF}}, .Strides = {16}}));
        const std::vector<float> room(4 * indices.size());
        device.SetStreamOutputTargets({device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room))});
    }
    device.DrawIndexed(static_cast<uint32_t>(indices.size()));
    return device.Read<uint32_t>(target);
}

// Each pixel shows the ID of the triangle that covers it, as the graphics processor draws it, although every
// triangle begins with the same vertex, the first ones are culled before the graphics processor sees them, the last
// one reaches it in pieces, and a draw that streams is drawn by several workers, each a part of it.
TEST(SwitchingDevice, ThePixelShaderReadsThePrimitiveIdOfItsOwnTriangle)
{
    for (const auto& [culled, streamed] : {std::pair{1u, false}, std::pair{300u, true}}) {
        SCOPED_TRACE(testing::Message() << culled << " culled, streamed " << streamed);
        std::vector<uint32_t> hardware;
        {
            const SSwitchingMachine machine(4, 0);
            CDevice device(*machine.Adapter, Interface::Direct3D11);
            hardware = DrawPrimitiveIds(device, culled, streamed);
        }
        std::vector<uint32_t> seen = hardware;
        std::ranges::sort(seen);
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        std::vector<uint32_t> expected = {0, 1, 4, 5, 6, 7, 8};
        for (uint32_t& id : expected) {
            id += culled;
        }
        EXPECT_EQ(seen, expected);
        const SSwitchingMachine machine;
        CDevice device(*machine.Adapter, Interface::Direct3D11);
        EXPECT_EQ(DrawPrimitiveIds(device, culled, streamed), hardware);
        EXPECT_EQ(machine.Tool.CpuVertexValue(), 1u) << "the draw ran on the hardware path";
    }
}

// A viewport about as wide and tall as the guard band, whose centre lies inside the target: the guard band's planes
// must not come inside the viewport's own sides (at this size they would reach its centre), so a triangle over the
// whole viewport covers the whole target, as on the graphics processor.
std::vector<uint32_t> DrawThroughAWideViewport(CDevice& device, float guardBand)
{
    const CResource target = PrepareWordTarget(device);
    const float size = guardBand - 2;
    device.SetViewports({{4 - size / 2, 4 - size / 2, size, size, 0, 1}});
    device.SetShader(device.CreateShader("vs_4_0; dcl_input v0.xy; dcl_output_siv o0.xyzw, position; "
                                         "mov o0.xy, v0.xyxx; mov o0.zw, l(0, 0, 0, 1.0); ret"));
    device.SetShader(device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(7, 7, 7, 7); ret"));
    const std::vector<float> corners = {-1, -1, -1, 3, 3, -1};
    device.SetInputLayout(
        device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(corners)), 8);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    device.Draw(3);
    return device.Read<uint32_t>(target);
}

TEST(SwitchingDevice, AViewportWiderThanTheGuardBandClipsNoVisiblePixel)
{
    // Welk's guard band is 16384 pixels wide.
    constexpr float kGuardBand = 16384;
    std::vector<uint32_t> hardware;
    {
        CSystem system("welk");
        CDevice device(system);
        hardware = DrawThroughAWideViewport(device, kGuardBand);
    }
    EXPECT_EQ(std::ranges::count(hardware, 7u), 8 * 8) << "the triangle covers the target";
    const std::unique_ptr<SKindsMachine> machine = SwitchingMachine("welk");
    CDevice device(*machine->Adapter, Interface::Direct3D11);
    EXPECT_EQ(DrawThroughAWideViewport(device, kGuardBand), hardware);
    EXPECT_EQ(machine->Tool.CpuVertexValue(), 1u) << "the draw ran on the hardware path";
}

// A vertex of the triangle scene's layout, which `PrepareTriangle` binds.
struct SVertex {
    float X, Y;
    Color Colour;
};
using CTriangle = std::array<SVertex, 3>;

CTriangle RandomTriangle(std::minstd_rand& random)
{
    const auto coordinate = [&] { return static_cast<float>(static_cast<int>(random() % 17) - 8) / 8.0f; };
    const auto channel = [&] { return static_cast<float>(random() % 5) / 4.0f; };
    CTriangle triangle;
    for (SVertex& vertex : triangle) {
        vertex = {coordinate(), coordinate(), {channel(), channel(), channel(), 1.0f}};
    }
    return triangle;
}

// What a seeded run of draws among state changes, copies, clears, queries, maps and updates leaves: the picture, the
// bytes of a buffer that copies wrote, and the occlusion counts read on the way.
struct SInterleavingResult {
    SPicture Picture;
    std::vector<uint8_t> Copied;
    std::vector<uint64_t> Occlusion;
};

// With `workers` 0 the device is a pass-through one, which draws on the graphics processor alone.
SInterleavingResult RunInterleaving(uint32_t seed, uint32_t workers)
{
    const SSwitchingMachine machine(std::max(workers, 1u), workers == 0 ? 0 : 2);
    CDevice device(*machine.Adapter, Interface::Direct3D11);
    const CTarget target = PrepareTriangle(device);
    std::minstd_rand random(seed);
    const CTriangle first = RandomTriangle(random);
    const CTriangle second = RandomTriangle(random);
    const CTriangle third = RandomTriangle(random);
    const CResource updated = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(first));
    const CResource mapped =
        device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(second), D3D10_DDI_USAGE_DYNAMIC);
    const CResource copied = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(third));
    const CResource* const buffers[] = {&updated, &mapped, &copied};
    const CQuery occlusion = device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
    SInterleavingResult result;
    bool counting = false;
    for (int step = 0; step < 60; ++step) {
        switch (random() % 9) {
        case 0:
            device.SetVertexBuffer(0, *buffers[random() % 3], sizeof(SVertex));
            break;
        case 1: {
            const CTriangle triangle = RandomTriangle(random);
            device.Update(updated, std::span(triangle));
            break;
        }
        case 2: {
            const CTriangle triangle = RandomTriangle(random);
            std::memcpy(device.Map(mapped, D3D10_DDI_MAP_WRITE_DISCARD).pData, triangle.data(), sizeof(triangle));
            device.Unmap(mapped);
            break;
        }
        case 3:
            device.Copy(copied, *buffers[random() % 2]);
            break;
        case 4:
            if (random() % 4 == 0) {
                device.Clear(target.View, {0.25f, 0.25f, 0.25f, 1.0f});
            }
            break;
        case 5:
            if (counting) {
                device.End(occlusion);
                result.Occlusion.push_back(device.GetData<uint64_t>(occlusion));
            } else {
                device.Begin(occlusion);
            }
            counting = !counting;
            break;
        case 6: {
            const float size = static_cast<float>(target.Width / 2 + random() % (target.Width / 2 + 1));
            device.SetViewport(size, size);
            break;
        }
        case 7:
            device.DrawIndexed(3);
            break;
        default:
            device.Draw(3);
            break;
        }
    }
    device.Draw(3);
    if (counting) {
        device.End(occlusion);
        result.Occlusion.push_back(device.GetData<uint64_t>(occlusion));
    }
    EXPECT_EQ(machine.Tool.CpuVertexValue(), workers == 0 ? 0u : 1u) << "the last draw ran on the other path";
    result.Picture = target.Read(device);
    result.Copied = device.Read(copied);
    return result;
}

// Sixteen texels of a 4 by 4 texture in view 1 of the stage, texel t holding (t, 1, 2, 3), with a point sampler in
// slot 0.
void BindSixteenTexels(CDevice& device, Stage stage = Stage::Vertex)
{
    std::vector<float> texels;
    for (uint32_t texel = 0; texel < 16; ++texel) {
        texels.insert(texels.end(), {static_cast<float>(texel), 1, 2, 3});
    }
    const CResource texture =
        device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_FLOAT, .Width = 4, .Height = 4}, std::span(texels));
    device.SetShaderResource(stage, 1, device.CreateShaderResourceView(texture));
    device.SetSampler(stage, 0, device.CreateSampler(SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT)));
}

// Draws one point through `vertexShader` and gives the vector that it streams out of its first output.
std::vector<float> StreamOnePoint(CDevice& device, std::string_view vertexShader)
{
    device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(vertexShader),
                                                     {.Entries = {{0, 0, 0, 0xF}}, .Strides = {16}}));
    device.SetShader(device.CreateShader(vertexShader));
    BindRegisterVertices(device, std::vector<Shader::Registers>(1), 1);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    const std::vector<float> room(4);
    const CResource streamed = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room));
    device.SetStreamOutputTargets({streamed});
    device.Draw(1);
    return device.Read<float>(streamed);
}

// A vertex shader samples at level 0 at the coordinates of a whole constant-buffer vector and hands the result on
// through a subroutine that two calls reach and that may return early: the CPU compiler's one-lane form compiles it,
// so the switching device of every generation draws it on the software pipeline, and the vertex streams the texel
// that the coordinates fall in.
TEST(SwitchingDevice, AVertexShaderSamplesAtTheCoordinatesOfAConstantVector)
{
    constexpr std::string_view kVertexShader =
        "vs_4_1; dcl_constantbuffer cb0[8], immediateIndexed; dcl_resource_texture2d (float,float,float,float) t1; "
        "dcl_sampler s0, mode_default; dcl_input v0; dcl_output o0.xyzw; dcl_temps 13; mov r12, v0; "
        "sample_l r5.xyzw, cb0[7].xyzw, t1.xyzw, s0, l(0); call l2; call l2; mov o0, r7; ret; "
        "label l2; mov r7, r5; retc_nz r12.x; ret";
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        SCOPED_TRACE(profile);
        const std::unique_ptr<SKindsMachine> machine = SwitchingMachine(profile);
        CDevice device(*machine->Adapter, Interface::Direct3D11);
        BindSixteenTexels(device);
        std::vector<float> constants(4 * 8);
        constants[4 * 7] = 0.25f;
        constants[4 * 7 + 1] = 0.5f;
        device.SetConstantBuffer(Stage::Vertex, 0,
                                 device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::span(constants)));
        const std::vector<float> streamed = StreamOnePoint(device, kVertexShader);
        EXPECT_EQ(machine->Tool.CpuVertexValue(), 1u) << "the draw ran on the hardware path";
        EXPECT_EQ(streamed, (std::vector<float>{9, 1, 2, 3}));
    }
}

// A subroutine that calls itself without end, and a chain that would nest 40 calls deep: the CPU compiler bounds the
// nesting with a budget of 31 guarded calls below the main program's own, so it compiles both and the switching device
// of every generation draws them on the software pipeline; the count of the calls that ran is 32 on either kind of
// device.
TEST(SwitchingDevice, SubroutinesNestedTooDeeplyStopAfterThirtyTwoCalls)
{
    constexpr std::array<std::string_view, 2> kVertexShaders = {
        "vs_4_0; dcl_input v0; dcl_output o0.xyzw; dcl_temps 2; mov r0, l(0, 0, 0, 0); call l0; itof o0, r0; ret;"
        "label l0; iadd r0.x, r0.x, l(1); call l0; ret",
        "vs_4_0; dcl_input v0; dcl_output o0.xyzw; dcl_temps 2; mov r0, l(0, 0, 0, 0); call l0; itof o0, r0; ret;"
        "label l0; iadd r0.x, r0.x, l(1); ilt r1.x, r0.x, l(40); if_nz r1.x; call l0; endif; ret",
    };
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        for (const uint32_t mode : {0u, CDeviceKindSetting::kSwitchingMode}) {
            for (const std::string_view shader : kVertexShaders) {
                SCOPED_TRACE(testing::Message() << profile << " mode " << mode << " " << shader);
                const std::unique_ptr<SKindsMachine> machine = MachineOfKind(profile, mode);
                CDevice device(*machine->Adapter, Interface::Direct3D11);
                const std::vector<float> streamed = StreamOnePoint(device, shader);
                EXPECT_EQ(machine->Tool.CpuVertexValue(), mode == 0 ? 0u : 1u) << "the draw ran on the other path";
                EXPECT_EQ(streamed, (std::vector<float>{32, 0, 0, 0}));
            }
        }
    }
}

// A vertex shader samples at coordinates that it reads from a constant-buffer element past the end of the bound
// buffer, or with no buffer bound. The shader's own read of that element gives 0, so the sample falls in the first
// texel, on a pass-through device and on a switching device of every generation alike.
TEST(SwitchingDevice, SamplingAtCoordinatesPastTheBoundConstantBufferSamplesAtZero)
{
    struct SCase {
        uint32_t Declared;
        uint32_t Element;
        uint32_t BoundElements; // 0: nothing bound
    };
    constexpr std::array<SCase, 4> kCases = {{{8, 7, 1}, {8, 7, 0}, {1, 4096, 1}, {1, 4096, 0}}};
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        for (const uint32_t mode : {0u, CDeviceKindSetting::kSwitchingMode}) {
            for (const SCase& test : kCases) {
                SCOPED_TRACE(testing::Message() << profile << " mode " << mode << " cb0[" << test.Element << "] of "
                                                << test.BoundElements);
                const std::unique_ptr<SKindsMachine> machine = MachineOfKind(profile, mode);
                CDevice device(*machine->Adapter, Interface::Direct3D11);
                BindSixteenTexels(device);
                if (test.BoundElements != 0) {
                    // Coordinates in the bound element that would fall in another texel if the read strayed there.
                    std::vector<float> constants(4 * test.BoundElements, 0.6f);
                    device.SetConstantBuffer(Stage::Vertex, 0,
                                             device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::span(constants)));
                }
                char text[512];
                std::snprintf(text, sizeof(text),
                              "vs_4_1; dcl_constantbuffer cb0[%u], immediateIndexed; "
                              "dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s0, mode_default; "
                              "dcl_input v0; dcl_output o0.xyzw; dcl_temps 1; "
                              "sample_l r0.xyzw, cb0[%u].xyzw, t1.xyzw, s0, l(0); mov o0, r0; ret",
                              test.Declared, test.Element);
                const std::vector<float> streamed = StreamOnePoint(device, text);
                EXPECT_EQ(machine->Tool.CpuVertexValue(), mode == 0 ? 0u : 1u) << "the draw ran on the other path";
                EXPECT_EQ(streamed, (std::vector<float>{0, 1, 2, 3}));
            }
        }
    }
}

// A geometry shader of three instances whose patch of 20 points is too large for the thread's payload reads its inputs
// through the vertices' handles, two instances to a thread, and the last thread to finish lets the inputs go. Each
// instance samples a view at (i / 4, i / 4) and streams the texel with an input of the last point, on a pass-through
// device and on a switching device alike. The thread's header, which the sampler takes as its message's header, must
// not bring the place of the primitive's counter to the sampler as texel offsets.
TEST(SwitchingDevice, InstancesOfAPatchReadThroughItsHandlesSampleTheirView)
{
    constexpr uint32_t kPoints = 20;
    constexpr uint32_t kInputs = 3;
    constexpr uint32_t kInstances = 3;
    constexpr std::string_view kVertexShader =
        "vs_4_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; "
        "dcl_output o2.xyzw; mov o0, v0; mov o1, v1; mov o2, v2; ret";
    constexpr std::string_view kGeometryShader =
        "gs_5_0; dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s0, mode_default; dcl_temps 1; "
        "dcl_input v[20][0]; dcl_input v[20][1]; dcl_input v[20][2]; dcl_input vGSInstanceID; "
        "dcl_inputprimitive patch20; dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_output o1; "
        "dcl_gsinstances 3; dcl_maxout 1; utof r0.x, vGSInstanceID; mul r0.x, r0.x, l(0.25); "
        "sample_l r0, r0.xxxx, t1.xyzw, s0, l(0); mov o0, v[19][2]; mov o1, r0; emit_stream m0; ret";
    std::vector<Shader::Registers> vertices(kPoints);
    for (uint32_t point = 0; point < kPoints; ++point) {
        for (uint32_t input = 0; input < kInputs; ++input) {
            vertices[point][input] = {point, input, 7, 1};
        }
    }
    std::vector<uint32_t> expected;
    for (uint32_t instance = 0; instance < kInstances; ++instance) {
        expected.insert(expected.end(),
                        {kPoints - 1, 2, 7, 1, std::bit_cast<uint32_t>(5.0f * instance), std::bit_cast<uint32_t>(1.0f),
                         std::bit_cast<uint32_t>(2.0f), std::bit_cast<uint32_t>(3.0f)});
    }
    expected.push_back(0); // past the streamed vertices
    for (const char* profile : {"ryss0", "ryss5"}) {
        for (const uint32_t mode : {0u, CDeviceKindSetting::kSwitchingMode}) {
            SCOPED_TRACE(testing::Message() << profile << " mode " << mode);
            const std::unique_ptr<SKindsMachine> machine = MachineOfKind(profile, mode);
            CDevice device(*machine->Adapter, Interface::Direct3D11);
            BindSixteenTexels(device, Stage::Geometry);
            BindRegisterVertices(device, vertices, kInputs);
            device.SetTopology(static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(
                D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + kPoints - 1));
            device.SetShader(device.CreateShader(kVertexShader));
            device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(kGeometryShader), WholeRegisters(2)));
            const std::vector<uint32_t> room(expected.size());
            const CResource streamed = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room));
            device.SetStreamOutputTargets({streamed});
            device.Draw(kPoints);
            EXPECT_EQ(machine->Tool.CpuVertexValue(), mode == 0 ? 0u : 1u) << "the draw ran on the other path";
            EXPECT_EQ(device.Read<uint32_t>(streamed), expected);
        }
    }
}

// A geometry shader of two instances, which share a thread, emits in a loop and then cuts in a subroutine that only
// the second instance calls. The subroutine is too long to be inlined at both of its calls, so its cuts run with the
// first instance's channels off: the lane bits that a cut reads from the first half must reach the subroutine whole.
// The first instance streams one strip of five vertices, the second two of two and a lone one, on both device kinds.
TEST(SwitchingDevice, ACutInASubroutineOfTheSecondInstanceEndsItsStrip)
{
    constexpr uint32_t kSubroutineSteps = 300;
    constexpr std::string_view kVertexShader =
        "vs_4_0; dcl_input v0; dcl_output_siv o0.xyzw, position; mov o0, v0; ret";
    std::string geometryShader =
        "gs_5_0; dcl_input_siv v[3][0], position; dcl_input vPrim; dcl_inputprimitive triangle; "
        "dcl_input vGSInstanceID; dcl_gsinstances 2; dcl_stream m0; dcl_outputtopology linestrip; "
        "dcl_output_siv o0, position; dcl_output o1; dcl_maxout 8; dcl_temps 2; mov r1.z, vPrim; mov r0.x, l(0); "
        "loop; uge r1.x, r0.x, l(2); breakc_nz r1.x; utof r1.y, r0.x; mov o0, r1.yyyy; mov o1, vGSInstanceID.xxxx; "
        "emit_stream m0; iadd r0.x, r0.x, l(1); endloop; if_nz vGSInstanceID.x; call l1; endif; "
        "mov o0, l(1.5, 1.5, 1.5, 1.5); mov o1, vGSInstanceID.xxxx; emit_stream m0; "
        "if_nz vGSInstanceID.x; call l1; endif; mov o0, l(2.0, 2.0, 2.0, 2.0); mov o1, r1.zzzz; emit_stream m0; "
        "mov o0, l(3.0, 3.0, 3.0, 3.0); mov o1, r1.zzzz; emit_stream m0; ret; label l1; cut_stream m0; ";
    uint32_t steps = 0;
    for (uint32_t i = 0; i < kSubroutineSteps; ++i) {
        geometryShader += "imad r1.z, r1.z, l(3), l(1); ";
        steps = steps * 3 + 1;
    }
    geometryShader += "ret";
    const uint32_t twoCalls = [&] {
        uint32_t z = steps;
        for (uint32_t i = 0; i < kSubroutineSteps; ++i) {
            z = z * 3 + 1;
        }
        return z;
    }();

    struct SVertex {
        float Position;
        uint32_t Value;
    };
    const auto segments = [](std::initializer_list<SVertex> strip, std::vector<uint32_t>& words) {
        const std::vector<SVertex> vertices(strip);
        for (size_t i = 1; i < vertices.size(); ++i) {
            for (const SVertex& vertex : {vertices[i - 1], vertices[i]}) {
                const uint32_t position = std::bit_cast<uint32_t>(vertex.Position);
                words.insert(words.end(), {position, position, position, position, vertex.Value, vertex.Value,
                                           vertex.Value, vertex.Value});
            }
        }
    };
    std::vector<uint32_t> expected;
    segments({{0, 0}, {1, 0}, {1.5f, 0}, {2, 0}, {3, 0}}, expected);
    segments({{0, 1}, {1, 1}}, expected);
    segments({{2, twoCalls}, {3, twoCalls}}, expected);
    expected.push_back(0); // past the streamed vertices
    for (const char* profile : {"ryss0", "ryss5"}) {
        for (const uint32_t mode : {0u, CDeviceKindSetting::kSwitchingMode}) {
            SCOPED_TRACE(testing::Message() << profile << " mode " << mode);
            const CMisuseLog misuse;
            const std::unique_ptr<SKindsMachine> machine = MachineOfKind(profile, mode);
            CDevice device(*machine->Adapter, Interface::Direct3D11);
            BindRegisterVertices(device, std::vector<Shader::Registers>(3), 1);
            device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            device.SetShader(device.CreateShader(kVertexShader));
            device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(geometryShader), WholeRegisters(2)));
            const std::vector<uint32_t> room(expected.size());
            const CResource streamed = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room));
            device.SetStreamOutputTargets({streamed});
            device.Draw(3);
            EXPECT_EQ(machine->Tool.CpuVertexValue(), mode == 0 ? 0u : 1u) << "the draw ran on the other path";
            EXPECT_EQ(device.Read<uint32_t>(streamed), expected);
            EXPECT_EQ(misuse.Complaints, std::vector<std::string>{});
        }
    }
}

// Whatever the workers' timing, the queued draws, copies, updates, maps, clears and queries take effect in the order
// they were made, so every worker count leaves the bytes of the one-worker run, which are those of the graphics
// processor drawing alone.
TEST(SwitchingDevice, InterleavedWorkLeavesTheBytesOfTheOneWorkerRun)
{
    // A seed of one's own, to chase a failure seen elsewhere: ZOQ_INTERLEAVING_SEED=n runs n, n+1, n+2 and n+3.
    const char* chosen = std::getenv("ZOQ_INTERLEAVING_SEED");
    const uint32_t first = chosen ? static_cast<uint32_t>(std::strtoul(chosen, nullptr, 10)) : 1u;
    for (uint32_t seed = first; seed < first + 4; ++seed) {
        std::printf("interleaving seed %u\n", seed);
        std::fflush(stdout);
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const SInterleavingResult expected = RunInterleaving(seed, 1);
        for (const uint32_t workers : {0u, 2u, 8u, 16u}) {
            SCOPED_TRACE(testing::Message() << workers << " workers");
            const SInterleavingResult result = RunInterleaving(seed, workers);
            EXPECT_TRUE(result.Picture.Pixels == expected.Picture.Pixels);
            EXPECT_EQ(result.Copied, expected.Copied);
            EXPECT_EQ(result.Occlusion, expected.Occlusion);
        }
    }
}

} // namespace
} // namespace Host
