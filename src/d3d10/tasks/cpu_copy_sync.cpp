#include "d3d10/tasks/cpu_copy_sync.h"

#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/entry/device_kind.h"
#include "d3d10/resources/resource.h"
#include "dudi/formats/format_table.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader_resource_view.h"
#include "plinth/sample_gather.h"

#include <algorithm>
#include <cstring>

namespace D3D10 {

bool IsReadInPlace(const CResource& resource)
{
    return !resource.Description().IsBuffer() && !resource.IsTiled() && !resource.UsesSystemCopy() &&
           resource.Description().SampleCount <= 1;
}

bool CanGatherSamples(Platform::Generation generation, uint32_t sampleCount)
{
    return sampleCount <= 1 || (generation == Platform::Generation::Welk && (sampleCount == 2 || sampleCount == 4));
}

CResource* ResourceOfCopy(const DUDI::IResource& copy)
{
    const auto* record = reinterpret_cast<const SCloakingResource*>(static_cast<uintptr_t>(copy.GetOwner()));
    return record ? record->GetResource() : nullptr;
}

HRESULT SyncBufferCopy(SDeviceLock& lock, DUDI::IResource& copy, bool toCpu)
{
    CResource* resource = ResourceOfCopy(copy);
    const DUDI::SLevelDimensions* level = copy.GetMipDimensions(0);
    if (!resource || !level || copy.GetSubresourceCount() == 0) {
        return E_FAIL;
    }
    if (toCpu && !copy.GetSubresourceOverride(0) && !copy.AllocateSubresourceOverride(0)) {
        return E_OUTOFMEMORY;
    }
    const CDeviceLockScope call(lock);
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    const HRESULT result =
        lock.pDevice->ResourceMap(*resource, 0, toCpu ? D3D10_DDI_MAP_READ : D3D10_DDI_MAP_WRITE, 0, mapped);
    if (FAILED(result) || !mapped.pData) {
        return FAILED(result) ? result : E_FAIL;
    }
    auto* own = reinterpret_cast<uint8_t*>(copy.GetSubresourceOverride(0));
    if (toCpu) {
        std::memcpy(own, mapped.pData, level->Width);
    } else if (own) {
        std::memcpy(mapped.pData, own, level->Width);
    }
    lock.pDevice->ResourceUnmap(*resource, 0);
    copy.SetSubresourceDirty(0, false);
    return S_OK;
}

HRESULT CopyConstantBufferIn(SDeviceLock& lock, DUDI::CBufferBase& copy, CResource& buffer)
{
    const CDeviceLockScope call(lock);
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    const HRESULT result = lock.pDevice->ResourceMap(buffer, 0, D3D10_DDI_MAP_READ, 0, mapped);
    if (FAILED(result) || !mapped.pData) {
        return FAILED(result) ? result : E_FAIL;
    }
    const uint32_t copied = copy.SetData(0, mapped.pData);
    lock.pDevice->ResourceUnmap(buffer, 0);
    if (copied != 0) {
        return E_OUTOFMEMORY;
    }
    copy.SetSubresourceDirty(0, false);
    return S_OK;
}

bool CopiesConstantsIn(const DUDI::IResource& copy)
{
    return g_CpuConstantBuffers != 0 || copy.GetSubresourceOverride(0) != 0;
}

namespace {

// The packed form of one subresource of a copy that this path can move: its level, its rows and their bytes, the
// samples that each pixel keeps side by side, and whether the copy keeps another format than the resource's, which
// the CPU reads decoded.
struct SPackedLevel {
    const DUDI::SLevelDimensions* Level = nullptr;
    uint32_t Rows = 0;
    size_t RowBytes = 0;
    uint32_t ElementBytes = 0;
    uint32_t Samples = 1;
    uint8_t* Storage = nullptr;
    bool Converted = false;
};

// E_FAIL for a copy without levels, E_OUTOFMEMORY when the copy's storage cannot be made.
HRESULT PackedLevelOf(DUDI::IResource& copy, uint32_t subresource, SPackedLevel& packed)
{
    const uint32_t levels = copy.GetMipLevels();
    packed.Level = levels ? copy.GetMipDimensions(subresource % levels) : nullptr;
    if (!packed.Level) {
        return E_FAIL;
    }
    if (!copy.GetSubresourceOverride(subresource) && !copy.AllocateSubresourceOverride(subresource)) {
        return E_OUTOFMEMORY;
    }
    // The copy's rows are packed, as its views read them.
    packed.RowBytes = static_cast<size_t>(DUDI::RowBytes(copy.GetFormat(), packed.Level->Width));
    packed.Rows = DUDI::BlockRows(copy.GetFormat(), packed.Level->Height);
    packed.ElementBytes = static_cast<uint32_t>(DUDI::RowBytes(copy.GetFormat(), 1));
    packed.Samples = std::max(copy.GetSampleCount(), 1u);
    packed.Storage = reinterpret_cast<uint8_t*>(copy.GetSubresourceOverride(subresource));
    packed.Converted = copy.GetFormat() != copy.GetCreatedFormat();
    return S_OK;
}

void CopyRows(const SPackedLevel& packed, const D3D10DDI_MAPPED_SUBRESOURCE& mapped, bool toCpu)
{
    for (uint32_t slice = 0; slice < packed.Level->Depth; ++slice) {
        for (uint32_t row = 0; row < packed.Rows; ++row) {
            uint8_t* own = packed.Storage + (static_cast<size_t>(slice) * packed.Rows + row) * packed.RowBytes;
            uint8_t* pitched = static_cast<uint8_t*>(mapped.pData) + static_cast<size_t>(slice) * mapped.DepthPitch +
                               static_cast<size_t>(row) * mapped.RowPitch;
            std::memcpy(toCpu ? own : pitched, toCpu ? pitched : own, packed.RowBytes);
        }
    }
}

// The copy keeps the samples of each pixel side by side, as its views' sample-indexed routines read them, where the
// graphics processor keeps them apart; only the layouts that the gather knows are read. E_NOTIMPL for the others.
HRESULT GatherSamples(Platform::Generation generation, const SPackedLevel& packed,
                      const D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    if (!CanGatherSamples(generation, packed.Samples)) {
        return E_NOTIMPL;
    }
    const auto* from = static_cast<const std::byte*>(mapped.pData);
    auto* to = reinterpret_cast<std::byte*>(packed.Storage);
    Plinth::GatherInterleavedSamples(generation, packed.Samples, packed.Rows, packed.Level->Width, packed.ElementBytes,
                                     mapped.RowPitch, from, to);
    return S_OK;
}

// Brings a mapping of the subresource into the copy, decoding it when the copy keeps another format, or writes the
// copy's rows into the mapping. A decoded copy cannot be encoded again, nor samples scattered back: E_NOTIMPL. No call
// asks for either: the CPU writes a texture's copy only through an unordered-access view of the compute engine, and
// the runtime lets no block-compressed or multisampled resource be bound for unordered access.
HRESULT MoveLevel(SDeviceLock& lock, DUDI::IResource& copy, const SPackedLevel& packed,
                  const D3D10DDI_MAPPED_SUBRESOURCE& mapped, bool toCpu)
{
    if (packed.Samples > 1) {
        return toCpu ? GatherSamples(lock.pDevice->GetAdapter().Platform.Generation, packed, mapped) : E_NOTIMPL;
    }
    if (!packed.Converted) {
        CopyRows(packed, mapped, toCpu);
        return S_OK;
    }
    if (!toCpu) {
        return E_NOTIMPL;
    }
    const uint32_t result =
        copy.ConvertRegion(&mapped, packed.Level->Width, packed.Level->Height, packed.Level->Depth, packed.Storage);
    return result == 0 ? S_OK : static_cast<HRESULT>(result);
}

} // namespace

HRESULT CopySubresourceDirect(SDeviceLock& lock, uint32_t subresource, CResource& resource, DUDI::IResource& copy,
                              bool toCpu)
{
    SPackedLevel packed;
    if (const HRESULT result = PackedLevelOf(copy, subresource, packed); FAILED(result)) {
        return result;
    }
    const CDeviceLockScope call(lock);
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    const HRESULT result =
        lock.pDevice->ResourceMap(resource, subresource, toCpu ? D3D10_DDI_MAP_READ : D3D10_DDI_MAP_WRITE, 0, mapped);
    if (FAILED(result) || !mapped.pData) {
        return FAILED(result) ? result : E_FAIL;
    }
    const HRESULT moved = MoveLevel(lock, copy, packed, mapped, toCpu);
    lock.pDevice->ResourceUnmap(resource, subresource);
    return moved;
}

namespace {

// A staging resource of one subresource's size, the resource's format and its samples, that the CPU may read.
CRef<CResource> CreateStagingFor(SDeviceLock& lock, const SPackedLevel& packed, CResource& resource,
                                 uint32_t subresource)
{
    const DUDI::SLevelDimensions& extent = *packed.Level;
    // The resource's own physical extents, which hold whole blocks: a level whose size is not a multiple of the block
    // would otherwise lose its last blocks in the copy into the staging resource.
    const D3D10DDI_MIPINFO& own = resource.GetMip(resource.GetMipLevel(subresource));
    const D3D10DDI_MIPINFO level = {extent.Width,      extent.Height,      extent.Depth,
                                    own.PhysicalWidth, own.PhysicalHeight, own.PhysicalDepth};
    D3D11DDIARG_CREATERESOURCE arguments = {};
    arguments.pMipInfoList = &level;
    arguments.ResourceDimension = resource.Description().Dimension;
    arguments.Usage = D3D10_DDI_USAGE_STAGING;
    arguments.MapFlags = D3D10_DDI_CPU_ACCESS_READ;
    arguments.Format = resource.Description().Format;
    arguments.SampleDesc = {resource.Description().SampleCount, resource.Description().SampleQuality};
    arguments.MipLevels = 1;
    arguments.ArraySize = 1;
    return lock.pDevice->CreateResource(&arguments, nullptr, nullptr);
}

} // namespace

HRESULT CopySubresourceViaStaging(SDeviceLock& lock, uint32_t subresource, CResource& resource, DUDI::IResource& copy)
{
    SPackedLevel packed;
    if (const HRESULT result = PackedLevelOf(copy, subresource, packed); FAILED(result)) {
        return result;
    }
    const CDeviceLockScope call(lock);
    // The copy keeps its staging resource until its own last use: the graphics processor's copy into it can sit in
    // a batch that is not submitted yet when the CPU has read it, and the inner device lets go of a resource only once
    // no such batch names it.
    CResource* staging = SCloakingResource::GetStaging(copy, subresource);
    if (!staging) {
        CRef<CResource> made = CreateStagingFor(lock, packed, resource, subresource);
        if (!made) {
            return E_OUTOFMEMORY;
        }
        staging = made.Get();
        SCloakingResource::KeepStaging(copy, subresource, std::move(made));
    }
    lock.pDevice->ResourceCopyRegion(*staging, 0, 0, 0, 0, resource, subresource, nullptr);
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    const HRESULT result = lock.pDevice->StagingResourceMap(*staging, 0, D3D10_DDI_MAP_READ, 0, mapped);
    if (FAILED(result)) {
        return result;
    }
    const HRESULT moved = mapped.pData ? MoveLevel(lock, copy, packed, mapped, true) : E_FAIL;
    lock.pDevice->StagingResourceUnmap(*staging, 0);
    return moved;
}

HRESULT SyncViewCpuCopy(SDeviceLock& lock, DUDI::IShaderResourceView& view, bool toCpu)
{
    DUDI::IResource* copy = view.GetResource();
    SCloakingResource* record = copy ? SCloakingResource::OwnerOf(*copy) : nullptr;
    if (!record) {
        return copy ? E_FAIL : S_OK;
    }
    // The copy's stale marks and storage are the record's, which several pieces and the compute engine reach.
    const std::lock_guard guard(record->m_Section);
    // A copy that has no storage yet has never taken the contents, stale mark or not.
    if (toCpu && !copy->HasDirtySubresources() && copy->GetSubresourceDataOrOverride(0) != 0) {
        return S_OK;
    }
    const auto dimension = static_cast<DUDI::ResourceDimension>(copy->GetDimension());
    if (dimension == DUDI::ResourceDimension::Buffer || dimension == DUDI::ResourceDimension::BufferEx) {
        return SyncBufferCopy(lock, *copy, toCpu);
    }
    CResource* resource = record->GetResource();
    if (!resource) {
        return E_FAIL;
    }
    HRESULT result = S_OK;
    const uint32_t levels = copy->GetMipLevels();
    for (uint32_t slice = 0; slice < view.GetArraySize() && SUCCEEDED(result); ++slice) {
        for (uint32_t mip = 0; mip < view.GetMipLevels(); ++mip) {
            const uint32_t subresource = (view.GetFirstArraySlice() + slice) * levels + view.GetMostDetailedMip() + mip;
            if (subresource >= copy->GetSubresourceCount() ||
                (toCpu && !copy->IsSubresourceDirty(subresource) && copy->GetSubresourceDataOrOverride(subresource))) {
                continue;
            }
            // A failure leaves the subresource stale and ends the walk with this slice.
            // The graphics processor's own textures cannot be mapped: a staging copy reads them, volumes too, whose
            // staging resource takes the level's depth. Samples are read where they lie unless the surface is tiled,
            // which the CPU cannot see as rows.
            const bool viaStaging = toCpu && (resource->Description().SampleCount <= 1 || resource->IsTiled());
            const HRESULT copied = viaStaging ? CopySubresourceViaStaging(lock, subresource, *resource, *copy)
                                              : CopySubresourceDirect(lock, subresource, *resource, *copy, toCpu);
            if (FAILED(copied)) {
                result = copied;
                continue;
            }
            copy->SetSubresourceDirty(subresource, false);
        }
    }
    return result;
}

} // namespace D3D10
