// What a caller meets when the kernel refuses a batch or loses the device, judged by Direct3D's rules and the DDI's:
//
// - a flush, a draw or a clear returns nothing and may report only a removed device (D3DDDIERR_DEVICEREMOVED, which
//   the runtime turns into DXGI_ERROR_DEVICE_REMOVED) through the runtime's error callback; work that the kernel
//   took late shows, and work that is lost leaves the device removed;
// - every query whose work was issued answers: its result once the work is done, or the removal (Direct3D 11.3,
//   20.4.5: a removed device is signalled, and a query of it does not stay pending for ever);
// - once the kernel has answered a call with the removal, every call of the device that needs the kernel reports the
//   removal, none another failure, nothing waits for ever, and another device of the adapter draws on untouched.
//
// Every case runs on every generation, on both device kinds, in step and with the processor lagging.
#include "host/kernel/device_kind_setting.h"
#include "host/kernel/misuse.h"
#include "host/runtime/refusal.h"
#include "host/scenes/targets.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/removal_answers.h"

#include <gmock/gmock.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 8;
constexpr uint32_t kPixels = kSize * kSize;
constexpr Color kRed = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr uint32_t kGreenPixel = 0xFF00FF00u;
constexpr uint32_t kBluePixel = 0xFFFF0000u;

// A triangle that covers the whole viewport, made from the vertex ids alone, in green.
constexpr char kCoveringVertexShader[] =
    "vs_4_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0, position; dcl_temps 1;"
    "ieq r0.xy, v0.xxxx, l(2, 1, 0, 0); movc o0.xy, r0.xyxx, l(3.0, 3.0, 0.0, 0.0), l(-1.0, -1.0, 0.0, 0.0);"
    "mov o0.zw, l(0.0, 0.0, 0.5, 1.0); ret";
constexpr char kGreenPixelShader[] = "ps_4_0; dcl_output o0; mov o0, l(0.0, 1.0, 0.0, 1.0); ret";

// Every type of query, each begun before the draw where it has a beginning, and ended after it.
struct SQueryType {
    D3D10DDI_QUERY Type;
    bool HasBegin;
};
constexpr SQueryType kQueryTypes[] = {
    {D3D10DDI_QUERY_EVENT, false},
    {D3D10DDI_QUERY_OCCLUSION, true},
    {D3D10DDI_QUERY_TIMESTAMP, false},
    {D3D10DDI_QUERY_TIMESTAMPDISJOINT, true},
    {D3D10DDI_QUERY_PIPELINESTATS, true},
    {D3D10DDI_QUERY_OCCLUSIONPREDICATE, true},
    {D3D10DDI_QUERY_STREAMOUTPUTSTATS, true},
    {D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE, true},
    {D3D11DDI_QUERY_PIPELINESTATS, true},
    {D3D11DDI_QUERY_STREAMOUTPUTSTATS_STREAM0, true},
    {D3D11DDI_QUERY_STREAMOUTPUTSTATS_STREAM1, true},
    {D3D11DDI_QUERY_STREAMOUTPUTSTATS_STREAM2, true},
    {D3D11DDI_QUERY_STREAMOUTPUTSTATS_STREAM3, true},
    {D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM0, true},
    {D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM1, true},
    {D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM2, true},
    {D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM3, true},
};

// Room for the largest result of any query.
using SAnyResult = std::array<uint64_t, 16>;

// Binds the covering green triangle's shaders, drawing into all of `view`, on the device or one of its contexts.
void BindGreenCover(CDevice& device, CContext& context, const CRenderTargetView& view)
{
    context.SetShader(device.CreateShader(kCoveringVertexShader));
    context.SetShader(device.CreateShader(kGreenPixelShader));
    context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context.SetRenderTargets({view});
    context.SetViewport(kSize, kSize);
}

// The work of each case: a clear, a draw over all of the target and a copy of it into a second target, with an event
// and an occlusion query around the draw, and a query of every type.
struct CRemovalScene {
    explicit CRemovalScene(CDevice& device)
        : Target(device, kSize, kSize), Copy(device, kSize, kSize), Event(device.CreateQuery(D3D10DDI_QUERY_EVENT)),
          Occlusion(device.CreateQuery(D3D10DDI_QUERY_OCCLUSION))
    {
        for (const SQueryType& type : kQueryTypes) {
            Others.push_back(device.CreateQuery(type.Type));
        }
        BindGreenCover(device, device, Target.View);
        device.Finish();
    }

