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
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/kept_driver.h"
#include "tests/end_to_end/packed_subresources.h"
#include "tests/end_to_end/passing_shaders.h"
#include "tests/end_to_end/register_vertices.h"
#include "tests/end_to_end/removal_answers.h"
#include "tests/end_to_end/wait_limit.h"
#include "tests/support/executable_pages.h"
#include "tests/support/failing_allocation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <gmock/gmock.h>
#include <iostream>
#include <map>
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

// The runtime's callbacks that can fail are refused by the refusal that lives on the calling thread.
class CRefusingRuntime : public testing::Test {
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

class SceneFaults : public CRefusingRuntime, public testing::WithParamInterface<SSceneOnProfile> {};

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

// Each case makes a fresh system for each refusal; the driver stays loaded from the first to the last.
class Faults : public CRefusingRuntime {
protected:
    static void SetUpTestSuite()
    {
        CRefusingRuntime::SetUpTestSuite();
        CKeptDriver::Keep();
    }
    static void TearDownTestSuite()
    {
        CKeptDriver::Release();
        CRefusingRuntime::TearDownTestSuite();
    }
};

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
                RunOrStopIfItWaitsForEver(what, [&] {
                    CSystem system(profile);
                    system.Kernel.HoldBatches(lags);
                    CDevice device(system);
                    const SScene scene(device);
                    HRESULT reported = S_OK;
                    try {
                        const ::Test::CFailingAllocation refusal(failing, ::Test::Reach::HeapAndRuntime);
                        SScene::Draw(device);
                    } catch (const CDriverError& error) {
                        reported = error.Result;
                    }
                    if (reported == D3DDDIERR_DEVICEREMOVED) {
                        // A draw whose work was lost gives the device up; the next one's flush reports that too, and
                        // nothing waits for ever.
                        HRESULT again = S_OK;
                        try {
                            SScene::Draw(device);
                        } catch (const CDriverError& error) {
                            again = error.Result;
                        }
                        EXPECT_EQ(again, D3DDDIERR_DEVICEREMOVED) << what;
                        return;
                    }
                    // Reported otherwise, or not at all: the device must draw on all the same.
                    SScene::Draw(device);
                    EXPECT_THAT(device.Read<uint32_t>(scene.Target), testing::Each(0xFFFFFFFFu)) << what;
                });
                EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << what;
            }
        }
    }
}

// A shader whose making was refused part of the way reports the lack of memory, and no other failure: memory that
// ran out is no program that the device cannot run. Made again, the shader runs. The compute shader calls a class
// instance and appends through a counter, which a Welk device compiles for its processor. Each refusal gets a device
// of its own on one loaded driver: loading the driver again for each of the thousands of refusals would cost more than
// the making itself. The refusals of each generation are shared out over cases that run apart, each taking those whose
// index leaves its shard over.
struct SShaderMakingShard {
    std::string_view Profile;
    size_t Shard;
    static constexpr size_t kShards = 8;
};

std::vector<SShaderMakingShard> ShaderMakingShards()
{
    std::vector<SShaderMakingShard> shards;
    for (const std::string_view profile : kProfiles) {
        for (size_t shard = 0; shard < SShaderMakingShard::kShards; ++shard) {
            shards.push_back({profile, shard});
        }
    }
    return shards;
}

void PrintTo(const SShaderMakingShard& each, std::ostream* out)
{
    *out << each.Profile << ", shard " << each.Shard;
}

// A buffer of one word that holds 0, bound as the compute stage's raw unordered-access view 0.
CResource BindStoredWord(CDevice& device)
{
    SResourceDescription description = BufferDescription(sizeof(uint32_t), D3D11_DDI_BIND_UNORDERED_ACCESS);
    description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    CResource written = device.CreateResource(description, std::vector<uint32_t>{0});
    device.SetUnorderedAccessView(Stage::Compute, 0,
                                  device.CreateUnorderedAccessView(written, {.Format = DXGI_FORMAT_R32_TYPELESS,
                                                                             .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW}));
    return written;
}

class RefusedShaderMaking : public CRefusingRuntime, public testing::WithParamInterface<SShaderMakingShard> {};

