#pragma once

#include "d3d10/cloaking/cpu_twin.h"
#include "d3d10/resources/format_info.h"
#include "d3d10/resources/resource_host.h"
#include "orrin3d/transport/kernel_device.h"
#include "orrin3d/transport/resource.h"
#include "platform/ddi/dxgi.h"
#include "plinth/object.h"
#include "services/tallow/resource_info.h"

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace D3D10 {

using Plinth::CRef;

// What the runtime asked for. A cube counts six slices for each of its cubes.
struct SResourceDescription {
    DXGI_FORMAT Format = DXGI_FORMAT_UNKNOWN;
    D3D10_DDI_RESOURCE_USAGE Usage = D3D10_DDI_USAGE_DEFAULT;
    uint32_t BindFlags = 0; // D3D10_DDI_RESOURCE_BIND_FLAG
    uint32_t MapFlags = 0;  // D3D10_DDI_CPU_ACCESS
    uint32_t MiscFlags = 0; // D3D10_DDI_RESOURCE_MISC_FLAG
    uint32_t MipCount = 1;
    uint32_t ArraySize = 1;
    uint32_t SampleCount = 1;
    uint32_t SampleQuality = 0;
    D3D10DDIRESOURCE_TYPE Dimension = D3D10DDIRESOURCE_BUFFER;
    uint32_t ByteStride = 0; // of a structured buffer

    bool Has(D3D10_DDI_RESOURCE_BIND_FLAG flag) const { return (BindFlags & flag) != 0; }
    bool IsBuffer() const { return Dimension == D3D10DDIRESOURCE_BUFFER || Dimension == D3D11DDIRESOURCE_BUFFEREX; }
};

// The quality values with which the runtime names the two fixed sample patterns.
inline constexpr uint32_t kStandardSamplePattern = 0xFFFFFFFF;
inline constexpr uint32_t kCenterSamplePattern = 0xFFFFFFFE;

// What is known of a subresource's contents, so that a clear to the value it already holds can be skipped.
enum class ClearState : uint32_t { Unknown = 0, Cleared = 1, Written = 2 };

struct SSubresourceRecord {
    ClearState State = ClearState::Unknown;
    float Color[4] = {};
    // The format of the view that the colour was cleared through: the same colour in another format of the family
    // is other bytes.
    Orrin3D::DriverFormat ColorFormat = Orrin3D::DriverFormat::None;
    float Depth = 0.0f;
    uint8_t Stencil = 0;
    uint32_t ClearFlags = 0; // D3D10_DDI_CLEAR_FLAG of the last depth-stencil clear
    // The transport's count of dropped batches when the clear was recorded: a clear in a batch that was dropped
    // since did not happen.
    uint32_t DroppedBatches = 0;
};

// The kinds of resources, which differ in how they are locked and what the hardware layer makes of them.
enum class ResourceClass : uint32_t {
    Buffer,
    ConstantBuffer,
    StreamOutputBuffer,
    VertexIndexBuffer, // renamed on every discard
    Texture1D,
    Texture2D,
    Texture3D,
    TextureCube,
    PrivateScratch, // the driver's own upload buffer
};

// Where a subresource lies in memory that the CPU has locked.
struct SMappedSubresource {
    std::byte* Data = nullptr;
    uint32_t RowPitch = 0;
    uint32_t DepthPitch = 0;
};

// Every buffer and texture of the runtime, and those the driver makes for itself. The runtime's handle holds one
// reference; twins and views hold others. A creation yields false on failure, and may succeed with a null object
// where the arguments describe nothing that the driver makes.
struct SCloakingResource;

class CResource : public Plinth::CObject<CAllocator> {
public:
    // A resource is shared when its arguments say so or, for a clone, when its source is.
    [[nodiscard]] static bool Create(IResourceHost& host, const D3D10DDIARG_CREATERESOURCE* arguments,
                                     HANDLE runtimeHandle, CResource* source, CRef<CResource>& resource,
                                     bool linearTwin = false);
    [[nodiscard]] static bool CreateForDevice(IResourceHost& host, const D3D11DDIARG_CREATERESOURCE* arguments,
                                              HANDLE runtimeHandle, CResource* source, CRef<CResource>& resource);
    // The driver's own upload buffer, which the CPU writes and the processor copies from.
    [[nodiscard]] static bool CreatePrivateScratch(IResourceHost& host, uint32_t byteSize, CRef<CResource>& scratch);
    // Opens one allocation that another device has made shared.
    [[nodiscard]] static bool Open(IResourceHost& host, const D3D10DDIARG_OPENRESOURCE& arguments, HANDLE runtimeHandle,
                                   CRef<CResource>& resource);

    // The object whose address the runtime's private memory for a resource holds.
    static CResource* FromHandle(D3D10DDI_HRESOURCE handle)
    {
        return handle.pDrvPrivate ? *static_cast<CResource**>(handle.pDrvPrivate) : nullptr;
    }

    ~CResource() override;
    CResource(const CResource&) = delete;
    CResource& operator=(const CResource&) = delete;

    IResourceHost& GetHost() const { return m_Host; }
    // 0 for the driver's own resources.
    HANDLE GetRuntimeHandle() const { return m_RuntimeHandle; }
    ResourceClass GetClass() const { return m_Class; }
    const SResourceDescription& Description() const { return m_Description; }
    DXGI_FORMAT GetFormat() const { return m_Description.Format; }
    bool IsShared() const { return m_Shared; }
    bool IsPrimary() const { return m_Primary; }
    const DXGI_DDI_PRIMARY_DESC& GetPrimaryDescription() const { return m_PrimaryDescription; }
    bool IsClone() const { return m_LayoutOwner != this; }
    // The resource whose memory a clone stands for; itself for any other.
    CResource& GetLayoutOwner() const { return *m_LayoutOwner; }
    // Where the memory of the resource is: a clone that has none of its own stands for that of its layout owner.
    CResource& GetMemoryOwner();

    // The layout of the memory; a clone uses its source's.
    const Tallow::ResourceInfo& GetLayout() const { return *m_LayoutOwner->m_Layout; }
    Orrin3D::CResource& GetHardwareResource() const { return *m_Hardware; }
    Orrin3D::AllocationHandle GetAllocationHandle() const { return m_Hardware->GetAllocationHandle(); }
    bool IsTiled() const { return m_Tiled; }
    bool IsLinearTwin() const { return m_LinearTwin; }
    bool HasCompressedLayout() const { return m_CompressedLayout; }
    bool IsSingleTexel() const { return m_SingleTexel; }
    bool HeightWasPadded() const { return m_HeightPadded; }

    const D3D10DDI_MIPINFO& GetMip(uint32_t level) const { return m_Mips[level]; }
    uint32_t GetSubresourceCount() const { return m_Description.MipCount * m_Description.ArraySize; }
    uint32_t GetMipLevel(uint32_t subresource) const { return subresource % m_Description.MipCount; }
    uint32_t GetArraySlice(uint32_t subresource) const { return subresource / m_Description.MipCount; }
    uint32_t GetSubresourceIndex(uint32_t mip, uint32_t slice) const { return mip + slice * m_Description.MipCount; }

    // Sizes in elements: blocks of the compressed formats, pixel pairs of the packed ones.
    uint32_t GetSubresourceWidthInElements(uint32_t subresource) const;
    uint32_t GetSubresourceHeightInElements(uint32_t subresource) const;
    uint32_t GetSubresourceDepth(uint32_t subresource) const;
    uint64_t GetTotalByteSize() const;

    SSubresourceRecord& GetSubresourceRecord(uint32_t subresource) { return (*m_Records)[subresource]; }
    // Notes that the subresources may hold anything now, so that no clear is skipped for them.
    void MarkWritten(uint32_t subresource) { GetSubresourceRecord(subresource).State = ClearState::Written; }
    void MarkAllWritten();

    // A twin in linear memory through which the CPU reaches a resource that it cannot lock itself; made on first use.
    // Null when it cannot be made.
    CResource* GetShadowResource();
    // The twin that later maps go through; the one before lives on while what it was used for holds it.
    void ReplaceShadowResource(CRef<CResource> twin) { m_ShadowTwin = std::move(twin); }
    // The same resource with one sample; made on first use.
    CResource* GetSingleSampledTwin();
    [[nodiscard]] bool CreateShadowResource(bool singleSampled, CRef<CResource>& twin) const;

    // A fresh allocation of this layout, for a deferred context that renames a clone; 0 on failure.
    Orrin3D::AllocationHandle AllocateForRenaming() const { return Allocate(); }
    // Takes `allocation` as the memory of the resource from now on. What kept the old memory locked lets go of it; the
    // caller stays its owner.
    [[nodiscard]] virtual bool MoveToAllocation(Orrin3D::AllocationHandle allocation);
    // Lets go of the memory that a rename gave it, which its owner is about to free: what stays locked is unlocked,
    // and the resource is left with no memory of its own, as before its first rename.
    virtual void LeaveAllocation();

    // Locks with the runtime's lock flags and answers with the runtime's result. The address and, after a discard,
    // the allocation come back in `lock`.
    virtual HRESULT Lock(D3DDDICB_LOCK& lock);
    virtual HRESULT Unlock();

    // The address and pitches of a subresource in the locked memory at `base`.
    virtual SMappedSubresource GetSubresourceLayout(uint32_t subresource, std::byte* base) const;

    // Some subresources of volumes are mapped through a linear copy in system memory, which these fill at the map
    // and write back at the unmap. Both succeed at once where there is no copy to make.
    virtual bool UsesSystemCopy() const { return false; }
    virtual bool FillSystemCopy(uint32_t subresource, std::byte* base, D3D10_DDI_MAP type, SMappedSubresource& mapped);
    virtual bool FlushSystemCopy(uint32_t subresource);

    // Every map hands out a 16-byte aligned address (Direct3D 11.3, 5.6.1), but a layout may start a small level of
    // narrow texels at any byte. A map of such a subresource goes through an aligned copy: it takes what the
    // subresource holds at `mapped` and stands for it there, and its unmap writes it back when the map could write.
    // False when memory ran out, and then `mapped` is left as it was.
    [[nodiscard]] bool MapThroughAlignedCopy(uint32_t subresource, D3D10_DDI_MAP type, SMappedSubresource& mapped);
    // Still under the map's lock.
    void UnmapAlignedCopy(uint32_t subresource);

    // Exchanges the memory of two resources of one description, and all that describes it, so that each shows what
    // the other held. DXGI rotates the buffers of a swap chain so.
    void SwapIdentity(CResource& other);

    // How the application has the resource mapped; 0 when it has not.
    D3D10_DDI_MAP GetMapType() const { return m_MapType; }
    void SetMapType(D3D10_DDI_MAP type, uint32_t flags);
    bool IsMappedThroughShadow(uint32_t subresource) const { return m_ThroughShadow[subresource]; }
    void SetMappedThroughShadow(uint32_t subresource, bool through) { m_ThroughShadow[subresource] = through; }

    // The record of the software pipeline's counterpart, which a cloaking device attaches.
    CCpuTwin<SCloakingResource> Cloaking;

protected:
    struct SCreation {
        const D3D10DDIARG_CREATERESOURCE* Arguments;
        uint32_t ByteStride;
        CResource* Source;
        bool LinearTwin;
    };

    CResource(IResourceHost& host, HANDLE runtimeHandle, ResourceClass resourceClass);

    // The first level as the layout and the allocation see it.
    virtual D3D10DDI_MIPINFO GetLayoutMip() const { return m_Mips.front(); }
    CResource* GetExistingShadow() const { return m_ShadowTwin.Get(); }
    // Moves the resource to a new allocation of the layout that GetLayoutMip gives now. The old allocation is left to
    // the caller, for the processor may still read it.
    [[nodiscard]] bool ReplaceMemory(Orrin3D::AllocationHandle& previous);

    // A call of the kernel's for this resource, `HRESULT call()`, which a removed device answers without the kernel.
    template <typename TCall>
    HRESULT AskKernel(TCall&& call) const
    {
        const Orrin3D::CKernelDevice* kernel = m_Host.GetKernelDevice();
        return kernel ? kernel->Ask(call) : call();
    }
    HRESULT CallLock(D3DDDICB_LOCK& lock) const;
    HRESULT CallUnlock(std::span<const Orrin3D::AllocationHandle> allocations) const;
    // A fresh allocation with this resource's layout; 0 on failure.
    Orrin3D::AllocationHandle Allocate() const;
    void Deallocate(Orrin3D::AllocationHandle allocation) const;
    // The hardware layer's object over `allocation`, or over the source's allocation for a clone.
    [[nodiscard]] bool CreateHardwareResource(Orrin3D::AllocationHandle allocation, const CResource* source,
                                              CRef<Orrin3D::CResource>& hardware) const;
    bool KeepsNoAuxiliary() const;

    // The contents that the application gave at creation, one record a subresource.
    virtual bool InitializeContents(const D3D10_DDIARG_SUBRESOURCE_UP* initialData);
    // Exchanges what a kind keeps of the memory beyond the base's.
    virtual void SwapKindIdentity(CResource&) {}
    // Runs once the resource has its memory.
    virtual bool FinishCreation() { return true; }

    IResourceHost& m_Host;
    HANDLE m_RuntimeHandle;
    ResourceClass m_Class;
    SResourceDescription m_Description;
    CRef<Orrin3D::CResource> m_Hardware;

private:
    static bool Make(IResourceHost& host, const SCreation& creation, HANDLE runtimeHandle, bool shared,
                     CRef<CResource>& resource);
    static CRef<CResource> New(IResourceHost& host, HANDLE runtimeHandle, ResourceClass resourceClass);

    bool Initialize(const SCreation& creation);
    // False when memory ran out.
    bool CopyDescription(const SCreation& creation);
    bool CreateLayout(bool hasInitialData);
    bool CreateMemory();
    bool InitializeClone(CResource& source);
    bool InitializeOpened(const D3D10DDIARG_OPENRESOURCE& arguments);
    void ReleaseMemory();

    DXGI_DDI_PRIMARY_DESC m_PrimaryDescription = {};
    std::vector<D3D10DDI_MIPINFO> m_Mips;
    // Shared with clones, which write to the same memory.
    std::shared_ptr<std::vector<SSubresourceRecord>> m_Records;
    std::vector<bool> m_ThroughShadow;
    struct SAlignedCopy {
        Plinth::CStorage<std::byte> Data;
        size_t Size = 0;
        SMappedSubresource Mapped; // where the map found the subresource
        bool WritesBack = false;
        bool InUse = false;
    };
    // One a subresource, made at its first unaligned map and kept for the next.
    std::vector<SAlignedCopy> m_AlignedCopies;
    Tallow::ResourceInfoPtr m_Layout;
    CResource* m_LayoutOwner = this;
    CRef<CResource> m_LayoutSource; // the source of a clone, which keeps the layout alive
    CRef<CResource> m_ShadowTwin;
    CRef<CResource> m_SingleSampledTwin;
    D3D10_DDI_MAP m_MapType = D3D10_DDI_MAP_WRITE;
    uint32_t m_MapFlags = 0;
    bool m_Shared = false;
    bool m_Primary = false;
    bool m_Tiled = false;
    bool m_LinearTwin = false;
    bool m_CompressedLayout = false;
    bool m_SingleTexel = false;
    bool m_HeightPadded = false;
};

} // namespace D3D10
