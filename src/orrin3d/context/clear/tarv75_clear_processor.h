#pragma once

#include "orrin3d/context/clear/orv_clear_processor.h"
#include "orrin3d/context/clear/stencil_kernels.h"
#include "orrin3d/transport/auxiliary_records.h"

namespace Orrin3D {

// Adds the bookkeeping of hierarchical depth: each mip level of a depth surface records whether its hierarchical depth
// can be trusted, whether a fast clear is still to be written out, and whether the depth surface ran ahead of it.
class CTarv_75ClearProcessor : public COrvClearProcessor {
public:
    // A clear that keeps the mip level's record: one of the whole level makes its hierarchical depth trustworthy again,
    // and a fast one leaves its value to be written out by a later resolve.
    Status ClearDepthStencil(CSurfaceState& view, const SClearRectangle& rectangle,
                             const SDepthStencilClear& clear) override;
    Status ResolveDepthClear(const SSubresource& subresource) override;
    Status ResolveFastClear(CSurfaceResource& surface, uint32_t mip, DepthResolve kind) override;
    Status ResolveViewFastClear(CSurfaceState* view, DepthResolve kind) override;
    Status ResolveSurfaceFastClear(CSurfaceResource* surface, DepthResolve kind) override;
    bool IsFastClearPending(const CSurfaceState* view) const override;
    void MarkFastClear(const CSurfaceState* view, DepthResolve kind) override;

    Status CopyDepthSurface(CSurfaceResource& destination, DriverFormat destinationFormat, CSurfaceResource& source,
                            DriverFormat sourceFormat) override;
    Status CopySurfaceRaw(CSurfaceResource& destination, uint32_t mip, uint32_t bitsPerElement,
                          CSurfaceResource& source) override;
    Status CopySubresourceRaw(const SSubresource& destination, const SSubresource& source,
                              uint32_t bitsPerElement) override;

    struct SFastClearAlignment {
        uint32_t Width = 1;
        uint32_t Height = 1;
    };
    virtual SFastClearAlignment GetFastClearAlignment(const CSurfaceResource& surface, const CSurfaceState* view) const;

protected:
    // How a resolve draw uses the depth test.
    enum class ResolveMode : uint32_t { None, Depth, HierarchicalDepth };

    explicit CTarv_75ClearProcessor(CContext& context) : COrvClearProcessor(context) {}
    ~CTarv_75ClearProcessor() override;

    Status Initialize();

    void SetClearState(const SClearSetup& setup) override;
    // The depth-only state of a resolve draw, in the resolve record, which it makes current.
    void SetResolveState(ResolveMode mode);

    // The hardware's fast depth clear and its resolves; this layer has none.
    virtual void SetDepthClearOperation(bool enable, bool setsValue, float value, const CSurfaceState* view);
    virtual void SetDepthResolveMode(ResolveMode mode);
    virtual bool CanFastClearDepth(const SClearRectangle& rectangle, bool clearDepth, bool clearStencil,
                                   const CSurfaceState& view, const SDepthAuxiliaryRecord& record);

    // The record of a mip level, kept by the surface or else by its parent; null without one.
    static SDepthAuxiliaryRecord* FindDepthRecord(CResource& surface, uint32_t mip);
    static SDepthAuxiliaryRecord* FindViewDepthRecord(const CSurfaceState* view);

    // The separate stencil: one slice of a stencil surface as a plane of bytes, and the passes that move stencil
    // between such a plane and the texels of a depth surface.
    Status CreateStencilPlaneBinding(CSurfaceResource& stencil, uint32_t slice, uint32_t mip, CClearBinding& binding);
    Status CombineDepthStencil(CSurfaceResource& destination, uint32_t destinationMip, uint32_t destinationSlice,
                               CSurfaceResource& stencil, CSurfaceResource& depth, uint32_t sourceMip,
                               uint32_t sourceSlice, uint32_t bitsPerElement);
    Status MergeStencilPlane(CSurfaceResource& destination, uint32_t mip, uint32_t lastSlice, uint32_t bitsPerElement,
                             CSurfaceResource& stencil);
    Status ExtractStencil(CSurfaceResource& stencil, uint32_t slice, CSurfaceResource& source, uint32_t sourceMip,
                          uint32_t sourceSlice, uint32_t bitsPerElement);
    virtual Status CopyAuxiliarySurface(CSurfaceResource& destination, uint32_t destinationSlice,
                                        CSurfaceResource& source, uint32_t sourceSlice);

    SFastClearAlignment m_FastClearAlignment;

private:
    enum class StencilKernel : uint32_t { Merge, MergeOneD, Combine, CombineOneD, Extract };
    static constexpr uint32_t kStencilKernelCount = 10; // each for 32-bit and 64-bit texels

    Status GetStencilKernel(StencilKernel kind, const SStencilKernelVariant& variant, CPixelShader*& kernel);
    Status DrawStencilPass(CSurfaceState& target, const SClearRectangle& rectangle, bool oneDimensional, float slice,
                           const SChannelMask& channels, CPixelShader* kernel);
    Status CopyStencilOfSubresource(const SSubresource& destination, CSurfaceResource* destinationStencil,
                                    const SSubresource& source, CSurfaceResource* sourceStencil,
                                    uint32_t bitsPerElement);
    Status ResolveDepth(CSurfaceResource& surface, SDepthAuxiliaryRecord& record, DepthResolve kind);

    std::array<Plinth::CRef<CPixelShader>, kStencilKernelCount> m_StencilKernels;
};

} // namespace Orrin3D