    void Queue(CDevice& device) const
    {
        device.Clear(Target.View, kRed);
        for (size_t index = 0; index < Others.size(); ++index) {
            if (kQueryTypes[index].HasBegin) {
                device.Begin(Others[index]);
            }
        }
        device.Begin(Occlusion);
        device.Draw(3);
        device.End(Occlusion);
        for (const CQuery& query : Others) {
            device.End(query);
        }
        device.Copy(Copy.Resource, Target.Resource);
        device.End(Event);
    }

    CTarget Target;
    CTarget Copy;
    CQuery Event;
    CQuery Occlusion;
    std::vector<CQuery> Others;
};

class DeviceRemoval : public testing::TestWithParam<SRun> {
protected:
    static void SetUpTestSuite() { SetCallbackRefusal(&RefusesCountedCalls); }
    static void TearDownTestSuite() { SetCallbackRefusal(nullptr); }
    void TearDown() override { RefuseNextCalls("Render", 0); }

    void SetUp() override
    {
        if (GetParam().IsSwitching) {
            m_Kind.emplace(DeviceKind::Switching);
        }
    }

    std::optional<CDeviceKindSetting> m_Kind;
};

// One refusal of the render callback is a kernel short of memory for a moment: the batch goes at the next try, its
// clear and draw show, its queries answer, and nothing is reported. A kernel that never takes the batch loses its
// work, and the device with it: the flush reports the removal, and so do the queries of the lost work.
TEST_P(DeviceRemoval, ARefusedBatchIsSentAgainOrEndsAsARemovedDevice)
{
    const SRun& run = GetParam();
    for (const bool refusedForGood : {false, true}) {
        SCOPED_TRACE(refusedForGood ? "every render refused" : "one render refused");
        const CMisuseLog misuse;
        {
            CSystem system(run.Profile);
            system.Kernel.HoldBatches(run.Lags);
            CDevice device(system);
            const CRemovalScene scene(device);
            scene.Queue(device);
            const int refusals = refusedForGood ? 1000 : 1;
            RefuseNextCalls("Render", refusals);
            const HRESULT flushed = Reported([&] { device.Flush(); });
            const bool refusedAny = CallsLeftToRefuse() < refusals;
            RefuseNextCalls("Render", 0);
            EXPECT_TRUE(refusedAny);
            BOOL done = 0;
            uint64_t passed = 0;
            for (size_t index = 0; index < scene.Others.size(); ++index) {
                SAnyResult any = {};
                EXPECT_EQ(AwaitResult(device, scene.Others[index], any),
                          refusedForGood ? D3DDDIERR_DEVICEREMOVED : S_OK)
                    << "query type " << kQueryTypes[index].Type;
            }
            if (refusedForGood) {
                EXPECT_EQ(flushed, D3DDDIERR_DEVICEREMOVED);
                EXPECT_EQ(AwaitResult(device, scene.Event, done), D3DDDIERR_DEVICEREMOVED);
                EXPECT_EQ(AwaitResult(device, scene.Occlusion, passed), D3DDDIERR_DEVICEREMOVED);
                EXPECT_EQ(Reported([&] { device.Flush(); }), D3DDDIERR_DEVICEREMOVED);
                EXPECT_EQ(Reported([&] { device.Present(scene.Target.Resource); }), D3DDDIERR_DEVICEREMOVED);
            } else {
                EXPECT_EQ(flushed, S_OK);
                EXPECT_EQ(AwaitResult(device, scene.Event, done), S_OK);
                EXPECT_EQ(done, 1);
                EXPECT_EQ(AwaitResult(device, scene.Occlusion, passed), S_OK);
                EXPECT_EQ(passed, kPixels);
                EXPECT_THAT(scene.Target.Read(device).Pixels, testing::Each(kGreenPixel));
                EXPECT_THAT(scene.Copy.Read(device).Pixels, testing::Each(kGreenPixel));
            }
        }
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
    }
}

