// Devices on threads of their own, drawing side by side: each draws what it draws alone. Run it under the thread
// sanitizer (make test-threads) to find what they share unguarded.
#include "host/kernel/device_kind_setting.h"
#include "host/scenes/scenes.h"

#include <gmock/gmock.h>
#include <thread>

namespace Host {
namespace {

constexpr uint32_t kRounds = 3;

struct SWork {
    std::string_view Scene;
    std::string_view Profile;
    Interface Version;
};

// Different scenes through different interfaces, each device on an adapter of its own. The adapters are of one
// generation: resource layouts read one record of the adapter opened last in the process, so adapters of different
// generations side by side are not a case that the driver serves.
constexpr SWork kWork[] = {
    {"cube", "ryss5", Interface::Direct3D11},
    {"blend", "ryss5", Interface::Direct3D10_1},
    {"sprites", "ryss5", Interface::Direct3D10_0},
    {"mandelbrot", "ryss5", Interface::Direct3D11},
};

std::vector<SPicture> Render(const SWork& work, uint32_t rounds)
{
    const SScene* scene = FindScene(work.Scene);
    CSystem system(work.Profile);
    CDevice device(system, work.Version);
    std::vector<SPicture> pictures;
    for (uint32_t round = 0; round < rounds; ++round) {
        pictures.push_back(scene->Render(device));
    }
    return pictures;
}

void ExpectEachDrawsWhatItDrawsAlone()
{
    for (const SWork& work : kWork) {
        ASSERT_NE(FindScene(work.Scene), nullptr) << work.Scene;
    }
    std::vector<SPicture> alone;
    for (const SWork& work : kWork) {
        alone.push_back(Render(work, 1).front());
    }
    std::vector<std::vector<SPicture>> together(std::size(kWork));
    {
        std::vector<std::jthread> threads;
        for (size_t index = 0; index < std::size(kWork); ++index) {
            threads.emplace_back([&, index] { together[index] = Render(kWork[index], kRounds); });
        }
    }
    for (size_t index = 0; index < std::size(kWork); ++index) {
        ASSERT_EQ(together[index].size(), kRounds) << kWork[index].Scene;
        for (const SPicture& picture : together[index]) {
            EXPECT_EQ(picture.Pixels, alone[index].Pixels) << kWork[index].Scene << " on " << kWork[index].Profile;
        }
    }
}

TEST(Threads, DevicesOnTheirOwnThreadsDrawWhatEachDrawsAlone)
{
    ExpectEachDrawsWhatItDrawsAlone();
}

// Switching devices, whose geometry runs on the software pipeline on workers of each device's own, beside one another.
TEST(Threads, SwitchingDevicesOnTheirOwnThreadsDrawWhatEachDrawsAlone)
{
    const CDeviceKindSetting switching(DeviceKind::Switching);
    ExpectEachDrawsWhatItDrawsAlone();
}

} // namespace
} // namespace Host
