// Copies, clears and constant-buffer updates that a switching device records while earlier work is still in flight:
// each takes its place behind that work instead of waiting for it, and gives what it gives at once.
#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/entry/device_kind.h"
#include "d3d10/queries/query.h"
#include "d3d10/resources/resource.h"
#include "d3d10/resources/resource_view.h"
#include "d3d10/shaders/shader.h"
#include "d3d10/states/element_layout.h"
#include "d3d10/states/state_objects.h"
#include "d3d10/tasks/copy_tasks.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/resource.h"
#include "host/shader/assembler.h"
#include "tests/d3d10/cloaking/cloaking_rig.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <semaphore>
#include <thread>

namespace {

using namespace D3D10;
using Tests::Pattern;
using Tests::SCloakingRig;

// Work in flight: a task whose CPU part holds its worker until the test lets it go, or until a time limit, so that a
// device that waits for it instead of queueing behind it is slow and wrong rather than stuck.
class CHeldTask final : public COrderedTask {
public:
    CHeldTask(uint32_t sequence, SDeviceLock* lock, std::counting_semaphore<>& release, std::atomic<uint32_t>& ran)
        : COrderedTask(Single(sequence, 0, TaskState::Ready, lock, 0), "held", nullptr, nullptr), m_Release(release),
          m_Ran(ran)
    {
    }
    void ExecuteAsync(DUDI::IPipeline&) override
    {
        static_cast<void>(m_Release.try_acquire_for(std::chrono::seconds(3)));
        ++m_Ran;
    }

private:
    std::counting_semaphore<>& m_Release;
    std::atomic<uint32_t>& m_Ran;
};

struct SHeldRig : SCloakingRig<CSwitchingDevice> {
    SHeldRig() { EXPECT_EQ(DUDI::InitializeProcessState(), 0u); }
    ~SHeldRig() { Release.release(16); }

    void Hold()
    {
        Device->QueueSingleTask(new CHeldTask(Device->GetSequenceNumber(), Device->GetLock(), Release, Ran));
    }
    void Release_() { Release.release(); }

    CRef<CResource> Buffer(uint32_t bytes, uint32_t bindFlags, const std::vector<uint8_t>& contents)
    {
        return Create(D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, bytes, 1, 1, bindFlags, D3D10_DDI_USAGE_DEFAULT,
                      contents.data());
    }
    CRef<CResource> Texture(uint32_t bindFlags)
    {
        return Create(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, bindFlags,
                      D3D10_DDI_USAGE_DEFAULT);
    }
    CRef<CRenderTargetView> TargetView(CResource& texture)
    {
        CResource* object = &texture;
        D3D10DDIARG_CREATERENDERTARGETVIEW arguments = {};
        arguments.hDrvResource = {&object};
        arguments.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        arguments.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
        arguments.Tex2D = {0, 0, 1};
        return Device->CreateRenderTargetView(arguments, nullptr);
    }
    // A vertex shader that hands on its one input, and the layout of that input: four floats from slot 0.
    CRef<CShader> PassingVertexShader()
    {
        const Host::Shader::SShader vertex =
            Host::Shader::Assemble("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret");
        return Device->CreateVertexShader(vertex.Tokens.data(), nullptr, nullptr);
    }
    CRef<CElementLayout> FourFloatsLayout()
    {
        const D3D10DDIARG_INPUT_ELEMENT_DESC element = {
            0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0};
        return Device->CreateElementLayout({&element, 1});
    }
    // The first bytes of subresource 0 as the graphics processor holds them.
    std::vector<uint8_t> Contents(CResource& resource, uint32_t bytes)
    {
        const CDeviceLockScope call(*Device->GetLock());
        return Fixture.ReadBack(resource, bytes);
    }

