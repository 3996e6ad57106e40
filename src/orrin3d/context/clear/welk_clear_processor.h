#pragma once

#include "orrin3d/context/clear/tarv75_clear_processor.h"

namespace Orrin3D {

// Clears the block-aligned interior of a depth surface with the hardware's fast clear and the edges by drawing.
class CWelkClearProcessor : public CTarv_75ClearProcessor {
public:
    static Status Create(CContext& context, Plinth::CRef<CPublicClearProcessor>& processor);

    explicit CWelkClearProcessor(CContext& context) : CTarv_75ClearProcessor(context) {}
    Status Initialize();

    ~CWelkClearProcessor() override;

    Status ClearDepthStencil(CSurfaceState& view, const SClearRectangle& rectangle,
                             const SDepthStencilClear& clear) override;

    Status ResolveSubresource(const SSubresource& destination, const SSubresource& source,
                              DriverFormat format) override;
    Status ResolveSubresourceRegion(const SSurfaceRegion& destination, const SSurfaceRegion& source) override;
    Status StretchSurface(const SSurfaceRegion& destination, const SSurfaceRegion& source) override;
    // Sample by sample, between the first slices.
    Status CopySurfaceSamples(const SSurfaceRegion& destination, const SSurfaceRegion& source) override;
    Status CopyDepthSurface(CSurfaceResource& destination, DriverFormat destinationFormat, CSurfaceResource& source,
                            DriverFormat sourceFormat) override;
    Status CopyColorSurface(CSurfaceResource& destination, CSurfaceResource& source, DriverFormat format) override;
    SFastClearAlignment GetFastClearAlignment(const CSurfaceResource& surface,
                                              const CSurfaceState* view) const override;

protected:
    Status GetClearKernel(bool allChannels, bool tiled, CPixelShader*& kernel) override;
    void SetDepthClearOperation(bool enable, bool setsValue, float value, const CSurfaceState* view) override;
    void SetDepthResolveMode(ResolveMode mode) override;
    bool CanFastClearDepth(const SClearRectangle& rectangle, bool clearDepth, bool clearStencil,
                           const CSurfaceState& view, const SDepthAuxiliaryRecord& record) override;

    // Whether fast clears are off while the application predicates its draws.
    virtual bool IsFastClearVetoed() const { return false; }

    // Averages the samples of each pixel of the source in a kernel.
    virtual Status ResolveWithKernel(const SSubresource& destination, const SSubresource& source, DriverFormat format);
    virtual Status BuildResolveKernel(uint32_t samples, Plinth::CRef<CPixelShader>& kernel);

private:
    enum class CopyKernel : uint32_t { Color, Depth, Samples, Stretch, Resolve };
    // The resolve kernels of 2, 4 and 8 samples come last.
    static constexpr uint32_t kCopyKernelCount = 7;

    // One rectangle drawn into a slice of the destination with a copy kernel reading the source.
    struct SCopyDraw {
        SSubresource Destination;
        DriverFormat DestinationFormat = DriverFormat::None;
        SSubresource Source;
        DriverFormat SourceFormat = DriverFormat::None;
        std::pair<uint32_t, uint32_t> SourceSlices = {0, 0};
        bool HasPosition = false; // else all of the destination
        SClearRectangle Position;
        bool CoordinateIsPosition = false; // else the coordinate rectangle
        SClearRectangle Coordinate;
        float Slice = 0; // the third texture coordinate
        CopyKernel Kernel = CopyKernel::Color;
        bool Samples = false; // through a sampler
    };

    Status DrawCopy(const SCopyDraw& draw);
    Status GetCopyKernel(CopyKernel which, uint32_t samples, CPixelShader*& kernel);
    Status CreateResolveSampler(uint32_t mip, Plinth::CRef<CSamplerState>& sampler);

    bool SliceRowsAllowFastClear(const CSurfaceState& view) const;

    std::array<Plinth::CRef<CPixelShader>, kCopyKernelCount> m_CopyKernels;
};

} // namespace Orrin3D
