// A switching device whose workers meet a refusal while 64 queued draws run on the software pipeline: the runtime's
// lock, allocate or render callback refused once, at each of the calls of it that the case makes in turn, one of the
// heap allocations that the workers make refused, each in turn, or the kernel answering every call from one of them on
// with a removed device; and the calling thread's allocations for the draws, or for a clear, a copy or a query queued
// behind them, refused, each in turn. Work that could not be done after its call was answered is lost, and a draw, a
// clear, a query's end or a flush may report no other failure than a removed device, as work that runs out of memory
// once it is being executed removes the device (Direct3D 11.3, 5.9.5.4): such calls report nothing or the removal,
// never the refusal, and only a map may report its own. Work that reported nothing shows, an event ended on a lost
// device answers the removal, nothing waits for ever, and another device of the adapter draws right all the while.
//
// Every case runs on every generation, in step and with the processor lagging.
#include "host/kernel/misuse.h"
#include "host/runtime/refusal.h"
#include "tests/end_to_end/kept_driver.h"
#include "tests/end_to_end/lagging_device.h"
#include "tests/end_to_end/register_vertices.h"
#include "tests/end_to_end/removal_answers.h"
#include "tests/end_to_end/wait_limit.h"
#include "tests/support/failing_allocation.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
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
    }

    CResource Target;
    CRenderTargetView View;
    CQuery Event;
};

// What one call reported, and whether the device was lost before it began: the kernel had answered a removal, or an
// earlier call had reported one. Which thread makes the call of the kernel that a case refuses or loses the device at
// depends on how fast the workers run, so the case judges each call by what had happened when it began, never by
// which call the refusal was meant for.
struct SCall {
    HRESULT Result = S_OK;
    bool RemovedBefore = false;
};

// What one round of queued work met, call by call.
struct SMet {
    SCall Queued, Ended, Finished, Read, Answered;
    std::vector<uint32_t> Pixels;
};

class CRound {
public:
    explicit CRound(CDevice& device) : m_Device(device) {}

    SMet QueueAndWait(const CQueuedDraws& draws)
    {
        SMet met;
        met.Queued = Call([&] { draws.Queue(m_Device); });
        met.Ended = Call([&] { m_Device.End(draws.Event); });
        met.Finished = Call([&] { m_Device.Finish(); });
        met.Read = Call([&] { met.Pixels = m_Device.Read<uint32_t>(draws.Target); });
        met.Answered = Call([&] {
            BOOL done = 0;
            if (const HRESULT answer = AwaitResult(m_Device, draws.Event, done); answer != S_OK) {
                throw CDriverError("GetData", answer);
            }
            EXPECT_EQ(done, 1) << "the event's answer";
        });
        return met;
    }

    // Whether the device is lost by now, as the kernel or the device itself said.
    bool IsRemoved() const { return m_Reported || m_Device.Session().IsRemoved(); }

private:
    template <typename TCall>
    SCall Call(TCall&& call)
    {
        SCall made{.RemovedBefore = IsRemoved()};
        made.Result = Reported(call);
        m_Reported = m_Reported || made.Result == D3DDDIERR_DEVICEREMOVED;
        return made;
    }

    CDevice& m_Device;
    bool m_Reported = false;
};

// A clear, a draw, a query's end and a flush report no failure but a removed device, and work that a worker could
// not do is lost with the device. A map may also report its own refusal.
bool IsAllowedOfQueuedWork(HRESULT result)
{
    return result == S_OK || result == D3DDDIERR_DEVICEREMOVED;
}

bool IsAllowedOfMap(HRESULT result, HRESULT refusal)
{
    return IsAllowedOfQueuedWork(result) || result == refusal;
}