TEST_P(RefusedShaderMaking, ReportsTheLackOfMemory)
{
    constexpr std::string_view kStoresTwo =
        "cs_5_0; dcl_globalFlags refactoringAllowed; dcl_uav_raw u0; dcl_temps 1; dcl_thread_group 1, 1, 1;"
        "dcl_function_body fb0; dcl_function_body fb1; dcl_function_table ft0 = { fb0 };"
        "dcl_function_table ft1 = { fb1 }; dcl_interface fp0[1][1] = { ft0, ft1 };"
        "mov r0.x, l(0); fcall fp0[0][0]; store_raw u0.x, l(0), r0.x; ret;"
        "label fb0; mov r0.x, l(1); ret; label fb1; mov r0.x, l(2); ret";
    const std::string_view profile = GetParam().Profile;
    CSystem system(profile);
    size_t requests = 0;
    {
        CDevice device(system);
        const ::Test::CFailingAllocation counting(::Test::CFailingAllocation::kNever, ::Test::Reach::HeapAndRuntime);
        const CShader shader = device.CreateShader(kStoresTwo);
        requests = counting.Requests();
    }
    ASSERT_GT(requests, 0u);
    for (size_t failing = GetParam().Shard; failing < requests; failing += SShaderMakingShard::kShards) {
        const std::string what = std::string(profile) + ", refusing request " + std::to_string(failing) + " of " +
                                 std::to_string(requests) + " of a compute shader's making";
        const CMisuseLog misuse;
        {
            CDevice device(system);
            HRESULT reported = S_OK;
            {
                const ::Test::CFailingAllocation refusal(failing, ::Test::Reach::HeapAndRuntime);
                reported = Reported([&] { const CShader shader = device.CreateShader(kStoresTwo); });
            }
            EXPECT_TRUE(reported == S_OK || reported == E_OUTOFMEMORY) << what << ": " << reported;
            const CResource written = BindStoredWord(device);
            device.SetShader(device.CreateShader(kStoresTwo), std::vector<Shader::SClassInstance>{{1, {0, 0, 0, 0}}});
            device.Dispatch(1);
            EXPECT_EQ(device.Read<uint32_t>(written), std::vector<uint32_t>{2}) << what;
        }
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, RefusedShaderMaking, testing::ValuesIn(ShaderMakingShards()),
                         [](const testing::TestParamInfo<SShaderMakingShard>& info) {
                             return std::string(info.param.Profile) + "_shard" + std::to_string(info.param.Shard);
                         });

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

// A buffer made with contents whose writing the kernel refused, for memory or because it lost the device, is not made:
// the creation reports it, nothing of the buffer stays behind, and the same buffer made again holds its contents.
TEST_P(RefusedLocks, ABufferWhoseContentsCouldNotBeWrittenIsNotMade)
{
    const SRun& run = GetParam();
    const std::vector<uint32_t> words = {0x11, 0x22, 0x33, 0x44};
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "the device lost at the lock" : "every lock refused");
        const CMisuseLog misuse;
        {
            std::optional<CDeviceKindSetting> kind;
            if (run.IsSwitching) {
                kind.emplace(DeviceKind::Switching);
            }
            CSystem system(run.Profile);
            system.Kernel.HoldBatches(run.Lags);
            CDevice device(system);
            // The buffer's allocation is the first call of the kernel that its creation makes, its lock the second.
            if (removed) {
                device.Session().CallsUntilRemoval = 1;
            } else {
                RefuseNextCalls("Lock", 1000);
            }
            std::optional<CResource> buffer;
            const HRESULT reported =
                Reported([&] { buffer = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(words)); });
            RefuseNextCalls("Lock", 0);
            EXPECT_EQ(reported, removed ? D3DDDIERR_DEVICEREMOVED : E_OUTOFMEMORY);
            if (!removed) {
                const CResource again = device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(words));
                EXPECT_EQ(device.Read<uint32_t>(again), words);
            }
        }
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, RefusedLocks, testing::ValuesIn(EveryGenerationKindAndPace()),
                         [](const testing::TestParamInfo<SRun>& info) { return RunName(info.param); });

// Objects made with contents and let go of before the immediate context does anything more, and objects that a
// deferred context opens for the first time with each heap allocation of the opening and of the recorded call refused
// in turn. A refused call reports the lack of memory, and its objects are then let go of at once, as an application
// that gives up does; or it records, and the executed list leaves what the call asks. Either way nothing of the
// objects outlives their release, and the same work made and recorded again is right.
// Refusals on a device of the run's kind.
class FaultsOfKind : public CRefusingRuntime, public testing::WithParamInterface<SRun> {
protected:
    // Each kind is written, the pass-through one too: a driver that stays loaded keeps the last kind it read where
    // the setting is missing, so a pass-through run after a switching one would otherwise get a switching device.
    void SetUp() override { m_Kind.emplace(GetParam().IsSwitching ? DeviceKind::Switching : DeviceKind::PassThrough); }

    std::optional<CDeviceKindSetting> m_Kind;
};

class RefusedOpenings : public FaultsOfKind {};

// What a case makes, records on a deferred context, and reads back once the list ran.
struct SOpening {
    const char* Name;
    SResourceDescription Description;
    bool GeneratesMips; // a view of the resource has its levels generated; else the resource is copied
};

std::vector<SOpening> Openings()
{
    const auto buffer = [](uint32_t bind) { return BufferDescription(64, bind); };
    SResourceDescription raw = buffer(D3D11_DDI_BIND_UNORDERED_ACCESS);
    raw.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    return {
        {"a vertex buffer", buffer(D3D10_DDI_BIND_VERTEX_BUFFER), false},
        {"a constant buffer", buffer(D3D10_DDI_BIND_CONSTANT_BUFFER), false},
        {"a raw buffer", raw, false},
        {"a 1D texture", DescribeShape({"", D3D10DDIRESOURCE_TEXTURE1D, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 1, 1, 1, 1}),
         false},
        {"a 2D texture with levels",
         DescribeShape({"", D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 2, 1}), false},
        {"a volume", DescribeShape({"", D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R32_FLOAT, 4, 4, 2, 1, 1}), false},
        {"a cube", DescribeShape({"", D3D10DDIRESOURCE_TEXTURECUBE, DXGI_FORMAT_B8G8R8A8_UNORM, 4, 4, 1, 1, 6}), false},
        {"a texture whose levels are generated",
         {.Width = 8,
          .Height = 8,
          .MipLevels = 4,
          .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET,
          .Misc = D3D10_DDI_RESOURCE_AUTO_GEN_MIP_MAP},
         true},
    };
}

// The contents of every subresource: a pattern, or for generated levels one colour, which every box average keeps.
std::vector<std::byte> OpeningContents(const SOpening& opening)
{
    if (!opening.GeneratesMips) {
        return PackedPattern(opening.Description, 3);
    }
    std::vector<uint32_t> texels;
    for (uint32_t level = 0; level < opening.Description.MipLevels; ++level) {
        const D3D10DDI_MIPINFO size = opening.Description.MipInfo(level);
        texels.resize(texels.size() + size.TexelWidth * size.TexelHeight, level == 0 ? 0x80402010u : 0);
    }
    const auto bytes = std::as_bytes(std::span(texels));
    return {bytes.begin(), bytes.end()};
}

