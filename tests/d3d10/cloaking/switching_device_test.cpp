#include "d3d10/cloaking/cloaking_device.h"
#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/device/command_list.h"
#include "d3d10/queries/query.h"
#include "d3d10/resources/resource.h"
#include "d3d10/resources/resource_view.h"
#include "d3d10/shaders/shader.h"
#include "d3d10/states/element_layout.h"
#include "d3d10/states/state_objects.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/sampler.h"
#include "host/kernel/posix/machine.h"
#include "host/shader/assembler.h"
#include "tests/d3d10/cloaking/cloaking_rig.h"
#include "tests/d3d10/device/device_rig.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace {

using namespace D3D10;

struct SSwitchingRig {
    HRESULT Create()
    {
        Device = Plinth::MakeRef<CSwitchingDevice>();
        return Device ? Device->Initialize(Fixture.Adapter, Fixture.Arguments) : E_OUTOFMEMORY;
    }
    void Destroy()
    {
        if (Device) {
            Device->Teardown();
            Device = nullptr;
        }
    }

    Host::CMachine Machine;
    Tests::SDeviceFixture Fixture;
    CRef<CSwitchingDevice> Device;
};

TEST(SwitchingDevice, StartsAWorkerForEachProcessorUpToSixteen)
{
    const struct {
        uint32_t Processors, Workers;
    } cases[] = {{0, 2}, {1, 1}, {3, 3}, {16, 16}, {40, 16}};
    for (const auto& row : cases) {
        SSwitchingRig rig;
        rig.Machine.ProcessorCount = row.Processors;
        ASSERT_EQ(rig.Create(), S_OK) << row.Processors;
        EXPECT_EQ(rig.Device->GetWorkerCount(), row.Workers) << row.Processors;
        EXPECT_TRUE(rig.Device->IsSynchronous());
        rig.Destroy();
    }
}

// Once the inner device stands, an initialisation that runs out of memory anywhere reports a failure, never a code
// above 0 that the creator would take for success, and the device it leaves is torn down without waiting on workers
// that never started.
TEST(SwitchingDevice, AFailedInitializationReportsAFailureAndTearsDown)
{
    const auto requestsOf = [](auto create) {
        SSwitchingRig rig;
        rig.Machine.ProcessorCount = 2;
        const ::Test::CFailingAllocation counter;
        EXPECT_EQ(create(rig), S_OK);
        const size_t requests = counter.Requests();
        rig.Destroy();
        return requests;
    };
    // The pass-through device makes the same inner device, with the same allocations, and nothing after it.
    const size_t innerRequests = requestsOf([](SSwitchingRig& rig) {
        const CRef<CPassThroughDevice> device = Plinth::MakeRef<CPassThroughDevice>();
        return device->Initialize(rig.Fixture.Adapter, rig.Fixture.Arguments);
    });
    const size_t requests = requestsOf([](SSwitchingRig& rig) { return rig.Create(); });
    ASSERT_GT(requests, innerRequests);
    std::set<size_t> refusals = {requests - 1};
    for (size_t index = innerRequests; index < std::min(requests, innerRequests + 64); ++index) {
        refusals.insert(index);
    }
    for (size_t index = innerRequests + 64; index < requests; index += requests / 97 + 1) {
        refusals.insert(index);
    }
    std::set<HRESULT> results;
    for (const size_t index : refusals) {
        SSwitchingRig rig;
        rig.Machine.ProcessorCount = 2;
        HRESULT result = S_OK;
        {
            const ::Test::CFailingAllocation failure(index);
            result = rig.Create();
        }
        EXPECT_TRUE(result == S_OK || result < 0) << index << " " << std::hex << result;
        results.insert(result);
        rig.Destroy();
    }
    EXPECT_TRUE(results.contains(E_OUTOFMEMORY));
}

} // namespace

