#pragma once

#include "orrin3d/context/streams/resource_stream.h"
#include "orrin3d/transport/buffer_state.h"

namespace Orrin3D {

class CContext;

// Uploads constants that lie in CPU memory, and binds them as a constant buffer. Without `data` the caller fills the
// space through `cpuAddress` before it draws. An upload of nothing, or of more than 512 KiB, unbinds.
class CPrivateConstantBufferStream : public Plinth::CObject<CAllocator> {
public:
    explicit CPrivateConstantBufferStream(CContext& context);

    Status SetConstantData(ShaderStage stage, uint32_t slot, const void* data, uint32_t constantCount,
                           void** cpuAddress = nullptr);

    // Frees the buffers that are not bound, and tells whether there were any.
    bool ReleaseAllBuffers();

private:
    static constexpr uint32_t kSlotCount = 16;

    struct SSlot {
        CResourceStreamManager Stream;
        Plinth::CRef<CConstantBufferState> View; // made on first use
    };

    CContext& m_Context;
    SPerStage<std::array<SSlot, kSlotCount>> m_Slots;
};

} // namespace Orrin3D