    std::counting_semaphore<> Release{0};
    std::atomic<uint32_t> Ran = 0;
};

// A row of the 4 x 4 textures below.
std::vector<uint8_t> Texels(const uint8_t texel[4])
{
    std::vector<uint8_t> bytes;
    for (int index = 0; index < 4; ++index) {
        bytes.insert(bytes.end(), texel, texel + 4);
    }
    return bytes;
}

// Each copy and clear recorded behind the held task runs after it and in recording order: the region copy reads what
// the copy before it wrote, and the texture copy the first clear, not the second. Until the held task is let go none
// has run; afterwards the copies they wrote are stale and no pin is left.
TEST(SwitchingDevice, CopiesAndClearsRecordedWhileWorkIsInFlightRunBehindItInOrder)
{
    SHeldRig rig;
    const uint32_t shader = D3D10_DDI_BIND_SHADER_RESOURCE;
    CRef<CResource> a = rig.Buffer(64, shader, Pattern(64, 1));
    CRef<CResource> b = rig.Buffer(64, shader, Pattern(64, 100));
    CRef<CResource> c = rig.Buffer(64, shader, Pattern(64, 200));
    CRef<CResource> target = rig.Texture(D3D10_DDI_BIND_RENDER_TARGET | shader);
    CRef<CResource> copy = rig.Texture(shader);
    ASSERT_TRUE(a && b && c && target && copy);
    CRef<CRenderTargetView> view = rig.TargetView(*target);
    ASSERT_TRUE(view);
    const float black[4] = {0, 0, 0, 0};
    const float red[4] = {1, 0, 0, 1};
    const float green[4] = {0, 1, 0, 1};
    // The first use of each kind of binding waits for queued work once; these let the work below queue.
    rig.Device->ResourceCopy(*c, *c);
    rig.Device->ClearRenderTargetView(view.Get(), black, {});
    rig.Device->ResourceCopy(*copy, *target);

    rig.Hold();
    rig.Device->ResourceCopy(*b, *a);
    const D3D10_DDI_BOX first16 = {0, 0, 0, 16, 1, 1};
    rig.Device->ResourceCopyRegion(*c, 0, 8, 0, 0, *b, 0, &first16);
    rig.Device->ClearRenderTargetView(view.Get(), red, {});
    rig.Device->ResourceCopy(*copy, *target);
    rig.Device->ClearRenderTargetView(view.Get(), green, {});
    EXPECT_FALSE(rig.Device->IsSynchronous());
    EXPECT_EQ(rig.Contents(*b, 64), Pattern(64, 100)) << "the copy ran before the work in flight";
    EXPECT_EQ(rig.Contents(*copy, 16), std::vector<uint8_t>(16, 0));

    rig.Release_();
    rig.Device->Synchronize();
    std::vector<uint8_t> expected = Pattern(64, 200);
    std::copy_n(Pattern(16, 1).begin(), 16, expected.begin() + 8);
    EXPECT_EQ(rig.Contents(*b, 64), Pattern(64, 1));
    EXPECT_EQ(rig.Contents(*c, 64), expected);
    const uint8_t redTexel[4] = {255, 0, 0, 255};
    const uint8_t greenTexel[4] = {0, 255, 0, 255};
    EXPECT_EQ(rig.Contents(*copy, 16), Texels(redTexel));
    EXPECT_EQ(rig.Contents(*target, 16), Texels(greenTexel));
    for (CResource* resource : {b.Get(), c.Get(), copy.Get(), target.Get()}) {
        const DUDI::IResource* counterpart = SCloakingResource::GetCounterpartOf(resource);
        ASSERT_NE(counterpart, nullptr);
        EXPECT_FALSE(counterpart->IsAnySubresourceInUse());
    }
    EXPECT_TRUE(SCloakingResource::GetCounterpartOf(b.Get())->IsSubresourceDirty(0));
    EXPECT_TRUE(SCloakingResource::GetCounterpartOf(copy.Get())->IsSubresourceDirty(0));
    EXPECT_TRUE(rig.Fixture.RuntimeErrors.empty());
    view = nullptr;
    for (CRef<CResource>* resource : {&a, &b, &c, &target, &copy}) {
        rig.Device->DestroyResource(std::move(*resource));
    }
}

// A queued copy whose task cannot be allocated is dropped, which loses the device: a copy returns nothing, so the
// removal is all that the runtime may hear. The copy takes no pin that would hold back the work after it.
TEST(SwitchingDevice, AQueuedCopyWithoutMemoryIsReportedAndPinsNothing)
{
    SHeldRig rig;
    CRef<CResource> a = rig.Buffer(64, D3D10_DDI_BIND_SHADER_RESOURCE, Pattern(64, 1));
    CRef<CResource> b = rig.Buffer(64, D3D10_DDI_BIND_SHADER_RESOURCE, Pattern(64, 100));
    ASSERT_TRUE(a && b);
    rig.Device->ResourceCopy(*b, *b);
    rig.Hold();
    {
        const ::Test::CFailingAllocation refuse(0);
        rig.Device->ResourceCopy(*b, *a);
        EXPECT_TRUE(refuse.Struck());
    }
    EXPECT_EQ(rig.Fixture.RuntimeErrors, std::vector<HRESULT>{D3DDDIERR_DEVICEREMOVED});
    EXPECT_FALSE(SCloakingResource::GetCounterpartOf(a.Get())->IsAnySubresourceInUse());
    EXPECT_FALSE(SCloakingResource::GetCounterpartOf(b.Get())->IsAnySubresourceInUse());
    rig.Release_();
    rig.Device->Synchronize();
    EXPECT_EQ(rig.Device->Flush(), Orrin3D::Status::Failed) << "a lost device sends nothing more";
    rig.Device->DestroyResource(std::move(a));
    rig.Device->DestroyResource(std::move(b));
}

// With constant buffers in CPU memory, an update recorded behind the work in flight reaches the buffer after it, and
// a region copied into such a buffer lands in its CPU copy and in the buffer at the byte the copy names.
TEST(SwitchingDevice, ConstantBufferWritesRecordedWhileWorkIsInFlightReachTheBufferBehindIt)
{
    g_CpuConstantBuffers = 1;
    DUDI::SetConstantBufferInitialCopySwitch(&g_CpuConstantBuffers);
    SHeldRig rig;
    CRef<CResource> constants = rig.Buffer(64, D3D10_DDI_BIND_CONSTANT_BUFFER, Pattern(64, 0));
    CRef<CResource> source = rig.Buffer(64, D3D10_DDI_BIND_SHADER_RESOURCE, Pattern(64, 150));
    ASSERT_TRUE(constants && source);

    rig.Hold();
    const std::vector<uint8_t> update = Pattern(64, 50);
    rig.Device->DefaultConstantBufferUpdateSubresourceUP(*constants, update.data());
    EXPECT_FALSE(rig.Device->IsSynchronous());
    EXPECT_EQ(rig.Contents(*constants, 64), Pattern(64, 0)) << "the update ran before the work in flight";
    rig.Release_();
    rig.Device->Synchronize();
    EXPECT_EQ(rig.Contents(*constants, 64), update);

    const D3D10_DDI_BOX box = {4, 0, 0, 20, 1, 1};
    rig.Device->ResourceCopyRegion(*constants, 0, 32, 0, 0, *source, 0, &box);
    std::vector<uint8_t> expected = update;
    std::copy_n(Pattern(16, 154).begin(), 16, expected.begin() + 32);
    EXPECT_EQ(rig.Contents(*constants, 64), expected);
    const DUDI::IResource* copy = SCloakingResource::GetCounterpartOf(constants.Get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Tests::BytesAt(copy->GetSubresourceData(0), 64), expected);
    EXPECT_TRUE(rig.Fixture.RuntimeErrors.empty());
    rig.Device->DestroyResource(std::move(constants));
    rig.Device->DestroyResource(std::move(source));
}

// What must see every queued task's results waits for them: a flush, the destruction of a query that queued work may
// still end, and the begin of a query that the CPU's workers count.
TEST(SwitchingDevice, FlushesAndWorkThatTheCpuCountsWaitForTheWorkInFlight)
{
    const D3D10DDIARG_CREATEQUERY statistics = {D3D10DDI_QUERY_PIPELINESTATS, 0};
    const D3D10DDIARG_CREATEQUERY event = {D3D10DDI_QUERY_EVENT, 0};
    using Queries = std::array<CRef<CQuery>, 2>;
    const struct {
        const char* Name;
        void (*Run)(CSwitchingDevice& device, Queries& queries);
    } cases[] = {
        {"flush", [](CSwitchingDevice& device, Queries&) { EXPECT_EQ(device.Flush(), Orrin3D::Status::Success); }},
        {"destroy query",
         [](CSwitchingDevice& device, Queries& queries) { device.DestroyQuery(std::move(queries[0])); }},
        {"statistics begin", [](CSwitchingDevice& device, Queries& queries) { device.QueryBegin(*queries[1]); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        SHeldRig rig;
        Queries queries = {rig.Device->CreateQuery(&event, nullptr), rig.Device->CreateQuery(&statistics, nullptr)};
        ASSERT_TRUE(queries[0] && queries[1]);
        rig.Hold();
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            rig.Release_();
        });
        row.Run(*rig.Device, queries);
        EXPECT_TRUE(rig.Device->IsSynchronous());
        EXPECT_EQ(rig.Ran.load(), 1u);
        release.join();
        for (CRef<CQuery>& query : queries) {
            if (query) {
                rig.Device->DestroyQuery(std::move(query));
            }
        }
    }
}

// An event query ended while work is in flight is ended on the inner device behind that work, and a read of its
// result waits for that end. An end whose task cannot be allocated is reported and leaves no pending end behind, so
// that a later read does not wait for an end that will never come.
TEST(SwitchingDevice, AQueryEndedWhileWorkIsInFlightIsAnsweredAfterItsEndIsReplayed)
{
    const D3D10DDIARG_CREATEQUERY event = {D3D10DDI_QUERY_EVENT, 0};
    SHeldRig rig;
    CRef<CQuery> query = rig.Device->CreateQuery(&event, nullptr);
    ASSERT_TRUE(query);
    rig.Hold();
    rig.Device->QueryEnd(*query);
    EXPECT_FALSE(rig.Device->IsSynchronous());
    rig.Hold();
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rig.Release.release(2);
    });
    BOOL done = 0;
    HRESULT result = DXGI_DDI_ERR_WASSTILLDRAWING;
    for (int attempt = 0; attempt < 1000 && result == DXGI_DDI_ERR_WASSTILLDRAWING; ++attempt) {
        result = rig.Device->QueryGetData(*query, 0, &done);
    }
    EXPECT_EQ(rig.Ran.load(), 2u) << "the end was read before the work queued before it had run";
    EXPECT_EQ(result, S_OK);
    EXPECT_TRUE(done);
    release.join();

    rig.Hold();
    {
        const ::Test::CFailingAllocation refuse(0);
        rig.Device->QueryEnd(*query);
        EXPECT_TRUE(refuse.Struck());
    }
    // An end returns nothing: an end that cannot be queued loses the device, and the query then answers so.
    EXPECT_EQ(rig.Fixture.RuntimeErrors, std::vector<HRESULT>{D3DDDIERR_DEVICEREMOVED});
    rig.Hold();
    rig.Release.release(2);
    result = DXGI_DDI_ERR_WASSTILLDRAWING;
    for (int attempt = 0; attempt < 1000 && result == DXGI_DDI_ERR_WASSTILLDRAWING; ++attempt) {
        result = rig.Device->QueryGetData(*query, 0, &done);
    }
    EXPECT_TRUE(result == S_OK || result == D3DDDIERR_DEVICEREMOVED) << result;
    rig.Device->Synchronize();
    rig.Device->DestroyQuery(std::move(query));
}

