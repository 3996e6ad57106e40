#pragma once

#include "orrin3d/hardware/driver_format.h"
#include "orrin3d/transport/create_object.h"
#include "orrin3d/transport/resource.h"

namespace Orrin3D {

namespace ViewFlag {
constexpr uint32_t ReadOnlyDepth = 0x1;
constexpr uint32_t ReadOnlyStencil = 0x2;
// The samples of a multisampled surface as the single-sampled texels that hold them, for copies of its raw memory.
constexpr uint32_t RawSamples = 0x4;
// An application's shader-resource view, whose reads honour the resource's own clamp on its levels; the driver's own
// copies and mip generation read every level.
constexpr uint32_t ResourceClamp = 0x8;
} // namespace ViewFlag

// A view: one way of looking at a resource. The constructors that take a parent make the same view of another
// resource, which is how a deferred context views its clones.
class CSurfaceState : public Plinth::CObject<CAllocator> {
public:
    static Status CreateForResource(CSurfaceState& parent, CResource* resource, Plinth::CRef<CSurfaceState>& state)
    {
        state = parent.NewDerived(resource);
        return state ? Status::Success : Status::OutOfMemory;
    }

    ResourceKind GetKind() const { return m_Kind; }
    DriverFormat GetFormat() const { return m_Format; }
    uint32_t GetBitsPerElement() const { return Orrin3D::GetBitsPerElement(m_Format); }
    uint32_t GetFlags() const { return m_Flags; }
    CSurfaceState& GetParent() { return m_Parent ? *m_Parent : *this; }
    CResource* GetResource() const { return m_Resource.Get(); }

    // Of the view's first byte in the resource.
    uint32_t GetOffset() const { return m_Offset; }

    void SetResource(CResource* resource)
    {
        m_Resource = resource;
        Touch();
    }
    void SetOffset(uint32_t offset)
    {
        m_Offset = offset;
        Touch();
    }

    // A touched view counts as a change when it is bound, even where it is bound already.
    bool IsTouched() const { return m_Touched; }
    void Touch() { m_Touched = true; }
    void MarkBound() { m_Touched = false; }

protected:
    CSurfaceState(ResourceKind kind, DriverFormat format, uint32_t offset, uint32_t flags, CResource* resource)
        : m_Kind(kind), m_Format(format), m_Flags(flags), m_Resource(resource), m_Touched(true), m_Offset(offset)
    {
    }
    CSurfaceState(CSurfaceState& parent, CResource* resource)
        : m_Kind(parent.m_Kind), m_Format(parent.m_Format), m_Flags(parent.m_Flags), m_Parent(&parent),
          m_Resource(resource), m_Touched(false), m_Offset(parent.m_Offset)
    {
    }

private:
    // Null when memory ran out.
    virtual CSurfaceState* NewDerived(CResource* resource) = 0;

    ResourceKind m_Kind;
    DriverFormat m_Format;
    uint32_t m_Flags;
    Plinth::CRef<CSurfaceState> m_Parent;
    Plinth::CRef<CResource> m_Resource;
    bool m_Touched;
    uint32_t m_Offset;
};

constexpr uint32_t kAllCubeFaces = 0x3F;

// The part of a surface that a view shows. Both ranges include their ends.
struct SImageRange {
    uint32_t Width = 1;
    uint32_t Height = 1;
    uint32_t FirstMip = 0;
    uint32_t LastMip = 0;
    uint32_t FirstSlice = 0;
    uint32_t LastSlice = 0;

    // For a two-dimensional view whose offset names a tile: where in that tile it begins, in elements and rows.
    uint32_t OffsetX = 0;
    uint32_t OffsetY = 0;

    uint32_t FaceMask = kAllCubeFaces; // cubes only; bit i is face i
};

struct SImageViewDescription {
    DriverFormat Format = DriverFormat::None;
    SImageRange Range;
    uint32_t Offset = 0;
    uint32_t Flags = 0;
};

// A view of a surface of any dimension; every view for which IsSurfaceKind holds is one.
class CImageState : public CSurfaceState {
public:
    CImageState(ResourceKind kind, const SImageViewDescription& view, CResource* resource)
        : CSurfaceState(kind, view.Format, view.Offset, view.Flags, resource), m_Range(view.Range)
    {
    }

    const SImageRange& GetRange() const { return m_Range; }

private:
    CImageState(CImageState& parent, CResource* resource) : CSurfaceState(parent, resource), m_Range(parent.m_Range) {}
    CSurfaceState* NewDerived(CResource* resource) override { return new CImageState(*this, resource); }

    SImageRange m_Range;
};

// The views of surfaces differ in nothing but their kind.
template <ResourceKind Kind>
struct CImageStateFactory {
    template <typename Result>
    static Status Create(const SImageViewDescription& view, CResource* resource, Plinth::CRef<Result>& state)
    {
        return CreateObject<CImageState>(state, Kind, view, resource);
    }
};

using CSurface1DState = CImageStateFactory<ResourceKind::Surface1D>;
using CSurface2DState = CImageStateFactory<ResourceKind::Surface2D>;
using CSurface3DState = CImageStateFactory<ResourceKind::Surface3D>;
using CSurfaceCubeState = CImageStateFactory<ResourceKind::SurfaceCube>;

// Null unless the view is one of a surface.
inline const CImageState* AsImageState(const CSurfaceState* state)
{
    return state && IsSurfaceKind(state->GetKind()) ? static_cast<const CImageState*>(state) : nullptr;
}

} // namespace Orrin3D
