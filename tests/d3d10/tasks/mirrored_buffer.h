// A buffer of the inner device with the CPU copy that a switching device keeps beside it.
#pragma once

#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/resources/resource.h"
#include "dudi/objects/resource.h"
#include "tests/d3d10/device/device_rig.h"

#include <cstring>
#include <vector>

namespace Tests {

// A buffer of the inner device with a CPU copy owned by its resource record, as a switching device makes it.
struct SMirroredBuffer {
    SMirroredBuffer(SDeviceFixture& device, D3D10::SDeviceLock& lock, uint32_t bytes, uint32_t bindFlags,
                    uint32_t miscFlags = 0, uint32_t stride = 0)
    {
        Resource = device.Buffer(bytes, bindFlags, miscFlags, stride);
        Level = {bytes, 1, 1, bytes, 1, 1};
        D3D11DDIARG_CREATERESOURCE arguments = {};
        arguments.pMipInfoList = &Level;
        arguments.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
        arguments.BindFlags = bindFlags;
        arguments.MiscFlags = miscFlags;
        arguments.ByteStride = stride;
        arguments.SampleDesc = {1, 0};
        arguments.MipLevels = 1;
        arguments.ArraySize = 1;
        auto* record = new D3D10::SCloakingResource(lock, *Resource);
        EXPECT_EQ(record->Initialize(arguments), 0u);
        Resource->Cloaking.Attach(record);
        Copy = record->GetCpuResource();
    }

    // Writes `bytes` into the inner device's buffer, as the graphics processor's contents.
    void Fill(SDeviceFixture& device, const std::vector<uint8_t>& bytes)
    {
        D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
        ASSERT_EQ(device.Device->ResourceMap(*Resource, 0, D3D10_DDI_MAP_WRITE, 0, mapped), S_OK);
        std::memcpy(mapped.pData, bytes.data(), bytes.size());
        device.Device->ResourceUnmap(*Resource, 0);
    }

    std::vector<uint8_t> CopyBytes(size_t size) const
    {
        const auto* data = reinterpret_cast<const uint8_t*>(Copy->GetSubresourceDataOrOverride(0));
        return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
    }

    D3D10DDI_MIPINFO Level = {};
    D3D10::CRef<D3D10::CResource> Resource;
    DUDI::IResource* Copy = nullptr;
};

inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t index = 0; index < size; ++index) {
        bytes[index] = static_cast<uint8_t>(seed + index * 7);
    }
    return bytes;
}

} // namespace Tests
