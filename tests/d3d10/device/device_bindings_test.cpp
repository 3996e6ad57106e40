/*
 * Calls a device's binding, view and shader entry points, then checks either the device's state
 * record or the object handed back. The record is reached through device.State().Record(), mostly
 * by references taken once, so a later read through them shows what the latest call left there.
 * Each test builds its own SDeviceFixture, so bindings carry over only between calls within a
 * test, and several tests depend on that order. No draw is issued: the checks stop at recorded
 * state.
 */
#include "d3d10/resources/resource_view.h"
#include "d3d10/shaders/shader.h"
#include "d3d10/states/element_layout.h"
#include "d3d10/states/state_objects.h"
#include "host/shader/assembler.h"
#include "orrin3d/hardware/state/output_merger_images.h"
#include "orrin3d/hardware/state/vertex_input_commands.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "tests/d3d10/device/device_rig.h"

namespace Tests {
namespace {

using D3D10::CRef;
using D3D10::CResource;
using Orrin3D::VertexBufferEntry;

CRef<D3D10::CElementLayout> Layout(D3D10::CDevice& device, std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC> elements)
{
    // The argument points into the vector taken by value, which is gone once the call is over, so
    // callers keep only the returned layout.
    return device.CreateElementLayout({elements.data(), static_cast<uint32_t>(elements.size())});
}

// A slot that an earlier layout stepped per instance is read per vertex once a layout says so.
TEST(DeviceBindings, EveryInputLayoutSetsTheSteppingOfItsSlots)
{
    SDeviceFixture rig;
    D3D10::CDevice& device = *rig.Device;
    // Slot 0 advances once every 3 instances, slot 1 with each vertex. The second layout reads
    // slot 0 alone, from byte 16, so binding it has to undo the stepping of slot 0 and drop the
    // element at index 1.
    const auto instanced =
        Layout(device, {{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_INSTANCE_DATA, 3, 0},
                        {1, 0, DXGI_FORMAT_R32G32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 1}});
    const auto perVertex =
        Layout(device, {{0, 16, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}});
    const auto& input = device.State().Record();
    // Decodes a field from the slot's packed hardware entry at the time of the call, so the same
    // lambda serves before and after a rebind.
    const auto entry = [&](uint32_t slot, Orrin3D::SField field) {
        return input.Images.VertexBuffers[slot].Entry.Get<uint32_t>(field);
    };

    device.IaSetInputLayout(instanced.Get());
    EXPECT_EQ(entry(0, VertexBufferEntry::PerInstance), 1u);
    EXPECT_EQ(entry(0, VertexBufferEntry::StepRate), 3u);
    EXPECT_TRUE(input.Input.Elements[1].Valid);

    device.IaSetInputLayout(perVertex.Get());
    // Both fields have to be rewritten: a flag or a rate of 3 left from the instanced layout would
    // keep slot 0 stepping per instance.
    EXPECT_EQ(entry(0, VertexBufferEntry::PerInstance), 0u);
    EXPECT_EQ(entry(0, VertexBufferEntry::StepRate), 0u);
    EXPECT_EQ(input.Input.Elements[0].Offset, 16u);
    EXPECT_FALSE(input.Input.Elements[1].Valid);

    device.IaSetInputLayout(nullptr);
    EXPECT_FALSE(input.Input.Elements[0].Valid);
}

TEST(DeviceBindings, TopologyZeroKeepsTheBoundOne)
{
    SDeviceFixture rig;
    D3D10::CDevice& device = *rig.Device;
    const auto& topology = device.State().Record().Input.Topology;
    device.IaSetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // UNDEFINED is the zero of the test's name. It is dropped, not recorded, so the strip bound
    // just before stays in force.
    device.IaSetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_UNDEFINED);
    EXPECT_EQ(topology, Orrin3D::PrimitiveTopology::TriangleStrip);
    // The record uses the driver's own numbering, not the interface's: 40 passed in is held as 29.
    device.IaSetTopology(static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(40));
    EXPECT_EQ(static_cast<uint32_t>(topology), 29u);
}

// The hardware reads no further than the buffer holds.
TEST(DeviceBindings, VertexAndIndexOffsetsStopAtTheBufferEnd)
{
    SDeviceFixture rig;
    D3D10::CDevice& device = *rig.Device;
    const CRef<CResource> vertices = rig.Buffer(256, D3D10_DDI_BIND_VERTEX_BUFFER);
    const CRef<CResource> indices = rig.Buffer(100, D3D10_DDI_BIND_INDEX_BUFFER);
    ASSERT_TRUE(vertices && indices);
    CResource* const buffers[] = {vertices.Get(), vertices.Get(), nullptr};
    const uint32_t strides[] = {16, 32, 8};
    const uint32_t offsets[] = {16, 1000, 4};
    // The arrays start at slot 1, so their index 0 lands in slot 1 and index 2 in slot 3. Offset
    // 16 lies within the 256 bytes and is kept; 1000 is cut to 256, which leaves nothing to read,
    // while the stride of 32 stays as given. The null buffer leaves slot 3 without a resource.
    device.IaSetVertexBuffers(1, buffers, strides, offsets);
    device.IaSetIndexBuffer(indices.Get(), DXGI_FORMAT_R16_UINT, 200);

    const Orrin3D::SInputAssembly& input = device.State().Record().Input;
    EXPECT_EQ(input.VertexBuffers[1].Offset, 16u);
    EXPECT_EQ(input.VertexBuffers[2].Offset, 256u);
    EXPECT_EQ(input.VertexBuffers[2].Stride, 32u);
    EXPECT_FALSE(input.VertexBuffers[3].Resource);
    EXPECT_EQ(input.IndexBufferOffset, 100u);
    EXPECT_EQ(input.IndexFormat, Orrin3D::DriverFormat::R16_UINT);
}

// A sample mask of 0 writes nothing, also through a state of the older interface that binds value by value.
TEST(DeviceBindings, AZeroSampleMaskWritesNoChannel)
{
    SDeviceFixture rig("ryss0", 0xA0000);
    D3D10::CDevice& device = *rig.Device;
    D3D10_DDI_BLEND_DESC description = {};
    description.SrcBlend = description.SrcBlendAlpha = D3D10_DDI_BLEND_ONE;
    description.DestBlend = description.DestBlendAlpha = D3D10_DDI_BLEND_ZERO;
    description.BlendOp = description.BlendOpAlpha = D3D10_DDI_BLEND_OP_ADD;
    // Every target may write all its channels, so any disable bit seen below comes from the sample
    // mask.
    std::ranges::fill(description.RenderTargetWriteMask, D3D10_DDI_COLOR_WRITE_ENABLE_ALL);
    const CRef<D3D10::CBlendState> state = device.CreateBlendState10(description);
    ASSERT_TRUE(state);
    const float factor[4] = {};
    const auto disables = [&] {
        // Entry 5 is read, not entry 0, so a mask applied to the first target alone would not
        // pass.
        return device.State().Record().Images.Blend[5].Get<uint32_t>(Orrin3D::BlendEntry::WriteDisables);
    };
    device.SetBlendState(*state, factor, 0);
    EXPECT_EQ(disables(), 0xFu);
    // Only the mask differs from the previous bind. Skipping the call because the state object is
    // unchanged would leave all four channels disabled.
    device.SetBlendState(*state, factor, 0xFFFFFFFF);
    EXPECT_EQ(disables(), 0u);
}

TEST(DeviceBindings, StencilWithoutAWriteMaskWritesNoStencil)
{
    SDeviceFixture rig;
    D3D10::CDevice& device = *rig.Device;
    D3D10_DDI_DEPTH_STENCIL_DESC description = {};
    description.StencilEnable = description.FrontEnable = 1;
    description.StencilReadMask = 0xFF;
    description.FrontFace = {D3D10_DDI_STENCIL_OP_KEEP, D3D10_DDI_STENCIL_OP_KEEP, D3D10_DDI_STENCIL_OP_REPLACE,
                             D3D10_DDI_COMPARISON_ALWAYS};
    const Orrin3D::SDepthStencilDescription& recorded = device.State().Record().DepthStencilValues;
    // The order matters, since both passes share one device. Mask 0xF0 is recorded with writing
    // enabled; mask 0 then turns the enable off but leaves the recorded mask at 0xF0, which is why
    // the same value is expected twice.
    for (const uint8_t mask : {uint8_t{0xF0}, uint8_t{0}}) {
        description.StencilWriteMask = mask;
        const CRef<D3D10::CDepthStencilState> state = device.CreateDepthStencilState(description);
        device.SetDepthStencilState(state.Get(), 7);
        EXPECT_EQ(recorded.StencilWriteEnable, mask != 0);
        EXPECT_EQ(recorded.Front.WriteMask, 0xF0u);
        EXPECT_EQ(recorded.Front.PassOp, Orrin3D::StencilOp::Replace);
    }
}

// Where the processor cannot show the stencil of a 32-bit float depth buffer, such a view is refused.
TEST(DeviceViews, RefuseTheStencilOfAFloatDepthBufferWhereTheProcessorCannot)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        // Both passes use the same processor arguments, so a different outcome can come only from
        // the listed workaround.
        SDeviceFixture rig("ryss0", 0xB000B,
                           refused ? std::initializer_list{Platform::Workaround::NoStencilViewOfFloatDepth}
                                   : std::initializer_list<Platform::Workaround>{});
        const CRef<CResource> depth = rig.Create(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R32G8X24_TYPELESS, 16, 16,
                                                 D3D10_DDI_BIND_DEPTH_STENCIL | D3D10_DDI_BIND_SHADER_RESOURCE);
        ASSERT_TRUE(depth);
        SHandle handle(depth.Get());
        D3D11DDIARG_CREATESHADERRESOURCEVIEW arguments = {};
        arguments.hDrvResource = handle.Resource();
        arguments.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
        arguments.Tex2D = {0, 0, 1, 1};
        // The depth part of the same texture stays viewable in both passes, which shows that the
        // refusal below concerns the stencil format and not the resource or the other arguments.
        arguments.Format = DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS;
        EXPECT_TRUE(rig.Device->CreateShaderResourceView(arguments, nullptr));
        arguments.Format = DXGI_FORMAT_X32_TYPELESS_G8X24_UINT;
        EXPECT_EQ(rig.Device->CreateShaderResourceView(arguments, nullptr) == nullptr, refused);
    }
}

