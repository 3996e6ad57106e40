#include "d3d10/cloaking/cloaking_device.h"
#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/resources/resource.h"
#include "d3d10/resources/resource_view.h"
#include "d3d10/shaders/shader.h"
#include "d3d10/states/state_objects.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/sampler.h"
#include "host/kernel/posix/machine.h"
#include "host/shader/assembler.h"
#include "tests/d3d10/device/device_rig.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace D3D10;

struct SRecordingRig {
    SRecordingRig()
    {
        EXPECT_EQ(DUDI::InitializeProcessState(), 0u);
        Machine.ProcessorCount = 2;
        Device = Plinth::MakeRef<CSwitchingDevice>();
        EXPECT_EQ(Device->Initialize(Fixture.Adapter, Fixture.Arguments), S_OK);
    }
    ~SRecordingRig()
    {
        for (CRef<CResource>& resource : Resources) {
            Device->DestroyResource(std::move(resource));
        }
        for (CRef<CSamplerState>& sampler : Samplers) {
            Device->DestroySampler(std::move(sampler));
        }
        Device->Teardown();
    }
    CResource* Buffer(uint32_t bindFlags)
    {
        Resources.push_back(
            Tests::SDeviceFixture::CreateOn(*Device, D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, 256, 1, bindFlags));
        EXPECT_TRUE(Resources.back());
        return Resources.back().Get();
    }
    CSamplerState* Sampler()
    {
        D3D10_DDI_SAMPLER_DESC description = {};
        description.Filter = D3D10_DDI_FILTER_MIN_MAG_MIP_POINT;
        description.AddressU = description.AddressV = description.AddressW = D3D10_DDI_TEXTURE_ADDRESS_CLAMP;
        Samplers.push_back(Device->CreateSampler(description));
        EXPECT_TRUE(Samplers.back());
        return Samplers.back().Get();
    }
    const DUDI::SDrawState& Cpu() const { return *Device->GetCpuState(); }
    const CHWGPState& Hardware() const { return *Device->GetHWGPState(); }

    Host::CMachine Machine;
    Tests::SDeviceFixture Fixture;
    CRef<CSwitchingDevice> Device;
    std::vector<CRef<CResource>> Resources;
    std::vector<CRef<CSamplerState>> Samplers;
};

template <typename T>
CList<T> One(T*& object)
{
    return CList<T>(&object, 1);
}

