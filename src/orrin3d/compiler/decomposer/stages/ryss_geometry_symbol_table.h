#pragma once

#include "orrin3d/compiler/decomposer/stages/geometry_symbol_table.h"

namespace Orrin3D {

// The values of a geometry thread after Welk, which writes all its vertices into one entry behind their control data.
class CRyssGeometryShaderSymbolTable final : public COrvGeometryShaderSymbolTable {
public:
    using COrvGeometryShaderSymbolTable::COrvGeometryShaderSymbolTable;

    CRyssGeometryShaderSymbolTable* RyssSymbols() override { return this; }

    // The control data, while it is built at run time, and the lane bits that mark a cut: byte n is 1 << n.
    ValueNumber ControlDataValues = 0;
    ValueNumber LaneBitsValue = 0;
    SInputHandles InputHandles; // of a kernel whose input vertices stay in their entries
};

} // namespace Orrin3D
