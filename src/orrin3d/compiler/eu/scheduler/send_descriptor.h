#pragma once

#include "orrin3d/compiler/eu/decoder.h"

#include <optional>

namespace Orrin3D::ISAScheduler {

// What the scheduler needs to know of a send's message.
struct SendMsgDescriptor {
    SharedFunction Target;
    uint32_t MessageLength;
    uint32_t ResponseLength;
    bool ReadsMemory = false;
    bool WritesMemory = false;
    bool IsBarrier = false; // it ends the thread, or other threads or stages see its effect

    // None if the descriptor is only known at run time.
    static std::optional<SendMsgDescriptor> Decode(const CEUInstructionDecoder& send);
};

} // namespace Orrin3D::ISAScheduler