// Geometry-stage and input-assembler state goes into the software pipeline's record and the hardware path's record,
// each by its own stage numbering, with the hardware record's pending marks; the next draw on the graphics processor
// sends the marked groups to the inner device and clears the marks.
TEST(SwitchingDeviceState, GeometryStateIsRecordedTwiceAndAppliedAtTheNextHardwareDraw)
{
    SRecordingRig rig;
    CSwitchingDevice& device = *rig.Device;
    CResource* vertices = rig.Buffer(D3D10_DDI_BIND_VERTEX_BUFFER);
    CResource* indices = rig.Buffer(D3D10_DDI_BIND_INDEX_BUFFER);
    CResource* constants = rig.Buffer(D3D10_DDI_BIND_CONSTANT_BUFFER);
    CSamplerState* sampler = rig.Sampler();
    const uint32_t stride = 16;
    const uint32_t offset = 32;
    device.IaSetVertexBuffers(3, One(vertices), &stride, &offset);
    device.IaSetIndexBuffer(indices, DXGI_FORMAT_R16_UINT, 8);
    device.IaSetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    device.GsSetConstantBuffers(2, One(constants));
    device.DsSetSamplers(4, One(sampler));

    const DUDI::SDrawState& cpu = rig.Cpu();
    EXPECT_EQ(cpu.VertexBufferSlotCount, 4u);
    EXPECT_EQ(cpu.VertexBuffers[3].Buffer, SCloakingResource::GetCounterpartOf(vertices));
    EXPECT_EQ(cpu.VertexBuffers[3].Handle, reinterpret_cast<uint64_t>(vertices->Cloaking.Get()));
    EXPECT_EQ(cpu.VertexBuffers[3].Stride, stride);
    EXPECT_EQ(cpu.VertexBuffers[3].Offset, offset);
    EXPECT_EQ(cpu.IndexBuffer, SCloakingResource::GetCounterpartOf(indices));
    EXPECT_EQ(cpu.IndexFormat, static_cast<uint32_t>(DXGI_FORMAT_R16_UINT));
    EXPECT_EQ(cpu.IndexOffset, 8u);
    EXPECT_EQ(cpu.Topology, static_cast<uint32_t>(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP));
    const DUDI::SStageBinding& geometry = cpu.Binding(DUDI::Stage::Geometry);
    EXPECT_EQ(geometry.ConstantBufferCount, 3u);
    EXPECT_EQ(geometry.ConstantBuffers[2].Buffer, SCloakingResource::GetCounterpartOf(constants));
    EXPECT_EQ(cpu.Binding(DUDI::Stage::Vertex).ConstantBufferCount, 0u);
    EXPECT_EQ(cpu.Binding(DUDI::Stage::Domain).SamplerCount, 5u);
    EXPECT_EQ(cpu.Binding(DUDI::Stage::Domain).Samplers[4], sampler->CpuSampler.Get());

    const CHWGPState& hardware = rig.Hardware();
    EXPECT_TRUE(hardware.ApplyNeeded);
    EXPECT_EQ(hardware.VertexBuffers[3].Buffer, vertices);
    EXPECT_EQ(hardware.VertexBuffers[3].Stride, stride);
    EXPECT_EQ(hardware.Dirty.VertexBuffers, 1u << 3);
    EXPECT_EQ(hardware.Dirty.InputAssembly, SHWGPDirtyState::kIndexBuffer | SHWGPDirtyState::kTopology);
    EXPECT_EQ(hardware.IndexBuffer, indices);
    EXPECT_EQ(hardware.Stage(HWGPStage::Geometry).ConstantBuffers[2], constants);
    EXPECT_EQ(hardware.Dirty.Stages[static_cast<uint32_t>(HWGPStage::Geometry)], SHWGPDirtyState::ConstantBufferBit(2));
    EXPECT_EQ(hardware.Stage(HWGPStage::Domain).Samplers[4], sampler);
    EXPECT_EQ(hardware.Dirty.Stages[static_cast<uint32_t>(HWGPStage::Domain)], 1u << (16 + 4));
    EXPECT_EQ(hardware.Dirty.Stages[static_cast<uint32_t>(HWGPStage::Hull)], 0u);

    device.Draw(3, 0);
    EXPECT_EQ(device.GetCurrentPath(), CSwitchingDevice::kGpuPath);
    EXPECT_FALSE(hardware.ApplyNeeded);
    EXPECT_EQ(hardware.Dirty.VertexBuffers, 0u);
    EXPECT_EQ(hardware.Dirty.InputAssembly, 0u);
}

// A table's count is one past its highest bound slot: unbinding the last one lowers it to one past the next lower
// bound slot, unbinding another leaves it.
TEST(SwitchingDeviceState, ASlotCountFollowsTheHighestBoundSlot)
{
    SRecordingRig rig;
    CSamplerState* sampler = rig.Sampler();
    CSamplerState* none = nullptr;
    const struct {
        uint32_t Slot;
        bool Bind;
        uint32_t Count;
    } steps[] = {{5, true, 6},  {5, false, 0}, {0, true, 1},  {3, true, 4},
                 {0, false, 4}, {0, true, 4},  {3, false, 1}, {0, false, 0}};
    for (const auto& step : steps) {
        rig.Device->VsSetSamplers(step.Slot, One(step.Bind ? sampler : none));
        EXPECT_EQ(rig.Cpu().Binding(DUDI::Stage::Vertex).SamplerCount, step.Count) << step.Slot << step.Bind;
    }
    CResource* vertices = rig.Buffer(D3D10_DDI_BIND_VERTEX_BUFFER);
    CResource* noBuffer = nullptr;
    const uint32_t zero = 0;
    for (const auto& step : steps) {
        rig.Device->IaSetVertexBuffers(step.Slot, One(step.Bind ? vertices : noBuffer), &zero, &zero);
        EXPECT_EQ(rig.Cpu().VertexBufferSlotCount, step.Count) << step.Slot << step.Bind;
    }
}