// The objects of a case, made on the immediate device; the copy's destination is made with other contents.
struct SOpenedObjects {
    SOpenedObjects(CDevice& device, const SOpening& opening)
        : Source(device.CreateResource(opening.Description, OpeningContents(opening))),
          Destination(device.CreateResource(opening.Description, PackedPattern(opening.Description, 5)))
    {
        if (opening.GeneratesMips) {
            View = device.CreateShaderResourceView(Source);
        }
    }

    // Records the case's call on a fresh deferred context, with the heap allocation `refusing` of the call refused,
    // and counts the call's allocations into `requests`; a refused call throws what it reported. A device that
    // records no lists of its own has the runtime record them.
    CCommandList Record(CDevice& device, const SOpening& opening, size_t refusing = ::Test::CFailingAllocation::kNever,
                        size_t* requests = nullptr) const
    {
        CDeferredContext context(device, ListRecording::AsTheCapsSay);
        {
            const ::Test::CFailingAllocation refusal(refusing, ::Test::Reach::Heap);
            if (opening.GeneratesMips) {
                context.GenerateMips(View);
            } else {
                context.Copy(Destination, Source);
            }
            if (requests) {
                *requests = refusal.Requests();
            }
        }
        return context.Finish();
    }

    // Each subresource of what the list wrote, against what the call asks.
    void ExpectWritten(CDevice& device, const SOpening& opening, const std::string& what) const
    {
        const SResourceDescription& description = opening.Description;
        const CResource& written = opening.GeneratesMips ? Source : Destination;
        const std::vector<std::byte> contents = OpeningContents(opening);
        for (uint32_t subresource = 0; subresource < description.SubresourceCount(); ++subresource) {
            std::vector<std::byte> expected = PackedPart(description, contents, subresource);
            if (opening.GeneratesMips) {
                const auto first = PackedPart(description, contents, 0);
                expected.assign(expected.size() / 4 * 4, std::byte{0});
                for (size_t offset = 0; offset < expected.size(); ++offset) {
                    expected[offset] = first[offset % 4];
                }
            }
            EXPECT_TRUE(device.Read<std::byte>(written, subresource) == expected)
                << what << ": subresource " << subresource;
        }
    }

    CResource Source;
    CResource Destination;
    CShaderResourceView View;
};

