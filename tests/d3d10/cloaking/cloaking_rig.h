// A cloaking device of either kind over a fixture's adapter, and the byte patterns its tests write and compare.
#pragma once

#include "d3d10/cloaking/cloaking_device.h"
#include "host/kernel/posix/machine.h"
#include "tests/d3d10/device/device_rig.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace Tests {

using namespace D3D10;

// A cloaking device of either kind over the fixture's adapter, which makes resources through its own operations.
template <typename TDevice>
struct SCloakingRig {
    SCloakingRig()
    {
        Device = Plinth::MakeRef<TDevice>();
        // EXPECT rather than ASSERT, since the latter returns from the function and cannot be used
        // in a constructor.
        EXPECT_EQ(Device->Initialize(Fixture.Adapter, Fixture.Arguments), S_OK);
        // Fixture helpers such as ReadBack then work on the device that holds the resources.
        Fixture.Device = Device->GetLock()->pDevice;
    }
    // Runs while all members are still alive; Device, Fixture and Machine are destroyed after it,
    // in that order.
    ~SCloakingRig() { Device->Teardown(); }

    CRef<CResource> Create(D3D10DDIRESOURCE_TYPE dimension, DXGI_FORMAT format, uint32_t width, uint32_t height,
                           uint32_t depth, uint32_t bindFlags, D3D10_DDI_RESOURCE_USAGE usage,
                           const void* contents = nullptr)
    {
        const std::vector<D3D10DDI_MIPINFO> chain = Tests::MipChain(width, height, depth, 1);
        // Both pitches count one byte per texel: a 64 x 1 buffer gets 64 and 64. Initial contents
        // for wider texels would need other pitches.
        const D3D10_DDIARG_SUBRESOURCE_UP initial = {contents, width, width * height};
        D3D11DDIARG_CREATERESOURCE arguments = {};
        arguments.pMipInfoList = chain.data();
        arguments.pInitialDataUP = contents ? &initial : nullptr;
        arguments.ResourceDimension = dimension;
        arguments.Usage = usage;
        arguments.BindFlags = bindFlags;
        arguments.MapFlags = usage == D3D10_DDI_USAGE_DYNAMIC ? static_cast<uint32_t>(D3D10_DDI_CPU_ACCESS_WRITE) : 0u;
        arguments.Format = format;
        arguments.SampleDesc = {1, 0};
        arguments.MipLevels = 1;
        arguments.ArraySize = 1;
        return Device->CreateResource(&arguments, nullptr, nullptr);
    }

    Host::CMachine Machine;
    Tests::SDeviceFixture Fixture;
    CRef<TDevice> Device;
};

// Values wrap past 255: Pattern(64, 200) runs from 200 to 255 and then from 0 to 7.
inline std::vector<uint8_t> Pattern(size_t size, uint8_t first)
{
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Copies the bytes, so later writes do not change the result; the address must be readable for the
// whole size.
inline std::vector<uint8_t> BytesAt(uint64_t address, size_t size)
{
    const auto* data = reinterpret_cast<const uint8_t*>(address);
    return {data, data + size};
}

} // namespace Tests
