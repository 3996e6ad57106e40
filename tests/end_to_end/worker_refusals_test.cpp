// A switching device whose workers meet a refusal while 64 queued draws run on the software pipeline: the runtime's
// lock, allocate or render callback refused once, at each of the calls of it that the case makes in turn, one of the
// heap allocations that the workers make refused, each in turn, or the kernel answering every call from one of them on
// with a removed device. What the workers meet ends as it does on the main thread: the failure, E_OUTOFMEMORY or the
// removal, is reported at a call that can report, work that reported nothing shows, the event after the draws answers,
// nothing waits for ever, and another device of the adapter draws right all the while.
//
// Every case runs on every generation, in step and with the processor lagging.
#include "host/kernel/misuse.h"
#include "host/runtime/refusal.h"
#include "tests/end_to_end/lagging_device.h"
#include "tests/end_to_end/register_vertices.h"
#include "tests/end_to_end/removal_answers.h"
#include "tests/support/failing_allocation.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 8;
constexpr uint32_t kDraws = 64;
// Each draw adds 1/255 to every channel of what the clear left, so that the target counts the draws that ran: one in
// 255 is a whole step of the format, and a sum of whole steps converts back exactly (Direct3D 11.3, 3.2.3.6).
constexpr uint32_t kCountedPixel = kDraws * 0x01010101u;
constexpr uint32_t kBluePixel = 0xFFFF0000u;
constexpr Color kNothing = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr Color kBlue = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr auto kTimeLimit = std::chrono::seconds(60);
// More calls that a removal can answer than a case makes.
constexpr uint32_t kCounting = 1'000'000;
constexpr std::string_view kVertexShader = "vs_4_0; dcl_input v0; dcl_output_siv o0, position; mov o0, v0; ret";
constexpr std::string_view kStepPixelShader =
    "ps_4_0; dcl_output o0.xyzw; mov o0, l(0.00392156886, 0.00392156886, 0.00392156886, 0.00392156886); ret";

// Refuses the call of one callback whose index among its calls, on any thread, is the chosen one.
std::atomic<const char*> g_Refused = "";
std::atomic<int64_t> g_RefusedIndex = -1;
std::atomic<int64_t> g_Calls = 0;

bool RefusesChosenCall(const char* callback)
{
    if (std::string_view(callback) != g_Refused.load()) {
        return false;
    }
    return g_Calls.fetch_add(1) == g_RefusedIndex.load();
}

void ChooseRefusal(const char* callback, int64_t index)
{
    g_RefusedIndex = -1;
    g_Calls = 0;
    g_Refused = callback;
    g_RefusedIndex = index;
}

// Two triangles over the whole target, each draw adding one step, after a clear to zero, drawn solid: on the software
// pipeline.
struct CQueuedDraws {
    explicit CQueuedDraws(CDevice& device)
        : Target(device.CreateResource({.Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                        .Width = kSize,
                                        .Height = kSize,
                                        .Bind = D3D10_DDI_BIND_RENDER_TARGET})),
          View(device.CreateRenderTargetView(Target)), Event(device.CreateQuery(D3D10DDI_QUERY_EVENT))
    {
        device.SetShader(device.CreateShader(kVertexShader));
        device.SetShader(device.CreateShader(kStepPixelShader));
        D3D10_1_DDI_BLEND_DESC blend = kDefaultBlend;
        blend.RenderTarget[0].BlendEnable = true;
        blend.RenderTarget[0].DestBlend = D3D10_DDI_BLEND_ONE;
        blend.RenderTarget[0].DestBlendAlpha = D3D10_DDI_BLEND_ONE;
        device.SetBlendState(device.CreateBlendState(blend));
        BindRegisterVertices(device, CoveringTriangles(), 1);
        device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        device.SetRenderTargets({View});
        device.SetViewport(kSize, kSize);
        device.Finish();
    }

    void Queue(CDevice& device) const
    {
        device.Clear(View, kNothing);
        for (uint32_t draw = 0; draw < kDraws; ++draw) {
            device.Draw(6);
        }
        device.End(Event);
    }

    CResource Target;
    CRenderTargetView View;
    CQuery Event;
};

// What one case met, call by call.
struct SMet {
    HRESULT Queued = S_OK, Finished = S_OK, Read = S_OK, Answered = S_OK;
    std::vector<uint32_t> Pixels;
};

SMet QueueAndWait(CDevice& device, const CQueuedDraws& draws)
{
    SMet met;
    met.Queued = Reported([&] { draws.Queue(device); });
    met.Finished = Reported([&] { device.Finish(); });
    met.Read = Reported([&] { met.Pixels = device.Read<uint32_t>(draws.Target); });
    BOOL done = 0;
    met.Answered = AwaitResult(device, draws.Event, done);
    return met;
}

bool IsAllowed(HRESULT result)
{
    return result == S_OK || result == E_OUTOFMEMORY || result == D3DDDIERR_DEVICEREMOVED;
}

class WorkerRefusals : public testing::TestWithParam<SDeviceMode> {
protected:
    static void SetUpTestSuite() { SetCallbackRefusal(&RefusesChosenCall); }
    static void TearDownTestSuite() { SetCallbackRefusal(nullptr); }
    void TearDown() override { ChooseRefusal("", -1); }

