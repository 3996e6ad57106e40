#pragma once

#include "orrin3d/compiler/decomposer/parallel_symbol_table.h"

namespace Orrin3D {

class CRyssGeometryShaderSymbolTable;

// The values of a geometry thread. The thread's header (HeaderValue) brings the handles of the output entries; the
// copy in WriteHeaderValue addresses every URB write of them.
class COrvGeometryShaderSymbolTable : public COrvChannelParallelShaderSymbolTable {
public:
    using COrvChannelParallelShaderSymbolTable::COrvChannelParallelShaderSymbolTable;

    // The table of a geometry kernel after Welk; null on Welk.
    virtual CRyssGeometryShaderSymbolTable* RyssSymbols() { return nullptr; }

    ValueNumber WriteHeaderValue = 0;
    // x: the vertices emitted. After Welk, w: where the next one goes in the entry, in rows, only counted while
    // running; on Welk, z: the control word of the next vertex, and y: 1 while a vertex waits in its entry for the
    // write that completes it.
    ValueNumber ControlValue = 0;
    // The first of the four values in which the vertex header is put together; see SVertexEntryLayout.
    ValueNumber VertexHeaderValues = 0;
    // Welk, with stream output: the payload register whose upper half has the limits of the four buffers, in
    // vertices.
    ValueNumber StreamOutputValue = 0;
};

} // namespace Orrin3D
