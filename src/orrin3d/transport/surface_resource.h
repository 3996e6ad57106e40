#pragma once

#include "orrin3d/transport/create_object.h"
#include "orrin3d/transport/resource.h"

namespace Orrin3D {

struct SSurfaceDescription {
    AllocationHandle Allocation = 0;
    uint32_t Pitch = 0; // in bytes
    uint32_t Size = 0;  // of the allocation, in bytes
    Orrin3D::Tiling Tiling = Tiling::Linear;
    bool MipsToTheRight = false; // the layout puts the mip chain beside the top level, not below it
    uint32_t Width = 1;
    uint32_t Height = 1;
    uint32_t MipCount = 1;
    uint32_t ArraySize = 1; // the depth of a three-dimensional surface; the number of faces of cubes
    uint32_t SampleCount = 1;
    bool CenterPattern = false;
    BindingMask Usage = 0;
};

// What the colour fast clears keep for each surface object.
struct SFastClearState {
    bool Pending = false;
    bool NoAuxiliary = false; // views of the surface get no auxiliary surface, and it is never fast-cleared
    // Views of other kinds of numbers than the clear's may read it: a multisampled fast clear, whose colour each view
    // reads in its own units, would give them other bits than the clear wrote.
    bool ReadAsOtherNumbers = false;
    uint32_t RecordedBitsPerElement = 0;
};

// An image of any dimension; every resource for which IsSurfaceKind holds is one.
class CSurfaceResource : public CResource {
public:
    CSurfaceResource(ResourceKind kind, const SSurfaceDescription& description)
        : CResource(kind, description.Allocation, description.Size, description.Tiling, description.Usage),
          m_Description(description)
    {
    }

    uint32_t GetPitch() const { return m_Description.Pitch; }
    uint32_t GetWidth() const { return m_Description.Width; }
    uint32_t GetHeight() const { return m_Description.Height; }
    uint32_t GetMipCount() const { return m_Description.MipCount; }
    uint32_t GetArraySize() const { return m_Description.ArraySize; }
    uint32_t GetSampleCount() const { return m_Description.SampleCount; }
    bool HasCenterPattern() const { return m_Description.CenterPattern; }
    bool HasMipsToTheRight() const { return m_Description.MipsToTheRight; }

    float GetMinimumLod() const { return m_MinimumLod; }
    void SetMinimumLod(float lod) { m_MinimumLod = lod; }

    SFastClearState& FastClear() { return m_FastClear; }
    const SFastClearState& FastClear() const { return m_FastClear; }

    void SwapIdentity(CResource& other) override
    {
        CResource::SwapIdentity(other);
        std::swap(m_Description.Pitch, static_cast<CSurfaceResource&>(other).m_Description.Pitch);
    }

protected:
    void SetPitch(uint32_t pitch) { m_Description.Pitch = pitch; }

private:
    CSurfaceResource(SCloneOf clone, const SSurfaceDescription& description)
        : CResource(clone), m_Description(description)
    {
    }
    CResource* NewClone() override { return new CSurfaceResource(SCloneOf{*this}, m_Description); }

    SSurfaceDescription m_Description;
    SFastClearState m_FastClear;
    float m_MinimumLod = 0.0f;
};

// The surfaces differ in nothing but their kind.
template <ResourceKind Kind>
struct CSurfaceResourceFactory {
    template <typename Result>
    static Status Create(const SSurfaceDescription& description, Plinth::CRef<Result>& resource)
    {
        return CreateObject<CSurfaceResource>(resource, Kind, description);
    }
};

using CSurface1DResource = CSurfaceResourceFactory<ResourceKind::Surface1D>;
using CSurface2DResource = CSurfaceResourceFactory<ResourceKind::Surface2D>;
using CSurface3DResource = CSurfaceResourceFactory<ResourceKind::Surface3D>;
using CSurfaceCubeResource = CSurfaceResourceFactory<ResourceKind::SurfaceCube>;

// Null unless the resource is a surface.
inline CSurfaceResource* AsSurface(CResource* resource)
{
    return resource && IsSurfaceKind(resource->GetKind()) ? static_cast<CSurfaceResource*>(resource) : nullptr;
}

} // namespace Orrin3D
