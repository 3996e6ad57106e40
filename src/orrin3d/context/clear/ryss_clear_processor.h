#pragma once

#include "orrin3d/context/clear/welk_clear_processor.h"

namespace Orrin3D {

struct SPixelExtent {
    uint32_t Width = 0;
    uint32_t Height = 0;
};

// The rectangles that the auxiliary passes draw over: a fast clear and its resolve touch one pixel for each block of
// the colour-auxiliary data, the clear of the multisample control data one for each of its elements.
SPixelExtent ComputeFastClearExtent(uint32_t width, uint32_t height, uint32_t bitsPerElement, Tiling tiling);
SPixelExtent ComputeFastClearResolveExtent(uint32_t width, uint32_t height, uint32_t bitsPerElement, Tiling tiling);
SPixelExtent ComputeMultisampleControlExtent(uint32_t width, uint32_t height, uint32_t samples);

// Clears unordered-access views through a raw format that covers several pixels per element, predicates its draws
// like the application's, and keeps multi-slice draws short.
class CRyssClearProcessor : public CWelkClearProcessor {
public:
    static Status Create(CContext& context, Plinth::CRef<CPublicClearProcessor>& processor);

    explicit CRyssClearProcessor(CContext& context) : CWelkClearProcessor(context) {}
    ~CRyssClearProcessor() override;
    Status Initialize();

    // Clears a whole surface fast through its colour-auxiliary data where it can, and otherwise draws.
    Status ClearRenderTargetRect(CSurfaceState& view, const SClearRectangle& rectangle, const SColorWords& color,
                                 const SChannelMask& channels) override;
    Status ResolveColorFastClear(CSurfaceResource& surface) override;
    Status ClearMultisampleControl(CSurfaceState& view) override;

    Status ClearUnorderedAccessViewFloat(CSurfaceState& view, const SColor& color) override;
    Status ClearUnorderedAccessViewUint(CSurfaceState& view, const SColorWords& value) override;
    Status CopyStructureCount(CResource& destination, uint32_t offset, CSurfaceState& source) override;
    Status SetStructureCount(CSurfaceState& view, uint32_t count) override;
    void SetFastClearVeto(bool predicated) override;

protected:
    bool IsFastClearVetoed() const override { return m_Predicated; }

    // Multisampled two-dimensional surfaces are copied as raw memory, slice by slice, with their multisample
    // control data.
    Status CopySurface(CSurfaceResource& destination, DriverFormat destinationFormat, uint32_t mip,
                       CSurfaceResource& source, DriverFormat sourceFormat, bool cubeAsArray) override;
    // The raw copy of one slice of the multisample control data.
    Status CopyAuxiliarySurface(CSurfaceResource& destination, uint32_t destinationSlice, CSurfaceResource& source,
                                uint32_t sourceSlice) override;
    Status CopySampleData(CSurfaceResource& destination, CSurfaceResource& source, uint32_t slice);
    // Views of one slice's memory, samples and all, as 32-bit texels.
    Status CreateSampleDataBinding(CSurfaceResource& surface, uint32_t slice, CClearBinding& binding,
                                   SPixelExtent& extent);
    Status CreateMultisampleControlBinding(CSurfaceResource& surface, uint32_t slice, CClearBinding& binding,
                                           SPixelExtent& extent);

    bool CanFastClearSingleSampled(const SClearRectangle& rectangle, const SColorWords& color,
                                   const CSurfaceState& view, const SColorAuxiliaryRecord& record,
                                   const SChannelMask& channels) const;
    bool CanFastClearMultisampled(const SClearRectangle& rectangle, const SColorWords& color, const CSurfaceState& view,
                                  const SColorAuxiliaryRecord& record, const SChannelMask& channels) const;

private:
    Status FastClearSingleSampled(CSurfaceState& view, CSurfaceResource& surface, SColorAuxiliaryRecord& record,
                                  const SColorWords& color);
    Status CreateAuxiliaryPassBinding(CSurfaceResource& surface, DriverFormat format, SPixelExtent extent,
                                      const SImageRange* slices, CClearBinding& binding);
    // Registers a view of the surface with which the state processor attaches no auxiliary data.
    Status AcquireWithoutAuxiliary(CSurfaceResource& surface, const SImageViewDescription& description,
                                   CClearBinding& binding);
    Status CreateRawBinding(CSurfaceResource& surface, uint32_t slice, CClearBinding& binding, SPixelExtent& extent);
    // Gives a multisampled surface the control data that a view of it in `format` has.
    Status PrepareMultisampleControl(CSurfaceResource& surface, DriverFormat format);
    enum class RawData : uint32_t { Samples, MultisampleControl };
    Status CopyRaw(RawData data, CSurfaceResource& destination, uint32_t destinationSlice, CSurfaceResource& source,
                   uint32_t sourceSlice);
    void PrepareAuxiliaryPass();
    Status GetFillKernel(CPixelShader*& kernel);
    Status DrawAuxiliaryPass(CSurfaceState& target, SPixelExtent extent, bool retries);
    Status ClearUnorderedAccessView(CSurfaceState& view, SColorWords value, bool isFloat);
    Status ClearRows(CSurfaceState& view, uint32_t elementCount, uint32_t elementBytes, const SColorWords& value);

    bool m_Predicated = false;
    Plinth::CRef<CPixelShader> m_FillKernel;
    // Apart from the copy kernels of the drawn copies, which read multisampled textures sample by sample.
    Plinth::CRef<CPixelShader> m_RawCopyKernel;
};

} // namespace Orrin3D