TEST_P(RefusedOpenings, NothingOutlivesTheObjectsAndTheWorkIsRightAgain)
{
    const SRun& run = GetParam();
    CSystem system(run.Profile);
    system.Kernel.HoldBatches(run.Lags);
    for (const SOpening& opening : Openings()) {
        SCOPED_TRACE(opening.Name);
        {
            // Made and let go of at once: the contents that the making left for the immediate context go with them.
            const CMisuseLog misuse;
            {
                CDevice device(system);
                {
                    const SOpenedObjects dropped(device, opening);
                }
                const SOpenedObjects objects(device, opening);
                device.Execute(objects.Record(device, opening));
                objects.ExpectWritten(device, opening, "made again");
            }
            EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << "made and let go of at once";
        }
        size_t requests = 0;
        {
            CDevice device(system);
            const SOpenedObjects objects(device, opening);
            const CCommandList list = objects.Record(device, opening, ::Test::CFailingAllocation::kNever, &requests);
            if (!device.OffersCommandLists()) {
                continue;
            }
        }
        ASSERT_GT(requests, 0u);
        for (size_t failing = 0; failing < requests; ++failing) {
            const std::string what = RunName(run) + ", " + opening.Name + ", refusing heap allocation " +
                                     std::to_string(failing) + " of " + std::to_string(requests);
            const CMisuseLog misuse;
            {
                CDevice device(system);
                std::optional<SOpenedObjects> objects(std::in_place, device, opening);
                std::optional<CCommandList> list;
                const HRESULT reported = Reported([&] { list = objects->Record(device, opening, failing); });
                EXPECT_TRUE(reported == S_OK || reported == E_OUTOFMEMORY) << what << ": " << reported;
                if (list) {
                    device.Execute(*list);
                    objects->ExpectWritten(device, opening, what);
                } else {
                    objects.reset();
                    objects.emplace(device, opening);
                }
                list.reset();
                device.Execute(objects->Record(device, opening));
                objects->ExpectWritten(device, opening, what + ", recorded again");
            }
            EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, RefusedOpenings, testing::ValuesIn(EveryGenerationKindAndPace()),
                         [](const testing::TestParamInfo<SRun>& info) { return RunName(info.param); });

// The work that the demo scenes lack, with what it leaves behind by Direct3D's rules: a command list that streams a
// quad out of a discarded dynamic vertex buffer and draws it again automatically, appends through a counter view and
// copies the count around it, calls a shader's class instances bound and rebound, copies a buffer made with initial
// data, generates mip levels, resolves a multisampled target, and begins and ends a query of every type around it all.
// The list is executed, then executed again from a list of a second deferred context, whose next recording is
// abandoned; the immediate context flushes while the first list is recorded, and the first list outlives its context,
// the second dies before its context. Staging buffers are then mapped in every way and a dynamic buffer discarded and
// written without overwriting. A switching device, which records no lists of its own, does the same work on its
// immediate context.
class CListedWorkScene {
public:
    static constexpr uint32_t kSize = 8;
    static constexpr uint32_t kGreen = 0xFF00FF00u;
    static constexpr uint32_t kRedPixel = 0xFF0000FFu;
    static constexpr uint32_t kMipped = 0x80402010u; // level 0 of the mipped texture, whose box average it stays
    static constexpr uint32_t kCleared = 0xFFC08040u;
    static constexpr uint32_t kCounterStart = 7;

    // What the work read back, by name, and what each query answered.
    struct SResults {
        std::map<std::string, std::vector<uint64_t>> Values;
        std::vector<std::pair<D3D10DDI_QUERY, HRESULT>> Answers;
    };

    // What the work leaves behind, by Direct3D's rules alone.
    static std::map<std::string, std::vector<uint64_t>> Expected()
    {
        std::map<std::string, std::vector<uint64_t>> values;
        values["streaming target"] = std::vector<uint64_t>(kSize * kSize, kGreen);
        values["drawn automatically"] = std::vector<uint64_t>(kSize * kSize, kGreen);
        // The quad's six corners, streamed as they came.
        for (const std::array<float, 4>& corner : Quad()) {
            for (const float value : corner) {
                values["streamed"].push_back(std::bit_cast<uint32_t>(value));
            }
        }
        // Bound at 7, four appends of one group of four threads.
        values["counts"] = {kCounterStart, kCounterStart + 4};
        values["first instance"] = {1};
        values["second instance"] = {2};
        values["copied"] = InitialWords();
        values["mip level 1"] = std::vector<uint64_t>(4 * 4, kMipped);
        values["mip level 2"] = std::vector<uint64_t>(2 * 2, kMipped);
        // Every sample cleared alike resolves to the clear.
        values["resolved"] = std::vector<uint64_t>(kSize * kSize, kCleared);
        values["staging read"] = {kCounterStart, kCounterStart + 4};
        values["staging written, read and written"] = {0x101, 0x202};
        values["discarded, then not overwritten"] = {0xD0, 0xD1, 0xE2, 0xE3};
        values["event"] = {1};
        // The automatic draw covers every sample of the target.
        values["occlusion"] = {kSize * kSize};
        values["occlusion predicate"] = {1};
        // Both draws: six vertices, two triangles each.
        values["input vertices and primitives"] = {12, 4};
        // The stream's room holds the quad's two triangles, which it needed.
        values["streamed primitives written and needed"] = {2, 2};
        values["overflow"] = {0};
        return values;
    }

    // All of the work, from the resources' creation on; a call that fails throws the error that it reported.
    static SResults Run(CDevice& device, bool switching)
    {
        const CListedWorkScene scene(device);
        SResults results;
        if (switching) {
            scene.Record(device);
        } else {
            std::optional<CCommandList> first;
            {
                CDeferredContext context(device, ListRecording::ByDriver);
                scene.Record(context);
                // The immediate context's own batch goes to the kernel while the list is being recorded.
                device.Clear(scene.m_Spare.View, {1.0f, 0.0f, 0.0f, 1.0f});
                device.Flush();
                first.emplace(context.Finish());
            }
            device.Execute(*first);
            CDeferredContext context(device, ListRecording::ByDriver);
            std::optional<CCommandList> second;
            context.Execute(*first);
            second.emplace(context.Finish());
            context.Clear(scene.m_Spare.View, {0.0f, 0.0f, 1.0f, 1.0f});
            context.Abandon();
            device.Execute(*second);
            second.reset();
        }
        scene.MapEveryWay(device, results);
        scene.Read(device, results);
        return results;
    }

private:
    static std::vector<std::array<float, 4>> Quad()
    {
        return {{-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}, {1, 1, 0, 1}, {1, -1, 0, 1}, {-1, -1, 0, 1}};
    }

    static std::vector<uint64_t> InitialWords()
    {
        std::vector<uint64_t> words(16);
        std::iota(words.begin(), words.end(), 100);
        return words;
    }

    static CResource RawBuffer(CDevice& device, uint32_t words)
    {
        SResourceDescription description = BufferDescription(words * sizeof(uint32_t), D3D11_DDI_BIND_UNORDERED_ACCESS);
        description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
        return device.CreateResource(description, std::vector<uint32_t>(words, 0));
    }

    static SResourceDescription Structured()
    {
        SResourceDescription description = BufferDescription(16 * sizeof(uint32_t), D3D11_DDI_BIND_UNORDERED_ACCESS);
        description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED;
        description.Stride = sizeof(uint32_t);
        return description;
    }

    static std::vector<uint32_t> Narrow(const std::vector<uint64_t>& words) { return {words.begin(), words.end()}; }

    explicit CListedWorkScene(CDevice& device)
        : m_Streaming(device, kSize, kSize), m_Automatic(device, kSize, kSize), m_Spare(device, kSize, kSize),
          m_Layout(device.CreateElementLayout(
              {{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}})),
          m_VertexShader(device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position;"
                                             "mov o0, v0; ret")),
          m_StreamingShader(device.CreateStreamOutputShader(
              Shader::Assemble("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret"),
              {.Entries = {{0, 0, 0, 0xF}}, .Strides = {4 * sizeof(float)}})),
          m_PixelShader(device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(0, 1.0, 0, 1.0); ret")),
          // Four threads append one each through u0 and store the body that the class instance of fp0 calls in u1.
          m_ComputeShader(device.CreateShader(
              "cs_5_0; dcl_globalFlags refactoringAllowed; dcl_uav_structured u0, 4; dcl_uav_raw u1; dcl_temps 1;"
              "dcl_thread_group 4, 1, 1; dcl_function_body fb0; dcl_function_body fb1;"
              "dcl_function_table ft0 = { fb0 }; dcl_function_table ft1 = { fb1 };"
              "dcl_interface fp0[1][1] = { ft0, ft1 }; imm_atomic_alloc r0.x, u0; mov r0.y, l(0); fcall fp0[0][0];"
              "store_raw u1.x, l(0), r0.y; ret; label fb0; mov r0.y, l(1); ret; label fb1; mov r0.y, l(2); ret")),
          m_Quad(device.CreateResource(
              BufferDescription(6 * 4 * sizeof(float), D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC))),
          m_Streamed(device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT | D3D10_DDI_BIND_VERTEX_BUFFER,
                                         std::vector<float>(6 * 4))),
          m_Appended(device.CreateResource(Structured(), std::vector<uint32_t>(16, 0))),
          m_Counter(device.CreateUnorderedAccessView(
              m_Appended, {.Format = DXGI_FORMAT_UNKNOWN, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_COUNTER})),
          m_Called(RawBuffer(device, 1)),
          m_CalledView(device.CreateUnorderedAccessView(
              m_Called, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW})),
          m_Counts(device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<uint32_t>(2, 0xA5A5A5A5))),
          m_FirstCall(device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<uint32_t>{0})),
          m_SecondCall(device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<uint32_t>{0})),
          m_Source(device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, Narrow(InitialWords()))),
          m_Copied(device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::vector<uint32_t>(16, 0))),
          m_Mipped(device.CreateResource({.Width = 8,
                                          .Height = 8,
                                          .MipLevels = 4,
                                          .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET,
                                          .Misc = D3D10_DDI_RESOURCE_AUTO_GEN_MIP_MAP},
                                         MippedContents())),
          m_MippedView(device.CreateShaderResourceView(m_Mipped)),
          m_Samples(device.CreateResource(
              {.Width = kSize, .Height = kSize, .SampleCount = 4, .Bind = D3D10_DDI_BIND_RENDER_TARGET})),
          m_SamplesView(device.CreateRenderTargetView(m_Samples)),
          m_Resolved(device.CreateResource({.Width = kSize, .Height = kSize})),
          m_Staging(device.CreateResource(BufferDescription(2 * sizeof(uint32_t), 0, D3D10_DDI_USAGE_STAGING))),
          m_Written(device.CreateResource(BufferDescription(2 * sizeof(uint32_t), 0, D3D10_DDI_USAGE_STAGING))),
          m_Dynamic(device.CreateResource(
              BufferDescription(4 * sizeof(uint32_t), D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC)))
    {
        for (const D3D10DDI_QUERY type :
             {D3D10DDI_QUERY_EVENT, D3D10DDI_QUERY_OCCLUSION, D3D10DDI_QUERY_TIMESTAMP,
              D3D10DDI_QUERY_TIMESTAMPDISJOINT, D3D10DDI_QUERY_PIPELINESTATS, D3D10DDI_QUERY_OCCLUSIONPREDICATE,
              D3D10DDI_QUERY_STREAMOUTPUTSTATS, D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE}) {
            m_Queries.emplace(type, device.CreateQuery(type));
        }
    }

    // Level 0 of the mipped texture holds kMipped and the levels below nothing, until they are generated.
    static std::vector<uint32_t> MippedContents()
    {
        std::vector<uint32_t> texels(8 * 8 + 4 * 4 + 2 * 2 + 1, 0);
        std::fill_n(texels.begin(), 8 * 8, kMipped);
        return texels;
    }

    const CQuery& Query(D3D10DDI_QUERY type) const { return m_Queries.at(type); }

    void Record(CContext& context) const
    {
        for (const D3D10DDI_QUERY type :
             {D3D10DDI_QUERY_TIMESTAMPDISJOINT, D3D10DDI_QUERY_PIPELINESTATS, D3D10DDI_QUERY_OCCLUSIONPREDICATE,
              D3D10DDI_QUERY_STREAMOUTPUTSTATS, D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE}) {
            context.Begin(Query(type));
        }
        context.Write(m_Quad, Quad());
        context.Clear(m_Streaming.View, {1.0f, 0.0f, 0.0f, 1.0f});
        context.Clear(m_Automatic.View, {1.0f, 0.0f, 0.0f, 1.0f});
        context.SetInputLayout(m_Layout);
        context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context.SetShader(m_VertexShader);
        context.SetShader(m_StreamingShader);
        context.SetShader(m_PixelShader);
        context.SetViewport(kSize, kSize);
        context.SetRenderTargets({m_Streaming.View});
        context.SetVertexBuffer(0, m_Quad, 4 * sizeof(float));
        context.SetStreamOutputTargets({m_Streamed}, 0);
        context.Draw(6);
        context.SetStreamOutputTargets({});
        context.SetShader(Stage::Geometry, {});
        context.SetVertexBuffer(0, m_Streamed, 4 * sizeof(float));
        context.SetRenderTargets({m_Automatic.View});
        context.Begin(Query(D3D10DDI_QUERY_OCCLUSION));
        context.DrawAuto();
        context.End(Query(D3D10DDI_QUERY_OCCLUSION));

        context.SetShader(m_ComputeShader, std::vector<Shader::SClassInstance>{{0, {0, 0, 0, 0}}});
        context.SetUnorderedAccessView(Stage::Compute, 0, m_Counter, kCounterStart);
        context.SetUnorderedAccessView(Stage::Compute, 1, m_CalledView);
        context.CopyStructureCount(m_Counts, 0, m_Counter);
        context.Dispatch(1);
        context.CopyStructureCount(m_Counts, 4, m_Counter);
        context.Copy(m_FirstCall, m_Called);
        context.SetShader(m_ComputeShader, std::vector<Shader::SClassInstance>{{1, {0, 0, 0, 0}}});
        context.SetUnorderedAccessView(Stage::Compute, 0, {});
        context.Dispatch(1);
        context.Copy(m_SecondCall, m_Called);

        context.Copy(m_Copied, m_Source);
        context.GenerateMips(m_MippedView);
        context.Clear(m_SamplesView, {0x40 / 255.0f, 0x80 / 255.0f, 0xC0 / 255.0f, 1.0f});
        context.Resolve(m_Resolved, m_Samples);
        for (const auto& [type, query] : m_Queries) {
            if (type != D3D10DDI_QUERY_OCCLUSION) {
                context.End(query);
            }
        }
    }

    void MapEveryWay(CDevice& device, SResults& results) const
    {
        device.Copy(m_Staging, m_Counts);
        const auto readTwo = [&](const CResource& staging, D3D10_DDI_MAP type) {
            const D3D10DDI_MAPPED_SUBRESOURCE mapped = device.Map(staging, type);
            std::array<uint32_t, 2> words;
            std::memcpy(words.data(), mapped.pData, sizeof(words));
            return words;
        };
        const std::array<uint32_t, 2> read = readTwo(m_Staging, D3D10_DDI_MAP_READ);
        device.Unmap(m_Staging);
        results.Values["staging read"] = {read.begin(), read.end()};
        const std::array<uint32_t, 2> first = {0x100, 0x200};
        std::memcpy(device.Map(m_Written, D3D10_DDI_MAP_WRITE).pData, first.data(), sizeof(first));
        device.Unmap(m_Written);
        void* both = device.Map(m_Written, D3D10_DDI_MAP_READWRITE).pData;
        std::array<uint32_t, 2> words;
        std::memcpy(words.data(), both, sizeof(words));
        words = {words[0] + 1, words[1] + 2};
        std::memcpy(both, words.data(), sizeof(words));
        device.Unmap(m_Written);
        const std::array<uint32_t, 2> again = readTwo(m_Written, D3D10_DDI_MAP_READ);
        device.Unmap(m_Written);
        results.Values["staging written, read and written"] = {again.begin(), again.end()};
        const std::array<uint32_t, 4> discarded = {0xD0, 0xD1, 0xD2, 0xD3};
        std::memcpy(device.Map(m_Dynamic, D3D10_DDI_MAP_WRITE_DISCARD).pData, discarded.data(), sizeof(discarded));
        device.Unmap(m_Dynamic);
        const std::array<uint32_t, 2> behind = {0xE2, 0xE3};
        auto* kept = static_cast<std::byte*>(device.Map(m_Dynamic, D3D10_DDI_MAP_WRITE_NOOVERWRITE).pData);
        std::memcpy(kept + 2 * sizeof(uint32_t), behind.data(), sizeof(behind));
        device.Unmap(m_Dynamic);
    }

    void Read(CDevice& device, SResults& results) const
    {
        const auto keep = [&](const char* name, const std::vector<uint32_t>& words) {
            results.Values[name] = {words.begin(), words.end()};
        };
        keep("discarded, then not overwritten", device.Read<uint32_t>(m_Dynamic));
        keep("streaming target", device.Read<uint32_t>(m_Streaming.Resource));
        keep("drawn automatically", device.Read<uint32_t>(m_Automatic.Resource));
        keep("streamed", device.Read<uint32_t>(m_Streamed));
        keep("counts", device.Read<uint32_t>(m_Counts));
        keep("first instance", device.Read<uint32_t>(m_FirstCall));
        keep("second instance", device.Read<uint32_t>(m_SecondCall));
        keep("copied", device.Read<uint32_t>(m_Copied));
        keep("mip level 1", device.Read<uint32_t>(m_Mipped, 1));
        keep("mip level 2", device.Read<uint32_t>(m_Mipped, 2));
        keep("resolved", device.Read<uint32_t>(m_Resolved));
        // Every query answers, its result or the removal; one still drawing after every try is a wait for ever.
        const auto answer = [&](D3D10DDI_QUERY type, auto& result) {
            const HRESULT answered = AwaitResult(device, Query(type), result);
            results.Answers.emplace_back(type, answered);
            return answered == S_OK;
        };
        BOOL flag = 0;
        if (answer(D3D10DDI_QUERY_EVENT, flag)) {
            results.Values["event"] = {static_cast<uint64_t>(flag != 0)};
        }
        uint64_t passed = 0;
        if (answer(D3D10DDI_QUERY_OCCLUSION, passed)) {
            results.Values["occlusion"] = {passed};
        }
        if (answer(D3D10DDI_QUERY_OCCLUSIONPREDICATE, flag)) {
            results.Values["occlusion predicate"] = {static_cast<uint64_t>(flag != 0)};
        }
        if (D3D10_DDI_QUERY_DATA_PIPELINE_STATISTICS counts = {}; answer(D3D10DDI_QUERY_PIPELINESTATS, counts)) {
            results.Values["input vertices and primitives"] = {counts.IAVertices, counts.IAPrimitives};
        }
        if (D3D10_DDI_QUERY_DATA_SO_STATISTICS counts = {}; answer(D3D10DDI_QUERY_STREAMOUTPUTSTATS, counts)) {
            results.Values["streamed primitives written and needed"] = {counts.NumPrimitivesWritten,
                                                                        counts.PrimitivesStorageNeeded};
        }
        if (answer(D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE, flag)) {
            results.Values["overflow"] = {static_cast<uint64_t>(flag != 0)};
        }
        uint64_t time = 0;
        answer(D3D10DDI_QUERY_TIMESTAMP, time);
        D3D10_DDI_QUERY_DATA_TIMESTAMP_DISJOINT disjoint = {};
        answer(D3D10DDI_QUERY_TIMESTAMPDISJOINT, disjoint);
    }

    CTarget m_Streaming;
    CTarget m_Automatic;
    CTarget m_Spare;
    CElementLayout m_Layout;
    CShader m_VertexShader;
    CShader m_StreamingShader;
    CShader m_PixelShader;
    CShader m_ComputeShader;
    CResource m_Quad;
    CResource m_Streamed;
    CResource m_Appended;
    CUnorderedAccessView m_Counter;
    CResource m_Called;
    CUnorderedAccessView m_CalledView;
    CResource m_Counts;
    CResource m_FirstCall;
    CResource m_SecondCall;
    CResource m_Source;
    CResource m_Copied;
    CResource m_Mipped;
    CShaderResourceView m_MippedView;
    CResource m_Samples;
    CRenderTargetView m_SamplesView;
    CResource m_Resolved;
    CResource m_Staging;
    CResource m_Written;
    CResource m_Dynamic;
    std::map<D3D10DDI_QUERY, CQuery> m_Queries;
};

