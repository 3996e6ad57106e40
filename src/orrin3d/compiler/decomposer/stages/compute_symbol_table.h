#pragma once

#include "orrin3d/compiler/decomposer/serial_symbol_table.h"

namespace Orrin3D {

// Adds the payload of a compute thread: the identifiers of its channels within their group, as the thread's own part
// of the pushed payload delivers them. Each entry is the first register of an instance's run; 0 where the payload has
// no such run. On Welk the three runs are one register of words each, which serves both instances.
class CTarv_75ComputeShaderSymbolTable final : public COrvChannelSerialShaderSymbolTable {
public:
    using COrvChannelSerialShaderSymbolTable::COrvChannelSerialShaderSymbolTable;

    std::array<CPerInstance, 3> LocalIdValues = {}; // along x, y and z
    CPerInstance FlattenedIdValues = {};
    // Where the identifiers arrive as 16-bit words: the first register that holds them. The prologue widens them and
    // only then fills the runs above.
    ValueNumber PackedIdValue = 0;
    // The register that the gateway fills when a barrier is released, on processors where a barrier keeps one; 0
    // otherwise. The first barrier of the kernel defines it, and it stays alive to the end of the thread.
    ValueNumber SplitBarrierValue = 0;

    // Welk: the dispatch fields of the thread (its group's number and size, its execution mask), and the copy of the
    // header that ends the thread, since the prologue rewrites the header itself for the memory messages.
    ValueNumber ComputeHeaderValue = 0;
    ValueNumber SavedHeaderValue = 0;
};

} // namespace Orrin3D
