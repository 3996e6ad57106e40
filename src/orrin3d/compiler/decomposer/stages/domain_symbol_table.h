#pragma once

#include "orrin3d/compiler/decomposer/ryss_parallel_symbol_table.h"
#include "orrin3d/compiler/decomposer/stages/vertex_entry.h"

namespace Orrin3D {

// The values of a domain kernel: two points of one patch, each written out as a vertex as the vertex stage writes it.
class CRyssDomainShaderSymbolTable final : public CRyssChannelParallelShaderSymbolTable {
public:
    explicit CRyssDomainShaderSymbolTable(const SSymbolCounts& counts)
        : CRyssChannelParallelShaderSymbolTable(1, counts)
    {
    }

    SVertexEntryValues VertexEntry;
    // The header of the reads of the patch's entry, whose handle the payload brings, in both slots.
    ValueNumber PatchHeaderValue = 0;
};

} // namespace Orrin3D
