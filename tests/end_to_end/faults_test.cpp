// Each scene, with one of the driver's heap allocations or of the runtime's callbacks refused: it draws its picture,
// or an error comes back, or it dropped a draw or a clear whose failure has no way back; nothing crashes, leaks or
// reaches the processor malformed, and the device draws the scene right afterwards. Leaks are the heap's, which the
// sanitizer finds, and the executable pages of generated code, counted from the system's list of mappings.
//
// A handful of refusals per scene and generation is drawn from a fixed seed. With ZOQ_ALL_FAULTS=1 in the environment,
// every refusal of the whole run is tried instead, which takes long; ZOQ_FAULT_SHARD=i/n then keeps the refusals whose
// index leaves i over when divided by n, so that n processes share the run between them, and ZOQ_FAULT=k tries the
// k-th refusal alone, to replay one that failed. Each scene on each generation, on a plain device and on a switching
// device whose draws run their geometry on the software pipeline, is a case of its own
// (SceneFaults.DrawsItsPictureOrReportsTheRefusal/cube_on_welk, .../cube_on_welk_switching), for a filter to choose.
#include "host/kernel/device_kind_setting.h"
#include "host/kernel/misuse.h"
#include "host/runtime/refusal.h"
#include "host/scenes/scenes.h"
#include "host/scenes/targets.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/passing_shaders.h"
#include "tests/end_to_end/register_vertices.h"
#include "tests/support/executable_pages.h"
#include "tests/support/failing_allocation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <gmock/gmock.h>
#include <iostream>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>