// A shader's own constants are bound with it, in the highest slot of its stage.
TEST(DeviceShaders, ShadersBindWithTheirImmediateConstants)
{
    SDeviceFixture rig;
    D3D10::CDevice& device = *rig.Device;
    // The constants are indexed through r0.x, so the shader reads them by a register value and not
    // by a literal index.
    const Host::Shader::SShader source = Host::Shader::Assemble(
        "vs_4_0; dcl_immediateConstantBuffer { {1, 2, 3, 4} }; dcl_output o0.xyzw; dcl_temps 1; mov r0.x, l(0);"
        "mov o0, icb[r0.x + 0]; ret");
    const CRef<D3D10::CShader> shader = device.CreateVertexShader(source.Tokens.data(), nullptr, nullptr);
    ASSERT_TRUE(shader);
    const auto& record = device.State().Record();
    const auto& constants = record.Stages[Orrin3D::ShaderStage::Vertex].ConstantBuffers.Slots;
    device.VsSetShader(shader.Get());
    // The cast brings the recorded pointer to the base type that GetStateHandle is compared as.
    EXPECT_EQ(static_cast<Orrin3D::CShader*>(record.VertexShader), shader->GetStateHandle());
    EXPECT_NE(constants[Orrin3D::kImmediateConstantBuffer], nullptr);
    device.VsSetShader(nullptr);
    EXPECT_EQ(record.VertexShader, nullptr);
    // Unbinding the shader clears the shader pointer but not the constant slot, so a filled slot
    // does not mean that a vertex shader is bound.
    EXPECT_NE(constants[Orrin3D::kImmediateConstantBuffer], nullptr);
}

} // namespace
} // namespace Tests
