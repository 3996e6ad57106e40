// What the state and clear processors keep beside a surface for its fast clears.
#pragma once

#include "orrin3d/transport/buffer_state.h"
#include "orrin3d/transport/surface_resource.h"
#include "plinth/linked_list.h"

#include <array>

namespace Orrin3D {

// One mip level of a depth surface.
struct SDepthAuxiliaryRecord {
    static constexpr float kNeverCleared = 999.0f;

    Plinth::CRef<CSurfaceResource> HierarchicalDepth;
    Plinth::CRef<CSurfaceResource> Stencil; // null when the stencil lives with the depth
    Plinth::CRef<CSurfaceResource> TemporaryStencil;
    // Where a depth of 32 bits a texel lies apart from its stencil in memory laid out for both, as Ryss keeps the float
    // depth, a shader's view of the stencil reads its texels from this surface of the resource's shape instead: written
    // into the resource's own memory, they would lie over the depth.
    Plinth::CRef<CSurfaceResource> StencilTexture;
    bool DepthValid = false;   // the hierarchical depth can be trusted
    bool StencilValid = false; // the separate stencil is in a known state
    uint32_t Width = 0;
    uint32_t Height = 0;
    bool AuxiliaryStale = false; // the depth surface was written without the hierarchical depth following
    bool ResolveNeeded = false;  // the hierarchical depth holds values that the depth surface lacks

    // Resolves draw through it. It refers to the surface, so it has to be reset for the surface to go.
    Plinth::CRef<CSurfaceState> CompanionView;
    // The views of the mip level that use the record, the companion view among them; they are not owned.
    Plinth::CLinkedList<const CSurfaceState*, CAllocator> Views;

    float FastClearDepth = kNeverCleared;
    struct {
        float Left, Right, Top, Bottom;
    } FastClearRectangle = {};
};

struct SDepthAuxiliaryTable : Plinth::CAllocated<CAllocator> {
    static constexpr uint32_t kMaxMipCount = 15;

    std::array<SDepthAuxiliaryRecord, kMaxMipCount> Mips;
};

// The element sizes whose blocks a fast clear can record, and so the views through which it is resolved or drawn.
constexpr bool IsFastClearElementSize(uint32_t bitsPerElement)
{
    return bitsPerElement == 32 || bitsPerElement == 64 || bitsPerElement == 128;
}

struct SColorAuxiliaryRecord : Plinth::CAllocated<CAllocator> {
    Plinth::CRef<CSurfaceResource> Surface;
    bool Enabled = false; // the surface holds multisample control data
    bool FastClearPending = false;
    DriverFormat RecordedFormat = DriverFormat::None;
    bool MultisampleFastCleared = false;
    uint32_t ClearColorBits = 0; // bit i is channel i, which a fast clear can only set to 0 or 1
};

} // namespace Orrin3D
