#include "d3d10/cloaking/cloaking_device.h"
#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/entry/device_kind.h"
#include "dudi/objects/resource.h"
#include "tests/d3d10/cloaking/cloaking_rig.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

using namespace D3D10;
using Tests::BytesAt;
using Tests::Pattern;
using Tests::SCloakingRig;

// The own copy of a volume is packed slice after slice; an update written with any shorter slice pitch overwrites
// the slices before it.
TEST(PassThroughDevice, AnUpdateWritesEverySliceOfAVolumesOwnCopy)
{
    SCloakingRig<CPassThroughDevice> rig;
    CRef<CResource> volume =
        rig.Create(D3D10DDIRESOURCE_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 4, 0, D3D10_DDI_USAGE_DEFAULT);
    ASSERT_TRUE(volume);
    DUDI::IResource* counterpart = SCloakingResource::GetCounterpartOf(volume.Get());
    ASSERT_NE(counterpart, nullptr);
    counterpart->SetShadowFlag(1);
    ASSERT_TRUE(counterpart->AllocateSubresourceOverride(0));

    const std::vector<uint8_t> texels = Pattern(4 * 4 * 4 * 4, 1);
    rig.Device->ResourceUpdateSubresourceUP(*volume, 0, nullptr, texels.data(), 16, 64);
    EXPECT_EQ(BytesAt(counterpart->GetSubresourceOverride(0), texels.size()), texels);
    EXPECT_FALSE(counterpart->IsSubresourceDirty(0));
    EXPECT_TRUE(volume->Cloaking.Get()->m_ReadbackPending);
    rig.Device->DestroyResource(std::move(volume));
}

// While queued work still reads a constant buffer's CPU copy, a fresh one is made for the new contents. When it
// cannot be made the old copy stays the record's, untouched, and nothing is handed out to be written.
TEST(SwitchingDevice, AFreshConstantBufferCopyThatCannotBeMadeLeavesTheOldOne)
{
    enum class Write { MapDiscard, DefaultUpdate };
    for (const Write write : {Write::MapDiscard, Write::DefaultUpdate}) {
        SCOPED_TRACE(write == Write::MapDiscard ? "map discard" : "default update");
        // As the creation of a switching device in a process without pass-through devices leaves it.
        g_CpuConstantBuffers = 1;
        DUDI::SetConstantBufferInitialCopySwitch(&g_CpuConstantBuffers);
        SCloakingRig<CSwitchingDevice> rig;
        const std::vector<uint8_t> before = Pattern(64, 0);
        const D3D10_DDI_RESOURCE_USAGE usage =
            write == Write::MapDiscard ? D3D10_DDI_USAGE_DYNAMIC : D3D10_DDI_USAGE_DEFAULT;
        CRef<CResource> buffer = rig.Create(D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, 64, 1, 1,
                                            D3D10_DDI_BIND_CONSTANT_BUFFER, usage, before.data());
        ASSERT_TRUE(buffer);
        DUDI::IResource* old = SCloakingResource::GetCounterpartOf(buffer.Get());
        ASSERT_NE(old, nullptr);
        ASSERT_EQ(BytesAt(old->GetSubresourceDataOrOverride(0), 64), before);
        old->AcquireSubresource(0); // a queued draw's use

        const std::vector<uint8_t> after = Pattern(64, 100);
        D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
        HRESULT result = S_OK;
        {
            const ::Test::CFailingAllocation refuse(0);
            if (write == Write::MapDiscard) {
                result =
                    rig.Device->DynamicConstantBufferMapDiscard(*buffer, 0, D3D10_DDI_MAP_WRITE_DISCARD, 0, mapped);
            } else {
                rig.Device->DefaultConstantBufferUpdateSubresourceUP(*buffer, after.data());
            }
            ASSERT_TRUE(refuse.Struck());
        }
        EXPECT_EQ(SCloakingResource::GetCounterpartOf(buffer.Get()), old);
        EXPECT_EQ(BytesAt(old->GetSubresourceDataOrOverride(0), 64), before);
        if (write == Write::MapDiscard) {
            EXPECT_EQ(result, E_OUTOFMEMORY);
            EXPECT_EQ(mapped.pData, nullptr);
        } else {
            // An update returns nothing, so the runtime may hear only that the device is lost.
            EXPECT_EQ(rig.Fixture.RuntimeErrors, std::vector<HRESULT>{D3DDDIERR_DEVICEREMOVED});
        }
        old->ReleaseSubresource(0);
        rig.Device->DestroyResource(std::move(buffer));
    }
}

