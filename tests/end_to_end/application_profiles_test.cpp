#include "host/kernel/posix/machine.h"
#include "host/kernel/profiles.h"
#include "host/scenes/scenes.h"

#include <cstring>
#include <gmock/gmock.h>

namespace Host {
namespace {

using OS::RegistryRoot;

constexpr const char* kPresetKey = "Software\\Norvane\\Display\\Drelm\\3D";

// The application that the forwarding profile is for, with its switch on under the driver's key.
class ApplicationProfiles : public testing::Test {
protected:
    ApplicationProfiles()
    {
        m_Machine.ExecutablePath = "C:\\Games\\Valmoran.exe";
        m_Machine.WriteRegistryDword(RegistryRoot::LocalMachine, kDriverRegistryKey, "@Valmoran.exe", 1);
    }

    void SetPreset(uint32_t profilesOff)
    {
        const uint32_t preset[6] = {1, 0, 0, 0, 0, profilesOff};
        m_Machine.SetRegistryValue(RegistryRoot::CurrentUser, kPresetKey, "default", std::as_bytes(std::span(preset)));
    }

    // The pointer that the profile keeps behind the driver's own part of the device handle.
    static void* LayerOf(CDevice& device)
    {
        void* layer = nullptr;
        std::memcpy(&layer, static_cast<std::byte*>(device.Handle().pDrvPrivate) + sizeof(void*), sizeof(layer));
        return layer;
    }

    CMachine m_Machine;
};

// Each scene draws through the layer what it draws without it: every entry that the scenes call reaches the driver's
// own entry of the same position, the hull and domain shaders' creations among them.
TEST_F(ApplicationProfiles, TheForwardingLayerLeadsEveryCallToTheDriver)
{
    SetPreset(0);
    for (const Interface interface : {Interface::Direct3D10_1, Interface::Direct3D11}) {
        for (const SScene& scene : Scenes()) {
            if (!RunsOn(scene, "ryss0") ||
                (interface != Interface::Direct3D11 && (scene.Dispatches != 0 || scene.Tessellates))) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << scene.Name << " " << static_cast<int>(interface));
            SPicture plain;
            {
                m_Machine.ExecutablePath = "C:\\Games\\Other.exe";
                CSystem system("ryss0");
                CDevice device(system, interface);
                plain = scene.Render(device);
            }
            m_Machine.ExecutablePath = "C:\\Games\\Valmoran.exe";
            CSystem system("ryss0");
            const D3D10DDIARG_CALCPRIVATEDEVICESIZE question = {0xB000B, 0x20009, 0};
            EXPECT_EQ(system.Adapter.Functions().pfnCalcPrivateDeviceSize(system.Adapter.Handle(), &question), 16u);
            CDevice device(system, interface);
            ASSERT_NE(LayerOf(device), nullptr);
            const SPicture profiled = scene.Render(device);
            EXPECT_EQ(profiled.Width, plain.Width);
            EXPECT_TRUE(profiled.Pixels == plain.Pixels);
        }
    }
}

// The control panel's switch keeps the profile off, though the adapter's functions stay wrapped; a later preset too
// short to hold the switch leaves it off.
TEST_F(ApplicationProfiles, TheControlPanelSwitchesTheProfileOff)
{
    CSystem system("ryss0");
    const auto layered = [&] {
        CDevice device(system, Interface::Direct3D11);
        return LayerOf(device) != nullptr;
    };
    SetPreset(0);
    EXPECT_TRUE(layered());
    SetPreset(1);
    EXPECT_FALSE(layered());
    const uint32_t shortPreset[5] = {1, 0, 0, 0, 0};
    m_Machine.SetRegistryValue(RegistryRoot::CurrentUser, kPresetKey, "default", std::as_bytes(std::span(shortPreset)));
    EXPECT_FALSE(layered());
    SetPreset(0);
    EXPECT_TRUE(layered());
}

} // namespace
} // namespace Host