// A state change that cannot wait behind the work in flight, because the ordered list has no room for it or, for a
// constant buffer's update, because its task cannot be made, waits for that work and is made at once: a query ended
// so is answered, and the update reaches the buffer and gives back the use it took of the buffer's CPU copy.
TEST(SwitchingDevice, AStateChangeThatCannotWaitBehindTheWorkInFlightIsMadeAtOnce)
{
    const D3D10DDIARG_CREATEQUERY event = {D3D10DDI_QUERY_EVENT, 0};
    enum class Change { QueryEnd, ConstantBufferUpdate };
    const struct {
        const char* Name;
        Change What;
        // Which allocation to refuse, counted from the first one past those of an update that is queued normally:
        // 0 is the growth of the ordered list, -1 the task itself.
        int Past;
    } cases[] = {
        {"query end, ordered list full", Change::QueryEnd, 0},
        {"constant-buffer update, ordered list full", Change::ConstantBufferUpdate, 0},
        {"constant-buffer update without a task", Change::ConstantBufferUpdate, -1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        g_CpuConstantBuffers = 1;
        DUDI::SetConstantBufferInitialCopySwitch(&g_CpuConstantBuffers);
        SHeldRig rig;
        CRef<CQuery> query = rig.Device->CreateQuery(&event, nullptr);
        CRef<CResource> constants = rig.Buffer(64, D3D10_DDI_BIND_CONSTANT_BUFFER, Pattern(64, 0));
        ASSERT_TRUE(query && constants);
        uint8_t round = 0;
        const auto change = [&] {
            if (row.What == Change::QueryEnd) {
                rig.Device->QueryEnd(*query);
            } else {
                const std::vector<uint8_t> update = Pattern(64, ++round);
                rig.Device->DefaultConstantBufferUpdateSubresourceUP(*constants, update.data());
            }
        };
        rig.Hold();
        // The first update finds the copy free; the later ones find it used by the update before and clone it.
        change();
        // The requests of a queued change; the lesser of two is one that did not grow the ordered list.
        size_t requests = ~size_t{0};
        for (int warm = 0; warm < 2; ++warm) {
            const ::Test::CFailingAllocation counter;
            change();
            requests = std::min(requests, counter.Requests());
        }
        ASSERT_GE(requests, 1u);
        ASSERT_FALSE(rig.Device->IsSynchronous());
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            rig.Release_();
        });
        bool struck = false;
        for (int attempt = 0; attempt < 1000 && !struck; ++attempt) {
            const ::Test::CFailingAllocation refuse(requests + row.Past);
            change();
            struck = refuse.Struck();
        }
        release.join();
        ASSERT_TRUE(struck);
        EXPECT_TRUE(rig.Fixture.RuntimeErrors.empty());
        ASSERT_TRUE(rig.Device->IsSynchronous()) << "the change was dropped instead of made behind the work";
        EXPECT_EQ(rig.Ran.load(), 1u);
        if (row.What == Change::QueryEnd) {
            BOOL done = 0;
            HRESULT result = DXGI_DDI_ERR_WASSTILLDRAWING;
            for (int attempt = 0; attempt < 1000 && result == DXGI_DDI_ERR_WASSTILLDRAWING; ++attempt) {
                result = rig.Device->QueryGetData(*query, 0, &done);
            }
            EXPECT_EQ(result, S_OK);
            EXPECT_TRUE(done);
        } else {
            EXPECT_EQ(rig.Contents(*constants, 64), Pattern(64, round));
            const DUDI::IResource* copy = SCloakingResource::GetCounterpartOf(constants.Get());
            ASSERT_NE(copy, nullptr);
            EXPECT_FALSE(copy->IsSubresourceInUse(0));
        }
        rig.Device->DestroyQuery(std::move(query));
        rig.Device->DestroyResource(std::move(constants));
    }
}

