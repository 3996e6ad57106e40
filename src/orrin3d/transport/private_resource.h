// The resources that the hardware layer allocates for itself.
#pragma once

#include "orrin3d/transport/buffer_resource.h"
#include "orrin3d/transport/surface_resource.h"
#include "services/tallow/resource_info.h"

namespace Orrin3D {

class CKernelDevice;
class CPrivateResourceManager;

// What a private buffer is for, which decides where the kernel-mode driver places it.
enum class PrivateResourceKind : uint32_t {
    StateHeap = 1,
    Results = 2, // written by the processor and read by the CPU
    Vertices = 3,
    Indices = 4,
    Constants = 5,
    Journal = 6,
    Texture = 7,
};

enum class LockMode : uint32_t {
    Read,         // waits for the processor
    ReadNoWait,   // the caller knows from fences what it may read
    WriteNoWait,  // the caller writes only what the processor is not using
    WriteDiscard, // may move the resource to fresh memory
};

class CPrivateResource : public CBufferResource {
public:
    CPrivateResource(CPrivateResourceManager& manager, PrivateResourceKind kind, uint32_t size, BindingMask usage,
                     uint32_t stride = 0);
    ~CPrivateResource() override;
    Status Initialize();

    // Null on failure. Only a discard needs the manager, so the resource may outlive its context.
    std::byte* Lock(LockMode mode);
    bool Unlock();

    // Null while the resource is not locked.
    std::byte* GetMapping() const { return m_Mapping; }

    bool IsExemptFromBudget() const override { return m_PrivateKind == PrivateResourceKind::StateHeap; }

private:
    CPrivateResourceManager& m_Manager;
    Plinth::CRef<CKernelDevice> m_Device;
    PrivateResourceKind m_PrivateKind;
    std::byte* m_Mapping = nullptr;
};

// The memory behind indirect state.
class CIndirectStateHeap : public CPrivateResource {
public:
    CIndirectStateHeap(CPrivateResourceManager& manager, uint32_t size)
        : CPrivateResource(manager, PrivateResourceKind::StateHeap, size, Binding::Auxiliary)
    {
    }
};

// A structured buffer of words, into which traced kernels write their records.
class CJournalResource : public CPrivateResource {
public:
    CJournalResource(CPrivateResourceManager& manager, uint32_t size)
        : CPrivateResource(manager, PrivateResourceKind::Journal, size, Binding::AnyShaderResource, sizeof(uint32_t))
    {
    }
};

enum class PrivateSurfaceUse : uint32_t { HierarchicalDepth = 1, Stencil = 2, Color = 3, ColorAuxiliary = 4 };

struct SPrivateSurfaceDescription {
    ResourceKind Dimension = ResourceKind::Surface2D;
    PrivateSurfaceUse Use = PrivateSurfaceUse::Stencil;
    uint32_t Width = 1;
    uint32_t Height = 1;
    uint32_t SampleCount = 1;
    uint32_t ArraySize = 1; // or depth
    uint32_t MipCount = 1;
    uint32_t BitsPerElement = 8;
    BindingMask Usage = Binding::DepthStencil;
    Orrin3D::Tiling Tiling = Tiling::TileY;
};

// An auxiliary or temporary surface. Unlike other surfaces it owns its layout.
class CPrivate2DResource : public CSurfaceResource {
public:
    template <typename Result>
    static Status Create(CPrivateResourceManager& manager, const SPrivateSurfaceDescription& description,
                         Plinth::CRef<Result>& surface)
    {
        return CreateObject<CPrivate2DResource>(surface, manager, description);
    }

    // Whether the layout that the surface would be given is no wider or taller than `maxExtent`. A hierarchical depth
    // surface stacks all slices of its resource in one, so it can outgrow a resource that fits. A description that
    // gives no layout at all is left for Create to refuse.
    static bool FitsWithin(const SPrivateSurfaceDescription& description, uint32_t maxExtent);

    CPrivate2DResource(CPrivateResourceManager& manager, const SPrivateSurfaceDescription& description);
    ~CPrivate2DResource() override;
    Status Initialize();

private:
    Plinth::CRef<CKernelDevice> m_Device;
    SPrivateSurfaceDescription m_Request;
    Tallow::ResourceInfoPtr m_OwnedLayout;
};

} // namespace Orrin3D