// Judges one round: every call reports what a call may, and the event answers; once the device is lost, the flush and
// the map, which need the kernel, report the loss, and an event ended after the loss answers it; work whose calls
// reported nothing shows.
void ExpectRound(const SMet& met, HRESULT refusal, const std::string& what)
{
    for (const SCall& call : {met.Queued, met.Ended, met.Finished, met.Answered}) {
        EXPECT_TRUE(IsAllowedOfQueuedWork(call.Result)) << what << ": " << call.Result;
    }
    EXPECT_TRUE(IsAllowedOfMap(met.Read.Result, refusal)) << what << ": " << met.Read.Result;
    for (const SCall& call : {met.Finished, met.Read}) {
        if (call.RemovedBefore) {
            EXPECT_EQ(call.Result, D3DDDIERR_DEVICEREMOVED) << what;
        }
    }
    if (met.Ended.RemovedBefore) {
        EXPECT_EQ(met.Answered.Result, D3DDDIERR_DEVICEREMOVED) << what << ": the event ended on a removed device";
    }
    if (met.Queued.Result == S_OK && met.Ended.Result == S_OK && met.Finished.Result == S_OK &&
        met.Read.Result == S_OK) {
        EXPECT_THAT(met.Pixels, testing::Each(kCountedPixel)) << what;
    }
}

// Runs `body(device, draws)` within the time limit on a fresh device of `mode` whose draws are set up but not queued,
// and checks that the kernel met no misuse; answers what `body` answers.
template <typename TBody>
size_t RunOnFreshDevice(const SDeviceMode& mode, const std::string& what, TBody&& body)
{
    size_t answer = 0;
    const CMisuseLog misuse;
    RunOrStopIfItWaitsForEver(what, [&] {
        SModeDevice fresh(mode);
        const CQueuedDraws draws(fresh.Device);
        answer = body(fresh.Device, draws);
    });
    EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << what;
    return answer;
}

class WorkerRefusals : public testing::TestWithParam<SDeviceMode> {
protected:
    // Each refusal makes a fresh system; the driver stays loaded from the first to the last.
    static void SetUpTestSuite()
    {
        SetCallbackRefusal(&RefusesChosenCall);
        CKeptDriver::Keep();
    }
    static void TearDownTestSuite()
    {
        CKeptDriver::Release();
        SetCallbackRefusal(nullptr);
    }
    void TearDown() override { ChooseRefusal("", -1); }

