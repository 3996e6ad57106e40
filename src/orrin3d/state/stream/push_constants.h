#pragma once

#include "orrin3d/kernels/kernel_description.h"
#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

class CContextBase;

inline constexpr uint32_t kRegisterSize = 32;

// Room for the most registers that a thread can be pushed. Payloads are put together here, because the heap's memory
// is slow to read and likes to be written in order.
using SThreadPayload = std::array<uint32_t, 64 * kRegisterSize / sizeof(uint32_t)>;

// Fills the kernel's PushRegisterCount registers: the system constants, then what the shader reads of its constant
// buffers. NoCommandSpace means that the batch itself writes one of those, and has to be submitted first.
Status BuildPushConstants(CContextBase& context, const SWelkStateProcessorContext& record, ShaderStage stage,
                          const SKernelDescription& kernel, SThreadPayload& payload);

} // namespace Orrin3D