// A stream-output target bound at an offset starts its CPU fill there; the append offset leaves the fill as the
// last draw left it.
TEST(SwitchingDeviceState, AStreamOutputTargetBoundToAppendKeepsItsFill)
{
    SRecordingRig rig;
    CResource* target = rig.Buffer(D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_STREAM_OUTPUT);
    auto* copy = dynamic_cast<DUDI::CBuffer*>(SCloakingResource::GetCounterpartOf(target));
    ASSERT_TRUE(copy);
    rig.Device->SoSetTargets(1, target, 48);
    EXPECT_EQ(copy->m_FilledSize, 48u);
    EXPECT_EQ(copy->m_FilledSizeValid, 1u);
    EXPECT_EQ(rig.Cpu().StreamOutput.Targets[1], copy);
    EXPECT_EQ(rig.Cpu().StreamOutput.Count, 2u);
    copy->m_FilledSize = 96;
    rig.Device->SoSetTargets(1, target, 0xFFFFFFFF);
    EXPECT_EQ(copy->m_FilledSize, 96u);
    EXPECT_EQ(rig.Hardware().StreamOutputTargets[1].Offset, 0xFFFFFFFFu);
    EXPECT_EQ(rig.Hardware().Dirty.StreamOutput, 1u << 1);
    rig.Device->SoSetTargets(1, nullptr, 0);
    EXPECT_EQ(rig.Cpu().StreamOutput.Count, 0u);
}

// The viewport keeps the six floats and derives the clip stage's transform of its index.
TEST(SwitchingDeviceState, AViewportIsKeptWithItsTransform)
{
    SRecordingRig rig;
    const D3D10_DDI_VIEWPORT viewport = {8.0f, 4.0f, 64.0f, 32.0f, 0.25f, 0.75f};
    rig.Device->SetViewports(2, viewport);
    const DUDI::SViewport& kept = rig.Cpu().ViewportList[2];
    EXPECT_EQ(kept.Width, 64.0f);
    EXPECT_EQ(kept.MaxDepth, 0.75f);
    const DUDI::SViewportRecord& record = rig.Cpu().ViewportBlock.Viewports[2];
    EXPECT_EQ(record.Scale[0], 32.0f);
    EXPECT_EQ(record.Scale[1], -16.0f);
    EXPECT_EQ(record.Scale[2], 0.5f);
    EXPECT_EQ(record.Offset[0], 40.0f);
    EXPECT_EQ(record.Offset[1], 20.0f);
    EXPECT_EQ(record.Offset[2], 0.25f);
    EXPECT_EQ(rig.Cpu().ViewportBlock.Viewports[0].Scale[0], 0.0f);
}

// A resource's minimum level of detail is kept for the software pipeline under its copy, and goes with the resource.
TEST(SwitchingDeviceState, AResourcesMinimumLevelOfDetailIsKeptUntilItIsDestroyed)
{
    SRecordingRig rig;
    CRef<CResource> texture = Tests::SDeviceFixture::CreateOn(
        *rig.Device, D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, D3D10_DDI_BIND_SHADER_RESOURCE);
    ASSERT_TRUE(texture);
    const auto key = reinterpret_cast<uint64_t>(SCloakingResource::GetCounterpartOf(texture.Get()));
    ASSERT_NE(key, 0u);
    rig.Device->SetResourceMinLOD(texture.Get(), 2.5f);
    EXPECT_EQ(rig.Cpu().MinLods.Lookup(key), 2.5f);
    rig.Device->SetResourceMinLOD(texture.Get(), 1.0f);
    EXPECT_EQ(rig.Cpu().MinLods.Lookup(key), 1.0f);
    rig.Device->DestroyResource(std::move(texture));
    EXPECT_TRUE(rig.Cpu().MinLods.IsEmpty());
}