    // Runs `arrange` (given the device, before the work is queued) and the case within the time limit.
    template <typename TArrange, typename TAfter>
    static void RunCase(const std::string& what, TArrange&& arrange, TAfter&& after, HRESULT refusal = E_OUTOFMEMORY)
    {
        const CMisuseLog misuse;
        RunOrStopIfItWaitsForEver(what, [&] {
            SModeDevice mode(GetParam());
            CDevice healthy(*mode.Machine->Adapter, Interface::Direct3D11);
            const CResource beside = healthy.CreateResource({.Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                                             .Width = kSize,
                                                             .Height = kSize,
                                                             .Bind = D3D10_DDI_BIND_RENDER_TARGET});
            const CQueuedDraws draws(mode.Device);
            arrange(mode.Device);
            CRound round(mode.Device);
            const SMet met = round.QueueAndWait(draws);
            after(mode.Device);
            ExpectRound(met, refusal, what);
            // The device draws again, or reports the removal at every call that needs the kernel. A refusal that the
            // first round did not reach is gone by now; a removal still to come strikes this round instead.
            const SMet again = round.QueueAndWait(draws);
            ExpectRound(again, refusal, what + ", again");
            if (!round.IsRemoved()) {
                for (const SCall& call : {again.Queued, again.Ended, again.Finished, again.Read, again.Answered}) {
                    EXPECT_EQ(call.Result, S_OK) << what << ", again";
                }
                EXPECT_THAT(again.Pixels, testing::Each(kCountedPixel)) << what << ", again";
            }
            healthy.Clear(healthy.CreateRenderTargetView(beside), kBlue);
            EXPECT_THAT(healthy.Read<uint32_t>(beside), testing::Each(kBluePixel)) << what;
        });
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

// Each heap allocation that the 64 draws make on the calling thread, refused alone. A draw whose work cannot be queued
// is lost, and a draw may report no other failure than a removed device: the draws show, or they report the removal,
// and so do the flush and the event ended behind them.
TEST_P(WorkerRefusals, EachRefusedAllocationOfTheQueuingThreadEndsAsARemoval)
{
    const auto drawAll = [](CDevice& device) {
        for (uint32_t draw = 0; draw < kDraws; ++draw) {
            device.Draw(6);
        }
    };
    size_t requests = 0;
    RunOrStopIfItWaitsForEver("counting", [&] {
        SModeDevice mode(GetParam());
        const CQueuedDraws draws(mode.Device);
        mode.Device.Clear(draws.View, kNothing);
        const ::Test::CFailingAllocation counting;
        drawAll(mode.Device);
        requests = counting.Requests();
    });
    ASSERT_GT(requests, 0u);
    for (size_t refused = 0; refused < requests; ++refused) {
        const std::string what =
            "allocation " + std::to_string(refused) + " of " + std::to_string(requests) + " of the draws refused";
        const CMisuseLog misuse;
        RunOrStopIfItWaitsForEver(what, [&] {
            SModeDevice mode(GetParam());
            CDevice& device = mode.Device;
            const CQueuedDraws draws(device);
            device.Clear(draws.View, kNothing);
            HRESULT drawn = S_OK;
            {
                const ::Test::CFailingAllocation refusal(refused);
                drawn = Reported([&] { drawAll(device); });
            }
            EXPECT_TRUE(IsAllowedOfQueuedWork(drawn)) << what << ": " << drawn;
            const HRESULT ended = Reported([&] { device.End(draws.Event); });
            BOOL done = 0;
            const HRESULT answered = AwaitResult(device, draws.Event, done);
            if (drawn == S_OK) {
                EXPECT_EQ(ended, S_OK) << what;
                EXPECT_EQ(answered, S_OK) << what;
                EXPECT_EQ(done, 1) << what;
                EXPECT_THAT(device.Read<uint32_t>(draws.Target), testing::Each(kCountedPixel)) << what;
            } else {
                EXPECT_EQ(answered, D3DDDIERR_DEVICEREMOVED) << what;
                EXPECT_EQ(Reported([&] { device.Flush(); }), D3DDDIERR_DEVICEREMOVED) << what;
            }
        });
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << what;
    }
}

// A call without a result made behind the 64 queued draws, whose task takes its place among them, with each heap
// allocation that it makes on the application's thread refused in turn. A clear, a copy and a query's Begin and End
// may report no other failure than a removed device (Direct3D 11.3, 5.9.5.4): the call reports nothing and its work
// shows, or it reports the removal, and then the flush after it does too. An occlusion query with no draw between its
// Begin and End counts no samples (20.4.6).
TEST_P(WorkerRefusals, EachRefusedAllocationOfACallBehindQueuedDrawsEndsAsARemoval)
{
    struct SQueuedCall {
        const char* Name;
        // Makes the call behind the queued draws.
        void (*Call)(CDevice& device, const CQueuedDraws& draws, const CResource& copy, const CQuery& occlusion);
        // Judges, once the call reported nothing and the device is kept, that its work was done.
        void (*Judge)(CDevice& device, const CQueuedDraws& draws, const CResource& copy, const CQuery& occlusion);
    };
    static constexpr SQueuedCall kCalls[] = {
        {"a clear",
         [](CDevice& device, const CQueuedDraws& draws, const CResource&, const CQuery&) {
             device.Clear(draws.View, kBlue);
         },
         [](CDevice& device, const CQueuedDraws& draws, const CResource&, const CQuery&) {
             EXPECT_THAT(device.Read<uint32_t>(draws.Target), testing::Each(kBluePixel));
         }},
        {"a copy",
         [](CDevice& device, const CQueuedDraws& draws, const CResource& copy, const CQuery&) {
             device.Copy(copy, draws.Target);
         },
         [](CDevice& device, const CQueuedDraws&, const CResource& copy, const CQuery&) {
             EXPECT_THAT(device.Read<uint32_t>(copy), testing::Each(kCountedPixel));
         }},
        {"an event's end",
         [](CDevice& device, const CQueuedDraws& draws, const CResource&, const CQuery&) { device.End(draws.Event); },
         [](CDevice& device, const CQueuedDraws& draws, const CResource&, const CQuery&) {
             BOOL done = 0;
             EXPECT_EQ(AwaitResult(device, draws.Event, done), S_OK);
             EXPECT_EQ(done, 1);
         }},
        {"an occlusion query's begin and end",
         [](CDevice& device, const CQueuedDraws&, const CResource&, const CQuery& occlusion) {
             device.Begin(occlusion);
             device.End(occlusion);
         },
         [](CDevice& device, const CQueuedDraws&, const CResource&, const CQuery& occlusion) {
             uint64_t samples = ~uint64_t{0};
             EXPECT_EQ(AwaitResult(device, occlusion, samples), S_OK);
             EXPECT_EQ(samples, 0u) << "no draw between the begin and the end";
         }},
    };
    for (const SQueuedCall& queued : kCalls) {
        const auto run = [&](size_t failing, const std::string& what) {
            return RunOnFreshDevice(GetParam(), what, [&](CDevice& device, const CQueuedDraws& draws) {
                const CResource copy = device.CreateResource({.Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                                              .Width = kSize,
                                                              .Height = kSize,
                                                              .Bind = D3D10_DDI_BIND_RENDER_TARGET});
                const CQuery occlusion = device.CreateQuery(D3D10DDI_QUERY_OCCLUSION);
                device.Finish();
                draws.Queue(device);
                HRESULT reported = S_OK;
                size_t requests = 0;
                {
                    const ::Test::CFailingAllocation refusal(failing);
                    reported = Reported([&] { queued.Call(device, draws, copy, occlusion); });
                    requests = refusal.Requests();
                }
                EXPECT_TRUE(IsAllowedOfQueuedWork(reported)) << what << ": " << reported;
                if (reported == D3DDDIERR_DEVICEREMOVED) {
                    EXPECT_EQ(Reported([&] { device.Flush(); }), D3DDDIERR_DEVICEREMOVED) << what;
                } else if (reported == S_OK && !device.Session().IsRemoved()) {
                    SCOPED_TRACE(what);
                    queued.Judge(device, draws, copy, occlusion);
                }
                return requests;
            });
        };
        const size_t requests = run(::Test::CFailingAllocation::kNever, std::string(queued.Name) + ", nothing refused");
        ASSERT_GT(requests, 0u) << queued.Name;
        for (size_t failing = 0; failing < requests; ++failing) {
            run(failing, std::string(queued.Name) + ": allocation " + std::to_string(failing) + " of " +
                             std::to_string(requests) + " refused");
        }
    }
}

// The kernel loses the device at each of the calls that the case makes of it, from any thread.
TEST_P(WorkerRefusals, ARemovalThatAWorkerMeetsEndsAsOnTheMainThread)
{
    uint32_t calls = 0;
    RunCase(
        "counting", [](CDevice& device) { device.Session().CallsUntilRemoval = kCounting; },
        [&](CDevice& device) { calls = kCounting - *device.Session().CallsUntilRemoval; }, D3DDDIERR_DEVICEREMOVED);
    ASSERT_GT(calls, 0u);
    for (uint32_t removal = 0; removal < calls; ++removal) {
        RunCase(
            "removed at call " + std::to_string(removal) + " of " + std::to_string(calls),
            [&](CDevice& device) { device.Session().CallsUntilRemoval = removal; }, [](CDevice&) {},
            D3DDDIERR_DEVICEREMOVED);
    }
}

// A pixel shader bound while the draws are queued, and one draw after it, with each heap allocation that the binding
// makes on the application's thread refused in turn. The pass-through device makes the change on the spot and has
// nothing to report; the switching device queues it behind the draws, and a change that found no memory to be queued
// must still be made: the binding reports nothing, and the draw after it adds the new shader's two steps to the 64.
TEST_P(WorkerRefusals, APixelShaderBoundBehindQueuedDrawsServesTheDrawAfterIt)
{
    constexpr std::string_view kTwoStepsPixelShader =
        "ps_4_0; dcl_output o0.xyzw; mov o0, l(0.00784313772, 0.00784313772, 0.00784313772, 0.00784313772); ret";
    const auto bind = [&](size_t failing, const std::string& what) {
        size_t requests = 0;
        const CMisuseLog misuse;
        SModeDevice mode(GetParam());
        const CQueuedDraws draws(mode.Device);
        const CShader twoSteps = mode.Device.CreateShader(kTwoStepsPixelShader);
        draws.Queue(mode.Device);
        HRESULT reported = S_OK;
        {
            const ::Test::CFailingAllocation refusal(failing);
            reported = Reported([&] { mode.Device.SetShader(twoSteps); });
            requests = refusal.Requests();
        }
        EXPECT_EQ(reported, S_OK) << what;
        mode.Device.Draw(6);
        EXPECT_THAT(mode.Device.Read<uint32_t>(draws.Target), testing::Each((kDraws + 2) * 0x01010101u)) << what;
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << what;
        return requests;
    };
    const size_t requests = bind(::Test::CFailingAllocation::kNever, "nothing refused");
    ASSERT_GT(requests, 0u);
    for (size_t failing = 0; failing < requests; ++failing) {
        bind(failing, "binding allocation " + std::to_string(failing) + " of " + std::to_string(requests) + " refused");
    }
}

// A pixel shader given its class instances while the draws are queued, and one draw after it, with each heap
// allocation that the workers make refused in turn. The switching device makes the change when a worker reaches it
// behind the draws, long after the binding was answered; a change that cannot be made there is lost, and the draws
// after it would run on the old shader: the device is removed, and no call reports another failure. Instance 1 calls
// the second body, which adds two steps to the 64.
TEST_P(WorkerRefusals, APixelShaderWithClassInstancesThatAWorkerCannotBindEndsAsARemoval)
{
    constexpr std::string_view kCalledStepsPixelShader =
        "ps_5_0; dcl_globalFlags refactoringAllowed; dcl_output o0.xyzw; dcl_temps 1;"
        "dcl_function_body fb0; dcl_function_body fb1; dcl_function_table ft0 = { fb0 };"
        "dcl_function_table ft1 = { fb1 }; dcl_interface fp0[1][1] = { ft0, ft1 };"
        "mov r0, l(0, 0, 0, 0); fcall fp0[0][0]; mov o0, r0; ret;"
        "label fb0; mov r0, l(0.00392156886, 0.00392156886, 0.00392156886, 0.00392156886); ret;"
        "label fb1; mov r0, l(0.00784313772, 0.00784313772, 0.00784313772, 0.00784313772); ret";
    if (GetParam().Profile == "welk") {
        GTEST_SKIP() << "class instances are feature level 11.0's";
    }
    const auto bind = [&](size_t failing, const std::string& what) {
        return RunOnFreshDevice(GetParam(), what, [&](CDevice& device, const CQueuedDraws& draws) {
            const CShader called = device.CreateShader(kCalledStepsPixelShader);
            device.Finish();
            std::optional<::Test::CFailingWorkerAllocation> refusal(std::in_place, failing);
            std::vector<HRESULT> reported;
            reported.push_back(Reported([&] { draws.Queue(device); }));
            reported.push_back(Reported([&] {
                device.SetShader(called, std::vector<Shader::SClassInstance>{{1, {0, 0, 0, 0}}});
            }));
            reported.push_back(Reported([&] { device.Draw(6); }));
            reported.push_back(Reported([&] { device.Finish(); }));
            const size_t requests = refusal->Requests();
            refusal.reset();
            std::vector<uint32_t> pixels;
            const HRESULT read = Reported([&] { pixels = device.Read<uint32_t>(draws.Target); });
            EXPECT_THAT(reported, testing::Each(testing::AnyOf(S_OK, D3DDDIERR_DEVICEREMOVED))) << what;
            EXPECT_TRUE(IsAllowedOfMap(read, E_OUTOFMEMORY)) << what << ": " << read;
            if (std::ranges::count(reported, D3DDDIERR_DEVICEREMOVED) != 0) {
                EXPECT_EQ(Reported([&] { device.Flush(); }), D3DDDIERR_DEVICEREMOVED) << what;
            } else if (read == S_OK && !device.Session().IsRemoved()) {
                EXPECT_THAT(pixels, testing::Each((kDraws + 2) * 0x01010101u)) << what;
            }
            return requests;
        });
    };
    const size_t requests = bind(::Test::CFailingAllocation::kNever, "nothing refused");
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(requests, 0u);
    for (size_t failing = 0; failing < requests; ++failing) {
        bind(failing, "worker allocation " + std::to_string(failing) + " of " + std::to_string(requests) + " refused");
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
