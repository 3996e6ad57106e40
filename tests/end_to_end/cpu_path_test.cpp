#include "host/kernel/profiles.h"
#include "host/runtime/refusal.h"
#include "host/scenes/targets.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/reference_picture.h"
#include "tests/end_to_end/register_vertices.h"

#include <gmock/gmock.h>

#include <array>
#include <bit>
#include <cstring>

namespace Host {
namespace {

constexpr char kSettingsKey[] = "SOFTWARE\\NORVANE\\VEXA\\D3d10";

// A machine whose devices are switching devices, with a worker for each of its processors.
struct SSwitchingMachine : SKindsMachine {
    explicit SSwitchingMachine(uint32_t processors = 4) : SKindsMachine(GetAdapterProfile("ryss5"))
    {
        Machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kSettingsKey, "DUDIMode", 2);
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

} // namespace
} // namespace Host
