#pragma once

#include "orrin3d/context/streams/resource_stream.h"
#include "orrin3d/hardware/driver_format.h"

namespace Orrin3D {

class CContext;

// Uploads vertices and indices that lie in CPU memory, and binds them. Without `data` the caller fills the space
// through `cpuAddress` before it draws. An upload of nothing, or of more than 8 MiB, unbinds.
class CPrivateVertexFetchStream : public Plinth::CObject<CAllocator> {
public:
    explicit CPrivateVertexFetchStream(CContext& context);

    Status SetVertexData(uint32_t slot, const void* data, uint32_t stride, uint32_t count, void** cpuAddress = nullptr);
    Status SetIndexData(const void* data, DriverFormat format, uint32_t count, void** cpuAddress = nullptr);

    // These free the buffers that are not bound, and tell whether there were any.
    bool ReleaseAllBuffers();
    bool ReleaseIndexBuffer() { return m_Indices.ReleaseIfUnbound(); }

private:
    static constexpr uint32_t kSlotCount = 33;

    CContext& m_Context;
    std::array<CResourceStreamManager, kSlotCount> m_Vertices;
    CResourceStreamManager m_Indices;
};

} // namespace Orrin3D