// States, samplers, layouts and shaders destroyed while work is in flight are released behind it: each destruction
// returns at once, and the object with its twin lives until the work queued before it has run. A resource is not
// released behind the work but waits for it.
TEST(SwitchingDevice, ObjectsDestroyedWhileWorkIsInFlightAreReleasedBehindIt)
{
    SHeldRig rig;
    CSwitchingDevice& device = *rig.Device;
    D3D10_DDI_SAMPLER_DESC sampling = {};
    sampling.Filter = D3D10_DDI_FILTER_MIN_MAG_MIP_POINT;
    sampling.AddressU = sampling.AddressV = sampling.AddressW = D3D10_DDI_TEXTURE_ADDRESS_CLAMP;
    D3D10_DDI_RASTERIZER_DESC rasterizer = {};
    rasterizer.FillMode = D3D10_DDI_FILL_SOLID;
    rasterizer.CullMode = D3D10_DDI_CULL_BACK;
    const D3D10_DDI_DEPTH_STENCIL_DESC depthStencil = {};
    const D3D10_1_DDI_BLEND_DESC blend = {};
    CRef<CSamplerState> sampler = device.CreateSampler(sampling);
    CRef<CShader> shader = rig.PassingVertexShader();
    CRef<CElementLayout> layout = rig.FourFloatsLayout();
    CRef<CRasterState> raster = device.CreateRasterizerState(rasterizer);
    CRef<CDepthStencilState> depth = device.CreateDepthStencilState(depthStencil);
    CRef<CBlendState> blending = device.CreateBlendState(blend);
    ASSERT_TRUE(sampler && shader && layout && raster && depth && blending);
    ASSERT_TRUE(sampler->CpuSampler && shader->CpuShader && layout->CpuLayout);
    // The test's own references watch the objects through the destructions.
    const std::array<Plinth::CObject<CAllocator>*, 6> objects = {sampler.Get(), shader.Get(), layout.Get(),
                                                                 raster.Get(),  depth.Get(),  blending.Get()};
    const CRef<CSamplerState> watchedSampler = sampler;
    const CRef<CShader> watchedShader = shader;
    const CRef<CElementLayout> watchedLayout = layout;
    const CRef<CRasterState> watchedRaster = raster;
    const CRef<CDepthStencilState> watchedDepth = depth;
    const CRef<CBlendState> watchedBlend = blending;
    std::array<uint32_t, 6> held = {};
    for (size_t index = 0; index < objects.size(); ++index) {
        held[index] = objects[index]->GetReferenceCount();
    }

    rig.Hold();
    device.DestroySampler(std::move(sampler));
    device.DestroyShader(std::move(shader));
    device.DestroyElementLayout(std::move(layout));
    device.DestroyRasterizerState(std::move(raster));
    device.DestroyDepthStencilState(std::move(depth));
    device.DestroyBlendState(std::move(blending));
    EXPECT_EQ(rig.Ran.load(), 0u) << "a destruction waited for the work in flight";
    EXPECT_FALSE(device.IsSynchronous());
    for (size_t index = 0; index < objects.size(); ++index) {
        EXPECT_EQ(objects[index]->GetReferenceCount(), held[index]) << index << " was released under the work";
    }
    EXPECT_TRUE(watchedSampler->CpuSampler && watchedShader->CpuShader && watchedLayout->CpuLayout);

    rig.Release_();
    device.Synchronize();
    EXPECT_EQ(rig.Ran.load(), 1u);
    for (size_t index = 0; index < objects.size(); ++index) {
        EXPECT_EQ(objects[index]->GetReferenceCount(), held[index] - 1) << index;
    }
    EXPECT_FALSE(watchedSampler->CpuSampler || watchedShader->CpuShader || watchedLayout->CpuLayout);

    CRef<CResource> buffer = rig.Buffer(64, D3D10_DDI_BIND_SHADER_RESOURCE, Pattern(64, 0));
    ASSERT_TRUE(buffer);
    rig.Hold();
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rig.Release_();
    });
    device.DestroyResource(std::move(buffer));
    EXPECT_EQ(rig.Ran.load(), 2u) << "the resource went before the work in flight had run";
    EXPECT_TRUE(device.IsSynchronous());
    release.join();
    EXPECT_TRUE(rig.Fixture.RuntimeErrors.empty());
}