class ListedWorkFaults : public FaultsOfKind {
protected:
    // Each refusal and each removal makes a fresh system; the driver stays loaded from the first to the last.
    static void SetUpTestSuite()
    {
        FaultsOfKind::SetUpTestSuite();
        CKeptDriver::Keep();
    }
    static void TearDownTestSuite()
    {
        CKeptDriver::Release();
        FaultsOfKind::TearDownTestSuite();
    }
};

// Runs the work on a device of its own beside a healthy device of the same system, which must still draw right
// whatever became of the first. The troubled device is made first: a process has one switching device at a time, and
// it is the one of the run's kind.
template <typename Work>
void WorkBesideAHealthyDevice(const SRun& run, const std::string& what, Work&& work)
{
    CSystem system(run.Profile);
    system.Kernel.HoldBatches(run.Lags);
    CDevice device(system);
    CDevice healthy(system);
    const CTarget beside(healthy, CListedWorkScene::kSize, CListedWorkScene::kSize);
    work(device);
    healthy.Clear(beside.View, {0.0f, 1.0f, 0.0f, 1.0f});
    EXPECT_THAT(beside.Read(healthy).Pixels, testing::Each(CListedWorkScene::kGreen)) << what;
}

// With nothing refused, the work leaves what Direct3D's rules say; with each of the driver's heap allocations and the
// runtime's callbacks of the work refused in turn, the call that met the refusal may report it, but nothing waits for
// ever, crashes or leaks, every query answers, the same work done again on the same device is right, and a second
// device beside draws right.
TEST_P(ListedWorkFaults, EachRefusalIsReportedOrLeavesTheWorkRight)
{
    const SRun& run = GetParam();
    const auto expected = CListedWorkScene::Expected();
    size_t requests = 0;
    RunOrStopIfItWaitsForEver("the work with nothing refused", [&] {
        CSystem system(run.Profile);
        system.Kernel.HoldBatches(run.Lags);
        CDevice device(system);
        const ::Test::CFailingAllocation counting(::Test::CFailingAllocation::kNever, ::Test::Reach::HeapAndRuntime);
        const CListedWorkScene::SResults results = CListedWorkScene::Run(device, run.IsSwitching);
        requests = counting.Requests();
        EXPECT_EQ(results.Values, expected);
    });
    ASSERT_GT(requests, 0u);
    const std::vector<size_t> faults = FaultsToTry(requests, 0x115D);
    std::cout << RunName(run) << ": " << faults.size() << " of " << requests << " requests refused in turn\n";
    for (const size_t failing : faults) {
        std::string what =
            RunName(run) + ", refusing request " + std::to_string(failing) + " of " + std::to_string(requests);
        std::cout << what << std::endl;
        const CMisuseLog misuse;
        RunOrStopIfItWaitsForEver(what, [&] {
            WorkBesideAHealthyDevice(run, what, [&](CDevice& device) {
                std::optional<CListedWorkScene::SResults> refused;
                HRESULT reported = S_OK;
                {
                    ::Test::CFailingAllocation refusal(failing, ::Test::Reach::HeapAndRuntime);
                    try {
                        refused = CListedWorkScene::Run(device, run.IsSwitching);
                    } catch (const CDriverError& error) {
                        reported = error.Result;
                        what += std::string(", reported by ") + error.what();
                    }
                    what += std::string(" (") + refusal.StruckAt() + ")";
                }
                EXPECT_TRUE(reported == S_OK || reported == E_OUTOFMEMORY || reported == D3DDDIERR_DEVICEREMOVED)
                    << what;
                if (refused) {
                    for (const auto& [type, answered] : refused->Answers) {
                        EXPECT_NE(answered, S_FALSE) << what << ": query type " << type << " never answers";
                    }
                }
                if (device.Session().IsRemoved()) {
                    EXPECT_EQ(Reported([&] { device.Flush(); }), D3DDDIERR_DEVICEREMOVED) << what;
                } else {
                    std::optional<CListedWorkScene::SResults> again;
                    EXPECT_EQ(Reported([&] { again = CListedWorkScene::Run(device, run.IsSwitching); }), S_OK) << what;
                    if (again) {
                        EXPECT_EQ(again->Values, expected) << what;
                    }
                }
            });
        });
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << what;
    }
}

