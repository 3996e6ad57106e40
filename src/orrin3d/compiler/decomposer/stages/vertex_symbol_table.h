#pragma once

#include "orrin3d/compiler/decomposer/parallel_symbol_table.h"

namespace Orrin3D {

class COrvVertexShaderSymbolTable final : public COrvChannelParallelShaderSymbolTable {
public:
    explicit COrvVertexShaderSymbolTable(const SSymbolCounts& counts) : COrvChannelParallelShaderSymbolTable(1, counts)
    {
    }

    // The first of the four values in which the vertex header is put together; see SVertexEntryLayout.
    ValueNumber VertexHeaderValues = 0;
    // A pushed constant whose z scales the depth of a kernel that has no shader.
    ValueNumber PositionFactorValue = 0;
};

} // namespace Orrin3D