// Work in flight that fills a copy as a worker does: it holds the copy's record, then calls into the inner device,
// giving up after a time limit rather than staying stuck.
class CRecordFillingTask final : public COrderedTask {
public:
    CRecordFillingTask(uint32_t sequence, SDeviceLock& lock, SCloakingResource& record,
                       std::counting_semaphore<>& holding, std::counting_semaphore<>& proceed,
                       std::atomic<bool>& called)
        : COrderedTask(Single(sequence, 0, TaskState::Ready, &lock, 0), "filling", nullptr, nullptr), m_Lock(lock),
          m_Record(record), m_Holding(holding), m_Proceed(proceed), m_Called(called)
    {
    }
    void ExecuteAsync(DUDI::IPipeline&) override
    {
        const std::lock_guard guard(m_Record.m_Section);
        m_Holding.release();
        static_cast<void>(m_Proceed.try_acquire_for(std::chrono::seconds(3)));
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < limit) {
            if (m_Lock.Section.try_lock()) {
                m_Called = true;
                m_Lock.Section.unlock();
                return;
            }
            std::this_thread::yield();
        }
    }

private:
    SDeviceLock& m_Lock;
    SCloakingResource& m_Record;
    std::counting_semaphore<>& m_Holding;
    std::counting_semaphore<>& m_Proceed;
    std::atomic<bool>& m_Called;
};

