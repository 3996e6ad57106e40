#pragma once

#include "orrin3d/transport/resource_manager.h"
#include "plinth/linear_allocator.h"

namespace Orrin3D {

// Where an upload went.
struct SUpload {
    CPrivateResource* Buffer = nullptr;
    uint32_t Offset = 0;
    std::byte* CpuAddress = nullptr;
};

// One mapped buffer that is filled from front to back, and discarded when it is full. It is made on first use.
class CResourceStreamManager {
public:
    CResourceStreamManager() = default;
    CResourceStreamManager(CPrivateResourceManager& resources, PrivateResourceKind kind, BindingMask usage,
                           uint32_t size);

    // Takes room for the bytes, in a larger buffer if they need one, and copies them there unless `data` is null.
    Status Upload(const void* data, uint32_t size, uint32_t alignment, SUpload& upload);

    // Tells that the last upload is no longer bound.
    void MarkUnbound() { m_Bound = false; }

    // True when there was a buffer, and nothing bound it.
    bool ReleaseIfUnbound() { return !m_Bound && Release(); }

    uint32_t GetAvailable() const { return m_Space.GetAvailable(); }

private:
    bool Release();
    Status MapBuffer();
    Status Discard();

    CPrivateResourceManager* m_Resources = nullptr;
    PrivateResourceKind m_Kind = {};
    BindingMask m_Usage = 0;
    Plinth::CLinearAllocator<CAllocator> m_Space;
    Plinth::CRef<CPrivateResource> m_Buffer;
    bool m_Bound = false;
};

} // namespace Orrin3D
