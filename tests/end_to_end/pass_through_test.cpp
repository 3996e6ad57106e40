#include "host/kernel/posix/machine.h"
#include "host/runtime/device.h"
#include "host/scenes/scenes.h"
#include "tests/support/failing_allocation.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace Host {
namespace {

uint32_t KindAfterDestruction(CMachine& machine)
{
    const auto value = machine.FindRegistryValue(OS::RegistryRoot::CurrentUser, "Software\\Norvane\\VEXA\\DUDI10",
                                                 "CloakingIndicator");
    uint32_t kind = 0xDEAD;
    if (value && value->size() == sizeof(kind)) {
        std::memcpy(&kind, value->data(), sizeof(kind));
    }
    return kind;
}

// A device made while one allocation of its creation is refused.
std::unique_ptr<CDevice> DeviceRefusing(CSystem& system, size_t refusal)
{
    const ::Test::CFailingAllocation failure(refusal);
    return std::make_unique<CDevice>(system);
}

// The first refusal in the creation of a device that leaves a plain device: the cloaking device could not be made,
// and the creation fell back.
size_t PlainDeviceRefusal(CMachine& machine, CSystem& system)
{
    for (size_t refusal = 0; refusal < 10000; ++refusal) {
        try {
            DeviceRefusing(system, refusal).reset();
        } catch (const CDriverError&) {
            continue;
        }
        if (KindAfterDestruction(machine) == 0) {
            return refusal;
        }
    }
    ADD_FAILURE() << "no refusal leaves a plain device";
    return 0;
}

constexpr char kSettingsKey[] = "SOFTWARE\\NORVANE\\VEXA\\D3d10";

// The pass-through device hands every call to the device it wraps, so each scene's picture is the plain device's to
// the byte.
TEST(PassThroughDevice, DrawsEveryScenesBytesAsThePlainDeviceDoes)
{
    size_t compared = 0;
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        CMachine machine;
        machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kSettingsKey, "EnableDX10RegistryIndicator", 1);
        CSystem system(profile);
        const size_t refusal = PlainDeviceRefusal(machine, system);
        for (const SScene& scene : Scenes()) {
            if (!RunsOn(scene, profile)) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << profile << " " << scene.Name);
            SPicture passThrough;
            {
                CDevice device(system);
                passThrough = scene.Render(device);
            }
            ASSERT_EQ(KindAfterDestruction(machine), 1u);
            SPicture plain;
            {
                const std::unique_ptr<CDevice> device = DeviceRefusing(system, refusal);
                plain = scene.Render(*device);
            }
            ASSERT_EQ(KindAfterDestruction(machine), 0u);
            EXPECT_EQ(passThrough.Width, plain.Width);
            EXPECT_EQ(passThrough.Height, plain.Height);
            EXPECT_FALSE(plain.Pixels.empty());
            EXPECT_TRUE(passThrough.Pixels == plain.Pixels);
            ++compared;
        }
    }
    EXPECT_EQ(compared, 3 * Scenes().size() - std::ranges::count_if(Scenes(), [](const SScene& scene) {
                            return !RunsOn(scene, "welk");
                        }));
}

// A switching device, whose draws run their geometry on the software pipeline and hand the transformed vertices to the
// graphics processor, draws each scene to the pass-through device's bytes.
TEST(SwitchingDevice, DrawsEveryScenesBytesAsThePassThroughDeviceDoes)
{
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        for (const SScene& scene : Scenes()) {
            if (!RunsOn(scene, profile)) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << profile << " " << scene.Name);
            std::array<SPicture, 2> pictures;
            for (const uint32_t mode : {0u, 2u}) {
                CMachine machine;
                machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kSettingsKey, "DUDIMode", mode);
                CSystem system(profile);
                CDevice device(system);
                pictures[mode / 2] = scene.Render(device);
            }
            EXPECT_FALSE(pictures[0].Pixels.empty());
            EXPECT_TRUE(pictures[0].Pixels == pictures[1].Pixels);
        }
    }
}

} // namespace
} // namespace Host
