#pragma once

#include "orrin3d/context/clear/orv_clear_processor.h"
#include "orrin3d/context/clear/stencil_kernels.h"
#include "orrin3d/transport/auxiliary_records.h"
#include "services/tallow/resource_info.h"
#include <utility>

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
    Status RefreshShaderStencil(CSurfaceResource& surface) override;
    Status TakeStencilFromDepth(CSurfaceResource& surface) override;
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

    [[nodiscard]] Status SetClearState(const SClearSetup& setup) override;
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
    // Into the plane of one slice and mip level of a stencil surface.
    Status ExtractStencil(CSurfaceResource& stencil, uint32_t slice, uint32_t mip, CSurfaceResource& source,
                          uint32_t sourceMip, uint32_t sourceSlice, uint32_t bitsPerElement);
    // One slice of a stencil surface into another of another sample count, through two temporary surfaces that the
    // records keep for later conversions.
    Status CopyStencilBetweenSampleCounts(const SSubresource& destination, SDepthAuxiliaryRecord& destinationRecord,
                                          const SSubresource& source, SDepthAuxiliaryRecord& sourceRecord);
    // Gives every level's record of a depth surface the surface that shaders read its stencil texels from, which has
    // the depth surface's shape and element size; once made, it stays as long as the records.
    Status ProvideStencilTexture(CSurfaceResource& depth, uint32_t bitsPerElement);
    // One slice of a mip level of a stencil surface into another of the same sample count, byte for byte.
    Status CopyStencilPlane(const SSubresource& destination, const SSubresource& source);
    virtual Status CopyAuxiliarySurface(CSurfaceResource& destination, uint32_t destinationSlice,
                                        CSurfaceResource& source, uint32_t sourceSlice);
    // Where a slice of a mip level lies: its tile-aligned offset and the pixels and rows from there.
    static Status GetAuxiliaryOffset(uint32_t slice, uint32_t mip, CSurfaceResource& surface,
                                     Tallow::SSubresourceOffset& place);

    // The kernels by the dimension of the surface they draw into, its element size and the stencil's sample count;
    // Failed for an element size other than 32 and 64 or a volume.
    Status GetStencilMergeKernel(ResourceKind dimension, uint32_t bitsPerElement, uint32_t samples,
                                 CPixelShader*& kernel);
    Status GetDepthStencilCombineKernel(ResourceKind dimension, uint32_t bitsPerElement, uint32_t samples,
                                        CPixelShader*& kernel);

    SFastClearAlignment m_FastClearAlignment;

private:
    enum class StencilPass : uint32_t { Combine, Merge };
    // Combine and merge for one-dimensional, two-dimensional and multisampled targets of either element size, then
    // the extraction from a single-sampled, a 4-sample and an 8-sample plane.
    static constexpr uint32_t kStencilKernelCount = 19;
    static constexpr uint32_t kExtractKernels = 16;

    Status GetStencilPassKernel(StencilPass pass, ResourceKind dimension, uint32_t bitsPerElement, uint32_t samples,
                                CPixelShader*& kernel);
    Status GetStencilExtractKernel(uint32_t samples, CPixelShader*& kernel);
    Status MergeStencilSlice(CSurfaceResource& destination, uint32_t destinationSlice, uint32_t mip,
                             uint32_t bitsPerElement, CSurfaceResource& stencil, uint32_t stencilSlice,
                             uint32_t stencilMip);
    Status DrawStencilPass(CSurfaceState& target, const SClearRectangle& rectangle, bool oneDimensional, float slice,
                           const SChannelMask& channels, CPixelShader* kernel);
    bool KeepsDepthAlone(const CSurfaceResource& surface, uint32_t bitsPerElement);
    std::pair<DriverFormat, DriverFormat>
    DepthAloneCopyFormats(const CSurfaceResource& destination, const CSurfaceResource& source, uint32_t bitsPerElement);
    Status CopyStencilOfSubresource(const SSubresource& destination, SDepthAuxiliaryRecord* destinationRecord,
                                    const SSubresource& source, SDepthAuxiliaryRecord* sourceRecord,
                                    uint32_t bitsPerElement);
    Status ResolveDepth(CSurfaceResource& surface, SDepthAuxiliaryRecord& record, DepthResolve kind);

    std::array<Plinth::CRef<CPixelShader>, kStencilKernelCount> m_StencilKernels;
};

} // namespace Orrin3D
