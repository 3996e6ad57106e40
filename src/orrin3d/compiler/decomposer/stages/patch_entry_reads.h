// How the tessellation stages read a vector of a patch's URB entry: a hull phase the patch constants and output
// control points written so far, a domain kernel the patch constants and control points that the payload does not
// bring.
#pragma once

#include "orrin3d/compiler/decomposer/parallel/parallel_value.h"
#include "orrin3d/compiler/lir/parallel/urb_access.h"

#include <optional>

namespace Orrin3D {

class CParallelTranslator;

struct SPatchEntryRead {
    ValueNumber EntryHeader = 0; // names the patch's entry in every slot; the read leaves it as it is
    uint32_t Vector = 0;         // counted from the start of the entry
    // With it, x of each half adds to the vector of that half's slot.
    std::optional<SParallelValue> Offset;
};

// Each slot's vector arrives in its own half of `to`.
void EmitPatchEntryRead(CParallelTranslator& t, URBDispatchMode mode, const SPatchEntryRead& read, ValueNumber to);

} // namespace Orrin3D
