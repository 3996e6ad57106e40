/*
 * Lets tests create, map and fill resources without a real device. CResourceRig answers the
 * questions a resource asks of its device and hands out kernel callbacks that come back to the
 * rig, which counts them, fails them on request and passes the rest on to its session. Map locks a
 * resource and fills its system copy where it uses one; Unmap flushes that copy and unlocks, so
 * the two are called in pairs. UpdateSubresource writes rows through the same pair.
 */
#pragma once

#include "d3d10/resources/resource_kinds.h"
#include "host/kernel/session.h"
#include "tests/orrin3d/context/context_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace Tests {

// A device as far as its resources see it, over the kernel stand-in. It counts what the resources ask of it.
class CResourceRig : public D3D10::IResourceHost {
public:
    explicit CResourceRig(std::string_view profile = "ryss0")
        : m_OwnedKernel(std::make_unique<Host::CKernel>(profile)), Kernel(*m_OwnedKernel), Adapter(Kernel.Adapter())
    {
        // Adapter is the rig's own copy. Its workarounds start cleared, so that a test sees just
        // those it sets itself before it creates a resource.
        Adapter.WaTable = {};
    }
    // A second device of the same adapter.
    explicit CResourceRig(Host::CKernel& kernel) : Kernel(kernel), Adapter(Kernel.Adapter()) { Adapter.WaTable = {}; }

    // Views need a state processor to accept them.
    void CreateContext()
    {
        // The context's device gets the session's handle and the unwrapped callbacks, so what the
        // context locks or allocates neither shows in the counters nor meets FailLocks and
        // FailAllocations.
        KernelDevice = Plinth::MakeRef<Orrin3D::CKernelDevice>(Session.Handle(), Inner());
        ASSERT_EQ(Orrin3D::CContext::Create(*KernelDevice, Adapter, Orrin3D::ContextKind::Immediate,
                                            Test::CSilentStateProcessor::Create, Context),
                  Orrin3D::Status::Success);
    }

    const Platform::SAdapterInfo& GetAdapter() const override { return Adapter; }
    // The callbacks come back here first, to count and to fail on request.
    HANDLE GetRuntimeDevice() const override { return const_cast<CResourceRig*>(this); }
    const D3DDDI_DEVICECALLBACKS& GetKernelCallbacks() const override { return Callbacks; }
    Orrin3D::CContext* GetHardwareContext() const override { return Context.Get(); }
    const Orrin3D::CKernelDevice* GetKernelDevice() const override { return nullptr; }
    bool IsDeferred() const override { return Deferred; }
    bool HasCpuGeometry() const override { return false; }
    bool HasCpuCompute() const override { return false; }
    uint32_t GetPresentCount() const override { return Presents; }
    void Flush() override { ++Flushes; }
    // An empty std::function throws when called, so a test that sets no predicate gets false here.
    bool HasUnsubmittedUse(const Orrin3D::CResource& resource) override { return Unsubmitted && Unsubmitted(resource); }
    bool IsBusy(const Orrin3D::CResource& resource) override { return Busy && Busy(resource); }
    bool UpdateSubresource(D3D10::CResource& resource, uint32_t subresource, const D3D10_DDI_BOX*, const void* data,
                           uint32_t rowPitch, uint32_t depthPitch) override;
    void RecordCreatedResource(D3D10::CResource& resource, bool clone) override
    {
        Recorded.push_back({&resource, clone});
    }

private:
    // Stands before Kernel because members are initialised in the order of declaration: Kernel
    // refers to what this holds, and Session then opens on Kernel. Destruction runs backwards, so
    // the session ends before its kernel. It stays null in a second device, whose kernel must
    // outlive it.
    std::unique_ptr<Host::CKernel> m_OwnedKernel;

public:
    Host::CKernel& Kernel;
    Host::CKernelSession Session{Kernel};
    Platform::SAdapterInfo Adapter;
    const D3DDDI_DEVICECALLBACKS Callbacks = MakeCallbacks();
    bool Deferred = false;
    uint32_t Presents = 0;
    uint32_t Flushes = 0;
    uint32_t Locks = 0;
    uint32_t Unlocks = 0;
    uint32_t Allocations = 0;
    // The number of coming locks that fail, counted down by one with each; FailAllocations, by
    // contrast, holds until it is cleared.
    uint32_t FailLocks = 0;
    bool FailAllocations = false;
    std::vector<uint32_t> LockFlags;
    std::function<bool(const Orrin3D::CResource&)> Busy;
    // Whether the batch being recorded names the memory; none does unless this says so.
    std::function<bool(const Orrin3D::CResource&)> Unsubmitted;
    std::vector<std::pair<D3D10::CResource*, bool>> Recorded;
    Plinth::CRef<Orrin3D::CKernelDevice> KernelDevice;
    Plinth::CRef<Orrin3D::CContext> Context;

private:
    // The handle must be the CResourceRig pointer that GetRuntimeDevice gave out. A pointer to the
    // base class would not do, as a cast from void* adjusts nothing.
    static CResourceRig& Rig(HANDLE device) { return *static_cast<CResourceRig*>(device); }
    static const D3DDDI_DEVICECALLBACKS& Inner() { return Host::CKernelSession::DeviceCallbacks(); }
    static D3DDDI_DEVICECALLBACKS MakeCallbacks()
    {
        // Starts from the session's table and replaces the entries that need the rig. Function
        // pointers can't capture, so each lambda finds its rig through the device handle and swaps
        // in the session's handle for the inner call. An entry left as copied would be given the
        // rig's pointer instead.
        D3DDDI_DEVICECALLBACKS callbacks = Inner();
        callbacks.pfnLockCb = [](HANDLE device, D3DDDICB_LOCK* lock) {
            CResourceRig& rig = Rig(device);
            // Counted before the failure check, so Locks and LockFlags include the locks that were
            // made to fail.
            ++rig.Locks;
            rig.LockFlags.push_back(lock->Flags);
            if (rig.FailLocks > 0) {
                --rig.FailLocks;
                return E_OUTOFMEMORY;
            }
            return Inner().pfnLockCb(rig.Session.Handle(), lock);
        };
        callbacks.pfnUnlockCb = [](HANDLE device, const D3DDDICB_UNLOCK* unlock) {
            ++Rig(device).Unlocks;
            return Inner().pfnUnlockCb(Rig(device).Session.Handle(), unlock);
        };
        callbacks.pfnAllocateCb = [](HANDLE device, D3DDDICB_ALLOCATE* request) {
            CResourceRig& rig = Rig(device);
            ++rig.Allocations;
            return rig.FailAllocations ? E_OUTOFMEMORY : Inner().pfnAllocateCb(rig.Session.Handle(), request);
        };
        callbacks.pfnDeallocateCb = [](HANDLE device, const D3DDDICB_DEALLOCATE* request) {
            return Inner().pfnDeallocateCb(Rig(device).Session.Handle(), request);
        };
        return callbacks;
    }
};

