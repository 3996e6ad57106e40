#pragma once

#include "orrin3d/context/clear/tarv75_clear_processor.h"

namespace Orrin3D {

// Clears the block-aligned interior of a depth surface with the hardware's fast clear and the edges by drawing.
class CWelkClearProcessor : public CTarv_75ClearProcessor {
public:
    static Status Create(CContext& context, Plinth::CRef<CPublicClearProcessor>& processor);

    explicit CWelkClearProcessor(CContext& context) : CTarv_75ClearProcessor(context) {}
    Status Initialize();

    Status ClearDepthStencil(CSurfaceState& view, const SClearRectangle& rectangle,
                             const SDepthStencilClear& clear) override;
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

private:
    bool SliceRowsAllowFastClear(const CSurfaceState& view) const;
};

} // namespace Orrin3D