    // Runs `arrange` (given the device, before the work is queued) and the case on a thread of its own, so that a
    // wait that never ends fails the run instead of stopping it.
    template <typename TArrange, typename TAfter>
    static void RunCase(const std::string& what, TArrange&& arrange, TAfter&& after)
    {
        const CMisuseLog misuse;
        std::future<void> run = std::async(std::launch::async, [&] {
            SModeDevice mode(GetParam());
            CDevice healthy(*mode.Machine->Adapter, Interface::Direct3D11);
            const CResource beside = healthy.CreateResource({.Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                                             .Width = kSize,
                                                             .Height = kSize,
                                                             .Bind = D3D10_DDI_BIND_RENDER_TARGET});
            const CQueuedDraws draws(mode.Device);
            arrange(mode.Device);
            const SMet met = QueueAndWait(mode.Device, draws);
            after(mode.Device);
            for (const HRESULT result : {met.Queued, met.Finished, met.Read, met.Answered}) {
                EXPECT_TRUE(IsAllowed(result)) << what << ": " << result;
            }
            // Work that reported nothing shows; a query answers whatever happened.
            if (met.Queued == S_OK && met.Finished == S_OK && met.Read == S_OK) {
                EXPECT_THAT(met.Pixels, testing::Each(kCountedPixel)) << what;
            }
            // The device draws again, or reports the removal at every call.
            const bool removed = mode.Device.Session().IsRemoved();
            SMet again = QueueAndWait(mode.Device, draws);
            if (removed) {
                EXPECT_EQ(again.Read, D3DDDIERR_DEVICEREMOVED) << what;
            } else {
                EXPECT_EQ(again.Queued, S_OK) << what;
                EXPECT_EQ(again.Read, S_OK) << what;
                EXPECT_THAT(again.Pixels, testing::Each(kCountedPixel)) << what;
            }
            EXPECT_TRUE(IsAllowed(again.Answered)) << what;
            healthy.Clear(healthy.CreateRenderTargetView(beside), kBlue);
            EXPECT_THAT(healthy.Read<uint32_t>(beside), testing::Each(kBluePixel)) << what;
        });
        if (run.wait_for(kTimeLimit) == std::future_status::timeout) {
            std::cerr << what << ": the device waits for ever\n";
            std::abort();
        }
        run.get();
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << what;
    }
};

// Each call of each callback that can fail, refused alone.
TEST_P(WorkerRefusals, EachRefusedCallbackEndsAsOnTheMainThread)
{
    for (const char* callback : {"Lock", "Allocate", "Render"}) {
        int64_t calls = 0;
        RunCase(
            std::string(callback) + " counted", [&](CDevice&) { ChooseRefusal(callback, -1); },
            [&](CDevice&) { calls = g_Calls.load(); });
        ASSERT_FALSE(HasFailure());
        for (int64_t refused = 0; refused < calls; ++refused) {
            const std::string what = std::string(callback) + " call " + std::to_string(refused) + " of " +
                                     std::to_string(calls) + " refused";
            RunCase(
                what, [&](CDevice&) { ChooseRefusal(callback, refused); }, [](CDevice&) { ChooseRefusal("", -1); });
        }
    }
}

// Each heap allocation that the workers make, refused alone.
TEST_P(WorkerRefusals, EachRefusedAllocationOfAWorkerEndsAsOnTheMainThread)
{
    std::optional<::Test::CFailingWorkerAllocation> refusal;
    size_t requests = 0;
    RunCase(
        "counting", [&](CDevice&) { refusal.emplace(); },
        [&](CDevice&) {
            requests = refusal->Requests();
            refusal.reset();
        });
    ASSERT_GT(requests, 0u);
    for (size_t refused = 0; refused < requests; ++refused) {
        RunCase(
            "worker allocation " + std::to_string(refused) + " of " + std::to_string(requests) + " refused",
            [&](CDevice&) { refusal.emplace(refused); }, [&](CDevice&) { refusal.reset(); });
    }
}

// The kernel loses the device at each of the calls that the case makes of it, from any thread.
TEST_P(WorkerRefusals, ARemovalThatAWorkerMeetsEndsAsOnTheMainThread)
{
    uint32_t calls = 0;
    RunCase(
        "counting", [](CDevice& device) { device.Session().CallsUntilRemoval = kCounting; },
        [&](CDevice& device) { calls = kCounting - *device.Session().CallsUntilRemoval; });
    ASSERT_GT(calls, 0u);
    for (uint32_t removal = 0; removal < calls; ++removal) {
        RunCase(
            "removed at call " + std::to_string(removal) + " of " + std::to_string(calls),
            [&](CDevice& device) { device.Session().CallsUntilRemoval = removal; }, [](CDevice&) {});
    }
}

std::vector<SDeviceMode> SwitchingModes()
{
    std::vector<SDeviceMode> modes;
    for (const SDeviceMode& mode : AllDeviceModes()) {
        if (mode.Switching) {
            modes.push_back(mode);
        }
    }
    return modes;
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, WorkerRefusals, testing::ValuesIn(SwitchingModes()),
                         [](const testing::TestParamInfo<SDeviceMode>& info) {
                             std::string name = info.param.Name();
                             std::ranges::replace_if(
                                 name, [](char c) { return c == ' ' || c == ',' || c == '-'; }, '_');
                             return name;
                         });

} // namespace
} // namespace Host