// A worker takes a record's section before the lock record's, so the application's calls that hold the lock record's
// section must not wait for a record's: a rename in the inner device has the runtime bind the buffer again, under
// the lock, and a queued task released under the lock may drop a copy's last use. Either, made while a worker fills
// that record's copy, would leave the two waiting for each other.
TEST(SwitchingDevice, CallsMadeUnderTheLockDoNotWaitForARecordThatAWorkerFills)
{
    SHeldRig rig;
    CSwitchingDevice& device = *rig.Device;
    CRef<CResource> vertices = rig.Buffer(64, D3D10_DDI_BIND_VERTEX_BUFFER, Pattern(64, 3));
    ASSERT_TRUE(vertices && vertices->Cloaking);
    SCloakingResource& record = *vertices->Cloaking.Get();
    ASSERT_TRUE(record.GetCpuResource());
    const uint32_t zero = 0;
    CResource* bound = vertices.Get();
    const CList<CResource> list(&bound, 1);
    // The first binding of its kind waits for queued work; this one lets the binding below queue.
    device.IaSetVertexBuffers(0, list, &zero, &zero);
    // A copy that queued work pinned and that a rename then replaced: the work's release deletes it.
    DUDI::IResource* replaced = nullptr;
    const auto replace = [&] {
        replaced = record.GetCpuResource();
        replaced->AcquireSubresource(0);
        ASSERT_TRUE(record.Rename(nullptr));
        ASSERT_NE(record.GetCpuResource(), replaced);
    };
    const struct {
        const char* Name;
        std::function<void()> Before;
        std::function<void()> UnderLock;
    } cases[] = {
        {"binding the buffer again", [] {}, [&] { device.IaSetVertexBuffers(0, list, &zero, &zero); }},
        {"releasing a replaced copy", replace, [&] { record.ReleaseCpuResource(*replaced, 0); }},
    };
    for (const auto& step : cases) {
        SCOPED_TRACE(step.Name);
        step.Before();
        std::counting_semaphore<> holding{0};
        std::counting_semaphore<> proceed{0};
        std::atomic<bool> called = false;
        device.QueueSingleTask(
            new CRecordFillingTask(device.GetSequenceNumber(), *device.GetLock(), record, holding, proceed, called));
        ASSERT_TRUE(holding.try_acquire_for(std::chrono::seconds(3)));
        {
            const CDeviceLockScope call(*device.GetLock());
            ASSERT_TRUE(call.Entered());
            proceed.release();
            step.UnderLock();
        }
        device.Synchronize();
        EXPECT_TRUE(called) << "the worker holding the record never reached the inner device";
        EXPECT_TRUE(record.GetCpuResource());
    }
}