namespace {

// The counterpart of a query is made after the inner device's query: refusing its allocation leaves the pass-through
// device a query that counts only on the graphics processor, while the switching device, whose draws would feed the
// missing counterpart, fails the creation and reports it.
TEST(CloakingDevices, AQueryWithoutItsCounterpartIsKeptOnlyByThePassThroughDevice)
{
    const D3D10DDIARG_CREATEQUERY statistics = {D3D11DDI_QUERY_PIPELINESTATS, 0};
    for (const bool switching : {false, true}) {
        SSwitchingRig rig;
        rig.Machine.ProcessorCount = 2;
        CRef<IDevice> device;
        if (switching) {
            ASSERT_EQ(rig.Create(), S_OK);
            device = rig.Device;
        } else {
            const CRef<CPassThroughDevice> passThrough = Plinth::MakeRef<CPassThroughDevice>();
            ASSERT_EQ(passThrough->Initialize(rig.Fixture.Adapter, rig.Fixture.Arguments), S_OK);
            device = passThrough;
        }
        size_t innerRequests = 0;
        {
            const ::Test::CFailingAllocation counter;
            CRef<CQuery> query = rig.Fixture.Device->CreateQuery(&statistics, nullptr);
            innerRequests = counter.Requests();
            rig.Fixture.Device->DestroyQuery(std::move(query));
        }
        CRef<CQuery> query;
        {
            const ::Test::CFailingAllocation failure(innerRequests);
            query = device->CreateQuery(&statistics, nullptr);
            EXPECT_TRUE(failure.Struck());
        }
        EXPECT_EQ(query != nullptr, !switching) << switching;
        if (query) {
            EXPECT_FALSE(query->CpuQuery);
            device->DestroyQuery(std::move(query));
        }
        EXPECT_EQ(rig.Fixture.RuntimeErrors, switching ? std::vector<HRESULT>{E_OUTOFMEMORY} : std::vector<HRESULT>{});
        device = nullptr;
        rig.Destroy();
    }
}

// The switching device makes no deferred contexts and records no command lists. A context it cannot make is refused,
// never answered with success and no object, whose recordings would vanish.
TEST(SwitchingDevice, MakesNoDeferredContextsOrCommandLists)
{
    SSwitchingRig rig;
    rig.Machine.ProcessorCount = 2;
    ASSERT_EQ(rig.Create(), S_OK);
    const D3D11DDIARG_CREATEDEFERREDCONTEXT arguments = {};
    CRef<IDevice> context = rig.Device;
    EXPECT_EQ(rig.Device->CreateDeferredContext(arguments, context), E_OUTOFMEMORY);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(rig.Device->RecycleCreateDeferredContext(arguments, *rig.Device), E_OUTOFMEMORY);
    EXPECT_EQ(rig.Device->ReinitializeDeferredContext(arguments), S_OK);
    EXPECT_EQ(rig.Device->CreateCommandList(), nullptr);
    EXPECT_EQ(rig.Device->DetachCommandList(), nullptr);
    rig.Device->AbandonCommandList();
    EXPECT_EQ(rig.Fixture.RuntimeErrors, std::vector<HRESULT>{});
    rig.Destroy();
}

// A shader or input layout whose twin cannot be made is still returned, for the graphics processor runs it, but it
// has no twin, and while it is bound the device counts it as missing one; binding objects with twins, or none at a
// stage that needs nothing, clears the count. The pass-through device makes no twins.
TEST(SwitchingDevice, AnObjectWithoutItsTwinIsKeptAndCountedWhileBound)
{
    const Host::Shader::SShader vertex =
        Host::Shader::Assemble("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret");
    const Host::Shader::SShader pixel =
        Host::Shader::Assemble("ps_4_0; dcl_output o0.xyzw; mov o0, l(0, 1.0, 0, 1.0); ret");
    const D3D10DDIARG_INPUT_ELEMENT_DESC element = {
        0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0};
    const D3D10DDIARG_CREATEELEMENTLAYOUT elements = {&element, 1};

    // The device's creator builds the pipeline's process pools before it makes a switching device.
    ASSERT_EQ(DUDI::InitializeProcessState(), 0u);
    SSwitchingRig rig;
    rig.Machine.ProcessorCount = 2;
    ASSERT_EQ(rig.Create(), S_OK);
    CSwitchingDevice& device = *rig.Device;
    // What the inner device allocates for each object, so that the next allocation is the twin's.
    const auto innerRequestsOf = [&](auto create) {
        const ::Test::CFailingAllocation counter;
        auto object = create(*rig.Fixture.Device);
        EXPECT_TRUE(object);
        return counter.Requests();
    };
    const auto makeVertex = [&](IDevice& on) { return on.CreateVertexShader(vertex.Tokens.data(), nullptr, nullptr); };
    const auto makeLayout = [&](IDevice& on) { return on.CreateElementLayout(elements); };
    const size_t vertexRequests = innerRequestsOf(makeVertex);
    const size_t layoutRequests = innerRequestsOf(makeLayout);

    CRef<CShader> withTwin = makeVertex(device);
    CRef<CShader> pixelShader = device.CreatePixelShader(pixel.Tokens.data(), nullptr, nullptr);
    CRef<CElementLayout> layout = makeLayout(device);
    ASSERT_TRUE(withTwin && pixelShader && layout);
    EXPECT_TRUE(withTwin->CpuShader && pixelShader->CpuShader && layout->CpuLayout);
    CRef<CShader> withoutTwin;
    CRef<CElementLayout> layoutWithoutTwin;
    {
        const ::Test::CFailingAllocation failure(vertexRequests);
        withoutTwin = makeVertex(device);
        EXPECT_TRUE(failure.Struck());
    }
    {
        const ::Test::CFailingAllocation failure(layoutRequests);
        layoutWithoutTwin = makeLayout(device);
        EXPECT_TRUE(failure.Struck());
    }
    ASSERT_TRUE(withoutTwin && layoutWithoutTwin);
    EXPECT_FALSE(withoutTwin->CpuShader);
    EXPECT_FALSE(layoutWithoutTwin->CpuLayout);
    EXPECT_TRUE(rig.Fixture.RuntimeErrors.empty());

    // Nothing bound: the vertex stage needs a program.
    EXPECT_EQ(device.GetMissingTwinCount(), 1u);
    device.VsSetShader(withTwin.Get());
    device.PsSetShader(pixelShader.Get());
    device.IaSetInputLayout(layout.Get());
    EXPECT_EQ(device.GetMissingTwinCount(), 0u);
    device.VsSetShader(withoutTwin.Get());
    device.IaSetInputLayout(layoutWithoutTwin.Get());
    EXPECT_EQ(device.GetMissingTwinCount(), 2u);
    // The draw stays on the graphics processor.
    device.Draw(3, 0);
    EXPECT_EQ(device.GetCurrentPath(), CSwitchingDevice::kGpuPath);
    device.VsSetShader(withTwin.Get());
    device.IaSetInputLayout(nullptr);
    EXPECT_EQ(device.GetMissingTwinCount(), 0u);
    device.VsSetShader(nullptr);
    device.PsSetShader(nullptr);

    const CRef<CPassThroughDevice> passThrough = Plinth::MakeRef<CPassThroughDevice>();
    ASSERT_EQ(passThrough->Initialize(rig.Fixture.Adapter, rig.Fixture.Arguments), S_OK);
    CRef<CShader> passThroughShader = makeVertex(*passThrough);
    ASSERT_TRUE(passThroughShader);
    EXPECT_FALSE(passThroughShader->CpuShader);
    passThrough->DestroyShader(std::move(passThroughShader));
    for (CRef<CShader>* shader : {&withTwin, &withoutTwin, &pixelShader}) {
        device.DestroyShader(std::move(*shader));
    }
    device.DestroyElementLayout(std::move(layout));
    device.DestroyElementLayout(std::move(layoutWithoutTwin));
    rig.Destroy();
}

// Every resource gets its record with the pipeline's copy. A record that cannot be allocated leaves the resource
// without one; a copy that cannot be made fails the creation, with the inner resource gone and the failure reported.
// A stream-output buffer that is also anything but a vertex buffer turns asynchronous stream output off for good.
TEST(SwitchingDevice, ResourcesGetTheirRecordsAndTheStreamOutputCheck)
{
    const auto bufferOf = [](IDevice& device, uint32_t bindFlags) {
        return Tests::SDeviceFixture::CreateOn(device, D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, 256, 1, bindFlags);
    };
    size_t innerRequests = 0;
    {
        SSwitchingRig plain;
        const ::Test::CFailingAllocation counter;
        CRef<CResource> buffer = bufferOf(*plain.Fixture.Device, D3D10_DDI_BIND_VERTEX_BUFFER);
        innerRequests = counter.Requests();
        ASSERT_TRUE(buffer);
        plain.Fixture.Device->DestroyResource(std::move(buffer));
    }
    enum class Expect { Record, NoRecord, Refused };
    const struct {
        uint32_t BindFlags;
        std::optional<size_t> Refusal;
        Expect Outcome;
        bool AsyncStreamOutput;
    } cases[] = {
        {D3D10_DDI_BIND_VERTEX_BUFFER, std::nullopt, Expect::Record, true},
        {D3D10_DDI_BIND_VERTEX_BUFFER, innerRequests, Expect::NoRecord, true},
        {D3D10_DDI_BIND_VERTEX_BUFFER, innerRequests + 1, Expect::Refused, true},
        {D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_STREAM_OUTPUT, std::nullopt, Expect::Record, true},
        {D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_STREAM_OUTPUT, std::nullopt,
         Expect::Record, false},
        {D3D10_DDI_BIND_SHADER_RESOURCE, std::nullopt, Expect::Record, true},
    };
    for (const auto& row : cases) {
        SSwitchingRig rig;
        rig.Machine.ProcessorCount = 2;
        ASSERT_EQ(rig.Create(), S_OK);
        CRef<CResource> buffer;
        {
            std::optional<::Test::CFailingAllocation> failure;
            if (row.Refusal) {
                failure.emplace(*row.Refusal);
            }
            buffer = bufferOf(*rig.Device, row.BindFlags);
            EXPECT_TRUE(!failure || failure->Struck()) << row.BindFlags;
        }
        const bool refused = row.Outcome == Expect::Refused;
        EXPECT_EQ(buffer == nullptr, refused) << row.BindFlags;
        EXPECT_EQ(rig.Fixture.RuntimeErrors, refused ? std::vector<HRESULT>{E_OUTOFMEMORY} : std::vector<HRESULT>{});
        if (buffer) {
            EXPECT_EQ(SCloakingResource::GetCounterpartOf(buffer.Get()) != nullptr, row.Outcome == Expect::Record);
            rig.Device->DestroyResource(std::move(buffer));
        }
        EXPECT_EQ(rig.Device->AllowsAsyncStreamOutput(), row.AsyncStreamOutput) << row.BindFlags;
        EXPECT_EQ(rig.Device->GetAsyncBindMask() & D3D10_DDI_BIND_STREAM_OUTPUT, 0u);
        rig.Destroy();
    }
}

// A view of a resource with its copy gets the pipeline's view of that copy; a sampler, the pipeline's sampler of its
// description.
TEST(SwitchingDevice, ViewsAndSamplersGetTheirTwins)
{
    SSwitchingRig rig;
    rig.Machine.ProcessorCount = 2;
    ASSERT_EQ(DUDI::InitializeProcessState(), 0u);
    ASSERT_EQ(rig.Create(), S_OK);
    CRef<CResource> texture =
        Tests::SDeviceFixture::CreateOn(*rig.Device, D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16,
                                        D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE);
    ASSERT_TRUE(texture && SCloakingResource::GetCounterpartOf(texture.Get()));
    CResource* object = texture.Get();
    const D3D10DDI_HRESOURCE handle = {&object};
    D3D11DDIARG_CREATESHADERRESOURCEVIEW shaderView = {};
    shaderView.hDrvResource = handle;
    shaderView.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    shaderView.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
    shaderView.Tex2D = {0, 1};
    D3D10DDIARG_CREATERENDERTARGETVIEW targetView = {};
    targetView.hDrvResource = handle;
    targetView.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    targetView.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
    targetView.Tex2D = {0, 0, 1};
    CRef<CResourceView> readView = rig.Device->CreateShaderResourceView(shaderView, nullptr);
    CRef<CRenderTargetView> writeView = rig.Device->CreateRenderTargetView(targetView, nullptr);
    ASSERT_TRUE(readView && writeView);
    EXPECT_TRUE(readView->CpuView);
    EXPECT_TRUE(writeView->CpuView);
    D3D10_DDI_SAMPLER_DESC description = {};
    description.Filter = D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR;
    description.AddressU = description.AddressV = description.AddressW = D3D10_DDI_TEXTURE_ADDRESS_CLAMP;
    description.MaxLOD = 5.5f;
    description.BorderColor[3] = 0.25f;
    CRef<CSamplerState> sampler = rig.Device->CreateSampler(description);
    ASSERT_TRUE(sampler && sampler->CpuSampler);
    const DUDI::SSamplerDesc& copy = sampler->CpuSampler.Get()->GetDescription();
    EXPECT_EQ(copy.Filter, static_cast<uint32_t>(D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR));
    EXPECT_EQ(copy.AddressW, static_cast<uint32_t>(D3D10_DDI_TEXTURE_ADDRESS_CLAMP));
    EXPECT_EQ(copy.MaxLOD, 5.5f);
    EXPECT_EQ(copy.BorderColor[3], 0.25f);
    rig.Device->DestroySampler(std::move(sampler));
    rig.Device->DestroyShaderResourceView(std::move(readView));
    rig.Device->DestroyRenderTargetView(std::move(writeView));
    rig.Device->DestroyResource(std::move(texture));
    rig.Destroy();
}

// A query whose software-pipeline counterpart cannot be made would count none of the CPU path's work: the switching
// device refuses it and reports the failure, and leaves no query on the inner device.
TEST(SwitchingDevice, AQueryWhoseCounterpartCannotBeMadeIsRefused)
{
    Tests::SCloakingRig<CSwitchingDevice> rig;
    const D3D10DDIARG_CREATEQUERY arguments = {D3D10DDI_QUERY_PIPELINESTATS, 0};
    size_t innerRequests = 0;
    {
        const ::Test::CFailingAllocation counter;
        CRef<CQuery> query = rig.Fixture.Device->CreateQuery(&arguments, nullptr);
        ASSERT_TRUE(query);
        innerRequests = counter.Requests();
        rig.Fixture.Device->DestroyQuery(std::move(query));
    }
    CRef<CQuery> query;
    {
        const ::Test::CFailingAllocation failure(innerRequests);
        query = rig.Device->CreateQuery(&arguments, nullptr);
        EXPECT_TRUE(failure.Struck());
    }
    EXPECT_FALSE(query);
    EXPECT_EQ(rig.Fixture.RuntimeErrors, std::vector<HRESULT>{E_OUTOFMEMORY});
}

} // namespace