// A bound sampler or buffer that a geometry stage or the input assembler reads and that has no twin keeps draws on
// the graphics processor; the pixel stage's samplers are the graphics processor's alone and do not count.
TEST(SwitchingDeviceState, BoundSamplersAndBuffersWithoutTwinsAreCounted)
{
    SRecordingRig rig;
    CSwitchingDevice& device = *rig.Device;
    const uint32_t before = device.GetMissingTwinCount();
    CSamplerState* sampler = rig.Sampler();
    CSamplerState* untwinned = rig.Sampler();
    untwinned->CpuSampler.Reset();
    CResource* buffer = rig.Buffer(D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_CONSTANT_BUFFER);
    CResource* bufferWithoutCopy = rig.Buffer(D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_CONSTANT_BUFFER);
    bufferWithoutCopy->Cloaking.Reset();
    const uint32_t zero = 0;
    CSamplerState* noSampler = nullptr;
    CResource* noBuffer = nullptr;

    device.PsSetSamplers(0, One(untwinned));
    EXPECT_EQ(device.GetMissingTwinCount(), before);
    device.GsSetSamplers(1, One(untwinned));
    device.VsSetSamplers(1, One(sampler));
    EXPECT_EQ(device.GetMissingTwinCount(), before + 1);
    device.HsSetConstantBuffers(0, One(bufferWithoutCopy));
    device.IaSetVertexBuffers(7, One(bufferWithoutCopy), &zero, &zero);
    device.IaSetIndexBuffer(bufferWithoutCopy, DXGI_FORMAT_R32_UINT, 0);
    EXPECT_EQ(device.GetMissingTwinCount(), before + 4);
    EXPECT_EQ(rig.Cpu().Binding(DUDI::Stage::Hull).ConstantBufferCount, 0u);
    device.GsSetSamplers(1, One(noSampler));
    device.HsSetConstantBuffers(0, One(buffer));
    device.IaSetVertexBuffers(7, One(noBuffer), &zero, &zero);
    device.IaSetIndexBuffer(buffer, DXGI_FORMAT_R32_UINT, 0);
    EXPECT_EQ(device.GetMissingTwinCount(), before);
    device.Draw(3, 0);
    EXPECT_EQ(device.GetCurrentPath(), CSwitchingDevice::kGpuPath);
}

} // namespace