// The kernel loses the device while a clear, a draw, a copy, an event and an occlusion query wait to be sent, at each
// of the calls that the device makes of it from then on. A call that a removal answered reports the removal, and so
// does every later call that needs the kernel: the flush, a clear then a flush, the queries, a creation and a map.
// Another device of the same adapter draws right all the while.
TEST_P(DeviceRemoval, EveryCallAfterTheKernelLostTheDeviceReportsTheRemoval)
{
    const SRun& run = GetParam();
    // How many calls that a removal can answer the case makes in all, counted on a device that the kernel keeps.
    uint32_t calls = 0;
    {
        CSystem system(run.Profile);
        system.Kernel.HoldBatches(run.Lags);
        CDevice device(system);
        const CRemovalScene scene(device);
        constexpr uint32_t kCounting = 1'000'000;
        device.Session().CallsUntilRemoval = kCounting;
        scene.Queue(device);
        device.Finish();
        BOOL done = 0;
        uint64_t passed = 0;
        ASSERT_EQ(AwaitResult(device, scene.Event, done), S_OK);
        ASSERT_EQ(AwaitResult(device, scene.Occlusion, passed), S_OK);
        for (const CQuery& query : scene.Others) {
            SAnyResult any = {};
            ASSERT_EQ(AwaitResult(device, query, any), S_OK);
        }
        ASSERT_THAT(scene.Copy.Read(device).Pixels, testing::Each(kGreenPixel));
        device.Present(scene.Target.Resource);
        const CResource staging = device.CreateResource(BufferDescription(64, 0, D3D10_DDI_USAGE_STAGING));
        device.Map(staging, D3D10_DDI_MAP_READ);
        device.Unmap(staging);
        calls = kCounting - *device.Session().CallsUntilRemoval;
    }
    ASSERT_GT(calls, 0u);
    for (uint32_t removal = 0; removal <= calls; ++removal) {
        SCOPED_TRACE("removed at call " + std::to_string(removal) + " of " + std::to_string(calls));
        const CMisuseLog misuse;
        {
            SDeviceBesideHealthy devices(run, kSize);
            CDevice& device = devices.Device;
            const CRemovalScene scene(device);
            device.Session().CallsUntilRemoval = removal;
            // Whatever a call reports is the removal, and once one has, every later one that needs the kernel does. A
            // query whose result was there before may still give it: a removed device fails silently but where the
            // application must hear of it.
            bool removed = false;
            const auto expect = [&](HRESULT result) {
                if (removed) {
                    EXPECT_EQ(result, D3DDDIERR_DEVICEREMOVED);
                } else if (result != S_OK) {
                    EXPECT_EQ(result, D3DDDIERR_DEVICEREMOVED);
                    removed = true;
                }
            };
            const auto expectAnswer = [&](HRESULT result) {
                if (result != S_OK) {
                    EXPECT_EQ(result, D3DDDIERR_DEVICEREMOVED);
                    removed = true;
                }
            };
            expect(Reported([&] { scene.Queue(device); }));
            expect(Reported([&] { device.Flush(); }));
            BOOL done = 0;
            uint64_t passed = 0;
            const HRESULT event = AwaitResult(device, scene.Event, done);
            expectAnswer(event);
            const HRESULT occlusion = AwaitResult(device, scene.Occlusion, passed);
            expectAnswer(occlusion);
            if (occlusion == S_OK) {
                EXPECT_EQ(passed, kPixels);
            }
            if (event == S_OK) {
                EXPECT_EQ(done, 1);
            }
            std::optional<SPicture> copied;
            expect(Reported([&] { copied = scene.Copy.Read(device); }));
            if (copied && !removed) {
                EXPECT_THAT(copied->Pixels, testing::Each(kGreenPixel));
            }
            for (const CQuery& query : scene.Others) {
                SAnyResult any = {};
                expectAnswer(AwaitResult(device, query, any));
            }
            expect(Reported([&] { device.Present(scene.Target.Resource); }));
            EXPECT_TRUE(device.Session().IsRemoved() || !removed);
            // Every later call that needs the kernel answers the removal.
            if (device.Session().IsRemoved()) {
                EXPECT_EQ(Reported([&] {
                              device.Clear(scene.Target.View, kRed);
                              device.Flush();
                          }),
                          D3DDDIERR_DEVICEREMOVED);
                EXPECT_EQ(Reported([&] { device.CreateResource(BufferDescription(64, D3D10_DDI_BIND_VERTEX_BUFFER)); }),
                          D3DDDIERR_DEVICEREMOVED);
                EXPECT_EQ(Reported([&] { scene.Target.Read(device); }), D3DDDIERR_DEVICEREMOVED);
                EXPECT_EQ(Reported([&] { device.Present(scene.Target.Resource); }), D3DDDIERR_DEVICEREMOVED);
            }
            devices.ExpectHealthyClear({0.0f, 0.0f, 1.0f, 1.0f}, kBluePixel);
        }
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
    }
}

