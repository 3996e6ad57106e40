#pragma once

#include "d3d10/cloaking/cpu_twin.h"
#include "d3d10/resources/resource.h"
#include "orrin3d/transport/surface_state.h"

namespace DUDI {
class IResourceView;
class IShaderResourceView;
} // namespace DUDI

namespace D3D10 {

// What every view has: the resource it shows and the hardware layer's description of how, which the state processor
// has accepted. The runtime keeps a view alive while it is bound.
class CView : public Plinth::CObject<CAllocator> {
public:
    ~CView() override;
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    CResource& GetResource() const { return *m_Resource; }
    Orrin3D::CSurfaceState& GetSurfaceState() const { return *m_State; }

protected:
    CView(IResourceHost& host, CResource* resource) : m_Host(host), m_Resource(resource) {}

    // Hands the surface state to the state processor; false when it refuses.
    bool Register(CRef<Orrin3D::CSurfaceState> state);

    IResourceHost& m_Host;
    CRef<CResource> m_Resource;

private:
    CRef<Orrin3D::CSurfaceState> m_State;
};

// A shader-resource or an unordered-access view.
class CResourceView : public CView {
public:
    CResourceView(IResourceHost& host, CResource* resource) : CView(host, resource) {}

    // Each yields null on failure. A source view gives the state to derive from and the format.
    static CRef<CResourceView> CreateUnorderedAccess(IResourceHost& host,
                                                     const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW& arguments,
                                                     CResourceView* source);
    static CRef<CResourceView> CreateShaderResource(IResourceHost& host,
                                                    const D3D11DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                    CResourceView* source);
    static CRef<CResourceView> CreateShaderResource10_1(IResourceHost& host,
                                                        const D3D10_1DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                        CResourceView* source);
    static CRef<CResourceView> CreateShaderResource10(IResourceHost& host,
                                                      const D3D10DDIARG_CREATESHADERRESOURCEVIEW& arguments,
                                                      CResourceView* source);

    // Whether unordered writes keep a hidden count that must start at 0.
    bool HasCounter() const { return m_HasCounter; }

    // Notes that unordered writes through the view may have changed the subresources it covers, so that no later
    // clear of them is skipped.
    void MarkWritten();

    // The software pipeline's view of the same subresources.
    CCpuTwin<DUDI::IShaderResourceView> CpuView;
    // The application's view that a deferred context's view stands for; the view itself for any other.
    const CResourceView& GetOriginal() const { return m_Original ? *m_Original : *this; }

private:
    bool InitializeUnorderedAccess(const D3D11DDIARG_CREATEUNORDEREDACCESSVIEW& arguments, CResourceView* source);
    bool InitializeShaderResource(const D3D11DDIARG_CREATESHADERRESOURCEVIEW& arguments, CResourceView* source,
                                  bool direct3D11);

    bool m_HasCounter = false;
    CRef<const CResourceView> m_Original;
    // The subresources that unordered writes reach: one mip level, and a range of slices.
    uint32_t m_WrittenMip = 0;
    uint32_t m_WrittenFirstSlice = 0;
    uint32_t m_WrittenSliceCount = 0;
};

// The slices of one mip level that an output view writes, and the records of what they were cleared to.
class COutputView : public CView {
public:
    uint32_t GetMipSlice() const { return m_MipSlice; }
    uint32_t GetFirstSlice() const { return m_FirstSlice; }
    uint32_t GetEndSlice() const { return m_EndSlice; }
    // A view of part of a subresource, which its record cannot describe.
    bool IsPartial() const { return m_Partial; }

    // Notes that the covered subresources may now hold anything.
    void MarkWritten();

    // The software pipeline's target of the same subresources.
    CCpuTwin<DUDI::IResourceView> CpuView;

protected:
    COutputView(IResourceHost& host, CResource* resource) : CView(host, resource) {}

    // A view of another context's view, which covers what that one covers; the record names only the resource.
    bool InitializeFrom(const COutputView& source);

    template <typename Test>
    bool AllRecords(Test&& test) const;
    template <typename Write>
    void ForEachRecord(Write&& write);

    uint32_t m_MipSlice = 0;
    uint32_t m_FirstSlice = 0;
    uint32_t m_EndSlice = 0;
    bool m_Partial = false;
};

class CRenderTargetView : public COutputView {
public:
    CRenderTargetView(IResourceHost& host, CResource* resource) : COutputView(host, resource) {}

    static CRef<CRenderTargetView> Create(IResourceHost& host, const D3D10DDIARG_CREATERENDERTARGETVIEW& arguments,
                                          CRenderTargetView* source);

    // Whether every covered subresource holds this colour, to the bit, from a clear through a view of this view's
    // format. A NaN never matches.
    // `droppedBatches` is the transport's count of dropped batches (see SSubresourceRecord).
    bool IsClearedToColor(const float color[4], uint32_t droppedBatches) const;
    void RecordClearColor(const float color[4], uint32_t droppedBatches);

private:
    bool Initialize(const D3D10DDIARG_CREATERENDERTARGETVIEW& arguments, CRenderTargetView* source);
};

class CDepthStencilView : public COutputView {
public:
    CDepthStencilView(IResourceHost& host, CResource* resource) : COutputView(host, resource) {}

    static CRef<CDepthStencilView> Create(IResourceHost& host, const D3D11DDIARG_CREATEDEPTHSTENCILVIEW& arguments,
                                          CDepthStencilView* source);
    static CRef<CDepthStencilView> CreateFromDesc1(IResourceHost& host,
                                                   const D3D10DDIARG_CREATEDEPTHSTENCILVIEW& arguments,
                                                   CDepthStencilView* source);

    // `flags` are D3D10_DDI_CLEAR_FLAG.
    bool IsClearedTo(uint32_t flags, float depth, uint8_t stencil, uint32_t droppedBatches) const;
    void RecordClear(uint32_t flags, float depth, uint8_t stencil, uint32_t droppedBatches);

private:
    bool Initialize(const D3D11DDIARG_CREATEDEPTHSTENCILVIEW& arguments, CDepthStencilView* source);
};

// The hardware layer's view of a texture of the dimension; Failed for a buffer.
Orrin3D::Status CreateImageState(D3D10DDIRESOURCE_TYPE dimension, const Orrin3D::SImageViewDescription& view,
                                 Orrin3D::CResource* resource, CRef<Orrin3D::CSurfaceState>& state);

// Texel sizes and boxes in the units of a copy: blocks of the compressed formats, pixel pairs of the packed ones.
void ConvertSizeToBlockUnits(DXGI_FORMAT format, uint32_t& width, uint32_t& height);
void ConvertBoxToBlockUnits(DXGI_FORMAT format, D3D10_DDI_BOX& box);

} // namespace D3D10