// A buffer made while constant buffers lived on the graphics processor has a CPU copy without storage. When the map
// that moves it to the CPU cannot give it storage, it fails and keeps no use of the copy, which nothing would release.
TEST(SwitchingDevice, AConstantBufferMapWithoutStorageForItsCopyKeepsNoUseOfIt)
{
    g_CpuConstantBuffers = 0;
    DUDI::SetConstantBufferInitialCopySwitch(&g_CpuConstantBuffers);
    SCloakingRig<CSwitchingDevice> rig;
    CRef<CResource> buffer = rig.Create(D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, 64, 1, 1,
                                        D3D10_DDI_BIND_CONSTANT_BUFFER, D3D10_DDI_USAGE_DYNAMIC);
    ASSERT_TRUE(buffer);
    DUDI::IResource* copy = SCloakingResource::GetCounterpartOf(buffer.Get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetSubresourceData(0), 0u);
    g_CpuConstantBuffers = 1;
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    HRESULT result = S_OK;
    {
        const ::Test::CFailingAllocation refuse(0);
        result = rig.Device->DynamicConstantBufferMapDiscard(*buffer, 0, D3D10_DDI_MAP_WRITE_DISCARD, 0, mapped);
        ASSERT_TRUE(refuse.Struck());
    }
    EXPECT_EQ(result, E_OUTOFMEMORY);
    EXPECT_EQ(mapped.pData, nullptr);
    ASSERT_EQ(SCloakingResource::GetCounterpartOf(buffer.Get()), copy);
    EXPECT_FALSE(copy->IsSubresourceInUse(0));

    result = rig.Device->DynamicConstantBufferMapDiscard(*buffer, 0, D3D10_DDI_MAP_WRITE_DISCARD, 0, mapped);
    ASSERT_EQ(result, S_OK);
    ASSERT_NE(mapped.pData, nullptr);
    rig.Device->DynamicConstantBufferUnmap(*buffer, 0);
    EXPECT_FALSE(SCloakingResource::GetCounterpartOf(buffer.Get())->IsSubresourceInUse(0));
    rig.Device->DestroyResource(std::move(buffer));
}

// A no-overwrite map of an index buffer is a write: the index ranges recorded for its old contents no longer hold.
TEST(SwitchingDevice, ANoOverwriteMapOfAnIndexBufferMakesItsIndexRangesStale)
{
    SCloakingRig<CSwitchingDevice> rig;
    CRef<CResource> indices = rig.Create(D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, 64, 1, 1,
                                         D3D10_DDI_BIND_INDEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC);
    ASSERT_TRUE(indices);
    auto* counterpart = dynamic_cast<DUDI::CBuffer*>(SCloakingResource::GetCounterpartOf(indices.Get()));
    ASSERT_NE(counterpart, nullptr);
    ASSERT_FALSE(counterpart->AreIndexRangesStale());

    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    ASSERT_EQ(rig.Device->DynamicIABufferMapNoOverwrite(*indices, 0, D3D10_DDI_MAP_WRITE_NOOVERWRITE, 0, mapped), S_OK);
    ASSERT_NE(mapped.pData, nullptr);
    std::memset(mapped.pData, 0x11, 64);
    rig.Device->DynamicIABufferUnmap(*indices, 0);
    EXPECT_TRUE(counterpart->AreIndexRangesStale());
    rig.Device->DestroyResource(std::move(indices));
}

// Whatever writes a resource on the graphics processor leaves the record saying so: its CPU copy is no longer the
// current one, and a read has to fetch the new contents first.
TEST(SwitchingDevice, WritesOnTheGraphicsProcessorMakeTheRecordReadBack)
{
    const D3D10_DDI_BOX box = {4, 0, 0, 12, 1, 1};
    const std::vector<uint8_t> bytes = Pattern(64, 7);
    const struct {
        const char* Name;
        void (*Write)(CSwitchingDevice& device, CResource& destination, CResource& source, const D3D10_DDI_BOX& box,
                      const std::vector<uint8_t>& bytes);
    } cases[] = {
        {"whole update",
         [](CSwitchingDevice& device, CResource& destination, CResource&, const D3D10_DDI_BOX&,
            const std::vector<uint8_t>& bytes) {
             device.ResourceUpdateSubresourceUP(destination, 0, nullptr, bytes.data(), 64, 64);
         }},
        {"boxed update",
         [](CSwitchingDevice& device, CResource& destination, CResource&, const D3D10_DDI_BOX& box,
            const std::vector<uint8_t>& bytes) {
             device.ResourceUpdateSubresourceUP(destination, 0, &box, bytes.data(), 64, 64);
         }},
        {"copy", [](CSwitchingDevice& device, CResource& destination, CResource& source, const D3D10_DDI_BOX&,
                    const std::vector<uint8_t>&) { device.ResourceCopy(destination, source); }},
        {"region copy",
         [](CSwitchingDevice& device, CResource& destination, CResource& source, const D3D10_DDI_BOX& box,
            const std::vector<uint8_t>&) { device.ResourceCopyRegion(destination, 0, 8, 0, 0, source, 0, &box); }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        SCloakingRig<CSwitchingDevice> rig;
        CRef<CResource> destination = rig.Create(D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, 64, 1, 1,
                                                 D3D10_DDI_BIND_SHADER_RESOURCE, D3D10_DDI_USAGE_DEFAULT);
        CRef<CResource> source = rig.Create(D3D10DDIRESOURCE_BUFFER, DXGI_FORMAT_UNKNOWN, 64, 1, 1,
                                            D3D10_DDI_BIND_SHADER_RESOURCE, D3D10_DDI_USAGE_DEFAULT);
        ASSERT_TRUE(destination && source && destination->Cloaking);
        SCloakingResource& record = *destination->Cloaking.Get();
        record.m_CpuCopyCurrent = true;
        record.m_ReadbackPending = false;
        row.Write(*rig.Device, *destination, *source, box, bytes);
        EXPECT_TRUE(record.m_ReadbackPending);
        EXPECT_FALSE(record.m_CpuCopyCurrent);
        rig.Device->DestroyResource(std::move(destination));
        rig.Device->DestroyResource(std::move(source));
    }
}

} // namespace
