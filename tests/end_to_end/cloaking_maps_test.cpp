#include "host/kernel/posix/machine.h"
#include "host/runtime/device.h"
#include "host/scenes/targets.h"

#include <gmock/gmock.h>

#include <cstring>
#include <numeric>

namespace Host {
namespace {

constexpr char kSettingsKey[] = "SOFTWARE\\NORVANE\\VEXA\\D3d10";

// A dynamic constant buffer mapped through a switching device keeps the way it was mapped until its unmap, even when
// a pass-through device made in between turns the process's CPU constant buffers off: the bytes written reach the
// buffer either way.
TEST(SwitchingDevice, AConstantBufferWrittenWhileAPassThroughDeviceIsMadeKeepsItsBytes)
{
    for (const bool passThroughBetween : {false, true}) {
        SCOPED_TRACE(passThroughBetween ? "a pass-through device made while mapped" : "no other device");
        CMachine machine;
        machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kSettingsKey, "DUDIMode", 2);
        CSystem system("ryss0");
        CDevice device(system);
        const CResource buffer =
            device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::vector<std::byte>(64), D3D10_DDI_USAGE_DYNAMIC);
        std::vector<uint8_t> written(64);
        std::iota(written.begin(), written.end(), uint8_t{7});

        const D3D10DDI_MAPPED_SUBRESOURCE mapped = device.Map(buffer, D3D10_DDI_MAP_WRITE_DISCARD);
        ASSERT_NE(mapped.pData, nullptr);
        std::memcpy(mapped.pData, written.data(), written.size());
        if (passThroughBetween) {
            machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kSettingsKey, "DUDIMode", 0);
            CSystem other("ryss0");
            CDevice passThrough(other);
        }
        device.Unmap(buffer);
        EXPECT_EQ(device.Read(buffer), written);
    }
}

// The switching device keeps the predicate from the inner device and applies it itself: work is skipped exactly when
// the predicate's result equals the value it was set with. An occlusion predicate over no draws answers false.
TEST(SwitchingDevice, PredicatedWorkIsSkippedWhenThePredicateAnswersItsValue)
{
    CMachine machine;
    machine.WriteRegistryDword(OS::RegistryRoot::LocalMachine, kSettingsKey, "DUDIMode", 2);
    CSystem system("ryss0");
    CDevice device(system);
    const CTarget target(device, 4, 4);
    const CQuery predicate = device.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
    device.Begin(predicate);
    device.End(predicate);
    constexpr uint32_t kRed = 0xFF0000FF, kBlue = 0xFFFF0000; // R8G8B8A8 as little-endian words
    for (const bool value : {false, true}) {
        SCOPED_TRACE(value ? "set with true" : "set with false");
        device.SetPredication({});
        device.Clear(target.View, {1, 0, 0, 1});
        device.SetPredication(predicate, value);
        device.Clear(target.View, {0, 0, 1, 1});
        device.SetPredication({});
        const std::vector<uint32_t> pixels = device.Read<uint32_t>(target.Resource);
        EXPECT_THAT(pixels, testing::Each(value ? kBlue : kRed));
    }
}

} // namespace
} // namespace Host