// The kernel loses the device at each of the calls that the work makes of it in turn: whatever a call reports is the
// removal, nothing waits for ever, crashes or leaks, every query answers, what the work read is right unless the
// device was removed, a removed device reports itself so, and a second device beside draws right.
TEST_P(ListedWorkFaults, EachCallThatMeetsARemovalPassesItOn)
{
    const SRun& run = GetParam();
    const auto expected = CListedWorkScene::Expected();
    uint32_t calls = 0;
    RunOrStopIfItWaitsForEver("the work on a device that the kernel keeps", [&] {
        CSystem system(run.Profile);
        system.Kernel.HoldBatches(run.Lags);
        CDevice device(system);
        constexpr uint32_t kCounting = 1'000'000;
        device.Session().CallsUntilRemoval = kCounting;
        EXPECT_EQ(CListedWorkScene::Run(device, run.IsSwitching).Values, expected);
        calls = kCounting - *device.Session().CallsUntilRemoval;
    });
    ASSERT_GT(calls, 0u);
    for (uint32_t removal = 0; removal <= calls; ++removal) {
        const std::string what =
            RunName(run) + ", removed at call " + std::to_string(removal) + " of " + std::to_string(calls);
        // Flushed before the run, so that a run that never returns names its call.
        std::cout << what << std::endl;
        const CMisuseLog misuse;
        RunOrStopIfItWaitsForEver(what, [&] {
            WorkBesideAHealthyDevice(run, what, [&](CDevice& device) {
                device.Session().CallsUntilRemoval = removal;
                std::optional<CListedWorkScene::SResults> results;
                const HRESULT reported = Reported([&] { results = CListedWorkScene::Run(device, run.IsSwitching); });
                EXPECT_TRUE(reported == S_OK || reported == D3DDDIERR_DEVICEREMOVED) << what << ": " << reported;
                if (results) {
                    for (const auto& [type, answered] : results->Answers) {
                        EXPECT_TRUE(answered == S_OK || answered == D3DDDIERR_DEVICEREMOVED)
                            << what << ": query type " << type << " answers " << answered;
                    }
                }
                if (device.Session().IsRemoved()) {
                    EXPECT_EQ(Reported([&] { device.Flush(); }), D3DDDIERR_DEVICEREMOVED) << what;
                    EXPECT_EQ(Reported([&] { CListedWorkScene::Run(device, run.IsSwitching); }),
                              D3DDDIERR_DEVICEREMOVED)
                        << what;
                } else {
                    ASSERT_TRUE(results) << what;
                    EXPECT_EQ(results->Values, expected) << what;
                }
            });
        });
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, ListedWorkFaults, testing::ValuesIn(EveryGenerationKindAndPace()),
                         [](const testing::TestParamInfo<SRun>& info) { return RunName(info.param); });

class RefusedDispatches : public FaultsOfKind {};

// A dispatch of a program that stores a constant into an unordered-access view, after an update of its constant
// buffer, with each of the heap allocations and runtime callbacks that the dispatch makes refused in turn. A call that
// gives no result may report only the removal of the device: the dispatch reports nothing and stores the updated
// constant, or it reports the removal and the device reports itself lost from then on. Nothing crashes or reads the
// memory of a constant buffer that could not be mapped.
TEST_P(RefusedDispatches, StoreTheirConstantsOrLoseTheDevice)
{
    constexpr std::string_view kStoresConstant =
        "cs_5_0; dcl_globalFlags refactoringAllowed; dcl_constantbuffer cb0[1], immediateIndexed; dcl_uav_raw u0;"
        "dcl_thread_group 1, 1, 1; store_raw u0.x, l(0), cb0[0].x; ret";
    const SRun& run = GetParam();
    // Returns how many requests the dispatch made.
    const auto dispatch = [&](size_t failing, const std::string& what) {
        size_t requests = 0;
        const CMisuseLog misuse;
        RunOrStopIfItWaitsForEver(what, [&] {
            CSystem system(run.Profile);
            system.Kernel.HoldBatches(run.Lags);
            CDevice device(system);
            const CResource constants = device.CreateResource(BufferDescription(16, D3D10_DDI_BIND_CONSTANT_BUFFER),
                                                              std::vector<uint32_t>(4, 5));
            const CResource written = BindStoredWord(device);
            device.SetShader(device.CreateShader(kStoresConstant));
            device.SetConstantBuffer(Stage::Compute, 0, constants);
            device.Dispatch(1);
            EXPECT_EQ(device.Read<uint32_t>(written), std::vector<uint32_t>{5}) << what;
            device.Update(constants, std::vector<uint32_t>(4, 7));
            HRESULT reported = S_OK;
            {
                const ::Test::CFailingAllocation refusal(failing, ::Test::Reach::HeapAndRuntime);
                reported = Reported([&] { device.Dispatch(1); });
                requests = refusal.Requests();
            }
            if (reported == D3DDDIERR_DEVICEREMOVED) {
                EXPECT_EQ(Reported([&] { device.Flush(); }), D3DDDIERR_DEVICEREMOVED) << what;
                return;
            }
            EXPECT_EQ(reported, S_OK) << what;
            EXPECT_EQ(device.Read<uint32_t>(written), std::vector<uint32_t>{7}) << what;
        });
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << what;
        return requests;
    };
    const size_t requests = dispatch(::Test::CFailingAllocation::kNever, RunName(run) + ", nothing refused");
    // Welk's dispatches run on the CPU, which maps the buffers for each; the graphics processor's ask for nothing.
    if (std::string_view(run.Profile) == "welk") {
        ASSERT_GT(requests, 0u);
    }
    for (size_t failing = 0; failing < requests; ++failing) {
        dispatch(failing, RunName(run) + ", refusing request " + std::to_string(failing) + " of " +
                              std::to_string(requests) + " of the dispatch");
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, RefusedDispatches, testing::ValuesIn(EveryGenerationKindAndPace()),
                         [](const testing::TestParamInfo<SRun>& info) { return RunName(info.param); });

} // namespace
} // namespace Host
