#pragma once

#include "orrin3d/compiler/eu/code_generator_context.h"

namespace Orrin3D {

// Packs a kernel whose labels are resolved: what fits takes the compact form, jumps and the positions in `calls`
// follow, and zeros fill the rest. Returns the bytes in use. A kernel stays as it is if one of its jumps leaves it or
// has a target that is only known at run time, other than an interface call.
uint32_t CompactCode(Platform::Generation generation, std::span<SEUInstruction> code, SInterfaceCallTables& calls);

} // namespace Orrin3D