// Vertex and index buffers small enough for the software pipeline to keep in CPU memory, for one test.
class CSmallBufferCopies {
public:
    CSmallBufferCopies() { DUDI::SetSmallBufferPrivateCopies(true); }
    ~CSmallBufferCopies() { DUDI::SetSmallBufferPrivateCopies(false); }
    CSmallBufferCopies(const CSmallBufferCopies&) = delete;
    CSmallBufferCopies& operator=(const CSmallBufferCopies&) = delete;
};

// While the software pipeline draws, an update of a vertex buffer kept in CPU memory, whole or boxed, writes its CPU
// copy, which the draws read, and leaves the graphics processor's buffer as it was until the device goes back to the
// graphics processor, which then takes the copy's bytes.
TEST(SwitchingDevice, AnUpdateOfABufferKeptInCpuMemoryReachesTheBufferWhenTheDeviceReturnsToTheProcessor)
{
    const CSmallBufferCopies copies;
    SHeldRig rig;
    CSwitchingDevice& device = *rig.Device;
    CRef<CShader> shader = rig.PassingVertexShader();
    CRef<CElementLayout> layout = rig.FourFloatsLayout();
    const std::vector<uint8_t> first = Pattern(64, 1);
    CRef<CResource> vertices = rig.Buffer(64, D3D10_DDI_BIND_VERTEX_BUFFER, first);
    ASSERT_TRUE(shader && layout && vertices && vertices->Cloaking);
    ASSERT_TRUE(vertices->Cloaking.Get()->m_Renamable);
    const uint32_t stride = 16;
    const uint32_t offset = 0;
    CResource* bound = vertices.Get();
    device.VsSetShader(shader.Get());
    device.IaSetInputLayout(layout.Get());
    device.IaSetVertexBuffers(0, CList<CResource>(&bound, 1), &stride, &offset);
    device.IaSetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    device.Draw(4, 0);
    ASSERT_EQ(device.GetCurrentPath(), CSwitchingDevice::kCpuPath);

    const std::vector<uint8_t> whole = Pattern(64, 100);
    device.ResourceUpdateSubresourceUP(*vertices, 0, nullptr, whole.data(), 64, 64);
    const std::vector<uint8_t> part = Pattern(16, 200);
    const D3D10_DDI_BOX box = {16, 0, 0, 32, 1, 1};
    device.ResourceUpdateSubresourceUP(*vertices, 0, &box, part.data(), 16, 16);
    std::vector<uint8_t> expected = whole;
    std::ranges::copy(part, expected.begin() + 16);
    device.Draw(4, 0);
    device.Synchronize();
    const DUDI::IResource* copy = SCloakingResource::GetCounterpartOf(vertices.Get());
    ASSERT_TRUE(copy && copy->GetSubresourceOverride(0));
    EXPECT_EQ(Tests::BytesAt(copy->GetSubresourceOverride(0), 64), expected);
    EXPECT_EQ(rig.Contents(*vertices, 64), first);

    D3D10_DDI_RASTERIZER_DESC wireframe = {};
    wireframe.FillMode = D3D10_DDI_FILL_WIREFRAME;
    wireframe.CullMode = D3D10_DDI_CULL_NONE;
    CRef<CRasterState> raster = device.CreateRasterizerState(wireframe);
    ASSERT_TRUE(raster);
    device.SetRasterizerState(*raster);
    device.Draw(4, 0);
    ASSERT_EQ(device.GetCurrentPath(), CSwitchingDevice::kGpuPath);
    EXPECT_EQ(rig.Contents(*vertices, 64), expected);
    EXPECT_TRUE(rig.Fixture.RuntimeErrors.empty());
    bound = nullptr;
    device.IaSetVertexBuffers(0, CList<CResource>(&bound, 1), &stride, &offset);
    device.DestroyResource(std::move(vertices));
}

} // namespace
