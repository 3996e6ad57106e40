#pragma once

#include <cstdint>

namespace Orrin3D {

// What the transport and the resource manager ask of the state processor, which stands on the floor above.
class IStateClient {
public:
    // A new batch has begun, and holds no state yet.
    virtual void ReemitBatch() = 0;

    // A batch ended without reaching the processor: what it held of the state that a context writes only once
    // must be written again.
    virtual void BatchDropped() = 0;

    // The bytes at the end of each command buffer that hold surface states and binding tables.
    virtual void SetStateAreaSize(uint32_t size) = 0;

    // After a draw or dispatch: gives the resources that the bound shaders read the current fence.
    virtual void StampStageResources() = 0;

protected:
    ~IStateClient() = default;
};

// For a processor that has to write its own state again in every batch.
class IFlushListener {
public:
    virtual void NotifyFlush() = 0;

protected:
    ~IFlushListener() = default;
};

} // namespace Orrin3D