namespace Host {
namespace {

constexpr size_t kSampledFaults = 6;
constexpr std::string_view kProfiles[] = {"welk", "ryss0", "ryss5"};

struct SOutcome {
    std::optional<SPicture> Picture; // none when an error was reported
    std::optional<SPicture> Again;   // drawn once more on the same device, with nothing refused
    std::string Error;
    std::vector<std::string> Complaints; // of misuse, such as a malformed batch or a leak
    size_t Requests = 0;
    std::string StruckAt;
};

// The whole run: the driver loaded, the adapter opened, a device created, the scene drawn and finished. When that
// reported no error, the scene is drawn again. The device is destroyed after the refusals end, so that what it leaks
// is found.
SOutcome RunScene(const SScene& scene, std::string_view profile, bool switching, size_t failing)
{
    SOutcome outcome;
    const CMisuseLog misuse;
    const size_t codePages = ::Test::AnonymousExecutableBytes();
    {
        std::optional<CDeviceKindSetting> kind;
        if (switching) {
            kind.emplace(DeviceKind::Switching);
        }
        std::optional<CSystem> system;
        std::optional<CDevice> device;
        std::optional<::Test::CFailingAllocation> refusal(std::in_place, failing, ::Test::Reach::HeapAndRuntime);
        try {
            system.emplace(profile);
            device.emplace(*system);
            SPicture picture = scene.Render(*device);
            device->Finish();
            outcome.Picture = std::move(picture);
        } catch (const CDriverError& error) {
            outcome.Error = error.what();
        }
        outcome.Requests = refusal->Requests();
        outcome.StruckAt = refusal->StruckAt();
        refusal.reset();
        if (outcome.Picture) {
            outcome.Again = scene.Render(*device);
        }
    }
    outcome.Complaints = misuse.Complaints;
    if (const size_t after = ::Test::AnonymousExecutableBytes(); after != codePages) {
        outcome.Complaints.push_back("executable pages of " + std::to_string(codePages) + " bytes became " +
                                     std::to_string(after));
    }
    return outcome;
}

// A variable that is set but does not read as asked stops the test: a typo must not quietly try the usual few.
size_t CountFromEnvironment(const char* name, std::string_view text)
{
    size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw std::invalid_argument(std::string(name) + " is not a count: " + std::string(text));
    }
    return value;
}

// Which refusals of the whole run this process tries: with the shard `i/n`, those whose index leaves i over.
struct SShard {
    size_t Index = 0;
    size_t Count = 1;
};

SShard ShardFromEnvironment()
{
    const char* text = std::getenv("ZOQ_FAULT_SHARD");
    if (!text) {
        return {};
    }
    const std::string_view shard(text);
    const size_t slash = shard.find('/');
    if (slash == std::string_view::npos) {
        throw std::invalid_argument(std::string("ZOQ_FAULT_SHARD is not i/n: ") + text);
    }
    const SShard result{CountFromEnvironment("ZOQ_FAULT_SHARD", shard.substr(0, slash)),
                        CountFromEnvironment("ZOQ_FAULT_SHARD", shard.substr(slash + 1))};
    if (result.Count == 0 || result.Index >= result.Count) {
        throw std::invalid_argument(std::string("ZOQ_FAULT_SHARD names no shard: ") + text);
    }
    return result;
}

std::vector<size_t> FaultsToTry(size_t requests, uint32_t seed)
{
    std::vector<size_t> faults;
    if (const char* one = std::getenv("ZOQ_FAULT")) {
        const size_t index = CountFromEnvironment("ZOQ_FAULT", one);
        if (index < requests) {
            faults.push_back(index);
        }
        return faults;
    }
    if (const char* all = std::getenv("ZOQ_ALL_FAULTS"); all && std::string_view(all) == "1") {
        const SShard shard = ShardFromEnvironment();
        for (size_t index = shard.Index; index < requests; index += shard.Count) {
            faults.push_back(index);
        }
        return faults;
    }
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> pick(0, requests - 1);
    for (size_t sample = 0; sample < kSampledFaults; ++sample) {
        faults.push_back(pick(random));
    }
    return faults;
}

class Faults : public testing::Test {
protected:
    static void SetUpTestSuite() { SetCallbackRefusal(::Test::RefusesRuntimeCallback); }
    static void TearDownTestSuite() { SetCallbackRefusal(nullptr); }
};

struct SSceneOnProfile {
    const SScene* Scene;
    std::string_view Profile;
    bool Switching;
    uint32_t Seed; // of the refusals that are sampled
};

std::string NameOf(const SSceneOnProfile& each)
{
    return std::string(each.Scene->Name) + " on " + std::string(each.Profile) + (each.Switching ? " switching" : "");
}

void PrintTo(const SSceneOnProfile& each, std::ostream* out)
{
    *out << NameOf(each);
}

std::vector<SSceneOnProfile> ScenesOnProfiles()
{
    std::vector<SSceneOnProfile> cases;
    uint32_t seed = 0x5EED;
    for (const SScene& scene : Scenes()) {
        for (const std::string_view profile : kProfiles) {
            if (RunsOn(scene, profile)) {
                cases.push_back({&scene, profile, false, seed++});
                cases.push_back({&scene, profile, true, seed++});
            }
        }
    }
    return cases;
}

class SceneFaults : public Faults, public testing::WithParamInterface<SSceneOnProfile> {};

TEST_P(SceneFaults, DrawsItsPictureOrReportsTheRefusal)
{
    const SScene& scene = *GetParam().Scene;
    const std::string_view profile = GetParam().Profile;
    const bool switching = GetParam().Switching;
    const std::string where = NameOf(GetParam());
    const SOutcome clean = RunScene(scene, profile, switching, ::Test::CFailingAllocation::kNever);
    ASSERT_TRUE(clean.Picture) << where << ": " << clean.Error;
    ASSERT_THAT(clean.Complaints, testing::IsEmpty()) << where;
    const std::vector<size_t> faults = FaultsToTry(clean.Requests, GetParam().Seed);
    // For the logs of a long sweep: how much of the run this process took.
    std::cout << where << ": " << faults.size() << " of " << clean.Requests << " requests refused in turn\n";
    for (const size_t failing : faults) {
        // Flushed before the run, so that a run that never returns names its refusal, for ZOQ_FAULT to replay.
        std::cout << where << ": refusing request " << failing << std::endl;
        const SOutcome outcome = RunScene(scene, profile, switching, failing);
        const std::string what = where + ", refusing request " + std::to_string(failing) + " of " +
                                 std::to_string(clean.Requests) + " (" + outcome.StruckAt + ")";
        EXPECT_THAT(outcome.Complaints, testing::IsEmpty()) << what;
        // A draw or a clear reports no failure: it may have been dropped, but the device must go on.
        if (outcome.Again) {
            EXPECT_EQ(outcome.Again->Pixels, clean.Picture->Pixels) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, SceneFaults, testing::ValuesIn(ScenesOnProfiles()), [](const auto& each) {
    return std::string(each.param.Scene->Name) + "_on_" + std::string(each.param.Profile) +
           (each.param.Switching ? "_switching" : "");
});

// A clear whose own work was refused (the clear kernel's build, its recording or its submission) is done when the
// same clear is asked again, and the clears after it are done too.
TEST_F(Faults, AClearThatFailedIsDoneWhenAskedAgain)
{
    struct SClear {
        Color Value;
        uint32_t Pixel;
    };
    constexpr SClear kClears[] = {
        {{1.0f, 0.0f, 0.0f, 1.0f}, 0xFF0000FFu},
        {{0.0f, 1.0f, 0.0f, 1.0f}, 0xFF00FF00u},
        {{0.0f, 0.0f, 1.0f, 1.0f}, 0xFFFF0000u},
    };
    for (const std::string_view profile : kProfiles) {
        size_t requests = 0;
        {
            CSystem system(profile);
            CDevice device(system);
            const CTarget target(device, 8, 8);
            const ::Test::CFailingAllocation counting(::Test::CFailingAllocation::kNever,
                                                      ::Test::Reach::HeapAndRuntime);
            device.Clear(target.View, kClears[0].Value);
            device.Finish();
            requests = counting.Requests();
        }
        ASSERT_GT(requests, 0u) << profile;
        for (size_t failing = 0; failing < requests; ++failing) {
            const std::string what = std::string(profile) + ", refusing request " + std::to_string(failing) + " of " +
                                     std::to_string(requests) + " of the first clear";
            const CMisuseLog misuse;
            {
                CSystem system(profile);
                CDevice device(system);
                const CTarget target(device, 8, 8);
                {
                    const ::Test::CFailingAllocation refusal(failing, ::Test::Reach::HeapAndRuntime);
                    try {
                        device.Clear(target.View, kClears[0].Value);
                        device.Finish();
                    } catch (const CDriverError&) {
                        // A refused submission may be reported; the clears below must work all the same.
                    }
                }
                for (const SClear& clear : kClears) {
                    device.Clear(target.View, clear.Value);
                    EXPECT_THAT(target.Read(device).Pixels, testing::Each(clear.Pixel)) << what;
                }
            }
            EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << what;
        }
    }
}

// A depth view whose making was refused part of the way (its mip level's surfaces, the companion view made with them,
// or its own place among the level's views) leaves nothing of itself behind, whether or not the same view is asked for
// again, and is made when it is.
TEST_F(Faults, ADepthViewThatFailedLeavesNothingBehind)
{
    constexpr DXGI_FORMAT kFormats[] = {DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_D24_UNORM_S8_UINT};
    for (const std::string_view profile : kProfiles) {
        for (const DXGI_FORMAT format : kFormats) {
            const SResourceDescription description = {
                .Format = format, .Width = 16, .Height = 16, .Bind = D3D10_DDI_BIND_DEPTH_STENCIL};
            size_t requests = 0;
            {
                CSystem system(profile);
                CDevice device(system);
                const CResource depth = device.CreateResource(description);
                const ::Test::CFailingAllocation counting(::Test::CFailingAllocation::kNever,
                                                          ::Test::Reach::HeapAndRuntime);
                const CDepthStencilView view = device.CreateDepthStencilView(depth);
                requests = counting.Requests();
            }
            ASSERT_GT(requests, 0u) << profile;
            for (size_t failing = 0; failing < requests; ++failing) {
                for (const bool isAskedAgain : {false, true}) {
                    const std::string what = std::string(profile) + ", format " + std::to_string(format) +
                                             ", refusing request " + std::to_string(failing) + " of " +
                                             std::to_string(requests) + " of the first depth view" +
                                             (isAskedAgain ? ", asked again" : "");
                    const CMisuseLog misuse;
                    {
                        CSystem system(profile);
                        CDevice device(system);
                        const CResource depth = device.CreateResource(description);
                        {
                            const ::Test::CFailingAllocation refusal(failing, ::Test::Reach::HeapAndRuntime);
                            try {
                                const CDepthStencilView view = device.CreateDepthStencilView(depth);
                            } catch (const CDriverError&) {
                                // Reported; nothing of the view may stay.
                            }
                        }
                        if (isAskedAgain) {
                            const CDepthStencilView view = device.CreateDepthStencilView(depth);
                            device.Clear(view, 1.0f);
                        }
                        device.Finish();
                    }
                    EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << what;
                }
            }
        }
    }
}

// A command list whose finishing was refused part of the way (the list's own making, or the context's start over for
// the next recording) is reported, and the deferred context can still be released; the device draws on, and a new
// deferred context records and runs a list, in step and with the processor lagging.
TEST_F(Faults, ADeferredContextWhoseListWasRefusedCanBeReleased)
{
    constexpr Color kRed = {1.0f, 0.0f, 0.0f, 1.0f};
    constexpr Color kGreen = {0.0f, 1.0f, 0.0f, 1.0f};
    for (const std::string_view profile : kProfiles) {
        size_t requests = 0;
        {
            CSystem system(profile);
            CDevice device(system);
            const CTarget target(device, 8, 8);
            CDeferredContext deferred(device, ListRecording::ByDriver);
            deferred.Clear(target.View, kRed);
            const ::Test::CFailingAllocation counting(::Test::CFailingAllocation::kNever,
                                                      ::Test::Reach::HeapAndRuntime);
            const CCommandList list = deferred.Finish();
            requests = counting.Requests();
        }
        ASSERT_GT(requests, 0u) << profile;
        for (const bool lags : {false, true}) {
            for (size_t failing = 0; failing < requests; ++failing) {
                const std::string what = std::string(profile) + (lags ? ", lagging" : ", in step") +
                                         ", refusing request " + std::to_string(failing) + " of " +
                                         std::to_string(requests) + " of finishing a list";
                const CMisuseLog misuse;
                {
                    CSystem system(profile);
                    system.Kernel.HoldBatches(lags);
                    CDevice device(system);
                    const CTarget target(device, 8, 8);
                    {
                        CDeferredContext deferred(device, ListRecording::ByDriver);
                        deferred.Clear(target.View, kRed);
                        const ::Test::CFailingAllocation refusal(failing, ::Test::Reach::HeapAndRuntime);
                        try {
                            const CCommandList list = deferred.Finish();
                        } catch (const CDriverError&) {
                            // Reported; the context is released below all the same.
                        }
                    }
                    device.Clear(target.View, kGreen);
                    EXPECT_THAT(target.Read(device).Pixels, testing::Each(0xFF00FF00u)) << what;
                    CDeferredContext deferred(device, ListRecording::ByDriver);
                    deferred.Clear(target.View, kRed);
                    device.Execute(deferred.Finish());
                    EXPECT_THAT(target.Read(device).Pixels, testing::Each(0xFF0000FFu)) << what;
                }
                EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << what;
            }
        }
    }
}

// A switching device's first draw, with one of its requests refused (the draw's pieces, their place in the queue, the
// tracking of what they read and write): the draw may be dropped, but nothing is left queued that no worker will run,
// so finishing returns, and the next draw is right, in step and with the processor lagging. A clear of the target comes
// first, so that the device tracks the draw's targets among its queued work, and a second target is bound, so that
// the draw needs a tracker that no earlier work left behind. Each run is on a thread of its own so that a
// wait that never ends stops the test instead of hanging it.
TEST_F(Faults, ASwitchingDrawThatFailedLeavesNothingWaiting)
{
    constexpr std::string_view kVertexShader = "vs_4_0; dcl_input v0; dcl_output_siv o0, position; mov o0, v0; ret";
    constexpr uint32_t kSize = 8;
    constexpr auto kTimeLimit = std::chrono::seconds(60);
    const CDeviceKindSetting kind(DeviceKind::Switching);
    static constexpr Color kBlack = {0.0f, 0.0f, 0.0f, 1.0f};
    // Two triangles over the whole of the first target, in white, after a clear to black.
    struct SScene {
        explicit SScene(CDevice& device)
            : Target(device.CreateResource(TargetDescription())), Second(device.CreateResource(TargetDescription())),
              Views({device.CreateRenderTargetView(Target), device.CreateRenderTargetView(Second)})
        {
            device.Clear(Views[0], kBlack);
            device.SetShader(device.CreateShader(kVertexShader));
            device.SetShader(device.CreateShader(kPlainPixelShader));
            std::vector<Shader::Registers> corners;
            for (const auto& [x, y] :
                 {std::pair{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}}) {
                corners.push_back({});
                corners.back()[0] = {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), 0,
                                     std::bit_cast<uint32_t>(1.0f)};
            }
            BindRegisterVertices(device, corners, 1);
            device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            device.SetRenderTargets(Views);
            device.SetViewport(kSize, kSize);
        }
        static SResourceDescription TargetDescription()
        {
            return {.Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                    .Width = kSize,
                    .Height = kSize,
                    .Bind = D3D10_DDI_BIND_RENDER_TARGET};
        }
        static void Draw(CDevice& device)
        {
            device.Draw(6);
            device.Finish();
        }
        CResource Target;
        CResource Second;
        std::vector<CRenderTargetView> Views;
    };
    for (const std::string_view profile : kProfiles) {
        for (const bool lags : {false, true}) {
            size_t requests = 0;
            {
                CSystem system(profile);
                system.Kernel.HoldBatches(lags);
                CDevice device(system);
                const SScene scene(device);
                const ::Test::CFailingAllocation counting(::Test::CFailingAllocation::kNever,
                                                          ::Test::Reach::HeapAndRuntime);
                SScene::Draw(device);
                requests = counting.Requests();
                EXPECT_THAT(device.Read<uint32_t>(scene.Target), testing::Each(0xFFFFFFFFu)) << profile;
            }
            ASSERT_GT(requests, 0u) << profile;
            for (size_t failing = 0; failing < requests; ++failing) {
                const std::string what = std::string(profile) + (lags ? ", lagging" : ", in step") +
                                         ", refusing request " + std::to_string(failing) + " of " +
                                         std::to_string(requests) + " of a device's first draw";
                const CMisuseLog misuse;
                std::future<void> run = std::async(std::launch::async, [&] {
                    CSystem system(profile);
                    system.Kernel.HoldBatches(lags);
                    CDevice device(system);
                    const SScene scene(device);
                    try {
                        const ::Test::CFailingAllocation refusal(failing, ::Test::Reach::HeapAndRuntime);
                        SScene::Draw(device);
                    } catch (const CDriverError&) {
                        // Reported; the device must draw on all the same.
                    }
                    SScene::Draw(device);
                    EXPECT_THAT(device.Read<uint32_t>(scene.Target), testing::Each(0xFFFFFFFFu)) << what;
                });
                if (run.wait_for(kTimeLimit) == std::future_status::timeout) {
                    std::cerr << what << ": the device waits for ever\n";
                    std::abort();
                }
                run.get();
                EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << what;
            }
        }
    }
}

// The kernel refuses a chosen number of the lock callbacks that come next, and nothing else.
class RefusedLocks : public testing::TestWithParam<SRun> {
protected:
    static void SetUpTestSuite() { SetCallbackRefusal(&RefusesCountedCalls); }
    static void TearDownTestSuite() { SetCallbackRefusal(nullptr); }
    void TearDown() override { RefuseNextCalls("Lock", 0); }
};

// A map whose lock the kernel refused reports it, and the next map of the same resource asks the kernel again and
// gets memory that holds what is written there.
TEST_P(RefusedLocks, TheNextMapAsksTheKernelAgain)
{
    const SRun& run = GetParam();
    struct SCase {
        const char* Name;
        uint32_t Bind;
        D3D10_DDI_RESOURCE_USAGE Usage;
        D3D10_DDI_MAP First, Second;
    };
    const SCase cases[] = {
        {"a fresh dynamic vertex buffer, discarded twice", D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC,
         D3D10_DDI_MAP_WRITE_DISCARD, D3D10_DDI_MAP_WRITE_DISCARD},
        {"a fresh dynamic index buffer, discarded twice", D3D10_DDI_BIND_INDEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC,
         D3D10_DDI_MAP_WRITE_DISCARD, D3D10_DDI_MAP_WRITE_DISCARD},
        {"a fresh dynamic vertex buffer, discarded then not overwritten", D3D10_DDI_BIND_VERTEX_BUFFER,
         D3D10_DDI_USAGE_DYNAMIC, D3D10_DDI_MAP_WRITE_DISCARD, D3D10_DDI_MAP_WRITE_NOOVERWRITE},
        {"a fresh dynamic constant buffer, discarded twice", D3D10_DDI_BIND_CONSTANT_BUFFER, D3D10_DDI_USAGE_DYNAMIC,
         D3D10_DDI_MAP_WRITE_DISCARD, D3D10_DDI_MAP_WRITE_DISCARD},
        {"a staging buffer, written twice", 0, D3D10_DDI_USAGE_STAGING, D3D10_DDI_MAP_WRITE, D3D10_DDI_MAP_WRITE},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.Name);
        std::optional<CDeviceKindSetting> kind;
        if (run.IsSwitching) {
            kind.emplace(DeviceKind::Switching);
        }
        CSystem system(run.Profile);
        system.Kernel.HoldBatches(run.Lags);
        CDevice device(system);
        const CResource buffer = device.CreateResource(BufferDescription(64, test.Bind, test.Usage));
        // The kernel refuses every lock for a while: a map that asked for one reports it, one that asked none works.
        constexpr int kRefusals = 1000;
        RefuseNextCalls("Lock", kRefusals);
        bool reported = false;
        try {
            device.Map(buffer, test.First);
            device.Unmap(buffer);
        } catch (const CDriverError& error) {
            EXPECT_EQ(error.Result, E_OUTOFMEMORY);
            reported = true;
        }
        EXPECT_EQ(reported, CallsLeftToRefuse() != kRefusals);
        RefuseNextCalls("Lock", 0);
        std::array<uint32_t, 16> words;
        std::iota(words.begin(), words.end(), 0x100u);
        for (const D3D10_DDI_MAP type : {test.First, test.Second}) {
            const D3D10DDI_MAPPED_SUBRESOURCE mapped = device.Map(buffer, type);
            ASSERT_NE(mapped.pData, nullptr);
            std::memcpy(mapped.pData, words.data(), sizeof(words));
            device.Unmap(buffer);
            EXPECT_THAT(device.Read<uint32_t>(buffer), testing::ElementsAreArray(words));
            std::ranges::transform(words, words.begin(), [](uint32_t word) { return word + 0x100; });
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, RefusedLocks, testing::ValuesIn(EveryGenerationKindAndPace()),
                         [](const testing::TestParamInfo<SRun>& info) { return RunName(info.param); });

} // namespace
} // namespace Host