// A deferred context's recording of a map that discards, a clear and a draw, finished and run on the immediate context,
// with the kernel losing the device at each of the calls that the case makes of it. A deferred context belongs to its
// device: once the device is removed, what the context is asked for reports the removal as the device does, and the
// lists and their memory are given back whole at release.
TEST_P(DeviceRemoval, ADeferredContextAnswersAsItsRemovedDevice)
{
    const SRun& run = GetParam();
    if (run.IsSwitching) {
        GTEST_SKIP() << "a switching device records no command lists of its own";
    }
    // What the making of a context, its map and the rest of its recording report, and the list if there is one.
    struct SRecording {
        HRESULT Made = S_OK, Mapped = S_OK, Recorded = S_OK;
        std::optional<CCommandList> List;
    };
    const auto record = [](CDevice& device, const CRemovalScene& scene, const CResource& buffer) {
        SRecording recording;
        std::optional<CDeferredContext> context;
        recording.Made = Reported([&] { context.emplace(device, ListRecording::ByDriver); });
        if (!context) {
            return recording;
        }
        recording.Mapped = Reported([&] {
            const D3D10DDI_MAPPED_SUBRESOURCE mapped = context->Map(buffer, D3D10_DDI_MAP_WRITE_DISCARD);
            std::memset(mapped.pData, 0, 64);
            context->Unmap(buffer);
        });
        recording.Recorded = Reported([&] {
            BindGreenCover(device, *context, scene.Target.View);
            context->Clear(scene.Target.View, kRed);
            context->Draw(3);
            recording.List.emplace(context->Finish());
        });
        return recording;
    };
    uint32_t calls = 0;
    {
        CSystem system(run.Profile);
        system.Kernel.HoldBatches(run.Lags);
        CDevice device(system);
        const CRemovalScene scene(device);
        const CResource buffer =
            device.CreateResource(BufferDescription(64, D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC));
        constexpr uint32_t kCounting = 1'000'000;
        device.Session().CallsUntilRemoval = kCounting;
        SRecording recording = record(device, scene, buffer);
        ASSERT_EQ(recording.Made, S_OK);
        ASSERT_EQ(recording.Mapped, S_OK);
        ASSERT_EQ(recording.Recorded, S_OK);
        device.Execute(*recording.List);
        ASSERT_THAT(scene.Target.Read(device).Pixels, testing::Each(kGreenPixel));
        calls = kCounting - *device.Session().CallsUntilRemoval;
    }
    for (uint32_t removal = 0; removal <= calls; ++removal) {
        SCOPED_TRACE("removed at call " + std::to_string(removal) + " of " + std::to_string(calls));
        const CMisuseLog misuse;
        {
            CSystem system(run.Profile);
            system.Kernel.HoldBatches(run.Lags);
            CDevice device(system);
            const CRemovalScene scene(device);
            const CResource buffer =
                device.CreateResource(BufferDescription(64, D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC));
            device.Session().CallsUntilRemoval = removal;
            SRecording recording = record(device, scene, buffer);
            if (device.Session().IsRemoved()) {
                EXPECT_EQ(Reported([&] { device.Flush(); }), D3DDDIERR_DEVICEREMOVED);
            }
            for (const HRESULT result : {recording.Made, recording.Mapped, recording.Recorded}) {
                EXPECT_TRUE(result == S_OK || result == D3DDDIERR_DEVICEREMOVED) << result;
            }
            const HRESULT executed = Reported([&] {
                if (recording.List) {
                    device.Execute(*recording.List);
                }
                device.Flush();
            });
            EXPECT_TRUE(executed == S_OK || executed == D3DDDIERR_DEVICEREMOVED) << executed;
            if (device.Session().IsRemoved()) {
                // A context that records now hears of the removal at its first call that needs the kernel.
                const SRecording after = record(device, scene, buffer);
                EXPECT_EQ(after.Made == S_OK ? after.Mapped : after.Made, D3DDDIERR_DEVICEREMOVED);
                EXPECT_TRUE(after.Recorded == S_OK || after.Recorded == D3DDDIERR_DEVICEREMOVED) << after.Recorded;
            } else {
                std::optional<SPicture> read;
                const HRESULT result = Reported([&] { read = scene.Target.Read(device); });
                if (result == S_OK) {
                    EXPECT_THAT(read->Pixels, testing::Each(kGreenPixel));
                } else {
                    EXPECT_EQ(result, D3DDDIERR_DEVICEREMOVED);
                }
            }
        }
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, DeviceRemoval, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
