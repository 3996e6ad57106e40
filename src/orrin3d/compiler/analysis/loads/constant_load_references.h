#pragma once

#include "orrin3d/compiler/analysis/loads/constant_load_groups.h"

namespace Orrin3D {

class COrvLIRBasicBlock;
class COrvSSAMappingTable;

// Lists the scattered constant loads of a block that a group of constant loads may serve: every direct one, and every
// indexed one whose index is a value shifted left by 2 or multiplied by 4, that value followed back through register
// copies. Appends to `references` in the order of the block, and changes nothing. A load whose surface is chosen at
// run time is left out.
void CollectConstantLoadReferences(COrvLIRBasicBlock& block, const COrvSSAMappingTable& table,
                                   std::vector<SConstantLoadReference>& references);

} // namespace Orrin3D
