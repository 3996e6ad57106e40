#pragma once

#include "d3d10/resources/format_info.h"
#include "d3d10/resources/resource_host.h"
#include "orrin3d/transport/resource.h"
#include "platform/ddi/dxgi.h"
#include "plinth/object.h"
#include "services/tallow/resource_info.h"

#include <memory>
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
    float Depth = 0.0f;
    uint8_t Stencil = 0;
    uint32_t ClearFlags = 0; // D3D10_DDI_CLEAR_FLAG of the last depth-stencil clear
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

// Every buffer and texture of the runtime, and those the driver makes for itself. The runtime's handle holds one
// reference; twins and views hold others.
class CResource : public Plinth::CObject<CAllocator> {
public:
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

    // The layout of the memory; a clone uses its source's.
    const Tallow::ResourceInfo* GetLayout() const { return m_LayoutOwner->m_Layout.get(); }
    Orrin3D::CResource* GetHardwareResource() const { return m_Hardware.Get(); }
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

protected:
    CResource(IResourceHost& host, HANDLE runtimeHandle, ResourceClass resourceClass);

    IResourceHost& m_Host;
    HANDLE m_RuntimeHandle;
    ResourceClass m_Class;
    SResourceDescription m_Description;
    DXGI_DDI_PRIMARY_DESC m_PrimaryDescription = {};
    std::vector<D3D10DDI_MIPINFO> m_Mips;
    // Shared with clones, which write to the same memory.
    std::shared_ptr<std::vector<SSubresourceRecord>> m_Records;
    Tallow::ResourceInfoPtr m_Layout;
    CResource* m_LayoutOwner = this;
    CRef<CResource> m_LayoutSource; // the source of a clone, which keeps the layout alive
    CRef<Orrin3D::CResource> m_Hardware;
    bool m_Shared = false;
    bool m_Primary = false;
    bool m_Tiled = false;
    bool m_LinearTwin = false;
    bool m_CompressedLayout = false;
    bool m_SingleTexel = false;
    bool m_HeightPadded = false;
};

} // namespace D3D10