namespace {

// A rasterizer or depth-stencil state keeps its description on the switching device, and binding it writes the
// values the software pipeline reads; a state whose description could not be kept changes nothing there.
TEST(SwitchingDeviceState, RasterizerAndDepthStencilStatesCarryTheirDescriptions)
{
    SRecordingRig rig;
    CSwitchingDevice& device = *rig.Device;
    D3D10_DDI_RASTERIZER_DESC rasterizer = {};
    rasterizer.FillMode = D3D10_DDI_FILL_WIREFRAME;
    rasterizer.CullMode = D3D10_DDI_CULL_FRONT;
    rasterizer.FrontCounterClockwise = 1;
    rasterizer.DepthClipEnable = 0;
    D3D10_DDI_DEPTH_STENCIL_DESC depthStencil = {};
    depthStencil.DepthEnable = 0;
    depthStencil.StencilEnable = 1;
    depthStencil.DepthFunc = D3D10_DDI_COMPARISON_LESS;
    CRef<CRasterState> raster = device.CreateRasterizerState(rasterizer);
    CRef<CDepthStencilState> depth = device.CreateDepthStencilState(depthStencil);
    ASSERT_TRUE(raster && raster->CpuDescription && depth && depth->CpuDescription);
    EXPECT_EQ(raster->CpuDescription->CullMode, D3D10_DDI_CULL_FRONT);

    device.SetRasterizerState(*raster);
    device.SetDepthStencilState(depth.Get(), 3);
    EXPECT_EQ(rig.Cpu().FillMode, static_cast<uint32_t>(D3D10_DDI_FILL_WIREFRAME));
    EXPECT_EQ(rig.Cpu().CullMode, static_cast<uint32_t>(D3D10_DDI_CULL_FRONT));
    EXPECT_EQ(rig.Cpu().FrontCounterClockwise, 1u);
    EXPECT_EQ(rig.Cpu().DepthClipEnable, 0u);
    EXPECT_EQ(rig.Cpu().DepthEnable, 0u);
    EXPECT_EQ(rig.Cpu().StencilEnable, 1u);

    rasterizer.FillMode = D3D10_DDI_FILL_SOLID;
    rasterizer.DepthClipEnable = 1;
    CRef<CRasterState> withoutCopy = device.CreateRasterizerState(rasterizer);
    ASSERT_TRUE(withoutCopy);
    withoutCopy->CpuDescription.reset();
    device.SetRasterizerState(*withoutCopy);
    EXPECT_EQ(rig.Cpu().FillMode, static_cast<uint32_t>(D3D10_DDI_FILL_WIREFRAME));
    device.DestroyRasterizerState(std::move(raster));
    device.DestroyRasterizerState(std::move(withoutCopy));
    device.DestroyDepthStencilState(std::move(depth));
    EXPECT_TRUE(rig.Fixture.RuntimeErrors.empty());
}

} // namespace

namespace {

// A shared resource opened on either cloaking device gets its record, whose copy has the description of what was
// opened; when the copy cannot be made the opened resource is closed again and the failure reported.
TEST(CloakingDevices, AnOpenedResourceGetsItsRecord)
{
    SRecordingRig rig;
    const CRef<CPassThroughDevice> passThrough = Plinth::MakeRef<CPassThroughDevice>();
    ASSERT_EQ(passThrough->Initialize(rig.Fixture.Adapter, rig.Fixture.Arguments), S_OK);
    CRef<CResource> shared = rig.Fixture.Create(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 8,
                                                D3D10_DDI_BIND_SHADER_RESOURCE, D3D10_DDI_RESOURCE_MISC_SHARED);
    ASSERT_TRUE(shared);
    int runtimeHandle = 0;
    const auto open = [&](IDevice& device) {
        const D3DDDI_OPENALLOCATIONINFO allocation = rig.Fixture.Session.Allocations.Open(
            rig.Fixture.Session.Allocations.MemoryOf(shared->GetAllocationHandle()), &runtimeHandle);
        D3D10DDIARG_OPENRESOURCE arguments = {};
        arguments.NumAllocations = 1;
        arguments.pOpenAllocationInfo = const_cast<D3DDDI_OPENALLOCATIONINFO*>(&allocation);
        return device.OpenResource(&arguments, &runtimeHandle, nullptr);
    };
    for (IDevice* device : {static_cast<IDevice*>(rig.Device.Get()), static_cast<IDevice*>(passThrough.Get())}) {
        CRef<CResource> opened = open(*device);
        ASSERT_TRUE(opened);
        const DUDI::IResource* copy = SCloakingResource::GetCounterpartOf(opened.Get());
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->GetSubresourceCount(), 1u);
        EXPECT_EQ(copy->GetFormat(), static_cast<uint32_t>(DXGI_FORMAT_R8G8B8A8_UNORM));
        ASSERT_TRUE(copy->GetMipDimensions(0));
        EXPECT_EQ(copy->GetMipDimensions(0)->Width, 16u);
        EXPECT_EQ(copy->GetMipDimensions(0)->Height, 8u);
        device->DestroyResource(std::move(opened));
    }
    size_t innerRequests = 0;
    {
        const ::Test::CFailingAllocation counter;
        CRef<CResource> opened = open(*rig.Fixture.Device);
        innerRequests = counter.Requests();
        rig.Fixture.Device->DestroyResource(std::move(opened));
    }
    CRef<CResource> refused;
    {
        // The inner resource, the record, then the first allocation of the copy.
        const ::Test::CFailingAllocation failure(innerRequests + 1);
        refused = open(*rig.Device);
        EXPECT_TRUE(failure.Struck());
    }
    EXPECT_FALSE(refused);
    EXPECT_EQ(rig.Fixture.RuntimeErrors, std::vector<HRESULT>{E_OUTOFMEMORY});
    rig.Fixture.Device->DestroyResource(std::move(shared));
}

} // namespace

