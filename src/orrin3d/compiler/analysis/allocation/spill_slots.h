#pragma once

#include "orrin3d/compiler/analysis/allocation/value_groups.h"

namespace Orrin3D {

// Gives each spilled register group a run of consecutive slots of the spill area, and returns the first slot of each,
// counted from the start of that area, in the order of `spilled`. A run may be one that another group, or an earlier
// spill, already uses wherever their lives never meet; the symbol table's slot count grows to cover every run.
// Liveness must be current.
std::vector<uint32_t> AssignSpillSlots(COrvKernelFunctionList& kernel, const CValueGroups& groups,
                                       std::span<const uint32_t> spilled);

} // namespace Orrin3D