// The way the device maps and unmaps a subresource for the CPU.
struct SMapping {
    // Held by reference, so a mapping must not outlive its resource.
    D3D10::CResource& Resource;
    uint32_t Subresource;
    D3D10::SMappedSubresource Mapped;
};

inline std::optional<SMapping> Map(D3D10::CResource& resource, uint32_t subresource, D3D10_DDI_MAP type)
{
    // The lock covers the whole allocation. The subresource's address is then worked out from the
    // start of the locked memory. Only a pure read asks for a read-only lock.
    D3DDDICB_LOCK lock = {};
    lock.Flags = D3DDDI_LOCK_LOCKENTIRE | (type == D3D10_DDI_MAP_READ ? uint32_t{D3DDDI_LOCK_READONLY} : 0);
    if (resource.Lock(lock) != S_OK) {
        return std::nullopt;
    }
    SMapping mapping = {resource, subresource,
                        resource.GetSubresourceLayout(subresource, static_cast<std::byte*>(lock.pData))};
    if (resource.UsesSystemCopy() &&
        !resource.FillSystemCopy(subresource, static_cast<std::byte*>(lock.pData), type, mapping.Mapped)) {
        return std::nullopt;
    }
    resource.SetMapType(type, 0);
    return mapping;
}

inline void Unmap(const SMapping& mapping)
{
    if (mapping.Resource.UsesSystemCopy()) {
        ASSERT_TRUE(mapping.Resource.FlushSystemCopy(mapping.Subresource));
    }
    // The flush above comes while the memory is still locked, and the map type is cleared last, so
    // that both steps still run under the type that Map set.
    EXPECT_EQ(mapping.Resource.Unlock(), S_OK);
    mapping.Resource.SetMapType(D3D10_DDI_MAP{}, 0);
}

inline uint32_t RowBytes(const D3D10::CResource& resource, uint32_t subresource)
{
    // Counts blocks, not texels, for compressed formats: a BC3 level 32 texels wide has 8 elements
    // of 128 bits, which makes 128 bytes.
    return resource.GetSubresourceWidthInElements(subresource) *
           D3D10::GetFormatInfo(resource.GetFormat()).BitsPerElement / 8;
}

// Defined down here because it needs Map and Unmap. The box is ignored: the whole subresource is
// written.
inline bool CResourceRig::UpdateSubresource(D3D10::CResource& resource, uint32_t subresource, const D3D10_DDI_BOX*,
                                            const void* data, uint32_t rowPitch, uint32_t depthPitch)
{
    std::optional<SMapping> mapping = Map(resource, subresource, D3D10_DDI_MAP_WRITE);
    if (!mapping) {
        ADD_FAILURE() << "the subresource could not be mapped";
        return false;
    }
    const auto* source = static_cast<const std::byte*>(data);
    const uint32_t rows = resource.GetSubresourceHeightInElements(subresource);
    // A buffer holds its byte count as the width of its only level, so its row length doesn't
    // depend on a format, which may be DXGI_FORMAT_UNKNOWN. Padding in the source rows is not
    // copied.
    const uint32_t bytes =
        resource.Description().IsBuffer() ? resource.GetMip(0).TexelWidth : RowBytes(resource, subresource);
    for (uint32_t z = 0; z < resource.GetSubresourceDepth(subresource); ++z) {
        for (uint32_t row = 0; row < rows; ++row) {
            std::memcpy(mapping->Mapped.Data + z * mapping->Mapped.DepthPitch + row * mapping->Mapped.RowPitch,
                        source + z * depthPitch + row * rowPitch, bytes);
        }
    }
    Unmap(*mapping);
    return true;
}

// The mip chain of a texture: each level halves, down to 1.
inline std::vector<D3D10DDI_MIPINFO> MipChain(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                              uint32_t block = 1)
{
    std::vector<D3D10DDI_MIPINFO> mips;
    for (uint32_t level = 0; level < levels; ++level) {
        const uint32_t w = std::max(width >> level, 1u), h = std::max(height >> level, 1u);
        const uint32_t d = std::max(depth >> level, 1u);
        // Rounds the physical size up to whole blocks. Level 2 of a 16 x 8 texture with blocks of
        // 4 is 4 x 2 texels, and physically 4 x 4. Depth is not rounded.
        const auto up = [block](uint32_t v) { return (v + block - 1) / block * block; };
        mips.push_back({w, h, d, up(w), up(h), d});
    }
    return mips;
}

} // namespace Tests
