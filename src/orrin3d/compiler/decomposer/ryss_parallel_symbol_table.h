#pragma once

#include "orrin3d/compiler/decomposer/parallel_symbol_table.h"

namespace Orrin3D {

// The values of the tessellation stages after Welk: the registers that only a hull phase or a domain kernel has.
class CRyssChannelParallelShaderSymbolTable : public COrvChannelParallelShaderSymbolTable {
public:
    using COrvChannelParallelShaderSymbolTable::COrvChannelParallelShaderSymbolTable;

    const CRyssChannelParallelShaderSymbolTable* TessellationSymbols() const override { return this; }

    ValueNumber OutputControlPointIdValue = 0;
    ValueNumber PhaseInstanceIdValue = 0; // of a fork or join phase
    ValueNumber DomainPointValue = 0;
    CRegisterTable PatchConstantValues; // pushed with the payload, two to a register
};

} // namespace Orrin3D
