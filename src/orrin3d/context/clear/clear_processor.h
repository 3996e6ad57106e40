#pragma once

#include "orrin3d/hardware/pipeline_state.h"
#include "orrin3d/transport/state_client.h"
#include "orrin3d/transport/surface_resource.h"
#include "orrin3d/transport/surface_state.h"

namespace Orrin3D {

class CContext;

// In pixels of the target's mip level; the right and bottom edges lie outside.
struct SClearRectangle {
    float Left = 0, Right = 0, Top = 0, Bottom = 0;
};

struct SPixelRectangle {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The channels as a kernel would write them: integers for an integer format, and else the bits of floats.
using SColorWords = std::array<uint32_t, 4>;

struct SDepthStencilClear {
    float Depth = 0.0f;
    uint8_t Stencil = 0;
    bool ClearDepth = false;
    bool ClearStencil = false;
};

struct SSubresource {
    CSurfaceResource& Surface;
    uint32_t Mip = 0;
    uint32_t Slice = 0;
};

struct SSurfaceRegion : SSubresource {
    DriverFormat Format = DriverFormat::None;
    SPixelRectangle Rectangle;
};

// What a resolve brings up to date.
enum class DepthResolve : uint32_t {
    None,
    Depth,             // the depth surface, from the hierarchical depth
    HierarchicalDepth, // the other way round
    DepthAndStencil,   // Depth, then Stencil; afterwards the separate stencil no longer counts as valid
    Stencil,           // the stencil bits of the depth surface, from the separate stencil
};

// Clears, copies and resolves by drawing rectangles in state records of its own, so the application's state stays as it
// is. Views must have been acquired. After NoCommandSpace the caller flushes and repeats the whole operation. What a
// generation or a surface has no need of succeeds without doing anything.
class CPublicClearProcessor : public Plinth::CObject<CAllocator>, public IFlushListener {
public:
    // Without a rectangle, the whole view.
    virtual Status ClearRenderTarget(CSurfaceState& view, const SColor& color, const SClearRectangle* rectangle) = 0;
    virtual Status ClearRenderTargetRect(CSurfaceState& view, const SClearRectangle& rectangle,
                                         const SColorWords& color, const SChannelMask& channels) = 0;
    virtual Status ClearDepthStencilView(CSurfaceState& view, const SDepthStencilClear& clear) = 0;
    virtual Status ClearDepthStencil(CSurfaceState& view, const SClearRectangle& rectangle,
                                     const SDepthStencilClear& clear) = 0;

    // Ryss.
    virtual Status ClearUnorderedAccessViewFloat(CSurfaceState&, const SColor&) { return Status::Success; }
    virtual Status ClearUnorderedAccessViewUint(CSurfaceState&, const SColorWords&) { return Status::Success; }
    virtual Status CopyStructureCount(CResource& /*destination*/, uint32_t /*offset*/, CSurfaceState& /*source*/)
    {
        return Status::Success;
    }
    virtual Status SetStructureCount(CSurfaceState&, uint32_t /*count*/) { return Status::Success; }

    // Writes out a pending colour fast clear; due before anything but a draw uses the surface's memory.
    virtual Status ResolveColorFastClear(CSurfaceResource&) { return Status::Success; }
    virtual Status ClearMultisampleControl(CSurfaceState&) { return Status::Success; }

    // While a predicate is set, clears are predicated like draws, and none is fast.
    virtual void SetFastClearVeto(bool /*predicated*/) {}

    // Hierarchical depth. The first rebuilds it for one slice; the others resolve whole mip levels.
    virtual Status ResolveDepthClear(const SSubresource& subresource) = 0;
    virtual Status ResolveFastClear(CSurfaceResource& surface, uint32_t mip, DepthResolve kind) = 0;
    virtual Status ResolveViewFastClear(CSurfaceState* view, DepthResolve kind) = 0;
    virtual Status ResolveSurfaceFastClear(CSurfaceResource* surface, DepthResolve kind) = 0;
    virtual bool IsFastClearPending(const CSurfaceState* view) const = 0;
    // After a copy into the depth surface: where shaders read the stencil from a surface of its own, that surface
    // takes the stencil again, so that a view that stays bound reads what the copy wrote.
    virtual Status RefreshShaderStencil(CSurfaceResource& /*surface*/) { return Status::Success; }
    // A surface of the stencil made once the depth surface already held what was written into it holds nothing of
    // that: where the depth surface keeps the stencil beside the depth, the separate surface takes it from there.
    virtual Status TakeStencilFromDepth(CSurfaceResource& /*surface*/) { return Status::Success; }
    // Notes that the view's mip level needs a resolve of kind Depth or HierarchicalDepth.
    virtual void MarkFastClear(const CSurfaceState* view, DepthResolve kind) = 0;

    // These average the source's samples.
    virtual Status ResolveSubresource(const SSubresource& destination, const SSubresource& source,
                                      DriverFormat format) = 0;
    virtual Status ResolveSubresourceRegion(const SSurfaceRegion& destination, const SSurfaceRegion& source) = 0;

    virtual Status StretchSurface(const SSurfaceRegion& destination, const SSurfaceRegion& source) = 0;
    // Sample by sample, between the first slices.
    virtual Status CopySurfaceSamples(const SSurfaceRegion& destination, const SSurfaceRegion& source) = 0;

    // Sample 0 of the first subresource.
    virtual Status CopyDepthSurface(CSurfaceResource& destination, DriverFormat destinationFormat,
                                    CSurfaceResource& source, DriverFormat sourceFormat) = 0;
    virtual Status CopyColorSurface(CSurfaceResource& destination, CSurfaceResource& source, DriverFormat format) = 0;

    // Bit for bit, with the stencil wherever each side keeps it. The first copies all slices of a mip level.
    virtual Status CopySurfaceRaw(CSurfaceResource& destination, uint32_t mip, uint32_t bitsPerElement,
                                  CSurfaceResource& source) = 0;
    virtual Status CopySubresourceRaw(const SSubresource& destination, const SSubresource& source,
                                      uint32_t bitsPerElement) = 0;
};

Status CreateClearProcessor(CContext& context, Plinth::CRef<CPublicClearProcessor>& processor);

} // namespace Orrin3D
