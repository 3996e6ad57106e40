/*
 * Adds to the channel-parallel symbol table the values from which a vertex kernel, run by the
 * vertex decomposer, builds its URB entry.
 */
#pragma once

#include "orrin3d/compiler/decomposer/parallel_symbol_table.h"
#include "orrin3d/compiler/decomposer/stages/vertex_entry.h"

namespace Orrin3D {

class COrvVertexShaderSymbolTable final : public COrvChannelParallelShaderSymbolTable {
public:
    explicit COrvVertexShaderSymbolTable(const SSymbolCounts& counts) : COrvChannelParallelShaderSymbolTable(1, counts)
    {
    }

    SVertexEntryValues VertexEntry;
};

} // namespace Orrin3D