namespace {

// A deferred context of a switching device's inner device records for it: it takes the device's software paths and
// feature-level class, which place the resources that it makes.
TEST(SwitchingDevice, ADeferredContextTakesTheInnerDevicesSoftwarePaths)
{
    SRecordingRig rig;
    const CDevice& inner = *rig.Device->GetLock()->pDevice;
    ASSERT_TRUE(inner.HasCpuGeometry());
    D3D11DDIARG_CREATEDEFERREDCONTEXT arguments = {};
    arguments.hRTCoreLayer = rig.Fixture.Arguments.hRTCoreLayer;
    arguments.p11UMCallbacks = rig.Fixture.Arguments.p11UMCallbacks;
    CRef<IDevice> context;
    // The switching device makes no deferred contexts itself: its inner device makes them for a pass-through device.
    ASSERT_EQ(rig.Device->GetLock()->pDevice->CreateDeferredContext(arguments, context), S_OK);
    const auto& deferred = static_cast<const CDevice&>(*context);
    EXPECT_EQ(deferred.HasCpuGeometry(), inner.HasCpuGeometry());
    EXPECT_EQ(deferred.HasCpuCompute(), inner.HasCpuCompute());
    EXPECT_EQ(deferred.GetFeatureLevelClass(), inner.GetFeatureLevelClass());
}

} // namespace

namespace {

// Rotating the identities of resources moves their memory, not their software copies, which stay with the resources
// and their views: each copy is read again from what its resource now stands for.
TEST(SwitchingDevice, RotatedResourcesReadTheirCopiesAgain)
{
    SRecordingRig rig;
    std::vector<CRef<CResource>> textures;
    for (int index = 0; index < 2; ++index) {
        textures.push_back(
            Tests::SDeviceFixture::CreateOn(*rig.Device, D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8,
                                            D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE));
        ASSERT_TRUE(textures.back() && textures.back()->Cloaking);
    }
    for (CRef<CResource>& texture : textures) {
        SCloakingResource::GetCounterpartOf(texture.Get())->SetAllSubresourcesDirty(false);
        texture->Cloaking.Get()->m_CpuCopyCurrent = true;
    }
    DUDI::IResource* first = SCloakingResource::GetCounterpartOf(textures[0].Get());
    CResource* objects[] = {textures[0].Get(), textures[1].Get()};
    const DXGI_DDI_HRESOURCE handles[] = {&objects[0], &objects[1]};
    const DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES rotation = {nullptr, handles, 2};
    ASSERT_EQ(rig.Device->RotateResourceIdentities(rotation), S_OK);
    EXPECT_EQ(SCloakingResource::GetCounterpartOf(textures[0].Get()), first);
    for (CRef<CResource>& texture : textures) {
        EXPECT_TRUE(SCloakingResource::GetCounterpartOf(texture.Get())->IsSubresourceDirty(0));
        EXPECT_FALSE(texture->Cloaking.Get()->m_CpuCopyCurrent);
        rig.Device->DestroyResource(std::move(texture));
    }
}

} // namespace
